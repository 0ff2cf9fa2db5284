/*
 * Opens the serial port named in the options, attaches the instrument to it, and keeps the latest
 * status text, its colour and a count of failures. Outcomes come in through a callback set at
 * construction, while Open writes the open-failure status itself. After a failed Open, OpenError
 * turns the error the port recorded into a reason, looking up holders by the device Open resolved.
 */
#include "cli/connection.h"

#include <cerrno>
#include <cstring>

#include "device/port_holders.h"
#include "device/port_names.h"

namespace cli {

Connection::Connection(SerialTrace* trace) {
    if (trace != nullptr) serial_.SetTrace(trace);
    // The callback captures this object's address, so it would be wrong in a copy; the class
    // deletes copying. A later success turns the status green but leaves the failure count as it
    // is.
    meter_.SetStatusCallback([this](const std::string& text, ExchangeOutcome outcome) {
        const bool success = Answered(outcome);
        status_ = text;
        green_ = success;
        if (!success) ++failures_;
    });
}

bool Connection::Open(const Options& options) {
    std::string name = options.port;
    const bool known = options.port[0] == '/' || ports::DeviceNameFor(options.port, &name);
    // Resolved before the attempt, so a failure message can still name the device. A name that is
    // neither a path nor known to DeviceNameFor is never opened, because !known ends the test
    // first.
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
    const int error = serial_.LastOpenError;
    if (error == 0) return std::string();
    const std::string text = std::strerror(error);
    if (error != EBUSY) return text;
    const std::string holders = ports::DescribeHolders(ports::ListPortHolders(device_));
    constexpr char kClearClaim[] =
        "re-plug the adapter, or restart the program that made the virtual port";
    if (serial_.LastOpenLocked) {
        return text + (holders.empty() ? ": held by a program of another user, whom only root "
                                         "can see"
                                       : ": held by " + holders);
    }
    // The tty's exclusive claim outlives the program that made it while anything else keeps
    // the tty open, as the far end of a virtual port does.
    if (holders.empty()) {
        return text +
               ": no program this user can see has it open; a program that ended may have left "
               "its exclusive claim on a virtual port whose other end is still open (" +
               kClearClaim + ")";
    }
    return text + ": claimed exclusively while open in " + holders +
           "; if none of them claimed it, a program that ended left the claim behind (" +
           kClearClaim + ")";
}

}  // namespace cli
