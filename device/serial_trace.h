#pragma once
// A record of what went over a serial port, for support. One line per exchange: when it began
// (seconds on the monotonic clock), the port, the request and the reply in hex, how long it took
// and how it ended; one line per open and close, with its error. Off until Open() or Attach().
//
// While an exchange runs its bytes are only collected in memory; the line is formatted and
// written when the exchange ends (the owner of the protocol calls EndExchange, or the next
// request, close or Close() ends it), so tracing does not move the timing of the line.
//
// A trace follows one port at a time (SerialPort::SetTrace). Every call takes a lock of its own,
// so the file may be opened or closed from another thread than the one using the port.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "device/monotonic_clock.h"

class SerialTrace {
  public:
    SerialTrace();
    ~SerialTrace();
    SerialTrace(const SerialTrace&) = delete;
    SerialTrace& operator=(const SerialTrace&) = delete;

    // Appends to the file at `path`, creating it. 1, or -1 with errno set (also when the file
    // takes no line, as /dev/full). A write that fails later is said once on standard error.
    int Open(const char* path);
    // Writes to a descriptor the caller keeps open (2: stderr).
    void Attach(int fd);
    // Ends the exchange under way and stops tracing.
    void Close();
    bool Active() const;

    // From the port. error: 0 or the errno of the failure.
    void PortOpened(const char* name, const std::string& path, int error);
    void PortClosed(const char* name, int error);
    void InputDiscarded(int count);
    // Bytes taken up and thrown away before a request: a reply that came after its exchange was
    // given up, which must not pass as the next one's.
    void Drained(const uint8_t* bytes, size_t count);
    // Starts an exchange (ending one still under way) with the bytes written.
    void Request(const uint8_t* bytes, size_t count, int error);
    // Adds what one read took up; failure null when all `wanted` bytes came.
    void Reply(const uint8_t* bytes, size_t count, size_t wanted, const char* failure);

    // From the protocol, once the reply is judged: verdict null for "ok" unless the port failed.
    void EndExchange(const char* verdict);

  private:
    void Flush(const char* verdict);
    void WriteLine(const std::string& line);
    std::string Stamp(int64_t us) const;

    mutable std::mutex mutex_;
    MonotonicClock clock_;
    int fd_ = -1;
    bool ownsFd_ = false;
    std::string path_;  // "" for an attached descriptor
    bool failureReported_ = false;
    std::string port_;

    // The exchange under way.
    bool pending_ = false;
    int64_t startUs_ = 0;
    int64_t endUs_ = 0;
    std::string request_;
    std::string reply_;
    std::string failure_;
    int discarded_ = 0;
};
