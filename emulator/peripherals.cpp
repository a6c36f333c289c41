#include "emulator/peripherals.h"

#include "simhost/sim_host.h"

namespace emulator {

namespace {

bool gAttached = false;  // the process's host serves one chip
constexpr const char* kSerialIn = "S0IN";

tlvsim::SimHost& host() {
    return tlvsim::simHost();
}

}  // namespace

std::unique_ptr<Peripherals> Peripherals::attach(const std::string& library, uint32_t oscillator,
                                                 std::string& error) {
    if (gAttached) {
        error = "the simulator host already serves another chip of this process";
        return nullptr;
    }
    std::unique_ptr<Peripherals> p(new Peripherals());
    if (!p->plugin_.load(library, error)) return nullptr;
    host().cpu().clearMemories();
    host().oscillator = oscillator;
    gAttached = true;  // from here on the destructor puts the host back
    if (!host().attach(p->plugin_.entry(), "", error)) return nullptr;
    return p;
}

Peripherals::~Peripherals() {
    host().detach();
    host().cpu().clearMemories();
    host().cpu().setObserver(&host().observer());
    plugin_.unload();
    gAttached = false;
}

cpu51::Cpu& Peripherals::cpu() {
    return host().cpu();
}

cpu51::ExecutionObserver& Peripherals::observer() {
    return host().observer();
}

bool Peripherals::resetPending() const {
    return host().resetPending();
}

void Peripherals::reset() {
    host().reset();
}

void Peripherals::writeSfr(uint8_t address, uint8_t value) {
    host().writeSfr(address, value, 0xFF);
}

bool Peripherals::serialInput(const std::string& bytes) {
    tlvsim::VtrCell* cell = host().findVtr(kSerialIn);
    if (cell == nullptr) return false;
    const auto handle = static_cast<AGSIVTR>(cell - host().vtrs().data() + 1);
    for (char c : bytes) host().writeVtr(handle, static_cast<uint8_t>(c));
    return true;
}

void Peripherals::setSerialOutput(std::function<void(uint8_t)> output) {
    if (!output) {
        host().serialOut = nullptr;
        return;
    }
    host().serialOut = [output = std::move(output)](uint32_t value) {
        output(static_cast<uint8_t>(value));
    };
}

}  // namespace emulator
