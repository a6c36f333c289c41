#pragma once
// I/O ports 0..3: latch read and write watches, pin VTR watches, dialog.

#include <cstdint>

#include "simulator/core/dialog.h"

namespace tlv51 {

// Callbacks for port N (0..3): read of PN, write of PN, write of PORTN.
template <int N>
void portRead();
template <int N>
void portWrite();
template <int N>
void portPinWritten();
extern DialogSlot portsDialog;

}  // namespace tlv51
