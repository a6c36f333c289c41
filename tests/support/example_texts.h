#pragma once
// What the SDCC examples that print send through UART 0, whichever host runs
// them (tlvsim, the emulated probe's chip).

namespace testsupport {

struct ExampleText {
    const char* example;
    const char* text;
};

inline constexpr ExampleText kExampleTexts[] = {
    {"uart_t1", "1 squared is 1\r\n2 squared is 4\r\n3 squared is 9\r\n4 squared is 16\r\n"},
    {"uart_t2", "UART clocked by timer 2\r\n"},
    // timer 0 interrupts pace the lines
    {"timer", "tick 1\r\ntick 2\r\ntick 3\r\ntick 4\r\ntick 5\r\n"},
};

}  // namespace testsupport
