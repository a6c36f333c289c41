#include "platform/ui/dialog.h"
#include "simulator/units/placeholder_dialog.h"
#include "simulator/units/uart0.h"

namespace tlv51 {

constexpr platform::ui::DialogTemplate kUart0Template{108, "Serial Channel 0", 200, 60,
                                                      kPlaceholderControls};
DialogSlot uart0Dialog = dialogSlot<uart0Dialog, PlaceholderDialog<kUart0Template>>();

}  // namespace tlv51
