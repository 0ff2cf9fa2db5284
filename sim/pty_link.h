#pragma once
// Serves an Instrument on a pseudo-terminal, from a thread of its own. The slave side is what
// the program opens as its serial port; an optional symlink (a ports-folder entry such as
// ports/COM1) points at it. The link holds a slave descriptor itself, so a client that closes
// and reopens the port does not hang up the master side.
//
// Reply bytes are paced at the baud rate (10 bits per byte) against absolute deadlines, or
// written at once with pacing off. A hang-up fault closes the pty like a pulled USB adapter;
// Restart() (or the fault's own re-plug delay) brings up a new pty and re-points the symlink.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "sim/instrument.h"

namespace sim {

class PtyLink {
  public:
    struct Options {
        bool pace = true;
        int baud = 9600;
        std::string linkPath;  // empty: no symlink
    };

    explicit PtyLink(Instrument& model);
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    // False with Error() set when the pty or the symlink cannot be made. An existing symlink
    // at linkPath is replaced; anything else there is left alone and refused. Missing parent
    // folders are created.
    bool Start(const Options& options);
    // Stops serving, closes the pty and removes the symlink if it still points at it.
    void Stop();
    // A new pty (after a hang-up or at any time), the symlink re-pointed.
    bool Restart();

    bool Running() const { return thread_.joinable(); }
    bool HungUp() const { return hungUp_; }
    std::string SlavePath() const;
    std::string LinkPath() const { return options_.linkPath; }
    std::string Error() const;

    // CLOCK_MONOTONIC nanoseconds at which the last byte of the last reply was written; 0
    // before the first reply.
    int64_t LastReplyEndNs() const { return lastReplyEndNs_; }
    uint64_t RepliesSent() const { return repliesSent_; }

  private:
    bool OpenPty();
    void ClosePty();
    bool PointLink();
    bool PointLinkAt(const std::string& target);
    void RemoveLink();
    void StartThread();
    void StopThread();
    void Serve();
    bool Send(const Reply& reply);
    bool WriteAll(const uint8_t* data, size_t size);
    bool WaitWake(int64_t untilNs);  // true when asked to stop
    void SetError(const std::string& text);

    Instrument& model_;
    Options options_;
    int master_ = -1;
    int heldSlave_ = -1;
    int wake_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> hungUp_{false};
    std::atomic<int64_t> lastReplyEndNs_{0};
    std::atomic<uint64_t> repliesSent_{0};
    mutable std::mutex mutex_;
    std::string slavePath_;
    std::string linkedTo_;  // where we last pointed the symlink
    std::string error_;
};

int64_t MonotonicNs();

}  // namespace sim
