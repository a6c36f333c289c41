/* Helpers shared by the debugger's fixture programs. The helper below must
   stay on one line: SDCC places that line at the entry and at the return. */
#ifndef EXAMPLES_FIXTURE_H
#define EXAMPLES_FIXTURE_H
/* clang-format off */
static unsigned char twice(unsigned char v) { return (unsigned char)(v + v); }
/* clang-format on */

#endif
