#include "platform/ui/dialog.h"
#include "simulator/units/placeholder_dialog.h"
#include "simulator/units/timer1.h"

namespace tlv51 {

constexpr platform::ui::DialogTemplate kTimer1Template{103, "Timer/Counter 1", 200, 60,
                                                       kPlaceholderControls};
DialogSlot timer1Dialog = dialogSlot<timer1Dialog, PlaceholderDialog<kTimer1Template>>();

}  // namespace tlv51
