#include "cli/watch.h"

#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <cstring>

#include "cli/connection.h"
#include "cli/json_output.h"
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

}  // namespace

int RunWatch(const Options& o, const Environment& env) {
    const QString dir = QString::fromStdString(o.outDir);
    if (o.txt && !QFileInfo(dir).isDir()) {
        env.err << "keltavo-cli: --out: '" << o.outDir << "' is no folder\n";
        return 2;
    }
    Connection connection;
    if (!connection.Open(o)) {
        env.err << "keltavo-cli: " << connection.Status() << ": " << connection.Device();
        if (!connection.OpenError().empty()) env.err << " (" << connection.OpenError() << ")";
        env.err << "\n";
        return 1;
    }
    StopSignals stop(connection.Port());
    Instrument& meter = connection.Meter();
    const QString plate =
        results::PlateText(QString::fromStdString(o.plate), QString::fromStdString(o.sheeting));
    results::ResultList list;
    CliStore stored(o, env.err);

    Clock::time_point tick = Clock::now();
    uint8_t scratch[command::kValueData] = {};
    meter.ReadValue(scratch, 1);  // the start read: its outcome and data are dropped

    int failedPolls = 0;
    while (!stop.Requested()) {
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
        const results::Measurement measurement = results::DecodeMeasurement(data, plate);
        if (!measurement.isNew) continue;
        const results::ResultRow& row = list.AddMeasurement(measurement.row);
        const QUuid id =
            stored.List(store::MeasurementRow(store::Source::kCli, data, row.sequence, row.plate));
        env.out << (o.json ? JsonLine(RowJson(row)) : RowLine(row)) << std::flush;
        if (!o.txt) continue;
        const std::time_t now = env.clock ? env.clock() : std::time(nullptr);
        const report::RecordWriteResult written = report::AppendRecordLine(
            row.sequence, row.plate, row.colour, row.verdict, row.value, now, dir);
        if (written.outcome == report::RecordWrite::kWritten)
            stored.MarkSaved({id}, {QDir(dir).absoluteFilePath(report::RecordFileName(now))});
        if (written.outcome != report::RecordWrite::kWritten) {
            env.err << "keltavo-cli: "
                    << (written.outcome == report::RecordWrite::kOpenFailed
                            ? report::kRecordOpenFailedMessage
                            : report::kRecordWriteFailedMessage)
                    << ": row " << row.sequence << " not written to " << o.outDir << " ("
                    << std::strerror(written.error) << ")\n";
        }
    }
    return 0;
}

}  // namespace cli
