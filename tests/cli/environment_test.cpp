// keltavo-cli as started from a user's shell, whose environment it does not choose: the time zone
// it reads the history in, a session without a runtime folder.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDate>
#include <QDateTime>
#include <QProcess>
#include <QTimeZone>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "store/result_store.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kWaitMs = 30000;

struct Finished {
    int exit = -1;
    std::string out;
    std::string err;
};

// The real program with `set` added to and `unset` taken from this process's environment.
Finished RunProgram(const QStringList& args, const std::vector<std::pair<QString, QString>>& set,
                    const QStringList& unset = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : set) env.insert(name, value);
    for (const QString& name : unset) env.remove(name);
    QProcess process;
    process.setProcessEnvironment(env);
    // A run that Qt ends on purpose leaves no core file behind.
    process.setChildProcessModifier([] {
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
    });
    process.start(QStringLiteral(KELTAVO_CLI_PROGRAM), args);
    Finished finished;
    if (!process.waitForFinished(kWaitMs)) {
        process.kill();
        process.waitForFinished();
        return finished;
    }
    finished.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128;
    finished.out = process.readAllStandardOutput().toStdString();
    finished.err = process.readAllStandardError().toStdString();
    return finished;
}

// A row measured at `local`, the wall-clock time of the zone it was taken in.
store::StoredRow RowAt(int sequence, const char* plate, const QDateTime& local) {
    store::StoredRow row = store::NewRow(store::Source::kDetection, false, sequence,
                                         QString::fromUtf8(plate) + QStringLiteral(" 反光标识"),
                                         QStringLiteral("W"), 1000, 1);
    row.takenAt = local.toUTC();
    row.utcOffset = local.offsetFromUtc();
    row.stateChangedAt = row.takenAt;
    return row;
}

QDateTime In(const char* zone, QDate date, QTime time) {
    return QDateTime(date, time, QTimeZone(zone));
}

class CliEnvironment : public testing::Test {
  protected:
    void SetUp() override {
        store::ResultStore store(QString::fromStdString(StorePath()), QStringLiteral("keltavo"));
        store.Start();
        const std::vector<store::StoredRow> rows = {
            // Listed at 22:23 by a laptop on UTC, read later in Shanghai, 8 hours east.
            RowAt(1, "京A1", In("UTC", {2026, 12, 31}, {22, 23})),
            // Just after midnight in Shanghai: still the old year in UTC.
            RowAt(2, "京A2", In("Asia/Shanghai", {2027, 1, 1}, {0, 10})),
            // Just before midnight in New York: already the new year in UTC.
            RowAt(3, "京A3", In("America/New_York", {2026, 12, 31}, {23, 50})),
            // The day Berlin's clocks go forward, on either side of the change.
            RowAt(4, "京A4", In("Europe/Berlin", {2026, 3, 29}, {0, 30})),
            RowAt(5, "京A5", In("Europe/Berlin", {2026, 3, 29}, {23, 30})),
            RowAt(6, "京A6", In("Europe/Berlin", {2026, 3, 28}, {23, 59})),
            // The day they go back, 25 hours long.
            RowAt(7, "京A7", In("Europe/Berlin", {2026, 10, 25}, {23, 30})),
        };
        store::Ticket last = 0;
        for (const store::StoredRow& row : rows) last = store.List(row);
        ASSERT_TRUE(store.WaitDurable(last, kWaitMs));
    }
    std::string StorePath() const { return dir_.File("results.sqlite"); }

    ScopedTempDir dir_{"keltavo-cli-environment"};
};

// Each plain line: the shown date and the plate.
std::vector<std::pair<std::string, std::string>> DatesAndPlates(const std::string& out) {
    std::vector<std::pair<std::string, std::string>> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
        if (fields.size() < 3) {
            ADD_FAILURE() << "not a history line: " << line;
            continue;
        }
        rows.emplace_back(fields[0].substr(0, 10), fields[2].substr(0, fields[2].find(' ')));
    }
    return rows;
}

TEST_F(CliEnvironment, FromAndToAreTheDatesTheRowsAreShownWithInEveryZone) {
    const struct {
        std::string from, to;
        std::set<std::string> plates;
    } cases[] = {
        {"2026-12-31", "2026-12-31", {"京A1", "京A3"}},
        {"", "2026-12-31", {"京A1", "京A3", "京A4", "京A5", "京A6", "京A7"}},
        {"2027-01-01", "", {"京A2"}},
        {"2026-03-29", "2026-03-29", {"京A4", "京A5"}},
        {"", "2026-03-28", {"京A6"}},
        {"2026-10-25", "2026-10-25", {"京A7"}},
        {"2026-10-26", "2026-12-30", {}},
    };
    // East and west of UTC, UTC itself, and a zone with summer time.
    for (const char* zone : {"Asia/Shanghai", "America/Los_Angeles", "UTC", "Europe/Berlin"}) {
        for (const auto& c : cases) {
            QStringList args = {QStringLiteral("history"), QStringLiteral("--store"),
                                QString::fromStdString(StorePath())};
            if (!c.from.empty()) args << QStringLiteral("--from") << QString::fromStdString(c.from);
            if (!c.to.empty()) args << QStringLiteral("--to") << QString::fromStdString(c.to);
            const std::string what = std::string(zone) + " --from " + c.from + " --to " + c.to;
            const Finished run =
                RunProgram(args, {{QStringLiteral("TZ"), QString::fromLatin1(zone)}});
            ASSERT_EQ(run.exit, 0) << what << ": " << run.err;
            std::set<std::string> plates;
            for (const auto& [date, plate] : DatesAndPlates(run.out)) {
                plates.insert(plate);
                // What is found is what is shown inside the range.
                if (!c.from.empty()) {
                    EXPECT_GE(date, c.from) << what << ": " << plate;
                }
                if (!c.to.empty()) {
                    EXPECT_LE(date, c.to) << what << ": " << plate;
                }
            }
            EXPECT_EQ(plates, c.plates) << what << "\n" << run.out;
        }
    }
}

TEST_F(CliEnvironment, TheShownTimeIsTheWallClockOfWhereTheRowWasTaken) {
    const Finished run = RunProgram(
        {QStringLiteral("history"), QStringLiteral("--store"), QString::fromStdString(StorePath()),
         QStringLiteral("--plate"), QStringLiteral("京A1")},
        {{QStringLiteral("TZ"), QStringLiteral("Asia/Shanghai")}});
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out.rfind("2026-12-31 22:23:00\t1\t京A1 反光标识\t", 0), 0u) << run.out;
}

TEST_F(CliEnvironment, WithoutARuntimeFolderQtSaysNothingAndErrorsStillShow) {
    const std::string report = dir_.File("检测报告.pdf");
    const QStringList args = {QStringLiteral("history"), QStringLiteral("--store"),
                              QString::fromStdString(StorePath()), QStringLiteral("--report"),
                              QString::fromStdString(report)};
    // The report starts Qt's offscreen platform, which asks for the runtime folder.
    const Finished run =
        RunProgram(args, {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}},
                   {QStringLiteral("XDG_RUNTIME_DIR")});
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.err.find("QStandardPaths"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("qt."), std::string::npos) << run.err;
    // Every line on standard error is the program's own.
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("keltavo-cli: ", 0), 0u) << line;
    EXPECT_NE(run.err.find("keltavo-cli: 7 rows"), std::string::npos) << run.err;

    // A platform that cannot start is Qt's error, and it is said.
    const Finished broken =
        RunProgram(args, {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform")}},
                   {QStringLiteral("XDG_RUNTIME_DIR")});
    EXPECT_NE(broken.exit, 0);
    EXPECT_NE(broken.err.find("no Qt platform plugin could be initialized"), std::string::npos)
        << broken.err;
}

}  // namespace
