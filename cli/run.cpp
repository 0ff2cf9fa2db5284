/*
 * Turns a command line into an exit status: parsing, warnings, the password check, an optional
 * serial trace, then either one exchange with the instrument or a handover to the export, watch,
 * history or site code. A one-shot command leaves its raw bytes and decoded fields in two
 * containers, which are then printed as one JSON line or as plain lines. Bad usage gives 2, while
 * a one-shot command succeeds with 0 only when its result is above zero and gives 1 otherwise.
 * Standard output is checked last, because a failed write has to override whatever status the
 * command earned.
 */
#include "cli/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/admin_password.h"
#include "cli/connection.h"
#include "cli/export.h"
#include "cli/history.h"
#include "cli/json_output.h"
#include "cli/site.h"
#include "cli/standard_output.h"
#include "cli/watch.h"
#include "device/commands.h"
#include "device/record_page.h"
#include "device/serial_trace.h"
#include "platform/gbk.h"
#include "report/result_row.h"

namespace cli {

namespace {

// Bytes 0A and FF become "0A FF": the space goes before every byte but the first, and four chars
// hold the space, two digits and the terminating zero.
std::string Hex(const std::vector<uint8_t>& data) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(b, sizeof(b), i ? " %02X" : "%02X", data[i]);
        out += b;
    }
    return out;
}

// Bytes outside printable ASCII become '?', so the result is always valid UTF-8 for the JSON
// output.
std::string Letter(uint8_t c) {
    return std::string(1, static_cast<char>(c >= 0x20 && c < 0x7F ? c : '?'));
}

// High byte first and unsigned: 01 2C gives 300. A caller that expects negative values must narrow
// the result to int16_t itself.
int Word(const uint8_t* p) {
    return (p[0] << 8) | p[1];
}

// Runs one command; the data bytes and the decoded fields go to `data` and `fields`.
int RunCommand(const Options& o, Instrument& meter, std::vector<uint8_t>* data, Json* fields) {
    // Options keep the low 16 bits of a typed value, so -5 tenths is stored as FFFB and becomes -5
    // again here.
    const auto s16 = [](uint16_t v) { return static_cast<int16_t>(v); };
    switch (o.command) {
        case Command::kConnect:
            return meter.Connect();
        case Command::kCalibrate:
            return meter.Calibrate(o.colour, s16(o.value));
        case Command::kSetLimits:
            return meter.SetPassLimits(o.colour, s16(o.value), s16(o.second));
        case Command::kCalibratePoint:
            return meter.CalibratePoint(o.colour, s16(o.value), o.point);
        case Command::kWriteDeviceNumber: {
            // Filled before the write, so the bytes meant for the instrument are shown even when
            // the write fails.
            data->assign(o.deviceNumber.begin(), o.deviceNumber.end());
            return meter.WriteDeviceNumber(data->data());
        }
        case Command::kReadValue: {
            uint8_t d[command::kValueData] = {};
            const int result = meter.ReadValue(d, o.live ? 2 : 1);
            // A failed read returns before anything is copied, so the zeros in the buffer are
            // never reported as a reading.
            if (result <= 0) return result;
            data->assign(d, d + sizeof(d));
            // The cast restores the sign: FF F6 is 65526 as a word but -10 tenths as a reading.
            const int value = static_cast<int16_t>(Word(d + 2));
            if (o.live) {
                (*fields)["shown"] = d[0] == 1;
                (*fields)["value"] = TenthsNumber(value);
            } else {
                (*fields)["new"] = d[0] != 0;
                (*fields)["measured_colour"] = Letter(d[1]);
                (*fields)["value"] = TenthsNumber(value);
                (*fields)["verdict"] = d[4];
            }
            return result;
        }
        case Command::kReadRecords: {
            uint8_t page[command::kRecordPageSize] = {};
            int length = 0;
            const int result = meter.ReadRecords(page, o.page, &length);
            (*fields)["data_length"] = length;
            // The length is already recorded by now, so a failed read reports it too.
            if (result <= 0) return result;
            data->assign(page, page + length);
            // An end marker still returns its positive result, so reading past the last records
            // counts as success, with "end" in place of a name and records.
            if (record_page::IsEndMarker(page, length)) {
                (*fields)["end"] = true;
                return result;
            }
            (*fields)["name"] = results::DecodeRecordPage(page).name.toStdString();
            // Starts as an array so that a page without records prints [] and not null.
            Json records = Json::array();
            for (const record_page::Record& r : record_page::Decode(page).records) {
                Json record;
                record["measured_colour"] = Letter(r.colour);
                record["value"] = TenthsNumber(r.tenths);
                record["verdict"] = r.verdict;
                records.push_back(record);
            }
            (*fields)["records"] = records;
            return result;
        }
        case Command::kReadCalibration: {
            uint8_t d[command::kCalibrationData] = {};
            const int result = meter.ReadCalibration(d, o.colour);
            if (result <= 0) return result;
            data->assign(d, d + sizeof(d));
            const char* names[] = {"low", "middle", "high"};
            // Each point takes four bytes, the AD word and then the nominal word; "high" (i = 2)
            // therefore reads bytes 8-9 and 10-11.
            for (int i = 0; i < 3; ++i) {
                (*fields)[std::string(names[i]) + "_ad"] = Word(d + 4 * i);
                (*fields)[std::string(names[i]) + "_nominal"] = TenthsNumber(Word(d + 4 * i + 2));
            }
            return result;
        }
        case Command::kReadLimits: {
            uint8_t d[command::kPassLimitsData] = {};
            const int result = meter.ReadPassLimits(d, o.colour);
            if (result <= 0) return result;
            data->assign(d, d + sizeof(d));
            (*fields)["upper"] = TenthsNumber(Word(d));
            (*fields)["lower"] = TenthsNumber(Word(d + 2));
            return result;
        }
        case Command::kReadDeviceNumber: {
            // The extra byte stays zero and ends the text when the device number fills all its
            // bytes; it is left out of the data copied below.
            uint8_t d[command::kDeviceNumberSize + 1] = {};
            const int result = meter.ReadDeviceNumber(d);
            if (result <= 0) return result;
            data->assign(d, d + command::kDeviceNumberSize);
            const QByteArray text(reinterpret_cast<const char*>(d));  // up to the first zero
            (*fields)["device_number"] = gbk::Decode(text).toStdString();
            return result;
        }
        // Run sends these four elsewhere. Naming them instead of using a default lets a compiler's
        // switch warning point out a new Command that has no case here.
        case Command::kExport:
        case Command::kWatch:
        case Command::kHistory:
        case Command::kSite:
            break;
    }
    return -1;
}

// A port that does not open leaves the result at -1, so the status and the device are still
// printed and the exit status is 1.
int RunOneShot(const Options& o, const Environment& env, SerialTrace* trace) {
    Connection connection(trace);
    int result = -1;
    std::vector<uint8_t> data;
    Json fields = Json::object();
    if (!connection.Open(o)) {
        fields["device"] = connection.Device();
        if (!connection.OpenError().empty()) fields["error"] = connection.OpenError();
    } else {
        result = RunCommand(o, connection.Meter(), &data, &fields);
    }

    if (o.json) {
        Json json = StatusJson(CommandName(o.command), result, connection);
        json["data"] = Hex(data);
        // Copied after the status keys, so a field with the same name replaces the status value.
        for (const auto& [name, value] : fields.items()) json[name] = value;
        env.out << JsonLine(json);
    } else {
        env.out << "status: " << connection.Status() << " (" << connection.StatusColour() << ")\n";
        env.out << "result: " << result << "\n";
        if (!data.empty()) env.out << "data:   " << Hex(data) << "\n";
        for (const auto& [name, value] : fields.items()) {
            // Strings print without quotes. Other values go through dump on a single line, where
            // the replace handler substitutes invalid UTF-8 instead of throwing.
            env.out << name << ": "
                    << (value.is_string()
                            ? value.get<std::string>()
                            : value.dump(-1, ' ', false, Json::error_handler_t::replace))
                    << "\n";
        }
    }
    return result > 0 ? 0 : 1;
}

}  // namespace

int Run(const Options& options, const Environment& env) {
    // Comes before the trace is opened, so a refused command leaves the trace file untouched.
    if (const int refused = CheckAdminPassword(options, env); refused != 0) return refused;
    // Told before anything is sent, not as a port that did not open. Before the port, which
    // writes to it until it is closed.
    SerialTrace trace;
    // Stays null without --trace. The trace itself lives in this function, so it outlasts the
    // connection that RunOneShot creates and closes.
    SerialTrace* traced = nullptr;
    if (!options.tracePath.empty()) {
        if (trace.Open(options.tracePath.c_str()) < 0) {
            env.err << "keltavo-cli: cannot write the trace " << options.tracePath << ": "
                    << std::strerror(errno) << "\n";
            return 1;
        }
        traced = &trace;
    }
    switch (options.command) {
        case Command::kExport:
            return RunExport(options, env, traced);
        case Command::kWatch:
            return RunWatch(options, env, traced);
        case Command::kHistory:
            return RunHistory(options, env);
        case Command::kSite:
            if (options.siteAction == "sync") return RunSiteSync(options, env);
            if (options.siteAction == "grant") return RunSiteGrant(options, env);
            // Any action other than "sync" and "grant" ends up here, so a new one needs its own
            // test above.
            return RunSiteInit(options, env);
        // A new one-shot command arrives here by itself but also needs a case in RunCommand, or it
        // returns -1 without being sent.
        default:
            return RunOneShot(options, env, traced);
    }
}

namespace {

int RunCommandLine(int argc, const char* const* argv, const Environment& env) {
    Options options;
    std::string error;
    if (!Parse(argc, argv, &options, &error)) {
        env.err << "keltavo-cli: " << error << "\n"
                << "(keltavo-cli --help lists the commands)\n";
        return 2;
    }
    if (options.help) {
        env.out << Usage(options);
        return 0;
    }
    if (options.version) {
        env.out << "keltavo-cli " << KELTAVO_VERSION << "\n";
        return 0;
    }
    // Warnings go to standard error, which keeps the JSON on standard output parseable.
    for (const std::string& warning : options.warnings)
        env.err << "keltavo-cli: warning: " << warning << "\n";
    return Run(options, env);
}

}  // namespace

int Main(int argc, const char* const* argv, const Environment& env) {
    const int status = RunCommandLine(argc, argv, env);
    // Buffered text may fail only when it is written out, so the flush must come before both error
    // checks.
    env.out.flush();
    // The buffer is optional; without one the stream's own state is the only sign of failure and
    // the error number stays 0.
    const int outError = env.outBuffer != nullptr ? env.outBuffer->Error() : 0;
    if (!env.out || outError != 0) {
        env.err << OutputFailureLine(outError) << std::flush;
        return 1;
    }
    return status;
}

}  // namespace cli
