#include "cli/watch.h"

#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include "cli/connection.h"
#include "cli/json_output.h"
#include "cli/out_folder.h"
#include "cli/site.h"
#include "cli/standard_output.h"
#include "cli/stop_signals.h"
#include "cli/store_rows.h"
#include "device/commands.h"
#include "report/record_line.h"
#include "report/result_list.h"
#include "report/result_row.h"
#include "store/site_config.h"
#include "store/site_sync.h"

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

// At the end, the rows of the last seconds are given this long to reach the server.
constexpr int kSiteGraceMs = 5000;

// The window's sync worker on the watch's results store, while the watch runs.
class SitePush {
  public:
    SitePush(const std::string& storePath, const store::SiteConfig& config, std::ostream& err)
        : sync_(QString::fromStdString(storePath), config), err_(err) {
        sync_.Start();
    }
    // Waits a little for the last rows; what is still not there waits in the store.
    ~SitePush() {
        if (sync_.SyncedNow(kSiteGraceMs)) {
            err_ << "keltavo-cli: " << store::SiteStatusText(sync_.Status()).toStdString() << "\n";
            return;
        }
        const store::SiteStatus status = sync_.Status();
        err_ << "keltavo-cli: " << store::SiteStatusText(status).toStdString() << "; "
             << status.pending << " rows wait in the results store for the next time\n";
    }
    SitePush(const SitePush&) = delete;
    SitePush& operator=(const SitePush&) = delete;

    // Says, once each, that the server cannot be reached (and why) and that it is back.
    void Report() {
        const store::SiteStatus status = sync_.Status();
        const bool down = status.kind == store::SiteStatus::Kind::kUnreachable;
        if (down && status.reason != said_) {
            err_ << "keltavo-cli: " << store::SiteStatusText(status).toStdString()
                 << "; the rows are kept and go when it is back\n";
            said_ = status.reason;
        } else if (status.kind == store::SiteStatus::Kind::kSynced && !said_.isNull()) {
            err_ << "keltavo-cli: " << store::SiteStatusText(status).toStdString() << "\n";
            said_ = QString();
        }
    }

  private:
    store::SiteSync sync_;
    std::ostream& err_;
    QString said_;  // the reason last said, null while it was reachable
};

// 0 with *config set when the rows go to a server, 0 without (no site.ini, --no-site,
// --no-store; an incomplete site.ini is said and only keeps them local, as in the window), 2 when
// the --site-ini given cannot be used (said on stderr).
int SiteConfigOf(const Options& o, const Environment& env, std::optional<store::SiteConfig>* out) {
    if (o.noSite || o.noStore) return 0;
    const QString path = SiteIniPathOf(o);
    const store::SiteConfigOutcome config = store::ReadSiteConfig(path);
    const bool named = !o.siteIniPath.empty();
    if (config.state == store::SiteConfigState::kMissing) {
        if (!named) return 0;  // as the window: no site.ini, no syncing
        env.err << "keltavo-cli: no " << path.toStdString() << "; nothing was sent\n";
        return 2;
    }
    if (config.state == store::SiteConfigState::kIncomplete) {
        env.err << "keltavo-cli: " << config.reason.toStdString();
        if (named) {
            env.err << "; nothing was sent\n";
            return 2;
        }
        env.err << "; the rows stay in the results store\n";
        return 0;
    }
    *out = config.config;
    return 0;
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
    // Gone last: after the port and the store, so that its wait for the last rows is not held
    // behind the signal handlers, and a second Ctrl-C ends it.
    std::unique_ptr<SitePush> site;
    std::optional<store::SiteConfig> siteConfig;
    if (const int bad = SiteConfigOf(o, env, &siteConfig); bad != 0) return bad;
    Connection connection(trace);
    if (!connection.Open(o)) {
        env.err << "keltavo-cli: " << connection.Status() << ": " << connection.Device();
        if (!connection.OpenError().empty()) env.err << " (" << connection.OpenError() << ")";
        env.err << "\n";
        return 1;
    }
    if (siteConfig) site = std::make_unique<SitePush>(StorePathOf(o), *siteConfig, env.err);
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
        if (site) site->Report();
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
