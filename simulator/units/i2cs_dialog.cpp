#include "platform/ui/dialog.h"
#include "simulator/units/i2cs.h"
#include "simulator/units/placeholder_dialog.h"

namespace tlv51 {

constexpr platform::ui::DialogTemplate kI2csTemplate{118, "I2C Bus Controller - Slave", 200, 60,
                                                     kPlaceholderControls};
DialogSlot i2csDialog = dialogSlot<i2csDialog, PlaceholderDialog<kI2csTemplate>>();

}  // namespace tlv51
