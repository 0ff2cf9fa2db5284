#include "cli/options.h"

#include <cstring>
#include <vector>

#include "device/commands.h"
#include "device/typed_value.h"

namespace cli {

namespace {

struct Verb {
    const char* name;
    Command command;
    int arguments;
};

constexpr Verb kVerbs[] = {
    {"connect", Command::kConnect, 0},
    {"calibrate", Command::kCalibrate, 2},
    {"set-limits", Command::kSetLimits, 3},
    {"read-value", Command::kReadValue, 0},
    {"read-records", Command::kReadRecords, 1},
    {"calibrate-point", Command::kCalibratePoint, 3},
    {"read-calibration", Command::kReadCalibration, 1},
    {"read-limits", Command::kReadLimits, 1},
    {"write-device-number", Command::kWriteDeviceNumber, 1},
    {"read-device-number", Command::kReadDeviceNumber, 0},
};

bool ParseColour(const std::string& text, uint8_t* colour, std::string* error) {
    if (text.size() == 1 && command::IsColour(static_cast<uint8_t>(text[0]))) {
        *colour = static_cast<uint8_t>(text[0]);
        return true;
    }
    *error = "colour must be one of W B R Y L G H, not '" + text + "'";
    return false;
}

bool ParseValue(const std::string& text, uint16_t* tenths, std::string* error) {
    long double value = 0;
    if (!typed_value::Parse(text, &value)) {
        *error = "'" + text + "' is not a decimal number";
        return false;
    }
    *tenths = typed_value::ToTenths(value);
    return true;
}

bool ParseWhole(const std::string& text, int low, int high, const char* what, int* out,
                std::string* error) {
    int n = 0;
    bool ok = !text.empty() && text.size() <= 3;
    for (char c : text) ok = ok && c >= '0' && c <= '9', n = n * 10 + (c - '0');
    if (!ok || n < low || n > high) {
        *error = std::string(what) + " must be a whole number from " + std::to_string(low) +
                 " to " + std::to_string(high) + ", not '" + text + "'";
        return false;
    }
    *out = n;
    return true;
}

}  // namespace

const char* Usage() {
    return "usage: keltavo-cli [--port COMn | --device PATH] [--json] COMMAND [ARGS]\n"
           "commands:\n"
           "  connect                             handshake\n"
           "  calibrate COLOUR VALUE              single-point calibration\n"
           "  set-limits COLOUR UPPER LOWER       pass limits\n"
           "  read-value [--live]                 a measurement (or the live AD value)\n"
           "  read-records PAGE                   a stored-record page, 0-99\n"
           "  calibrate-point COLOUR VALUE POINT  one point, 1 low, 2 middle, 3 high\n"
           "  read-calibration COLOUR             the three calibration points\n"
           "  read-limits COLOUR                  the pass limits\n"
           "  write-device-number TEXT            12 bytes, cut or padded with zeros\n"
           "  read-device-number\n"
           "COLOUR: W B R Y L G H. Values are decimal as typed (-1, 12.34) and sent in tenths.\n"
           "The port defaults to COM1 (resolved through the ports folder, $KELTAVO_PORTS_DIR).\n"
           "Exit status: 0 success, 1 the command failed, 2 bad usage.\n";
}

bool Parse(int argc, const char* const* argv, Options* out, std::string* error) {
    std::vector<std::string> words;
    bool sawCommand = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Options only before the command: after it, "-1" is a value.
        if (!sawCommand && (arg == "--port" || arg == "--device")) {
            if (i + 1 >= argc) {
                *error = arg + " needs a value";
                return false;
            }
            out->port = argv[++i];
            if (arg == "--device" && out->port.rfind('/', 0) != 0) {
                *error = "--device takes an absolute path";
                return false;
            }
        } else if (!sawCommand && arg == "--json") {
            out->json = true;
        } else if (!sawCommand && (arg == "--help" || arg == "-h")) {
            out->help = true;
            return true;
        } else if (!sawCommand && arg.rfind("--", 0) == 0) {
            *error = "unknown option " + arg;
            return false;
        } else {
            sawCommand = true;
            words.push_back(arg);
        }
    }
    if (words.empty()) {
        *error = "no command given";
        return false;
    }
    const Verb* verb = nullptr;
    for (const Verb& v : kVerbs)
        if (words[0] == v.name) verb = &v;
    if (verb == nullptr) {
        *error = "unknown command '" + words[0] + "'";
        return false;
    }
    out->command = verb->command;
    std::vector<std::string> args(words.begin() + 1, words.end());
    if (verb->command == Command::kReadValue && !args.empty() && args[0] == "--live") {
        out->live = true;
        args.erase(args.begin());
    }
    if (static_cast<int>(args.size()) != verb->arguments) {
        *error =
            std::string(verb->name) + " takes " + std::to_string(verb->arguments) + " argument(s)";
        return false;
    }
    int n = 0;
    switch (verb->command) {
        case Command::kCalibrate:
            return ParseColour(args[0], &out->colour, error) &&
                   ParseValue(args[1], &out->value, error);
        case Command::kSetLimits:
            return ParseColour(args[0], &out->colour, error) &&
                   ParseValue(args[1], &out->value, error) &&
                   ParseValue(args[2], &out->second, error);
        case Command::kReadRecords:
            if (!ParseWhole(args[0], 0, 99, "PAGE", &n, error)) return false;
            out->page = static_cast<uint8_t>(n);
            return true;
        case Command::kCalibratePoint:
            if (!ParseColour(args[0], &out->colour, error) ||
                !ParseValue(args[1], &out->value, error) ||
                !ParseWhole(args[2], 1, 3, "POINT", &n, error))
                return false;
            out->point = static_cast<uint8_t>(n);
            return true;
        case Command::kReadCalibration:
        case Command::kReadLimits:
            return ParseColour(args[0], &out->colour, error);
        case Command::kWriteDeviceNumber:
            out->deviceNumber = args[0];
            return true;
        default:
            return true;
    }
}

}  // namespace cli
