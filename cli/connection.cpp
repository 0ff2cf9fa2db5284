#include "cli/connection.h"

#include <cerrno>
#include <cstring>

#include "device/port_names.h"

namespace cli {

Connection::Connection() {
    meter_.SetStatusCallback([this](const std::string& text, bool success) {
        status_ = text;
        green_ = success;
        if (!success) ++failures_;
    });
}

bool Connection::Open(const Options& options) {
    if (!options.tracePath.empty()) {
        if (trace_.Open(options.tracePath.c_str()) < 0) {
            traceError_ =
                "cannot write the trace " + options.tracePath + ": " + std::strerror(errno);
            status_ = traceError_;
            green_ = false;
            return false;
        }
        serial_.SetTrace(&trace_);
    }
    std::string name = options.port;
    const bool known = options.port[0] == '/' || ports::DeviceNameFor(options.port, &name);
    device_ = ports::Resolve(name);
    if (!known || serial_.Open(name.c_str(), 9600, SerialPort::kPurgeInput) <= 0) {
        status_ = "串口打开失败，请检查设置";
        green_ = false;
        return false;
    }
    meter_.SetPort(&serial_);
    return true;
}

std::string Connection::OpenError() const {
    return serial_.LastOpenError != 0 ? std::strerror(serial_.LastOpenError) : std::string();
}

}  // namespace cli
