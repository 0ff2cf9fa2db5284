#include "cli/stop_signals.h"

#include <atomic>
#include <cerrno>

#include "device/serial_port.h"

namespace cli {

namespace {

std::atomic<SerialPort*> g_port{nullptr};
volatile std::sig_atomic_t g_signal = 0;

static_assert(std::atomic<SerialPort*>::is_always_lock_free);

// Only async-signal-safe work: a flag and the port's eventfd write. errno is kept for the code
// the signal interrupted, which may be about to read it.
void OnStopSignal(int signal) {
    const int saved = errno;
    g_signal = signal;
    if (SerialPort* port = g_port.load()) port->Interrupt();
    errno = saved;
}

}  // namespace

StopSignals::StopSignals(SerialPort& port) {
    g_signal = 0;
    g_port.store(&port);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking call returns with EINTR
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    g_port.store(nullptr);
}

bool StopSignals::Requested() const {
    return g_signal != 0;
}

int StopSignals::Signal() const {
    return g_signal;
}

}  // namespace cli
