#pragma once
// Real windows need an X display under Wine; without one a case skips.
#include <gtest/gtest.h>

#include <cstdlib>

#define TLV_NEEDS_DISPLAY()                                                              \
    do {                                                                                 \
        const char* display = std::getenv("DISPLAY");                                    \
        if (display == nullptr || *display == '\0')                                      \
            GTEST_SKIP() << "no DISPLAY: real windows are shown only under an X server " \
                            "(scripts/windows-dialog-shots.sh starts one)";              \
    } while (0)
