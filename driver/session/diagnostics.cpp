#include "driver/session/diagnostics.h"

namespace telvora {

void diagnosticLine(const char*, ...) {}

}  // namespace telvora
