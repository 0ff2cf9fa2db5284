#pragma once
// The simulator's control lines (keltavo-sim reads them from stdin): each line does one thing
// and is answered with one line, "ok ..." or "error: ...". A line with an error changes
// nothing.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/instrument.h"
#include "sim/pty_link.h"

namespace sim {

class Console {
  public:
    using Clock = std::chrono::steady_clock;

    // link may be null (no replug, no link in the status).
    Console(Instrument& model, PtyLink* link);

    std::string Execute(const std::string& line, Clock::time_point now = Clock::now());
    bool QuitRequested() const { return quit_; }

    // Automatic measurements: every `period` from now; zero turns them off.
    void SetAuto(std::chrono::milliseconds period, Clock::time_point now = Clock::now());
    std::optional<Clock::time_point> NextAuto() const { return nextAuto_; }
    // Queues the measurements that are due by `now`.
    void RunDue(Clock::time_point now = Clock::now());

    // The control lines, one per line, for --help.
    static const char* Help();

  private:
    std::string Measure(const std::string& args);
    std::string Live(const std::string& args);
    std::string Records(const std::string& args);
    std::string Auto(const std::string& args, Clock::time_point now);
    std::string SetFault(const std::string& args);
    std::string Status() const;
    std::string Replug();

    Instrument& model_;
    PtyLink* link_;
    bool quit_ = false;
    std::chrono::milliseconds period_{0};
    std::optional<Clock::time_point> nextAuto_;
    uint64_t autoIndex_ = 0;
};

// One page of --help text for keltavo-sim, the control lines included.
std::string UsageText();

}  // namespace sim
