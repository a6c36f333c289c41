#include "platform/ui/dialog.h"
#include "simulator/units/i2cm.h"
#include "simulator/units/placeholder_dialog.h"

namespace tlv51 {

constexpr platform::ui::DialogTemplate kI2cmTemplate{117, "I2C Bus Controler - Master", 200, 60,
                                                     kPlaceholderControls};
DialogSlot i2cmDialog = dialogSlot<i2cmDialog, PlaceholderDialog<kI2cmTemplate>>();

}  // namespace tlv51
