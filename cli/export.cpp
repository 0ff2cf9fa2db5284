/*
 * Reads the records out of the instrument page by page and delivers them as CSV, text records, a
 * PDF report, JSON or plain lines. RunExport checks the output folder and the CSV target first,
 * then opens the port, retrieves, stores the rows, writes the files and prints. Rows already read
 * go through all of these steps even after an interruption or a failed page. Row order ties the
 * parts together: page numbers, stored ids and saved files are matched to rows by index. Messages
 * go to err, and the exit status carries the first failure.
 */
#include "cli/export.h"

#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <vector>

#include "cli/connection.h"
#include "cli/json_output.h"
#include "cli/out_folder.h"
#include "cli/stop_signals.h"
#include "cli/store_rows.h"
#include "report/csv.h"
#include "report/export_file.h"
#include "report/record_line.h"
#include "report/result_list.h"
#include "report/save_results.h"
#include "session/record_retrieval.h"

namespace cli {

namespace {

constexpr int kInterruptedExit = 130;

// What one retrieval gave. pageOfRow runs parallel to the list's rows: entry i is the page that
// row i came from, so the two must keep the same length and order.
struct Retrieved {
    results::ResultList list;
    std::vector<int> pageOfRow;
    records::RetrievalSummary summary;
    bool interrupted = false;
};

const char* EndName(const Retrieved& r) {
    // Tested before the summary's end, since a signal during an exchange can make the summary say
    // kPageFailed where the real cause was the interruption.
    if (r.interrupted) return "interrupted";
    switch (r.summary.end) {
        case records::RetrievalEnd::kEndMarker:
            return "end-marker";
        case records::RetrievalEnd::kLastPage:
            return "last-page";
        case records::RetrievalEnd::kPageFailed:
            return "page-failed";
        case records::RetrievalEnd::kStopped:
            return "interrupted";
    }
    return "";
}

// Record pages read; the end marker is no page of records.
int RecordPages(const Retrieved& r) {
    // pagesArrived counts the end marker too, so it is taken off here: 4 arrivals ending in the
    // marker are 3 pages of records, while 4 arrivals ending in any other way stay 4.
    return r.summary.pagesArrived - (r.summary.end == records::RetrievalEnd::kEndMarker ? 1 : 0);
}

// Runs the retrieval with two callbacks: onPage collects rows as pages arrive, and stopRequested
// both shows progress and reports whether a signal has come. Both capture locals by reference, so
// they are valid only during the RetrievePages call.
Retrieved Retrieve(Connection& connection, const StopSignals& stop, const Environment& env) {
    Retrieved r;
    bool progressShown = false;
    bool firstPage = true;
    const auto onPage = [&](const records::RetrievedPage& page) {
        // As in the window: what was listed goes only once a page has come.
        if (firstPage) r.list.BeginRetrieval(), firstPage = false;
        r.list.AddRecordPage(page.records);
        // Growing the vector to the list's size gives just the new rows this page's number: going
        // from 20 to 35 rows fills entries 20 to 34 and leaves the earlier ones alone. A page that
        // adds no rows changes nothing.
        r.pageOfRow.resize(static_cast<size_t>(r.list.Size()), page.number);
    };
    int nextPage = 0;
    const auto stopRequested = [&] {
        if (env.errIsTerminal) {
            // The carriage return rewrites the same terminal line each time, so no newline is sent
            // until the retrieval is over. The page shown is a count of this callback's own calls,
            // starting at 0.
            env.err << "\rpage " << nextPage << "…, " << r.list.Size() << " rows" << std::flush;
            progressShown = true;
        }
        ++nextPage;
        return stop.Requested();
    };
    r.summary = records::RetrievePages(connection.Meter(), onPage, stopRequested);
    // A signal cuts the exchange under way short, and so the page's attempts fail.
    r.interrupted = stop.Requested();
    if (progressShown) env.err << "\n";
    return r;
}

std::string PagesText(const Retrieved& r) {
    const int rows = r.list.Size();
    const int pages = RecordPages(r);
    std::string text = "kept " + std::to_string(rows) + (rows == 1 ? " row" : " rows");
    if (pages == 0) return text;
    // Pages are numbered from 0, so 3 pages read as "pages 0 to 2". With none, the text stops
    // after the row count.
    return text + " from " + (pages == 1 ? "page 0" : "pages 0 to " + std::to_string(pages - 1));
}

// Writes the header and one record per row, in list order. The flush comes before the stream is
// tested, so that a write error still held in the buffer shows in the result.
bool WriteCsv(const Retrieved& r, bool excel, std::ostream& csv) {
    if (excel) csv << report::kUtf8Bom;
    csv << report::CsvRecord({"sequence", "name", "colour", "value", "verdict", "page"});
    const auto& rows = r.list.Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const results::ResultRow& row = rows[i];
        csv << report::CsvRecord({row.sequenceText().toStdString(), row.plate.toStdString(),
                                  row.colour.toStdString(), row.valueText().toStdString(),
                                  row.verdict.toStdString(), std::to_string(r.pageOfRow[i])});
    }
    csv.flush();
    return static_cast<bool>(csv);
}

// The window's save, or one of its two parts alone.
report::SaveOutcome Save(const Options& o, const std::vector<results::ResultRow>& rows,
                         const Environment& env) {
    const int parts = (o.txt ? report::kSaveRecords : 0) | (o.pdf ? report::kSaveReport : 0);
    // With neither output chosen the empty outcome has no files, failures or reports, so the
    // caller's loops over them do nothing.
    if (parts == 0) return {};
    return report::SaveResults(rows, QString::fromStdString(o.plate),
                               QString::fromStdString(o.outDir), env.clock, parts);
}

Json SummaryJson(const Retrieved& r, int failedAttempts) {
    Json summary;
    summary["pages"] = RecordPages(r);
    summary["rows"] = r.list.Size();
    summary["failures"] = failedAttempts;
    summary["end"] = EndName(r);
    // A page number is given only for a real page failure; after an interruption or a normal end
    // the field is present but null.
    summary["failed_page"] = r.summary.end == records::RetrievalEnd::kPageFailed && !r.interrupted
                                 ? Json(r.summary.failedPage)
                                 : Json(nullptr);
    return summary;
}

}  // namespace

// Returns 0 for a complete export, 1 for a failure, 2 when the output folder cannot be prepared
// and 130 when interrupted.
int RunExport(const Options& o, const Environment& env, SerialTrace* trace) {
    // Only the text records and the report go into the folder.
    if (o.txt || o.pdf) {
        std::string error;
        if (!PrepareOutFolder(o.outDir, &error)) {
            env.err << "keltavo-cli: " << error << "; nothing was read\n";
            return 2;  // as bad usage: nothing sent
        }
    }
    // Looked at before anything is read: a FIFO without a reader, a folder that cannot be
    // written. The file itself is put in place once it is whole.
    report::ExportFile csvFile(QString::fromStdString(o.csvPath));
    // Opened only for a named file; "-" means standard output and skips this check.
    if (o.csv && o.csvPath != "-" && !csvFile.Open()) {
        env.err << "keltavo-cli: cannot write " << o.csvPath << " (" << csvFile.ReasonInEnglish()
                << "); nothing was read\n";
        return 1;
    }

    Connection connection(trace);
    if (!connection.Open(o)) {
        env.err << "keltavo-cli: " << connection.Status() << ": " << connection.Device();
        if (!connection.OpenError().empty()) env.err << " (" << connection.OpenError() << ")";
        env.err << "\n";
        if (o.json) env.out << JsonLine(StatusJson("export", -1, connection));
        return 1;
    }
    // Created once the port is open and before the first read, so a signal during the retrieval
    // can be noticed.
    StopSignals stop(connection.Port());
    const Retrieved r = Retrieve(connection, stop, env);
    // What was read is kept, even when the retrieval was cut short.
    CliStore stored(o, env.err);
    // One id per row in list order; the ids are used again below to record which files each row
    // was saved to.
    std::vector<QUuid> storedIds;
    for (const results::ResultRow& row : r.list.Rows())
        storedIds.push_back(stored.List(store::RowFromListed(store::Source::kCli, true, row)));
    const bool complete = !r.interrupted && r.summary.end != records::RetrievalEnd::kPageFailed;
    // An interruption takes precedence over failure. Later write errors only turn a 0 into 1, so
    // 130 is never overwritten.
    int exit = r.interrupted ? kInterruptedExit : complete ? 0 : 1;

    if (r.interrupted) {
        env.err << "keltavo-cli: interrupted at page " << r.summary.pagesArrived << "; "
                << PagesText(r) << "\n";
    } else if (!complete) {
        env.err << "keltavo-cli: 数据导出失败: page " << r.summary.failedPage
                << " did not answer in " << records::kAttemptsPerPage << " attempts ("
                << connection.Status() << "); " << PagesText(r) << "\n";
    }

    // Standard output's failure is said once, for all that went there, when the command ends.
    if (o.csv && o.csvPath == "-") {
        WriteCsv(r, o.excel, env.out);
    } else if (o.csv) {
        if (!csvFile.WriteWhole([&](std::ostream& csv) {
                WriteCsv(r, o.excel, csv);
                return true;
            })) {
            env.err << "keltavo-cli: writing " << o.csvPath << " failed ("
                    << csvFile.ReasonInEnglish() << ")\n";
            if (exit == 0) exit = 1;
        }
    }
    const report::SaveOutcome saved = Save(o, r.list.Rows(), env);
    std::vector<QStringList> filesOfRow;
    for (size_t i = 0; i < storedIds.size(); ++i) {
        // An entry is added even when a row has no files, which keeps filesOfRow in step with
        // storedIds. The paths are made absolute, so they do not depend on the working directory.
        QStringList files;
        for (const QString& file : saved.FilesOfRow(i)) files << QFileInfo(file).absoluteFilePath();
        filesOfRow.push_back(files);
    }
    stored.MarkSavedRows(storedIds, filesOfRow);
    for (const QString& file : saved.recordFiles)
        env.err << "keltavo-cli: text records: " << file.toStdString() << "\n";
    for (const report::RecordFailure& failure : report::RecordFailures(saved)) {
        env.err << "keltavo-cli: " << failure.message.toStdString() << ": " << failure.rows
                << " of " << r.list.Size() << " rows not written to " << o.outDir << " ("
                << std::strerror(failure.error) << ")\n";
        if (exit == 0) exit = 1;
    }
    for (const report::ReportOutcome& pdf : saved.reports) {
        env.err << "keltavo-cli: " << report::SaveMessage(pdf.pdf).toStdString() << ": "
                << pdf.path.toStdString();
        // The system's reason is added only when an error number was recorded, as strerror(0)
        // would describe no error at all.
        if (pdf.pdf != report::PdfResult::kSaved && pdf.error != 0)
            env.err << " (" << std::strerror(pdf.error) << ")";
        env.err << "\n";
        if (pdf.rowsLeftOut > 0)
            env.err << "keltavo-cli: " << report::LeftOutText(pdf.rowsLeftOut).toStdString()
                    << "\n";
        if (pdf.pdf != report::PdfResult::kSaved && exit == 0) exit = 1;
    }

    if (o.json) {
        // The status is 1 only for a complete retrieval; a file that could not be written changes
        // the exit status but not this value.
        Json json = StatusJson("export", complete ? 1 : -1, connection);
        Json rows = Json::array();
        const auto& listed = r.list.Rows();
        for (size_t i = 0; i < listed.size(); ++i) {
            Json row = RowJson(listed[i]);
            row["page"] = r.pageOfRow[i];
            rows.push_back(row);
        }
        json["rows"] = rows;
        json["summary"] = SummaryJson(r, connection.Failures());
        if (o.txt) {
            Json files = Json::array();
            for (const QString& file : saved.recordFiles) files.push_back(file.toStdString());
            json["text_records"] = files;
        }
        if (o.pdf && !saved.reports.empty())
            json["report"] = saved.reports.front().path.toStdString();
        // The JSON form takes the place of the plain row lines, which are printed only when no
        // CSV, text or report output was asked for either.
        env.out << JsonLine(json);
    } else if (!o.csv && !o.txt && !o.pdf) {
        for (const results::ResultRow& row : r.list.Rows()) env.out << RowLine(row);
    }
    env.out.flush();
    return exit;
}

}  // namespace cli
