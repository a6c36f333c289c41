#pragma once
// The probe's side of the wire: command codes, fixed replies and limits.

#include <cstddef>
#include <cstdint>

namespace emulator {

namespace cmd {
// Probe firmware commands: answered even when the debug IP is out of reach.
constexpr uint8_t LINK_CONFIG = 0x01;
constexpr uint8_t PROBE_SETTING = 0x24;
constexpr uint8_t ATTACH = 0x27;
constexpr uint8_t PROBE_FLAG = 0x2B;
// Debug-IP commands.
constexpr uint8_t RUN = 0x02;
constexpr uint8_t STOP = 0x03;
constexpr uint8_t STEP = 0x04;
constexpr uint8_t IP_VERSION = 0x05;
constexpr uint8_t STATUS = 0x06;
constexpr uint8_t WRITE_IDATA = 0x08;
constexpr uint8_t WRITE_XDATA = 0x09;
constexpr uint8_t WRITE_SFR = 0x0A;
constexpr uint8_t READ_CODE = 0x0B;
constexpr uint8_t READ_IDATA = 0x0C;
constexpr uint8_t READ_SFR = 0x0D;
constexpr uint8_t READ_XDATA = 0x0E;
constexpr uint8_t READ_PC = 0x10;
constexpr uint8_t WRITE_PC = 0x11;
constexpr uint8_t COMPARATORS = 0x12;
constexpr uint8_t RESET = 0x14;
constexpr uint8_t STREAM_ADDRESS = 0x20;
constexpr uint8_t MODE = 0x21;
constexpr uint8_t READ_STREAM = 0x22;
constexpr uint8_t END_STREAM = 0x23;
constexpr uint8_t BLANK_CHECK = 0x28;
constexpr uint8_t TRACE = 0x2E;
constexpr uint8_t TRACE_READ = 0x2F;
}  // namespace cmd

// Sub-commands of PROBE_SETTING (byte 1); 20..23 read the probe id bytes.
namespace setting {
constexpr uint8_t READ_VOLTAGE = 0x00;
constexpr uint8_t WRITE_VOLTAGE = 0x01;
constexpr uint8_t RELEASE = 0x02;
constexpr uint8_t HOT_ATTACH = 0x31;
constexpr uint8_t ID_FIRST = 20;
constexpr uint8_t ID_LAST = 23;
}  // namespace setting

// Sub-commands of MODE (byte 1).
namespace mode {
constexpr uint8_t CONNECT_DONE = 0x00;
constexpr uint8_t FAST_WRITE_A = 0x01;
constexpr uint8_t FAST_WRITE_B = 0x02;
constexpr uint8_t PROBE_INCREMENT = 0x06;
}  // namespace mode

constexpr uint8_t NO_IP_ANSWER = 0xAA;
// Our answer to a packet that is too short, too long for its command or
// carries an unknown command code: one byte, never 0xAA so the host does not
// take it for a lost debug IP.
constexpr uint8_t BAD_PACKET_ANSWER = 0xEE;
// Answer of commands whose reply the host ignores.
constexpr uint8_t ACK = 0x00;

// Run states in r0 of run, stop, step and status.
constexpr uint8_t STATE_STOPPED = 0;
constexpr uint8_t STATE_RUNNING = 1;
constexpr uint8_t STATE_BREAKPOINT = 2;

constexpr size_t MAX_COMMAND = 64;
constexpr size_t MAX_READ = 64;
constexpr size_t STREAM_BLOCK = 4096;
constexpr uint32_t PROBE_FLAG_ADDRESS = 0x000C00;
constexpr char SIGNATURE[] = "KVN";

// Lengths of the packets that carry a fixed layout.
constexpr size_t LINK_CONFIG_SHORT = 8;
constexpr size_t COMPARATOR_PACKET = 16;
constexpr size_t BLANK_CHECK_SHORT = 7;
constexpr size_t BLANK_CHECK_LONG = 11;
constexpr size_t TRACE_PACKET = 7;

}  // namespace emulator
