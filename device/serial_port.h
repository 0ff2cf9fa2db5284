#pragma once
// One serial port of the operating system, on a POSIX file descriptor (termios): open and
// configure it, write a request, wait for a reply of exact length within two limits, discard
// pending input, close. Results: 1 success, -1 failure (Close: 0 when the close failed).
//
// Every wait also watches an interrupt descriptor of the port's own: Interrupt() (safe from any
// thread) makes the wait under way, and every later one, fail at once: the port is closing.
// The descriptor of the port itself is never closed while another thread may be polling it.
//
// Open claims the tty (TIOCEXCL) and locks it (flock); every path that claimed it gives the claim
// back before closing, since it outlives the descriptor wherever something else keeps the tty
// alive (a pty's other end), and would refuse the next open by any user but root.

#include <cstdint>

#include "device/monotonic_clock.h"

class SerialTrace;

class SerialPort {
  public:
    static constexpr int kInvalidHandle = -1;
    static constexpr int kDeviceNameSize = 50;
    enum PurgeFlags : uint8_t { kPurgeInput = 1, kPurgeOutput = 2 };

    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // name: "COM3", "\\.\COM12" or a device path; 8N1, raw, no flow control, DTR/RTS off.
    int Open(const char* name, int baudRate, uint8_t purge);
    int Close();
    int Write(const void* data, uint32_t count, uint32_t* written);
    // Waits up to firstLimit ms for a first byte, then up to secondLimit ms (from the first poll
    // that found some but not all) for all `count`; reads exactly `count`. Surplus stays queued.
    int Read(void* buffer, uint32_t count, uint32_t* read, int32_t firstLimit, int32_t secondLimit);
    int PurgeInput();
    // Takes up and discards what arrives until the line has been quiet for `quietMs`, for at most
    // `limitMs`: a late reply to an exchange that was given up. The bytes go to the trace.
    // The count drained, or -1 when the port failed or was interrupted.
    int Drain(int32_t quietMs, int32_t limitMs);
    // Sleeps `ms` unless interrupted: false when interrupted.
    bool Pause(int32_t ms);

    void Interrupt();
    bool Interrupted() const;

    // The open port's device went away, as a pulled USB adapter does: the line hung up, the
    // driver fails it (EIO), or its node is gone. A silent instrument is not a lost port.
    bool Lost() const;

    // Records opens, closes and every request and reply; null (the default) records nothing.
    // Set while no call on the port is under way; the trace must outlive its use here.
    void SetTrace(SerialTrace* trace) { trace_ = trace; }
    SerialTrace* Trace() const { return trace_; }

    MonotonicClock Clock;  // constructed before the other fields are set
    uint32_t Opened;
    char DeviceName[kDeviceNameSize];
    uint32_t BaudRate;
    int Handle;

    // errno of the last failed Open (0 after a good one), so a dialog can say why in words.
    int LastOpenError;
    // With EBUSY: true when another program holds the port's lock, false when the tty refused
    // the open for its exclusive claim, which outlives a program that ended while something
    // else (the far end of a virtual port) keeps the tty open.
    bool LastOpenLocked = false;

  private:
    int ReadInto(uint8_t* out, uint32_t count, uint32_t* have, int32_t firstLimit,
                 int32_t secondLimit, const char** failure);

    int interruptFd_;       // an eventfd, readable while interrupted
    bool claimed_ = false;  // TIOCEXCL set by this port, to be cleared before the close
    SerialTrace* trace_ = nullptr;
};
