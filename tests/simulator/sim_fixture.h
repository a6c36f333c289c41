#pragma once
// In-process simulator: tlvsim's host with the peripheral library linked in,
// both back to a fresh state for every test.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/ui/message_box.h"
#include "simhost/sim_host.h"
#include "simulator/core/chip.h"

namespace tlv51test {

class SimFixture : public ::testing::Test {
  protected:
    void SetUp() override { fresh(); }
    void TearDown() override { fresh(); }

    static void fresh() {
        tlvsim::simHost().detach();
        tlv51::resetLibraryState();
    }
    // Check, initialise and first reset, as tlvsim does.
    bool attach(const std::string& options = "") {
        std::string error;
        return host().attach(&tlv51::agsiEntry, options, error);
    }
    static tlvsim::SimHost& host() { return tlvsim::simHost(); }
    static uint8_t sfr(uint8_t address) { return host().cpu().sfr(address); }
    static uint32_t vtr(const char* name) {
        tlvsim::VtrCell* cell = host().findVtr(name);
        return cell ? cell->value : 0xDEADBEEF;
    }
    // Code bytes from address 0, then one instruction at a time.
    static void loadCode(std::initializer_list<uint8_t> bytes, uint32_t at = 0) {
        uint32_t a = at;
        for (uint8_t b : bytes) host().cpu().setCode(a++, b);
    }

    platform::ui::ScriptedResponder boxes_;
    platform::ui::ResponderScope scope_{boxes_};
};

}  // namespace tlv51test
