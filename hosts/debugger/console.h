#pragma once
// The console face of the debugger: options, the target they choose, the
// prompt with Enter-repeat, and batch runs (-c, --script). tlvdbg and tlvsim
// are this one program; tlvsim is its name for --simulator.

namespace tlvdbg {

enum class ProgramName { Tlvdbg, Tlvsim };

int runConsole(int argc, char** argv, ProgramName name);

}  // namespace tlvdbg
