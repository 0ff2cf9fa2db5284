#include "cli/watch.h"

#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <cstring>

#include "cli/connection.h"
#include "cli/json_output.h"
#include "cli/out_folder.h"
#include "cli/standard_output.h"
#include "cli/stop_signals.h"
#include "cli/store_rows.h"
#include "device/commands.h"
#include "report/record_line.h"
#include "report/result_list.h"
#include "report/result_row.h"

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;

// The window's timer keeps its beat: a tick that fell due during a long exchange comes at once,
// and the next one is on the beat again.
Clock::time_point NextTick(Clock::time_point tick, Clock::time_point now) {
    const auto interval = std::chrono::milliseconds(kPollIntervalMs);
    tick += interval;
    while (tick + interval <= now) tick += interval;
    return tick;
}

// Standard output that can take no more rows (closed, or its reader has quit): the caller
// says so once, in the line for any failed output.
bool OutputGone(const Environment& env) {
    return !env.out || (env.outBuffer != nullptr && env.outBuffer->Broken() != 0);
}

}  // namespace

int RunWatch(const Options& o, const Environment& env, SerialTrace* trace) {
    const QString dir = QString::fromStdString(o.outDir);
    if (o.txt) {
        std::string error;
        if (!PrepareOutFolder(o.outDir, &error)) {
            env.err << "keltavo-cli: " << error << "; nothing was sent\n";
            return 2;  // as bad usage: nothing sent
        }
    }
    // Rows no one can read are not worth claiming the port for.
    if (OutputGone(env)) return 1;
    Connection connection(trace);
    if (!connection.Open(o)) {
        env.err << "keltavo-cli: " << connection.Status() << ": " << connection.Device();
        if (!connection.OpenError().empty()) env.err << " (" << connection.OpenError() << ")";
        env.err << "\n";
        return 1;
    }
    StopSignals stop(connection.Port());
    Instrument& meter = connection.Meter();
    const QString name = QString::fromStdString(o.plate), type = QString::fromStdString(o.sheeting);
    const QString plate = results::PlateText(name, type);
    const QString sheeting = results::DetectionSheeting(name, type);
    results::ResultList list;
    // One text-record file for the whole watch, named by its start, as one save of the window's.
    const std::time_t started = env.clock ? env.clock() : std::time(nullptr);
    bool recordsNamed = false;
    CliStore stored(o, env.err);

    Clock::time_point tick = Clock::now();
    uint8_t scratch[command::kValueData] = {};
    meter.ReadValue(scratch, 1);  // the start read: its outcome and data are dropped

    int failedPolls = 0;
    while (!stop.Requested()) {
        if (OutputGone(env)) return 1;
        tick = NextTick(tick, Clock::now());
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(tick - Clock::now());
        if (wait.count() > 0 && !connection.Port().Pause(static_cast<int32_t>(wait.count()))) break;
        uint8_t data[command::kValueData] = {};
        const int result = meter.ReadValue(data, 1);
        if (stop.Requested()) break;
        if (result < 0) {
            if (++failedPolls >= kFailedPollsToStop) {
                env.err << "keltavo-cli: 数据获取失败 (" << connection.Status() << ")\n";
                return 1;
            }
            continue;
        }
        failedPolls = 0;
        const results::Measurement measurement = results::DecodeMeasurement(data, plate, sheeting);
        if (!measurement.isNew) continue;
        const results::ResultRow& row = list.AddMeasurement(measurement.row);
        const QUuid id =
            stored.List(store::MeasurementRow(store::Source::kCli, data, row.sequence, row.plate));
        env.out << (o.json ? JsonLine(RowJson(row)) : RowLine(row)) << std::flush;
        if (o.txt) {
            const report::RecordWriteResult written = report::AppendRecordLine(
                row.sequence, row.plate, row.colour, row.verdict, row.value, started, dir);
            if (written.outcome == report::RecordWrite::kWritten)
                stored.MarkSaved({id},
                                 {QDir(dir).absoluteFilePath(report::RecordFileName(started))});
            if (written.outcome == report::RecordWrite::kWritten && !recordsNamed) {
                env.err << "keltavo-cli: text records: "
                        << QDir(dir).filePath(report::RecordFileName(started)).toStdString()
                        << "\n";
                recordsNamed = true;
            } else if (written.outcome != report::RecordWrite::kWritten) {
                env.err << "keltavo-cli: "
                        << (written.outcome == report::RecordWrite::kOpenFailed
                                ? report::kRecordOpenFailedMessage
                                : report::kRecordWriteFailedMessage)
                        << ": row " << row.sequence << " not written to " << o.outDir << " ("
                        << std::strerror(written.error) << ")\n";
            }
        }
        // The row that did not get out is still in its text record; the next would be lost.
        if (!env.out) return 1;
    }
    return 0;
}

}  // namespace cli
