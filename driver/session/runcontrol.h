#pragma once
// Run control: single steps, runs with breakpoints armed and a 200 ms status
// poll, go-until with a temporary breakpoint, and the stop request that
// arrives on a second host thread while a run is going on.

#include <cstdint>

namespace telvora {

constexpr uint32_t kNoUntil = 0xFFFFFFFFu;
constexpr uint32_t kRunPollMs = 200;
constexpr uint32_t kStepWaitMs = 500;

// What the hit check found at an address.
enum class Hit { None, PassOn, Stop };
Hit checkHit(uint32_t address);

// The trace decoder fills these when it is present.
struct RunTraceHooks {
    void (*prepareStep)() = nullptr;
    void (*readStep)() = nullptr;
    void (*prepareRun)() = nullptr;
    void (*readRun)() = nullptr;
};
RunTraceHooks& runTraceHooks();

// 0 on success, else linkLost.
int stepOnce();

// A run or step (codes 2 to 4) is going on, on some host thread.
bool runInProgress();

// AG_GoStep.
uint32_t goStep(uint16_t code, uint32_t count, uint32_t* address);

}  // namespace telvora
