#pragma once
// The driver's diagnostic trace: operations hand it lines such as "-- RUN" or
// "-- telvoraEraseChip". It keeps nothing; the lines exist so that a build
// with a trace window has them in one place.

namespace telvora {

void diagnosticLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace telvora
