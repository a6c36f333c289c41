/*
 * Turns SIGINT into one byte written to a non-blocking pipe, and the handler does nothing else.
 * installInterruptHandler works only once: a second call returns at once. takeInterrupt drains the
 * read end and reports whether any byte came.
 */
#include "hosts/debugger/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace tlvdbg {
namespace {

int gPipe[2] = {-1, -1};

void onInterrupt(int) {
    const char byte = 'i';
    if (gPipe[1] >= 0) (void)!write(gPipe[1], &byte, 1);
}

}  // namespace

void installInterruptHandler() {
    if (gPipe[0] >= 0 || pipe(gPipe) != 0) return;
    for (int fd : gPipe) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

int interruptFd() {
    return gPipe[0];
}

bool takeInterrupt() {
    char bytes[16];
    bool any = false;
    while (gPipe[0] >= 0 && read(gPipe[0], bytes, sizeof bytes) > 0) any = true;
    return any;
}

}  // namespace tlvdbg
