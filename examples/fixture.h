/* Helpers shared by the debugger's fixture programs. */
#ifndef EXAMPLES_FIXTURE_H
#define EXAMPLES_FIXTURE_H

/* A one-line helper: SDCC places its line at the entry and at the return. */
static unsigned char twice(unsigned char v) { return (unsigned char)(v + v); }

#endif
