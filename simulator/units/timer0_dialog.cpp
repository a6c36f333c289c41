#include "platform/ui/dialog.h"
#include "simulator/units/placeholder_dialog.h"
#include "simulator/units/timer0.h"

namespace tlv51 {

constexpr platform::ui::DialogTemplate kTimer0Template{107, "Timer/Counter 0", 200, 60,
                                                       kPlaceholderControls};
DialogSlot timer0Dialog = dialogSlot<timer0Dialog, PlaceholderDialog<kTimer0Template>>();

}  // namespace tlv51
