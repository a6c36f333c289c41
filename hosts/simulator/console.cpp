/*
 * Wraps a simulator target and an engine bound to it, sending output and errors to one stream. The
 * target is opened at construction and its message is ignored. Command lines, the quit flag and
 * serial characters all pass through to the engine.
 */
#include "hosts/simulator/console.h"

#include <ostream>

#include "frontend/engine.h"
#include "frontend/targets/simulator/simulator_target.h"

namespace tlvsim {

Console::Console(SimHost& host, std::ostream& out)
    : target_(std::make_unique<frontend::SimulatorTarget>(host)),
      engine_(std::make_unique<frontend::Engine>(*target_, out, out)) {
    engine_->setSerialMarked(false);
    std::string unused;
    target_->open(unused);
}

Console::~Console() = default;

bool Console::execute(const std::string& line) {
    return engine_->execute(line);
}

bool Console::executeAll(const std::string& commands) {
    for (const std::string& c : frontend::splitCommands(commands)) {
        if (!engine_->execute(c)) return false;
        if (engine_->quitRequested) break;
    }
    return true;
}

bool Console::quitRequested() const {
    return engine_->quitRequested;
}

void Console::serialCharacter(uint32_t value) {
    // Only the low byte of the value is passed on.
    engine_->serialCharacter(static_cast<uint8_t>(value & 0xFF));
}

}  // namespace tlvsim
