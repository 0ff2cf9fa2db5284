#pragma once
// keltavo-cli's command line: which port, which command, its arguments, checked before anything
// is sent.

#include <cstdint>
#include <string>

namespace cli {

enum class Command {
    kConnect,
    kCalibrate,
    kSetLimits,
    kReadValue,
    kReadRecords,
    kCalibratePoint,
    kReadCalibration,
    kReadLimits,
    kWriteDeviceNumber,
    kReadDeviceNumber,
};

struct Options {
    std::string port = "COM1";  // a COM name (port-name rule applies) or, with --device, a path
    bool json = false;
    bool help = false;
    Command command = Command::kConnect;
    uint8_t colour = 0;
    uint16_t value = 0;   // tenths, low 16 bits, as the program sends a typed value
    uint16_t second = 0;  // lower limit of set-limits
    uint8_t page = 0;
    uint8_t point = 0;
    bool live = false;
    std::string deviceNumber;  // bytes as typed (UTF-8 here; the instrument takes 12 GBK bytes)
};

// false with a one-line reason in *error for bad usage.
bool Parse(int argc, const char* const* argv, Options* out, std::string* error);

const char* Usage();

}  // namespace cli
