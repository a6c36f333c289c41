#include "platform/ui/dialog.h"
#include "simulator/units/placeholder_dialog.h"
#include "simulator/units/watchdog.h"

namespace tlv51 {

constexpr platform::ui::DialogTemplate kWatchdogTemplate{109, "Watchdog Timer", 200, 60,
                                                         kPlaceholderControls};
DialogSlot watchdogDialog = dialogSlot<watchdogDialog, PlaceholderDialog<kWatchdogTemplate>>();

}  // namespace tlv51
