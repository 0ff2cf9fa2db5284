/*
 * Opens a terminal path without blocking and owns the descriptor until the object is destroyed.
 * Requests go out in one write; replies are collected by polling against a deadline, and draining
 * repeats that until a whole period passes in silence. Timeouts, hang-ups and read errors all show
 * as short or empty results, so callers compare sizes or contents.
 */
#pragma once
// The program's side of the pty, kept minimal: open the slave, write, read with poll.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "sim/instrument.h"

class PtyClient {
  public:
    explicit PtyClient(const std::string& path)
        : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    ~PtyClient() {
        if (fd_ >= 0) close(fd_);
    }
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    bool Ok() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    bool Write(const sim::Bytes& bytes) {
        // The descriptor is non-blocking, so a full buffer can cut the write short; that counts as
        // failure and the rest is not retried.
        return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Up to `count` bytes, waiting at most timeoutMs in all.
    sim::Bytes Read(size_t count, int timeoutMs) {
        sim::Bytes out;
        // Fixed once, so bytes trickling in do not extend the wait.
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            if (!(p.revents & POLLIN)) break;  // hung up
            uint8_t buf[512];
            // Bytes beyond count stay in the terminal for the next Read.
            const ssize_t n = read(fd_, buf, std::min(sizeof buf, count - out.size()));
            if (n <= 0) break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }

    // Whatever else arrives within quietMs (nothing, normally: no echo, no surplus).
    sim::Bytes Drain(int quietMs) {
        sim::Bytes out;
        for (;;) {
            sim::Bytes more = Read(4096, quietMs);
            if (more.empty()) return out;
            out.insert(out.end(), more.begin(), more.end());
        }
    }

    sim::Bytes Exchange(const sim::Bytes& request, size_t replySize, int timeoutMs = 2000) {
        if (!Write(request)) return {};
        return Read(replySize, timeoutMs);
    }

  private:
    using Clock = std::chrono::steady_clock;
    int fd_;
};
