/*
 * Answers a query on stored results and writes it out in the forms the options ask for. FilterOf
 * turns the options into a store filter; the rows then come either from the site's server, each
 * with its origin, or from the local store through LocalRows, which reads whole rows, chart
 * samples or both as needed. RunHistory next writes CSV, JSON or plain lines, then the report,
 * then the chart, and ends with a summary of counts. Data goes to env.out or to files, messages to
 * env.err, so a piped listing stays free of them. A failed read ends the run at once, while a
 * failed file mostly just turns the exit status to 1.
 */
#include "cli/history.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <cerrno>
#include <memory>

#include "chart/chart_geometry.h"
#include "chart/chart_paint.h"
#include "cli/json_output.h"
#include "cli/site.h"
#include "cli/standard_output.h"
#include "cli/store_rows.h"
#include "report/export_file.h"
#include "report/inspection_report.h"
#include "store/history.h"
#include "store/history_export.h"
#include "store/schema.h"

namespace cli {

namespace {

// Fields are set only for options that were given, apart from the plate text, which is copied even
// when empty. The dates and words have already passed the checks in options.cpp, so nothing is
// reported here.
store::Filter FilterOf(const Options& o) {
    store::Filter f;
    if (!o.fromDate.empty())
        f.from = QDate::fromString(QString::fromStdString(o.fromDate), Qt::ISODate);
    if (!o.toDate.empty()) f.to = QDate::fromString(QString::fromStdString(o.toDate), Qt::ISODate);
    f.text = QString::fromStdString(o.plate);
    // A colour of 0 means no colour was asked for; otherwise the byte is the letter itself, so 'W'
    // becomes the one-letter text "W".
    if (o.colourFilter) f.colour = QString(QLatin1Char(static_cast<char>(o.colourFilter)));
    // The test is >= 0 because 0 is a verdict one can ask for (空); a negative number stands for no
    // filter.
    if (o.verdictFilter >= 0) f.verdict = o.verdictFilter;
    // "none" sets the filter to a null text, which is not the same as leaving the field alone:
    // without --sheeting nothing is assigned.
    if (o.sheetingFilter == "none")
        f.sheeting = QString();
    else if (!o.sheetingFilter.empty())
        f.sheeting = QString::fromStdString(o.sheetingFilter);
    if (o.kindFilter == "detection") f.retrieved = false;
    if (o.kindFilter == "retrieved") f.retrieved = true;
    if (!o.stateFilter.empty())
        f.state = store::StateFromName(QString::fromStdString(o.stateFilter));
    return f;
}

std::string Text(const QString& text) {
    return text.toStdString();
}

// Where a site's row came from; none for the local store's.
using Origin = store::RowOrigin;

// Seven tab-separated columns: local time, sequence, plate, colour, value, verdict and state. A
// site's row gets its three origin columns at the end, so the first seven keep their places for
// scripts that cut by column.
std::string PlainLine(const store::StoredRow& row, const Origin* origin) {
    const results::ResultRow listed = row.ToResultRow();
    QString line = row.LocalTakenAt().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u'\t' +
                   listed.sequenceText() + u'\t' + listed.plate + u'\t' + listed.colour + u'\t' +
                   listed.valueText() + u'\t' + listed.verdict + u'\t' +
                   QString::fromLatin1(store::StateName(row.state));
    if (origin) line += u'\t' + origin->station + u'\t' + origin->laptop + u'\t' + origin->pushedBy;
    return Text(line) + "\n";
}

// Used for the site's rows, which are already in memory; the local store counts its own. Each
// comparison adds 0 or 1, and a verdict outside 1 to 3 counts as a row only: verdicts 1, 2 and 0
// give 3 rows, 1 pass, 1 fail, 0 borderline.
store::Counts CountsOf(const std::vector<store::StoredRow>& rows) {
    store::Counts counts;
    for (const store::StoredRow& row : rows) {
        ++counts.rows;
        counts.pass += row.verdict == 1;
        counts.fail += row.verdict == 2;
        counts.borderline += row.verdict == 3;
    }
    return counts;
}

// The report and the charts need fonts, and fonts a GUI application; no display is needed.
bool HaveFonts(std::unique_ptr<QGuiApplication>* gui, std::string* error) {
    // An application that already exists is used as it is and *gui stays empty, so the caller does
    // not destroy what it did not create.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
    // Qt allows one application object in a process, so a plain QCoreApplication cannot be joined
    // by a GUI one.
    if (QCoreApplication::instance()) {
        *error = "fonts cannot be loaded in this process";
        return false;
    }
    // Must be set before the QGuiApplication is built, because its constructor picks the platform
    // plugin. A platform the user has chosen is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication holds on to argc by reference and to argv, so both must outlive it; static
    // storage does that for each application made here.
    static int argc = 1;
    static char name[] = "keltavo-cli";
    static char* argv[] = {name, nullptr};
    *gui = std::make_unique<QGuiApplication>(argc, argv);
    return true;
}

bool WriteReport(const std::vector<store::StoredRow>& rows, report::ExportFile& file,
                 std::string* error) {
    // Declared first so that it is destroyed last, after whatever was built with its fonts. It
    // ends with this call, so a run with both a report and a chart may create two applications,
    // one after the other.
    std::unique_ptr<QGuiApplication> gui;
    if (!HaveFonts(&gui, error)) return false;
    // A run of its own: no pass limits are known to it.
    report::InspectionReport inspection{QDateTime::currentDateTime(), {}, {}};
    for (const store::StoredRow& row : rows) inspection.rows.push_back(store::InspectionRowOf(row));
    QString why;
    // On failure an error recorded by the file comes first; `why` is the reason when the file
    // itself has none.
    if (report::WriteInspectionReport(inspection, file, &why)) return true;
    *error = file.Error() != 0 ? file.ReasonInEnglish() : why.toStdString();
    return false;
}

bool WriteChart(std::vector<chart::Sample> samples, const Options& o, report::ExportFile& file,
                std::string* error) {
    std::unique_ptr<QGuiApplication> gui;
    if (!HaveFonts(&gui, error)) return false;
    // A run of its own: no pass limits are known to it.
    const chart::Geometry geometry =
        chart::Layout(chart::ChartDataOf(std::move(samples)), QSizeF(o.chartWidth, o.chartHeight));
    // The format follows the file name's ending, which CheckHistoryOptions has limited to .png and
    // .svg.
    const QByteArray bytes =
        chart::Encode(geometry, chart::FileKindOf(QString::fromStdString(o.chartPath)));
    // Checked before writing, so a failed encoding does not become an empty picture file.
    if (bytes.isEmpty()) {
        *error = "the picture could not be encoded";
        return false;
    }
    if (file.WriteWhole(bytes)) return true;
    *error = file.ReasonInEnglish();
    return false;
}

// The local store's rows, oldest first, when `rows` is set, and what the chart draws of them
// when `samples` is: reading the rows whole costs several times what the chart needs. False with
// the reason said.
bool LocalRows(const Options& o, const store::Filter& filter, const Environment& env,
               std::vector<store::StoredRow>* rows, std::vector<chart::Sample>* samples,
               store::Counts* counts) {
    const QString path = QString::fromStdString(StorePathOf(o));
    store::History history(path);
    if (!history.Ok()) {
        env.err << "keltavo-cli: " << store::ReadProblemText(history.LastProblem()).toStdString()
                << "\n";
        return false;
    }
    // A missing store is worth a note but is no failure: the reads below still run and the exit
    // status is not touched.
    if (!QFileInfo::exists(path))
        env.err << "keltavo-cli: no results store at " << path.toStdString() << " yet\n";
    if (rows) *rows = history.All(filter, {store::SortColumn::kTakenAt, false});
    std::vector<QUuid> ids;
    // Each further read is made only while no problem is recorded, so the check at the end reports
    // the one that stopped the work.
    if (samples && history.LastProblem().kind == store::Problem::Kind::kNone)
        history.ChartSamples(filter, samples, &ids);
    if (history.LastProblem().kind == store::Problem::Kind::kNone) *counts = history.Count(filter);
    if (history.LastProblem().kind != store::Problem::Kind::kNone) {
        env.err << "keltavo-cli: " << store::ReadProblemText(history.LastProblem()).toStdString()
                << "\n";
        return false;
    }
    return true;
}

}  // namespace

int RunHistory(const Options& o, const Environment& env) {
    const store::Filter filter = FilterOf(o);
    std::vector<store::StoredRow> rows;
    std::vector<Origin> origins;  // one a row for the site's rows
    std::vector<chart::Sample> samples;
    store::Counts counts;
    const bool chart = !o.chartPath.empty();
    // The rows themselves are needed by every output but the chart (a listing only without one).
    const bool wholeRows = o.json || o.csv || !o.reportPath.empty() || !chart;
    if (o.site) {
        std::vector<store::SiteRow> site;
        if (!ReadSiteHistory(o, filter, env, &site)) return 1;
        // rows and origins grow together: origins[i] belongs to rows[i], and any later sorting or
        // dropping must treat both alike.
        for (store::SiteRow& r : site) {
            rows.push_back(std::move(r.row));
            origins.push_back({r.station, r.laptop, r.pushedBy});
        }
        counts = CountsOf(rows);
        if (chart) samples = store::ChartSamplesOf(rows);
    } else if (!LocalRows(o, filter, env, wholeRows ? &rows : nullptr, chart ? &samples : nullptr,
                          &counts)) {
        return 1;
    }
    // An empty origins list, as after a local read, gives null, which leaves the origin columns
    // and keys out.
    const auto originOf = [&](size_t i) { return origins.empty() ? nullptr : &origins[i]; };
    // Set to 1 by an output that fails, while the ones after it are still tried.
    int exit = 0;
    const std::vector<Origin>* csvOrigins = origins.empty() ? nullptr : &origins;
    if (o.csv && o.csvPath == "-") {
        store::WriteHistoryCsv(rows, o.excel, env.out, csvOrigins);
    } else if (o.csv) {
        report::ExportFile file(QString::fromStdString(o.csvPath));
        if (!file.WriteWhole([&](std::ostream& csv) {
                store::WriteHistoryCsv(rows, o.excel, csv, csvOrigins);
                return true;
            })) {
            env.err << "keltavo-cli: writing " << o.csvPath << " failed (" << file.ReasonInEnglish()
                    << ")\n";
            exit = 1;
            // `--csv /dev/stdout | head`: the reader went away, as for standard output.
            if (file.Error() == EPIPE) return exit;
        }
    }
    // A reader that went away (`| head`) ends the listing; Main says so, and nothing more is said.
    if (o.json) {
        // The stream is tested before each row, so a long listing stops soon after its reader has
        // gone.
        for (size_t i = 0; i < rows.size() && env.out; ++i)
            env.out << JsonLine(StoredRowJson(rows[i], originOf(i)));
    } else if (!o.csv && o.reportPath.empty() && o.chartPath.empty()) {
        for (size_t i = 0; i < rows.size() && env.out; ++i)
            env.out << PlainLine(rows[i], originOf(i));
    }
    if (!o.reportPath.empty()) {
        std::string error;
        report::ExportFile file(QString::fromStdString(o.reportPath));
        if (WriteReport(rows, file, &error)) {
            env.err << "keltavo-cli: 检测报告: " << o.reportPath << "\n";
        } else {
            env.err << "keltavo-cli: the inspection report " << o.reportPath << " was not written ("
                    << error << ")\n";
            exit = 1;
        }
    }
    if (chart && samples.empty()) {
        // A chart of nothing would look like a day without results.
        env.err << "keltavo-cli: 没有符合条件的检测结果\n";
        exit = 1;
    } else if (chart) {
        std::string error;
        report::ExportFile file(QString::fromStdString(o.chartPath));
        // The samples are moved away here, so they must not be used after this; the empty case was
        // settled above.
        if (WriteChart(std::move(samples), o, file, &error)) {
            env.err << "keltavo-cli: 图表: " << o.chartPath << "\n";
        } else {
            env.err << "keltavo-cli: the chart " << o.chartPath << " was not written (" << error
                    << ")\n";
            exit = 1;
        }
    }
    // Flushed before the test below, since a failed write of buffered text shows only once it is
    // sent.
    env.out.flush();
    if (!env.out || (env.outBuffer && env.outBuffer->Error() != 0)) return 1;
    env.err << "keltavo-cli: " << counts.rows << " rows, 合格 " << counts.pass << ", 不合格 "
            << counts.fail << ", 临界状态 " << counts.borderline << ", 合格率 "
            << QString::number(100 * counts.PassRate(), 'f', 1).toStdString() << "%\n";
    env.out.flush();
    return exit;
}

}  // namespace cli
