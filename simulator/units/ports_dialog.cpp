#include "platform/ui/dialog.h"
#include "simulator/units/placeholder_dialog.h"
#include "simulator/units/ports.h"

namespace tlv51 {

constexpr platform::ui::DialogTemplate kPortsTemplate{119, "Parallel Ports", 200, 60,
                                                      kPlaceholderControls};
DialogSlot portsDialog = dialogSlot<portsDialog, PlaceholderDialog<kPortsTemplate>>();

}  // namespace tlv51
