#pragma once
// I/O ports 0..3: latch read and write watches, pin VTR watches, dialog.
// The program reads latch AND pins; a latch bit of 0 drives its pin low.

#include <array>
#include <cstdint>

#include "simulator/core/dialog.h"
#include "simulator/core/regmap.h"

namespace tlv51 {

inline constexpr int kPortCount = 4;
inline constexpr uint8_t kPortLatches[kPortCount] = {sfr::P0, sfr::P1, sfr::P2, sfr::P3};
inline constexpr Vtr kPortPins[kPortCount] = {Vtr::PORT0, Vtr::PORT1, Vtr::PORT2, Vtr::PORT3};

struct PortsState {
    std::array<uint8_t, kPortCount> pins{0xFF, 0xFF, 0xFF, 0xFF};  // copies of PORT0..3
    bool writingPins = false;  // the unit's own PORTn writes skip the pin check
};
extern PortsState portsState;

// Callbacks for port N (0..3): read of PN, write of PN, write of PORTN.
template <int N>
void portRead();
template <int N>
void portWrite();
template <int N>
void portPinWritten();

// PORTn := value without the unit's own pin check.
void writePortPins(int port, uint8_t value);

extern DialogSlot portsDialog;

}  // namespace tlv51
