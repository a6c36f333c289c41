// Compiled, never run, by the 32-bit Windows compiler: the host records must
// have the IDE's 32-bit layout. The headers' own offset checks fire in a
// 32-bit build; the sizes below complete them.
#include <cstddef>

#include "interfaces/agdi.h"
#include "interfaces/agsi.h"

static_assert(sizeof(void*) == 4, "compile this check for a 32-bit target");
static_assert(offsetof(AgdiProject, projectFlags) == 5204, "project record");
static_assert(sizeof(AgdiAddress) == 12, "address record");
static_assert(sizeof(AgdiSegment) == 16, "segment record");
