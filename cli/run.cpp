#include "cli/run.h"

#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "device/commands.h"
#include "device/instrument.h"
#include "device/port_names.h"
#include "device/record_page.h"
#include "device/serial_port.h"

namespace cli {

namespace {

const char* CommandName(Command c) {
    switch (c) {
        case Command::kConnect:
            return "connect";
        case Command::kCalibrate:
            return "calibrate";
        case Command::kSetLimits:
            return "set-limits";
        case Command::kReadValue:
            return "read-value";
        case Command::kReadRecords:
            return "read-records";
        case Command::kCalibratePoint:
            return "calibrate-point";
        case Command::kReadCalibration:
            return "read-calibration";
        case Command::kReadLimits:
            return "read-limits";
        case Command::kWriteDeviceNumber:
            return "write-device-number";
        case Command::kReadDeviceNumber:
            return "read-device-number";
    }
    return "";
}

// The instrument's text fields are GBK; this tool speaks UTF-8. Unconvertible input gives "".
std::string Convert(const std::string& text, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* o = out.data();
    size_t outLeft = out.size();
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return std::string();
    out.resize(out.size() - outLeft);
    return out;
}

std::string Utf16ToUtf8(const std::u16string& s) {
    std::string bytes;
    for (char16_t u : s)
        bytes.push_back(static_cast<char>(u & 0xFF)), bytes.push_back(static_cast<char>(u >> 8));
    return Convert(bytes, "UTF-16LE", "UTF-8");
}

std::string Hex(const uint8_t* data, int n) {
    std::string out;
    char b[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof(b), i ? " %02X" : "%02X", data[i]);
        out += b;
    }
    return out;
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\')
            out += '\\', out += static_cast<char>(c);
        else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof(b), "\\u%04x", c);
            out += b;
        } else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

std::string Tenths(int v) {
    char b[32];
    std::snprintf(b, sizeof(b), "%.1f", v * 0.1);
    return b;
}

// Decoded fields, each a name and its JSON value (a number or a quoted string).
using Fields = std::vector<std::pair<std::string, std::string>>;

std::string Colour(uint8_t c) {
    return std::string(1, static_cast<char>(c >= 0x20 && c < 0x7F ? c : '?'));
}

}  // namespace

int Run(const Options& o, std::ostream& out) {
    std::string status;
    bool green = false;
    SerialPort serial;
    Instrument meter;
    meter.SetStatusCallback([&](const std::string& text, bool success) {
        status = text;
        green = success;
    });

    std::string device = o.port;
    const bool opened = (o.port[0] == '/' || ports::DeviceNameFor(o.port, &device)) &&
                        serial.Open(device.c_str(), 9600, SerialPort::kPurgeInput) > 0;
    int result = -1;
    std::vector<uint8_t> data;
    Fields fields;
    if (!opened) {
        status = "串口打开失败，请检查设置";
        green = false;
        fields.push_back({"device", JsonString(ports::Resolve(device))});
        if (serial.LastOpenError != 0)
            fields.push_back({"error", JsonString(std::strerror(serial.LastOpenError))});
    } else {
        meter.SetPort(&serial);
        const auto s16 = [](uint16_t v) { return static_cast<int16_t>(v); };
        switch (o.command) {
            case Command::kConnect:
                result = meter.Connect();
                break;
            case Command::kCalibrate:
                result = meter.Calibrate(o.colour, s16(o.value));
                break;
            case Command::kSetLimits:
                result = meter.SetPassLimits(o.colour, s16(o.value), s16(o.second));
                break;
            case Command::kCalibratePoint:
                result = meter.CalibratePoint(o.colour, s16(o.value), o.point);
                break;
            case Command::kWriteDeviceNumber: {
                uint8_t number[command::kDeviceNumberSize] = {};
                const std::string gbk = Convert(o.deviceNumber, "UTF-8", "GBK");
                std::memcpy(number, gbk.data(), std::min(gbk.size(), sizeof(number)));
                data.assign(number, number + sizeof(number));
                result = meter.WriteDeviceNumber(number);
                break;
            }
            case Command::kReadValue: {
                uint8_t d[command::kValueData] = {};
                result = meter.ReadValue(d, o.live ? 2 : 1);
                if (result > 0) {
                    data.assign(d, d + sizeof(d));
                    const int value = static_cast<int16_t>((d[2] << 8) | d[3]);
                    if (o.live) {
                        fields = {{"shown", d[0] == 1 ? "true" : "false"},
                                  {"value", Tenths(value)}};
                    } else {
                        fields = {{"new", d[0] != 0 ? "true" : "false"},
                                  {"colour", JsonString(Colour(d[1]))},
                                  {"value", Tenths(value)},
                                  {"verdict", std::to_string(d[4])}};
                    }
                }
                break;
            }
            case Command::kReadRecords: {
                uint8_t page[command::kRecordPageSize] = {};
                int length = 0;
                result = meter.ReadRecords(page, o.page, &length);
                fields.push_back({"data_length", std::to_string(length)});
                if (result > 0) {
                    data.assign(page, page + length);
                    if (record_page::IsEndMarker(page, length)) {
                        fields.push_back({"end", "true"});
                    } else {
                        const record_page::Page p = record_page::Decode(page);
                        fields.push_back({"name", JsonString(Utf16ToUtf8(p.name))});
                        std::string list = "[";
                        for (const record_page::Record& r : p.records) {
                            if (list.size() > 1) list += ", ";
                            list += "{\"colour\": " + JsonString(Colour(r.colour)) +
                                    ", \"value\": " + Tenths(r.tenths) +
                                    ", \"verdict\": " + std::to_string(r.verdict) + "}";
                        }
                        fields.push_back({"records", list + "]"});
                    }
                }
                break;
            }
            case Command::kReadCalibration: {
                uint8_t d[command::kCalibrationData] = {};
                result = meter.ReadCalibration(d, o.colour);
                if (result > 0) {
                    data.assign(d, d + sizeof(d));
                    const char* names[] = {"low", "middle", "high"};
                    for (int i = 0; i < 3; ++i) {
                        const uint8_t* p = d + 4 * i;
                        fields.push_back(
                            {std::string(names[i]) + "_ad", std::to_string((p[0] << 8) | p[1])});
                        fields.push_back(
                            {std::string(names[i]) + "_nominal", Tenths((p[2] << 8) | p[3])});
                    }
                }
                break;
            }
            case Command::kReadLimits: {
                uint8_t d[command::kPassLimitsData] = {};
                result = meter.ReadPassLimits(d, o.colour);
                if (result > 0) {
                    data.assign(d, d + sizeof(d));
                    fields = {{"upper", Tenths((d[0] << 8) | d[1])},
                              {"lower", Tenths((d[2] << 8) | d[3])}};
                }
                break;
            }
            case Command::kReadDeviceNumber: {
                uint8_t d[command::kDeviceNumberSize + 1] = {};
                result = meter.ReadDeviceNumber(d);
                if (result > 0) {
                    data.assign(d, d + command::kDeviceNumberSize);
                    const std::string text(reinterpret_cast<const char*>(d));
                    fields = {{"device_number", JsonString(Convert(text, "GBK", "UTF-8"))}};
                }
                break;
            }
        }
    }

    const char* colour = green ? "green" : "red";
    if (o.json) {
        out << "{\"command\": " << JsonString(CommandName(o.command)) << ", \"result\": " << result
            << ", \"status\": " << JsonString(status) << ", \"colour\": \"" << colour
            << "\", \"data\": " << JsonString(Hex(data.data(), static_cast<int>(data.size())));
        for (const auto& [name, value] : fields) out << ", " << JsonString(name) << ": " << value;
        out << "}\n";
    } else {
        out << "status: " << status << " (" << colour << ")\n";
        out << "result: " << result << "\n";
        if (!data.empty())
            out << "data:   " << Hex(data.data(), static_cast<int>(data.size())) << "\n";
        for (const auto& [name, value] : fields) out << name << ": " << value << "\n";
    }
    return result > 0 ? 0 : 1;
}

}  // namespace cli
