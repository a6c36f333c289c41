#pragma once
// Connecting to the probe: firmware check, link configuration, IO voltage,
// probe identity, attach or reset, and identification of the debug IP.

#include <cstdint>

namespace telvora {

// Whole connect sequence; first is true at session start, false on a
// reconnect (no voltage question). The link is closed on failure only where
// the sequence says so; callers close it on false.
bool connectProbe(bool first);
// The 11-byte link configuration and its "KVN" reply.
bool configureLink(bool firstCall);
bool selectIoVoltage(bool first);
// Lets the probe go at session end (only while the link is open).
void releaseProbe();
// Short link configuration after the debug IP stopped answering.
void relinkIp();
// Version line, OEM banner and capabilities; false when the debug IP asks
// for a newer probe (the caller refuses the start).
bool identifyIpCore();

// Byte 6 of the link configuration for a clock and interface.
uint8_t linkClockDivider(float clockMHz, int interfaceType);

// Decodes the 21 capability bytes c0 to c20 into ipCaps().
void decodeCapabilityRecord(const uint8_t* c);

}  // namespace telvora
