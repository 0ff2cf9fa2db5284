/*
 * Runs the command line's export against a simulated instrument and holds its output to what the
 * window's own code makes of the same pages. Page encodes records, StoredPages gives the shared
 * set, and the fixture's Model serves them to RunCli, while WindowRows decodes the same bytes
 * directly for the expected side. ParseCsv and ParseStrictJson turn output back into data, so that
 * values can be compared apart from their quoting. The later tests cover what goes wrong: a page
 * that is not answered, a port or folder that is not there, and targets that cannot be written.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "report/result_list.h"
#include "report/save_results.h"
#include "sim/record_page.h"
#include "tests/cli/run_cli.h"
#include "tests/cli/strict_json.h"
#include "tests/support/export_targets.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Page(const std::u16string& name, const std::vector<sim::StoredRecord>& records) {
    Bytes page;
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this function
    // returns one. A failed build is reported and whatever bytes were made are still returned.
    EXPECT_TRUE(sim::BuildPage(name, records, &page));
    return page;
}

// Stored records with the cases that matter to the rows: a page cut short by a colour code that
// is none of the six, an unsigned value past 0x8000, tenths below 1.0, names that need quoting.
std::vector<Bytes> StoredPages() {
    // The five pages give 8 rows: 5, 1, 0, 1 and 1. 'B' is the code that ends a page, so the
    // second page keeps its 'H' record and loses the 'W' after it, and the third, which starts
    // with 'B', gives none. Tests below rely on these counts.
    return {
        Page(u"京A12345",
             {{'W', 1234, 1}, {'R', 9, 2}, {'Y', 10, 3}, {'L', 0x8000, 4}, {'G', 500, 1}}),
        Page(u"G15, \"east\"", {{'H', 77, 1}, {'B', 100, 1}, {'W', 200, 1}}),
        Page(u"", {{'B', 1, 1}}),
        Page(u"A12 尾板", {{'R', 3000, 2}}),
        Page(std::u16string(25, u'路'), {{'Y', 65535, 0}}),
    };
}

// The list the window fills from the same pages: decoded and numbered by the shared pieces.
std::vector<results::ResultRow> WindowRows(const std::vector<Bytes>& pages) {
    results::ResultList list;
    // The list is put into a retrieval before the first page, and the pages go in by their order
    // in the instrument, because the numbering runs on from page to page.
    list.BeginRetrieval();
    for (const Bytes& page : pages) {
        // The decoder gets a bare pointer and no length, so each page is laid into a zero-filled
        // buffer of fixed size. A page must not be longer than these 200 bytes, as the copy does
        // not check.
        Bytes buffer(200, 0);
        std::copy(page.begin(), page.end(), buffer.begin());
        list.AddRecordPage(results::DecodeRecordPage(buffer.data()));
    }
    return list.Rows();
}

// RFC 4180 records, CRLF-terminated, quoted fields with doubled quotes.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    // Starts with one record holding one empty field, so there is always a last field to append
    // to. Empty text therefore comes back as one record, not none.
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Taken afresh for every character: adding a field or a record below can move the strings,
        // and a reference kept from an earlier round would dangle.
        std::string& field = records.back().back();
        if (quoted) {
            // Inside quotes two quote characters stand for one and the second is skipped; a single
            // one closes the field. The text "a""b" with its outer quotes gives a"b.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += '"', ++i;
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            records.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            // A new record is opened only when text follows the line end, so the final CRLF adds
            // no empty record and the number of records equals the number of lines.
            if (i + 1 < text.size()) records.emplace_back(1);
        } else {
            // A CR or LF on its own lands here and becomes part of the field, so output with the
            // wrong line ends fails the comparison and is not quietly accepted.
            field += c;
        }
    }
    return records;
}

// Passed both to the command and to SaveResults, so the two sides stamp the same time and their
// file names and contents can be compared.
std::time_t FixedClock() {
    return 1767225600 + 3600 * 9;  // one second for every row, so one text-record file
}

std::string ReadAll(const QString& path) {
    QFile file(path);
    // The text holds the path, so two files that are both unreadable in different folders do not
    // compare as equal, which two empty strings would.
    if (!file.open(QIODevice::ReadOnly)) return "(missing " + path.toStdString() + ")";
    return file.readAll().toStdString();
}

// The report's bytes less its creation date, if libharu put one in.
std::string WithoutCreationDate(std::string pdf) {
    const QRegularExpression date(QStringLiteral("/CreationDate \\(D:[^)]*\\)"));
    // Latin-1 maps each byte to one character and back, so the binary parts of the report survive
    // the round trip. The size is passed because the data may hold zero bytes, which would
    // otherwise end the string early.
    return QString::fromLatin1(pdf.data(), static_cast<qsizetype>(pdf.size()))
        .replace(date, QString())
        .toLatin1()
        .toStdString();
}

// Sorted by name, so that the lists of two folders can be compared directly. Subfolders are not
// listed.
QStringList FilesIn(const std::string& dir) {
    return QDir(QString::fromStdString(dir)).entryList(QDir::Files, QDir::Name);
}

class CliExport : public SimFixture {};

TEST_F(CliExport, CsvRowsAreTheWindowsRows) {
    const std::vector<Bytes> pages = StoredPages();
    ASSERT_TRUE(Model().SetPages(pages));
    const CliOutcome r = RunCli({"export", "--csv", "-"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;  // no progress: stderr is no terminal
    const auto csv = ParseCsv(r.out);
    const std::vector<results::ResultRow> rows = WindowRows(pages);
    // Checks the expected side first: if the shared decoder gave no rows, the comparison loop
    // below would pass without comparing anything.
    ASSERT_EQ(rows.size(), 8u);
    ASSERT_EQ(csv.size(), rows.size() + 1) << r.out;
    EXPECT_EQ(csv[0],
              (std::vector<std::string>{"sequence", "name", "colour", "value", "verdict", "page"}));
    // The page each of the 8 rows came from, counted from 0. It goes from 1 to 3 because page 2
    // gives no rows, and an empty page still keeps its number.
    const std::vector<std::string> pageOf = {"0", "0", "0", "0", "0", "1", "3", "4"};
    for (size_t i = 0; i < rows.size(); ++i) {
        const results::ResultRow& row = rows[i];
        EXPECT_EQ(csv[i + 1], (std::vector<std::string>{
                                  row.sequenceText().toStdString(), row.plate.toStdString(),
                                  row.colour.toStdString(), row.valueText().toStdString(),
                                  row.verdict.toStdString(), pageOf[i]}))
            << i;
    }
    // Record 0 is the header, so record 4 is the fourth row: 0x8000 is 32768 tenths, hence 3276.8.
    // Read as a signed 16-bit number it would come out negative.
    EXPECT_EQ(csv[4][3], "3276.8");
    // The stored value is 9, and the expected text is 0.0, not 0.9.
    EXPECT_EQ(csv[2][3], "0.0");
    EXPECT_EQ(csv[6][1], "G15, \"east\"");
    // Looks at the raw output, since ParseCsv has already undone the quoting in the line above.
    EXPECT_NE(r.out.find("\"G15, \"\"east\"\"\""), std::string::npos);
    // Without --excel the first bytes are the header itself, with no byte order mark before it.
    EXPECT_EQ(r.out.substr(0, 3), "seq");

    const CliOutcome excel = RunCli({"export", "--csv=-", "--excel"});
    // --excel may add the UTF-8 byte order mark and change nothing else.
    EXPECT_EQ(excel.out, "\xEF\xBB\xBF" + r.out);

    nlohmann::json json;
    std::string why;
    const CliOutcome j = RunCli({"--json", "export"});
    ASSERT_TRUE(ParseStrictJson(j.out, &json, &why)) << why;
    ASSERT_EQ(json["rows"].size(), rows.size());
    EXPECT_EQ(json["rows"][0], nlohmann::json::parse(R"({"sequence": 1, "name": "京A12345",
                "measured_colour": "白色", "value": 123.4, "verdict": "合格", "page": 0})"));
    // The page count is 5 although one of them gave no rows: pages read are counted, not pages
    // with results.
    EXPECT_EQ(json["summary"], nlohmann::json::parse(R"({"pages": 5, "rows": 8, "failures": 0,
                "end": "end-marker", "failed_page": null})"));
}

TEST_F(CliExport, FilesAreTheWindowsSaveByteForByte) {
    ASSERT_TRUE(Model().SetPages(StoredPages()));
    ScopedTempDir cliDir("keltavo-export"), windowDir("keltavo-save"), txtDir("keltavo-txt");
    // The false says that stderr is no terminal, so no progress is mixed into it; the clock is the
    // one given to SaveResults below.
    const CliOutcome r =
        RunCli({"export", "--txt", "--pdf", "--plate", "京A12345 尾板", "--out", cliDir.Path()},
               false, FixedClock);
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    const report::SaveOutcome saved =
        report::SaveResults(WindowRows(StoredPages()), QStringLiteral("京A12345 尾板"),
                            QString::fromStdString(windowDir.Path()), FixedClock);
    ASSERT_TRUE(saved.AllReportsSaved());
    ASSERT_EQ(saved.recordsWritten, 8);
    const QStringList names = FilesIn(windowDir.Path());
    // One text file and one report. The count is checked before the lists are compared, since two
    // empty folders would also be equal.
    ASSERT_EQ(names.size(), 2) << names.join(' ').toStdString();
    EXPECT_EQ(FilesIn(cliDir.Path()), names);
    for (const QString& name : names) {
        const std::string mine =
            ReadAll(QDir(QString::fromStdString(cliDir.Path())).filePath(name));
        const std::string window =
            ReadAll(QDir(QString::fromStdString(windowDir.Path())).filePath(name));
        // Only the report needs its creation date taken out; the text records must match to the
        // byte.
        if (name.endsWith(QStringLiteral(".pdf")))
            EXPECT_EQ(WithoutCreationDate(mine), WithoutCreationDate(window));
        else
            EXPECT_EQ(mine, window);
    }
    EXPECT_NE(r.err.find("保存完成"), std::string::npos) << r.err;

    // The text records alone: the same file, and no report.
    ASSERT_EQ(RunCli({"export", "--txt", "--out", txtDir.Path()}, false, FixedClock).exit, 0);
    const QStringList txt = FilesIn(txtDir.Path());
    ASSERT_EQ(txt.size(), 1);
    EXPECT_TRUE(txt[0].endsWith(QStringLiteral(".txt")));
    EXPECT_EQ(ReadAll(QDir(QString::fromStdString(txtDir.Path())).filePath(txt[0])),
              ReadAll(QDir(QString::fromStdString(windowDir.Path())).filePath(txt[0])));
}

TEST_F(CliExport, ASilentPageMidwayKeepsTheRowsBeforeIt) {
    ASSERT_TRUE(Model().SetPages(StoredPages()));
    ScopedTempDir dir("keltavo-export");
    // Page 2 goes unanswered: silence from the moment page 1 was asked for (its reply is made
    // already), well before the 50 ms the program waits before reading it.
    std::atomic<bool> done{false};
    // Watches the model's request log while the command runs in the main thread. Byte 3 is the
    // command the fault is set for and byte 4 the page number; once page 1 has been requested, the
    // fault is set and the thread ends.
    std::thread silencer([&] {
        while (!done) {
            for (const auto& request : Model().Requests()) {
                if (request.bytes.size() > 4 && request.bytes[3] == 0x06 && request.bytes[4] == 1) {
                    SetFault(sim::Fault(sim::FaultKind::kSilent).Sticky().On(0x06));
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const std::string csvPath = dir.File("rows.csv");
    const CliOutcome r = RunCli({"export", "--csv", csvPath, "--json"});
    // Ends the watcher even if page 1 was never requested. No ASSERT may stand between starting
    // the thread and joining it: an early return would destroy a running thread, which terminates
    // the program.
    done = true;
    silencer.join();
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("数据导出失败: page 2 did not answer in 4 attempts (数据回应超时); kept 6 "
                         "rows from pages 0 to 1"),
              std::string::npos)
        << r.err;
    std::ifstream file(csvPath, std::ios::binary);
    std::stringstream csv;
    csv << file.rdbuf();
    const auto records = ParseCsv(csv.str());
    // The header and the six rows of pages 0 and 1 (5 + 1): a failed export still writes what it
    // had read.
    ASSERT_EQ(records.size(), 7u) << csv.str();
    EXPECT_EQ(records[6][0], "6");
    nlohmann::json json;
    std::string why;
    ASSERT_TRUE(ParseStrictJson(r.out, &json, &why)) << why;
    EXPECT_EQ(json["result"], -1);
    EXPECT_EQ(json["colour"], "red");
    EXPECT_EQ(json["rows"].size(), 6u);
    // The four failures are the four attempts at page 2, and the page count of 2 takes in only
    // pages 0 and 1.
    EXPECT_EQ(json["summary"], nlohmann::json::parse(R"({"pages": 2, "rows": 6, "failures": 4,
                "end": "page-failed", "failed_page": 2})"));
    // Four attempts at page 2, none after.
    int page2 = 0;
    for (const auto& request : Model().Requests())
        page2 += request.bytes.size() > 4 && request.bytes[3] == 0x06 && request.bytes[4] == 2;
    EXPECT_EQ(page2, 4);
}

TEST_F(CliExport, ProgressOnlyOnATerminal) {
    ASSERT_TRUE(Model().SetPages(StoredPages()));
    const CliOutcome r = RunCli({"export", "--csv", "-"}, true);
    ASSERT_EQ(r.exit, 0);
    EXPECT_NE(r.err.find("\rpage 0…, 0 rows"), std::string::npos) << r.err;
    // Page 5 is one past the last of the five pages: the request that finds the end is shown as
    // well, with all 8 rows counted by then.
    EXPECT_NE(r.err.find("\rpage 5…, 8 rows"), std::string::npos) << r.err;
    // Each progress text starts with a carriage return and overwrites the one before, so a line
    // end has to close it before anything else is printed.
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_EQ(r.out.find("…"), std::string::npos);
}

TEST_F(CliExport, NothingStoredAndNothingThere) {
    // No pages were given to the model yet. An empty instrument is a success with no output, not
    // an error.
    const CliOutcome empty = RunCli({"export"});
    EXPECT_EQ(empty.exit, 0);
    EXPECT_TRUE(empty.out.empty());
    ASSERT_TRUE(Model().SetPages({Page(u"A1", {{'W', 886, 1}})}));
    EXPECT_EQ(RunCli({"export"}).out, "1\tA1\t白色\t88.6\t合格\n");

    const CliOutcome noFolder = RunCli({"export", "--txt", "--out", "/nonexistent/keltavo"});
    EXPECT_EQ(noFolder.exit, 2);
    // The port is listed but its device does not exist, so opening it fails while running and
    // gives 1; the unusable folder above is a wrong argument and gives 2.
    ASSERT_TRUE(AddPort("COM7", "/dev/keltavo-unplugged"));
    const CliOutcome unplugged = RunCli({"export", "--port", "COM7"});
    EXPECT_EQ(unplugged.exit, 1);
    EXPECT_NE(unplugged.err.find("串口打开失败，请检查设置"), std::string::npos) << unplugged.err;
}

// --out makes the one missing folder, as mkdir does; a deeper missing path or a file is refused
// with nothing read, and says how.
TEST_F(CliExport, OutMakesOneMissingFolder) {
    ASSERT_TRUE(Model().SetPages({Page(u"A1", {{'W', 886, 1}})}));
    ScopedTempDir work("keltavo-out");
    std::ofstream(work.File("a-file")) << "x";
    // The order counts: the second case expects the folder that the first one made.
    const struct {
        std::string out;
        int exit;
        std::string said;
    } cases[] = {
        {work.File("reports"), 0, ""},
        {work.File("reports"), 0, ""},  // there now: used as it is
        {work.File("deeper/reports"), 2, "its parent is missing too: mkdir -p '"},
        {work.File("a-file"), 2, "is no folder"},
    };
    for (const auto& c : cases) {
        // Empties the model's log, so that the check for nothing received speaks of this run
        // alone.
        Model().ClearLog();
        const CliOutcome r = RunCli({"export", "--txt", "--pdf", "--out", c.out});
        EXPECT_EQ(r.exit, c.exit) << c.out << ": " << r.err;
        if (c.exit == 0) {
            const QDir made(QString::fromStdString(c.out));
            EXPECT_FALSE(made.entryList({QStringLiteral("*.txt")}).isEmpty()) << r.err;
            EXPECT_FALSE(made.entryList({QStringLiteral("*.pdf")}).isEmpty()) << r.err;
            continue;
        }
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was read"), std::string::npos) << r.err;
        EXPECT_TRUE(Model().Received().empty()) << c.out;
    }
    // The refused path must not be half made: the parent stays absent too.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(work.File("deeper"))));
}

// export --csv pointed at every kind of target. What cannot be opened (a FIFO nobody reads, a
// folder, a read-only folder) is refused before anything is read; what fails while written (a
// full device or disk) keeps the rows read in the store and exits 1; nothing is ever replaced
// that is not a regular file.
TEST_F(CliExport, CsvNeverReplacesWhatItIsPointedAt) {
    ASSERT_TRUE(Model().SetPages({Page(u"A1", {{'W', 886, 1}, {'R', 12, 2}})}));
    ScopedTempDir folder("keltavo-cli-targets");
    ExportTargets targets(folder.Path());
    // Names the targets that could not be set up on this machine, so the log shows what this run
    // did not cover.
    for (const std::string& skipped : targets.Skipped())
        std::printf("[ skipped ] %s\n", skipped.c_str());
    const std::string header = "sequence,name,colour,value,verdict,page\r\n";
    for (const ExportTarget& target : targets.All()) {
        SCOPED_TRACE(target.what);
        Model().ClearLog();
        const CliOutcome r = RunCli({"export", "--no-store", "--csv", target.path});
        // The header's length is the least a successful export can have written.
        targets.Check(target, r.exit == 0, header.size());
        EXPECT_EQ(r.exit, target.succeeds ? 0 : 1) << r.err;
        if (target.succeeds) {
            EXPECT_TRUE(r.err.empty()) << r.err;
            // Reads as "if this is the new name, then it starts with the header"; for the other
            // targets the content is not looked at here.
            EXPECT_TRUE(target.what != "a new name" ||
                        FileBytes(target.path).rfind(header, 0) == 0);
            continue;
        }
        // Only a write that ran out of room gets as far as reading the instrument.
        const bool atOpen = target.what.find("full") == std::string::npos;
        EXPECT_NE(r.err.find(atOpen ? "cannot write " + target.path + " ("
                                    : "writing " + target.path + " failed ("),
                  std::string::npos)
            << r.err;
        // Compared both ways: the message must say that nothing was read when opening failed, and
        // must not say so when the write failed later.
        EXPECT_EQ(atOpen, r.err.find("nothing was read") != std::string::npos) << r.err;
        EXPECT_TRUE(!atOpen || Model().Received().empty());
    }
    ExpectSystemDevicesIntact();
}

// The text records and the report into a folder that takes nothing (a read-only one, a full
// disk): exit 1 with the reasons, and the folder holds what it held, no empty or partial file.
TEST_F(CliExport, FilesIntoAFolderThatTakesNothingLeaveItAsItWas) {
    ASSERT_TRUE(Model().SetPages({Page(u"A1", {{'W', 886, 1}, {'R', 12, 2}})}));
    ScopedTempDir folder("keltavo-cli-targets");
    ExportTargets targets(folder.Path());
    // Counts the targets that pass the filter below, so the test cannot succeed by having tried
    // none.
    int folders = 0;
    for (const ExportTarget& target : targets.All()) {
        if (target.what.find("earlier file ") == std::string::npos) continue;
        SCOPED_TRACE(target.what);
        ++folders;
        // The target is a file in the folder under test; cutting at the last slash leaves the
        // folder, which is what --out takes.
        const std::string out = target.path.substr(0, target.path.rfind('/'));
        const QStringList before = FilesIn(out);
        const CliOutcome r =
            RunCli({"export", "--no-store", "--txt", "--pdf", "--plate", "A1 尾板", "--out", out});
        EXPECT_EQ(r.exit, 1) << r.err;
        const bool full = target.what.find("full") != std::string::npos;
        EXPECT_NE(r.err.find(full ? "写入文件失败" : "打开/创建文件失败"), std::string::npos)
            << r.err;
        // Permission bits do not stop root from writing, so for root the refusal has to come from
        // a read-only file system, and the reason reads differently.
        const char* why = full             ? "No space left on device"
                          : geteuid() == 0 ? "Read-only file system"
                                           : "Permission denied";
        EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("报告保存失败: " + out + "/A1 尾板_"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(".pdf\n"), std::string::npos) << "the report's failure says why";
        EXPECT_EQ(FilesIn(out), before);
        targets.Check(target, false);
    }
    EXPECT_GT(folders, 0);
}

}  // namespace
