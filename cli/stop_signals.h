#pragma once
// Ctrl-C (SIGINT) and SIGTERM while export or watch runs: the handler notes the signal and
// interrupts the port, so the exchange in flight ends at once instead of waiting out its limits.
// The handlers in place before are put back when this goes.

#include <csignal>

class SerialPort;

namespace cli {

class StopSignals {
  public:
    explicit StopSignals(SerialPort& port);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool Requested() const;
    int Signal() const;  // 0 while none came

  private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

}  // namespace cli
