// The 8052's interrupt sources as the core declares them: the two external
// inputs, timers 0 and 1, the serial port and timer 2. A board without
// peripherals of its own declares them so that flags a program sets itself
// raise their interrupts as on an 8052.
#pragma once

#include "cpu51/core.h"

namespace cpu51 {

namespace sfr {
constexpr uint8_t T2CON = 0xC8;
}  // namespace sfr

// Polling order inside a level: IE0, TF0, IE1, TF1, serial, timer 2.
// vector, request, enable, priority, mode (edge select), withinLevel, autoClear
inline constexpr InterruptSource k8052Sources[] = {
    {0x03, {sfr::TCON, 0x02}, {sfr::IE, 0x01}, {sfr::IP, 0x01}, {sfr::TCON, 0x01}, 6, true},
    {0x0B, {sfr::TCON, 0x20}, {sfr::IE, 0x02}, {sfr::IP, 0x02}, {}, 5, true},
    {0x13, {sfr::TCON, 0x08}, {sfr::IE, 0x04}, {sfr::IP, 0x04}, {sfr::TCON, 0x04}, 4, true},
    {0x1B, {sfr::TCON, 0x80}, {sfr::IE, 0x08}, {sfr::IP, 0x08}, {}, 3, true},
    {0x23, {sfr::SCON, 0x03}, {sfr::IE, 0x10}, {sfr::IP, 0x10}, {}, 2, false},   // RI, TI
    {0x2B, {sfr::T2CON, 0xC0}, {sfr::IE, 0x20}, {sfr::IP, 0x20}, {}, 1, false},  // TF2, EXF2
};

}  // namespace cpu51
