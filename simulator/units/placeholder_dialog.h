#pragma once
// A unit dialog that shows only its caption, for units whose controls are
// not modelled yet.

#include "platform/ui/dialog.h"
#include "simulator/core/dialog.h"

namespace tlv51 {

inline constexpr platform::ui::ControlTemplate kPlaceholderControls[] = {
    {platform::ui::kNoId,
     platform::ui::ControlKind::Static,
     {7, 7, 180, 10},
     "Not modelled yet",
     0},
};

template <const platform::ui::DialogTemplate& T>
class PlaceholderDialog : public UnitDialog {
  public:
    explicit PlaceholderDialog(DialogSlot& slot) : UnitDialog(T, slot) {}
    void refresh() override {}
};

}  // namespace tlv51
