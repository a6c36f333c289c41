#include "platform/ui/dialog.h"
#include "simulator/units/placeholder_dialog.h"
#include "simulator/units/timer2.h"

namespace tlv51 {

constexpr platform::ui::DialogTemplate kTimer2Template{112, "Timer/Counter 2", 200, 60,
                                                       kPlaceholderControls};
DialogSlot timer2Dialog = dialogSlot<timer2Dialog, PlaceholderDialog<kTimer2Template>>();

}  // namespace tlv51
