#include "platform/posix/StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace quarvel {

namespace {

int g_writeEnd = -1;

// Only what is safe in a signal handler: one write to a pipe nobody waits on.
void OnStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(g_writeEnd, &byte, 1);
}

}  // namespace

int CatchStopSignals() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    g_writeEnd = fds[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    return fds[0];
}

}  // namespace quarvel
