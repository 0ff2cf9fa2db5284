/*
 * Carries a stop signal from handler context into the Qt event loop through a non-blocking pipe.
 * The pipe and the saved handlers are file globals, so this serves one StopSignals at a time.
 */
#include "app/stop_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

int g_pipe[2] = {-1, -1};
struct sigaction g_previous[2];
constexpr int kSignals[2] = {SIGTERM, SIGINT};

void OnSignal(int signal) {
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // Full or closed: a stop is already on its way, or nobody listens any more.
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::readSignal);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
}

StopSignals::~StopSignals() {
    if (!notifier_) return;
    // Handlers go back before the pipe closes, so OnSignal cannot write to a reused descriptor
    // number.
    for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

// Drains the pipe; O_NONBLOCK makes the last read fail instead of blocking the event loop.
void StopSignals::readSignal() {
    unsigned char byte = 0;
    while (read(g_pipe[0], &byte, 1) == 1) emit stopRequested(byte);
}
