#pragma once
// The debugger's engine on the simulator target, in-process: what tlvsim
// runs, for tests that hold the simulator host themselves. Errors go to the
// same stream as the output.

#include <iosfwd>
#include <memory>
#include <string>

#include "simhost/sim_host.h"

namespace frontend {
class Engine;
class SimulatorTarget;
}  // namespace frontend

namespace tlvsim {

class Console {
  public:
    // The host has its library attached already.
    Console(SimHost& host, std::ostream& out);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // One command line; false when the command failed or is unknown.
    bool execute(const std::string& line);
    // Commands separated by ';' (outside double quotes), up to the first that fails.
    bool executeAll(const std::string& commands);
    bool quitRequested() const;
    // The serial window: each S0OUT value as a character.
    void serialCharacter(uint32_t value);

  private:
    std::unique_ptr<frontend::SimulatorTarget> target_;
    std::unique_ptr<frontend::Engine> engine_;
};

}  // namespace tlvsim
