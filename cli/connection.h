#pragma once
// The port and the instrument as the program opens them (9600 baud, input purged), with the
// status line kept as text and colour, since every command of keltavo-cli reports it.

#include <string>

#include "cli/options.h"
#include "device/instrument.h"
#include "device/serial_port.h"
#include "device/serial_trace.h"

namespace cli {

class Connection {
  public:
    // `trace`: the serial trace the port writes to (nullptr for none); it outlives this.
    explicit Connection(SerialTrace* trace = nullptr);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // false when the port did not open: the status is then the program's own open-failure text.
    bool Open(const Options& options);

    Instrument& Meter() { return meter_; }
    SerialPort& Port() { return serial_; }
    const std::string& Status() const { return status_; }
    bool Green() const { return green_; }
    const char* StatusColour() const { return green_ ? "green" : "red"; }
    // The device the port name resolved to, and why it did not open ("" when it did).
    const std::string& Device() const { return device_; }
    // For a port held by another program (EBUSY), who holds it, or why no one can be named.
    std::string OpenError() const;
    // Failed commands since Open.
    int Failures() const { return failures_; }

  private:
    SerialPort serial_;
    Instrument meter_;
    std::string status_;
    bool green_ = false;
    int failures_ = 0;
    std::string device_;
};

}  // namespace cli
