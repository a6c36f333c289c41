#include "platform/ui/dialog.h"
#include "simulator/units/placeholder_dialog.h"
#include "simulator/units/spi.h"

namespace tlv51 {

constexpr platform::ui::DialogTemplate kSpiTemplate{116, "Serial Peripheral Interface", 200, 60,
                                                    kPlaceholderControls};
DialogSlot spiDialog = dialogSlot<spiDialog, PlaceholderDialog<kSpiTemplate>>();

}  // namespace tlv51
