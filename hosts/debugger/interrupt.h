#pragma once
// Ctrl-C for the whole console: the signal handler only writes a byte into a
// pipe. A run's watcher thread turns it into the driver's stop request; at
// the prompt it cancels the line; between script commands it ends the
// script. It never ends the program while a debug session is open.

namespace tlvdbg {

// Installs the SIGINT handler and its pipe (once, at program start).
void installInterruptHandler();
// The pipe's read end, -1 when no handler is installed.
int interruptFd();
// True when Ctrl-C was pressed since the last call (the pipe is emptied).
bool takeInterrupt();

}  // namespace tlvdbg
