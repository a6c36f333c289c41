#pragma once
// What the engine asks of a debug target, and what a target tells the
// engine back. Two targets implement it: the driver (libtelvora on a probe)
// and the simulator (cpu51 with libtlv51). A target formats nothing: it
// gives bytes, numbers and stop facts; every text is the engine's.
//
// Addresses carry their memory space in the top byte, in the tags of the
// debug host interface (interfaces/agdi.h): 0xFF code (bits 16-23 a code
// bank), 0x01 external data, 0xFE paged, 0xF0 data with SFRs, 0xF3 indirect.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cpu51/ihex.h"
#include "interfaces/agdi.h"

namespace frontend {

enum class TargetKind { Driver, Simulator };

// The 8051 registers as R shows them, in one fixed layout for every target.
struct Registers {
    uint8_t r[8] = {};
    uint8_t a = 0, b = 0, sp = 0, psw = 0;
    uint32_t pc = 0;
    uint8_t acon = 0, dpx0 = 0, dpx1 = 0, mxax = 0;
    uint16_t dptr0 = 0, dptr1 = 0;
    // Where the target counts them: the instructions run, as its clock
    // dialog shows them.
    bool instructionsKnown = false;
    uint64_t instructions = 0;
};

// A breakpoint as the target arms it; numbers are positions in the engine's list.
struct TargetBreakpoint {
    bool access = false;           // else execution
    uint32_t address = 0;          // tagged
    uint8_t accessKind = 0;        // 1 read, 2 write, 3 both
    uint32_t count = 1;            // the hit that stops
    std::string command;           // run at each hit instead of stopping
    std::string expression;        // an access breakpoint's text ("X:0x10 == 3")
    std::optional<uint8_t> value;  // an access breakpoint's compare value
    bool enabled = true;
};

enum class RunKind { Step, Go, Until };

struct RunRequest {
    RunKind kind = RunKind::Go;
    uint32_t count = 1;  // steps
    uint32_t until = 0;  // tagged code address for Until
};

struct RunResult {
    bool sessionLost = false;
    bool stoppedByRequest = false;  // requestStop() ended it
    bool reset = false;             // the chip reset itself during the run
    bool programEnd = false;        // an endless loop with interrupts off (simulator)
    uint64_t instructions = 0;      // executed, when the target counts them
    bool instructionsKnown = false;
};

// The engine's side: text and events a target passes up.
class TargetEvents {
  public:
    virtual ~TargetEvents() = default;
    // Text from the target's own software (the driver's output window).
    // lineOfItsOwn: the text ends its line whether or not it says so.
    virtual void targetText(const char* text, bool lineOfItsOwn) = 0;
    // A progress bar: start with a label, percent, end.
    virtual void progressStart(const std::string& label) = 0;
    virtual void progressSet(int percent) = 0;
    virtual void progressEnd() = 0;
    // A command line the target asks for (a breakpoint's command, "BK n").
    virtual void targetCommand(const std::string& line, bool duringRun) = 0;
    // The target's state changed behind the engine's back: show it again.
    virtual void refreshRequested() = 0;
    // The session is over (the probe was lost).
    virtual void sessionLost() = 0;
    // A symbol the target asks for by name.
    virtual bool lookUpSymbol(const std::string& name, uint32_t& value) = 0;
    // One character of the chip's serial output (any thread).
    virtual void serialCharacter(uint8_t c) = 0;
    // The chip reset itself at this code address, by its watchdog or not.
    virtual void chipReset(uint32_t address, bool watchdog) = 0;
    // What the traced instruction at address was (T on a target that traces).
    virtual void traced(uint32_t address) = 0;
};

class Target {
  public:
    virtual ~Target() = default;
    virtual TargetKind kind() const = 0;
    void setEvents(TargetEvents* events) { events_ = events; }

    // Session: start, end, reset.
    virtual bool open(std::string& error) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void reset() = 0;

    // Memory and registers.
    virtual bool read(uint32_t address, uint8_t* out, uint32_t n, std::string* error) = 0;
    virtual bool write(uint32_t address, const uint8_t* bytes, uint32_t n, std::string* error) = 0;
    virtual bool registers(Registers& out) = 0;
    // name as R shows it ("r0", "a", "PC", "dptr0", "cy"); false with a reason.
    virtual bool setRegister(const std::string& name, uint32_t value, std::string& error) = 0;
    virtual uint32_t pc() = 0;
    virtual bool wideMode() = 0;
    // The state may have changed (memory or register edits): read it again.
    virtual void markStale() {}
    // Messages the target's software posted to the host are taken in.
    virtual void servicePosted() {}

    // Whether E may write code memory; false with the reason.
    virtual bool codeEditable(std::string&) { return true; }

    // A program into code memory, as the target's user loads one.
    virtual bool loadProgram(const std::string& path, const cpu51::HexImage& image,
                             std::string& error) = 0;

    // Run control: blocks until the run ends; requestStop may come from another thread.
    virtual RunResult run(const RunRequest& request) = 0;
    virtual void requestStop() = 0;
    // Whether T can list each instruction it ran.
    virtual bool traces() const { return false; }
    // The largest count one step request may carry.
    virtual uint32_t maxStepCount() const { return 0xFFFF; }

    // Breakpoints: the engine's list changed at position n.
    virtual bool addBreakpoint(const TargetBreakpoint& b, std::string& error) = 0;
    virtual void removeBreakpoint(size_t n) = 0;
    virtual void enableBreakpoint(size_t n, bool on) = 0;
    // After a run: the execution breakpoint whose last hit stopped it at pc, or -1.
    virtual int breakpointStop(uint32_t pc) = 0;
    // After a run: the access breakpoint whose hit stopped it, -1 for none, or
    // kAccessStopUnknown when the target cannot tell which one.
    static constexpr int kAccessStopUnknown = -2;
    virtual int accessBreakpointStop() const { return kAccessStopUnknown; }
    // A new session's comparators are empty: the whole list again.
    virtual void rearm(const std::vector<TargetBreakpoint>& list) = 0;

    // The chip's serial receiver: false when the target has none.
    virtual bool serialInput(const std::string& bytes) = 0;

  protected:
    TargetEvents* events_ = nullptr;
};

}  // namespace frontend
