#include "platform/ui/dialog.h"
#include "simulator/units/extint.h"
#include "simulator/units/placeholder_dialog.h"

namespace tlv51 {

constexpr platform::ui::DialogTemplate kExtIntTemplate{114, "External Interrupts", 200, 60,
                                                       kPlaceholderControls};
DialogSlot extintDialog = dialogSlot<extintDialog, PlaceholderDialog<kExtIntTemplate>>();

}  // namespace tlv51
