#pragma once
// What a console program needs of its system: where its own file is, whether
// a user types at it, Ctrl-C, and a prompt with line editing.
//
// How a program uses it:
//   platform::console::installInterruptHandler();
//   platform::console::LinePrompt prompt("tlvdbg> ");
//   std::string line;
//   while (prompt.next(line)) ... run it; takeInterrupt() tells of a Ctrl-C
//   platform::console::InterruptibleWait w;     // in a watcher thread:
//   switch (w.wait(200)) { case Woken::Interrupt: ...; case Woken::Wake: ... }
//   w.wake();                                    // from the thread that owns it

#include <memory>
#include <string>

namespace platform::console {

// The running program's file, and the folder holding it ("." when unknown).
std::string programPath();
std::string programFolder();
// One of the kit's libraries by file name: beside the program (a build folder,
// the Windows zip), else where an install puts it (TLV_LIBRARY_FROM_PROGRAM,
// relative to the program's folder). When it is in neither place, the path
// beside the program, which then names the missing file in a message.
std::string kitLibrary(const std::string& file);

// True when standard input is a terminal, so a user types the commands.
bool inputIsTerminal();
// True when standard output is a terminal (a line may be redrawn in place).
bool outputIsTerminal();

// Installs the Ctrl-C handler (once; later calls do nothing). A press is
// recorded until takeInterrupt; onPress, when given, runs in the handler and
// may only set flags.
void installInterruptHandler(void (*onPress)() = nullptr);
// True when Ctrl-C was pressed since the last call.
bool takeInterrupt();
// A press as Ctrl-C makes one, from any thread (an editor's pause button);
// nothing before installInterruptHandler.
void interrupt();

// A wait another thread can end, which Ctrl-C ends too (without taking the
// press: takeInterrupt still sees it).
class InterruptibleWait {
  public:
    enum class Woken { Interrupt, Wake, Timeout };
    InterruptibleWait();
    ~InterruptibleWait();
    InterruptibleWait(const InterruptibleWait&) = delete;
    InterruptibleWait& operator=(const InterruptibleWait&) = delete;

    // timeoutMs < 0 waits without limit.
    Woken wait(int timeoutMs);
    void wake();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Lines typed at a terminal, with editing and history where the system has
// them. Ctrl-C drops the line being typed and asks again.
class LinePrompt {
  public:
    explicit LinePrompt(std::string prompt);
    ~LinePrompt();
    LinePrompt(const LinePrompt&) = delete;
    LinePrompt& operator=(const LinePrompt&) = delete;

    // false at the end of the input.
    bool next(std::string& line);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::console
