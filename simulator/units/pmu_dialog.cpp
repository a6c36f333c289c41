#include "platform/ui/dialog.h"
#include "simulator/units/placeholder_dialog.h"
#include "simulator/units/pmu.h"

namespace tlv51 {

constexpr platform::ui::DialogTemplate kPmuTemplate{115, "Power Management Unit", 200, 60,
                                                    kPlaceholderControls};
DialogSlot pmuDialog = dialogSlot<pmuDialog, PlaceholderDialog<kPmuTemplate>>();

}  // namespace tlv51
