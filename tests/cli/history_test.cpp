// keltavo-cli history reads the store without an instrument, and export and watch put their rows
// into it (marked as the command line's) unless told not to.

#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "sim/record_page.h"
#include "store/history.h"
#include "store/result_store.h"
#include "tests/cli/run_cli.h"
#include "tests/cli/strict_json.h"
#include "tests/support/export_targets.h"
#include "tests/support/reference_image.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// The longest wait, in milliseconds, for rows to be on disk; a store that never gets there fails
// the test instead of hanging it.
constexpr int kWaitMs = 10000;

// Builds a row as the program would list it. The listed text carries plate and sheeting in one
// string, and NewRow splits them: "京A123 尾板" becomes plate 京A123 and sheeting 尾板. The one flag
// sets both the source and the retrieved mark, so the two agree.
store::StoredRow Row(int sequence, const QString& listed, char colour, int tenths, int verdict,
                     bool retrieved, const QDateTime& local) {
    store::StoredRow row = store::NewRow(
        retrieved ? store::Source::kRetrieval : store::Source::kDetection, retrieved, sequence,
        listed, store::ColourCode(static_cast<uint8_t>(colour)), tenths, verdict);
    // The instant is kept in UTC and the offset beside it, so the local time of the measurement
    // can be shown again whatever zone the reader is in.
    row.takenAt = local.toUTC();
    row.utcOffset = local.offsetFromUtc();
    row.port = QStringLiteral("COM3");
    return row;
}

// Gives each test a store of its own with three rows: a white pass and a red fail a minute apart
// on 3 May, and a retrieved yellow one without a sheeting type on 4 May. The expected counts in
// the tests follow from these. The store object ends with SetUp, so the commands meet a file that
// nothing in the test still has open.
class CliHistory : public testing::Test {
  protected:
    void SetUp() override {
        store::ResultStore store(QString::fromStdString(Path()), QStringLiteral("keltavo"));
        store.Start();
        const QDateTime day(QDate(2024, 5, 3), QTime(9, 0));
        store::StoredRow first =
            Row(1, QStringLiteral("京A123 反光标识"), 'W', 1234, 1, false, day);
        first.deviceNumber = QStringLiteral("KX0012");
        // Receives the id given to the first row. Only that row is marked as saved below, which is
        // why one row has the state saved with two files and the others stay listed.
        QUuid saved;
        store.List(first, &saved);
        store.List(Row(2, QStringLiteral("京A123 尾板"), 'R', 80, 2, false, day.addSecs(60)));
        store.List(
            Row(3, QStringLiteral("G6 京藏高速, \"K12\""), 'Y', 300, 3, true, day.addDays(1)));
        store.MarkSaved({saved}, {"/data/2024_05_03_09-00-00.txt", "/data/京A123_2024-05-03.pdf"});
        // Clearing no rows changes nothing but yields a ticket later than all the writes above, so
        // one wait covers every one of them.
        ASSERT_TRUE(store.WaitDurable(store.MarkCleared({}), kWaitMs));
    }
    std::string Path() const { return dir_.File("results.sqlite"); }
    CliOutcome History(std::vector<std::string> words) {
        // Put in front of the test's own words, so every command reads this test's store and not
        // the default one.
        words.insert(words.begin(), {"history", "--store", Path()});
        return RunCli(words);
    }

    ScopedTempDir dir_{"keltavo-cli-history"};
};

// Splits the output into lines and parses each one strictly, as a script reading it line by line
// would. A line that fails is reported and still added, so the number of rows remains the number
// of lines. Empty output gives an empty list.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        nlohmann::json row;
        std::string why;
        EXPECT_TRUE(ParseStrictJson(line, &row, &why)) << why << ": " << line;
        rows.push_back(row);
    }
    return rows;
}

TEST_F(CliHistory, JsonGivesOneObjectARowWithTheKeysScriptsRelyOn) {
    const CliOutcome r = History({"--json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const auto rows = JsonLines(r.out);
    ASSERT_EQ(rows.size(), 3u);
    for (const nlohmann::json& row : rows) {
        for (const char* key : {"id", "taken_at", "source", "sequence", "plate", "sheeting",
                                "colour", "value", "verdict", "state"})
            EXPECT_TRUE(row.contains(key)) << key << " in " << row.dump();
        // The time has to carry milliseconds and a zone, either Z or an offset such as +08:00;
        // without the zone the local time would be ambiguous.
        EXPECT_TRUE(std::regex_search(
            row["taken_at"].get<std::string>(),
            std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)$)")))
            << row["taken_at"];
        // Lower case and without the braces that QUuid puts round its text by default.
        EXPECT_TRUE(std::regex_match(
            row["id"].get<std::string>(),
            std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
    }
    // Oldest first.
    EXPECT_EQ(rows[0]["source"], "detection");
    EXPECT_EQ(rows[0]["sequence"], 1);
    EXPECT_EQ(rows[0]["plate"], "京A123");
    EXPECT_EQ(rows[0]["sheeting"], "反光标识");
    EXPECT_EQ(rows[0]["colour"], "W");
    EXPECT_EQ(rows[0]["colour_name"], "白色");
    // The same reading in two forms: 1234 tenths as a whole number, and 123.4 for reading.
    EXPECT_EQ(rows[0]["value"], 123.4);
    EXPECT_EQ(rows[0]["value_tenths"], 1234);
    EXPECT_EQ(rows[0]["verdict"], 1);
    EXPECT_EQ(rows[0]["verdict_text"], "合格");
    EXPECT_EQ(rows[0]["state"], "saved");
    EXPECT_EQ(rows[0]["files"].size(), 2u);
    EXPECT_EQ(rows[0]["device_number"], "KX0012");
    EXPECT_EQ(rows[0]["port"], "COM3");
    EXPECT_EQ(rows[1]["state"], "listed");
    EXPECT_EQ(rows[1]["value"], 8.0);
    EXPECT_EQ(rows[2]["source"], "retrieval");
    EXPECT_EQ(rows[2]["retrieved"], true);
    // A row without a type has the key with empty text; the key is not left out.
    EXPECT_EQ(rows[2]["sheeting"], "");
    // The local time and its offset name the same instant as the stored UTC.
    const QDateTime taken = QDateTime::fromString(
        QString::fromStdString(rows[0]["taken_at"].get<std::string>()), Qt::ISODateWithMs);
    // Compared as UTC, so the test holds in whatever zone the machine is set to.
    EXPECT_EQ(taken.toUTC(), QDateTime(QDate(2024, 5, 3), QTime(9, 0)).toUTC());
}

TEST_F(CliHistory, TheFiltersSelectAsTheWindowsDo) {
    // Both dates take in the whole day they name: --to 2024-05-03 keeps the two rows measured that
    // morning, and --from 2024-05-04 the one of the next day. A verdict can be given by its name,
    // its number or an English word, and "none" selects rows without a sheeting type. In the last
    // case all three plates contain 京, --detection leaves two, and fail leaves one, so filters
    // narrow each other.
    const struct {
        std::vector<std::string> words;
        size_t rows;
    } cases[] = {
        {{}, 3},
        {{"--from", "2024-05-04"}, 1},
        {{"--to", "2024-05-03"}, 2},
        {{"--plate", "A123"}, 2},
        {{"--colour", "R"}, 1},
        {{"--verdict", "合格"}, 1},
        {{"--verdict", "3"}, 1},
        {{"--sheeting", "尾板"}, 1},
        {{"--sheeting", "none"}, 1},
        {{"--retrieved"}, 1},
        {{"--detection"}, 2},
        {{"--state", "saved"}, 1},
        {{"--plate", "京", "--detection", "--verdict", "fail"}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = c.words;
        // JSON gives one line to a row, so the lines can be counted whatever the rows contain.
        words.push_back("--json");
        const CliOutcome r = History(words);
        ASSERT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(JsonLines(r.out).size(), c.rows) << testing::PrintToString(c.words);
    }
}

TEST_F(CliHistory, PlainLinesCsvAndTheCountsOnStderr) {
    const CliOutcome plain = History({"--to", "2024-05-03"});
    ASSERT_EQ(plain.exit, 0) << plain.err;
    // The comparison starts at the first tab, past the first row's time. The second row's time is
    // 19 characters long and is copied out of the output itself, so these lines fix the columns
    // and their order but not the times.
    EXPECT_EQ(plain.out.substr(plain.out.find('\t')),
              "\t1\t京A123 反光标识\t白色\t123.4\t合格\tsaved\n" +
                  plain.out.substr(plain.out.find('\n') + 1, 19) +
                  "\t2\t京A123 尾板\t红色\t8.0\t不合格\tlisted\n");
    // The share is passes over all rows listed: 1 of 2 is 50.0%. It goes to stderr, so stdout
    // holds nothing but rows.
    EXPECT_NE(plain.err.find("2 rows, 合格 1, 不合格 1, 临界状态 0, 合格率 50.0%"),
              std::string::npos)
        << plain.err;

    const CliOutcome csv = History({"--csv", "-", "--retrieved"});
    ASSERT_EQ(csv.exit, 0) << csv.err;
    // Everything up to the first CRLF is the header; scripts may address columns by place, so
    // their order is fixed along with their names.
    EXPECT_EQ(csv.out.substr(0, csv.out.find("\r\n")),
              "id,taken_at,utc_offset,source,retrieved,sequence,plate,sheeting,colour,colour_name,"
              "value,value_tenths,verdict,verdict_text,state,files,port,device_number,run_id,"
              "state_changed_at");
    // The plate holds a comma and quotes, so the field is quoted and its inner quotes are doubled.
    EXPECT_NE(csv.out.find(",\"G6 京藏高速, \"\"K12\"\"\","), std::string::npos) << csv.out;
}

TEST_F(CliHistory, TheReportHoldsEveryPlateOfTheSelection) {
    const std::string report = dir_.File("检测报告.pdf");
    const CliOutcome r = History({"--report", report});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    QProcess text;
    // Needs the pdftotext program on the path; the "-" sends the text to its stdout. If it cannot
    // be started the wait returns false and the test fails here.
    text.start(QStringLiteral("pdftotext"), {QString::fromStdString(report), QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(words.contains(QStringLiteral("京A123"))) << words.toStdString();
    // This row has no sheeting type and is in the report all the same; the report that export
    // writes leaves such rows out, as a test further down shows.
    EXPECT_TRUE(words.contains(QStringLiteral("G6 京藏高速, \"K12\""))) << words.toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral("KX0012")));
}

TEST_F(CliHistory, BadFiltersAreRefusedBeforeAnythingIsRead) {
    // Four kinds of mistake: values that cannot be read, pairs that contradict each other (from
    // after to, both sources at once), options that history does not take, and charts with an
    // unknown file ending or a size that is malformed, out of range or given without a chart. Each
    // one exits with 2, the code for wrong arguments, and prints nothing on stdout.
    const std::vector<std::string> bad[] = {
        {"--from", "2024-13-01"},
        {"--to", "3 May"},
        {"--from", "2024-05-04", "--to", "2024-05-03"},
        {"--verdict", "ok"},
        {"--colour", "X"},
        {"--sheeting", "板"},
        {"--state", "gone"},
        {"--detection", "--retrieved"},
        {"--no-store"},
        {"--txt"},
        {"--chart", "图表.pdf"},
        {"--chart", "图表"},
        {"--size", "800x600"},
        {"--chart", "a.png", "--size", "800"},
        {"--chart", "a.png", "--size", "100x100"},
        {"--chart", "a.png", "--size", "90000x600"},
        {"--chart", "a.png", "--size", "axb"},
    };
    for (const auto& words : bad) {
        const CliOutcome r = History(words);
        EXPECT_EQ(r.exit, 2) << testing::PrintToString(words) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

// The rows of an SVG chart: each point names its row (the rows oldest first).
std::set<int> ChartRows(const QString& svg) {
    // A set, so a row that is named more than once in the drawing counts once.
    std::set<int> rows;
    static const QRegularExpression row(QStringLiteral(" data-row=\"(\\d+)\""));
    for (auto it = row.globalMatch(svg); it.hasNext();) rows.insert(it.next().captured(1).toInt());
    return rows;
}

QString ReadText(const std::string& path) {
    QFile file(QString::fromStdString(path));
    // A file that cannot be opened reads as empty text, which then fails the checks for content.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Every filter the listing takes draws the points of the rows it lists, and no others.
TEST_F(CliHistory, TheChartShowsThePointsOfTheRowsEachFilterSelects) {
    // The numbers count within the selection and start again at 0 each time: the red row is the
    // second in the store but is row 0 when --colour R leaves it alone. The size of the set is
    // also the count expected in the chart's title.
    const struct {
        std::vector<std::string> words;
        std::set<int> rows;  // of the three, oldest first
    } cases[] = {
        {{}, {0, 1, 2}},
        {{"--from", "2024-05-04"}, {0}},
        {{"--to", "2024-05-03"}, {0, 1}},
        {{"--colour", "R"}, {0}},
        {{"--verdict", "临界状态"}, {0}},
        {{"--sheeting", "尾板"}, {0}},
        {{"--retrieved"}, {0}},
        {{"--detection", "--verdict", "fail"}, {0}},
        {{"--state", "saved"}, {0}},
    };
    // Every case writes to the same path, so a later run also has to replace the chart of the one
    // before.
    const std::string svg = dir_.File("图表.svg");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        std::vector<std::string> words = c.words;
        words.insert(words.end(), {"--chart", svg});
        const CliOutcome r = History(words);
        ASSERT_EQ(r.exit, 0) << r.err;
        // With a chart as the only output no rows are listed; the path is reported on stderr.
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find("keltavo-cli: 图表: " + svg), std::string::npos) << r.err;
        const QString text = ReadText(svg);
        EXPECT_EQ(ChartRows(text), c.rows);
        EXPECT_TRUE(
            text.contains(QStringLiteral("检测值随时间变化（共 %1 条）").arg(c.rows.size())));
    }
    // What the colour filter leaves is drawn in that colour's name in the legend.
    ASSERT_EQ(History({"--colour", "Y", "--chart", svg}).exit, 0);
    // The angle brackets pin the whole text of an element, so a colour name inside a longer text
    // does not count.
    EXPECT_TRUE(ReadText(svg).contains(QStringLiteral(">黄色<")));
    EXPECT_FALSE(ReadText(svg).contains(QStringLiteral(">白色<")));
}

// The same rows as a picture and as SVG; the picture pixel for pixel as kept, at its default
// size and at the one asked for.
TEST_F(CliHistory, TheChartAsPngAndSvgOfTheSameRows) {
    // The ending is in capitals here: the picture format has to be recognised whatever the case of
    // the letters.
    const std::string png = dir_.File("chart.PNG"), svg = dir_.File("chart.svg");
    ASSERT_EQ(History({"--chart", png}).exit, 0);
    const QImage image(QString::fromStdString(png));
    // Asserted before the pixels are compared; an image that could not be loaded has no size and
    // stops the test here.
    ASSERT_EQ(image.size(), QSize(1200, 700));
    ExpectSameAsReference(image, QStringLiteral("cli/references/history-chart.png"));
    ASSERT_EQ(History({"--chart", svg}).exit, 0);
    const QString text = ReadText(svg);
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml"))) << text.left(80).toStdString();
    // The drawing has the same default size as the picture, 1200 by 700.
    EXPECT_TRUE(text.contains(QStringLiteral("width=\"1200.00\" height=\"700.00\"")));
    EXPECT_EQ(ChartRows(text), (std::set<int>{0, 1, 2}));
    for (const char* caption :
         {"每日合格率（柱上为检测条数）", "合格", "不合格", "临界状态", "白色", "红色", "黄色"})
        EXPECT_TRUE(text.contains(QStringLiteral(">%1<").arg(QString::fromUtf8(caption))))
            << caption;

    // Written over the first picture, so the new size also shows that the earlier file was
    // replaced.
    ASSERT_EQ(History({"--chart", png, "--size", "800x450"}).exit, 0);
    EXPECT_EQ(QImage(QString::fromStdString(png)).size(), QSize(800, 450));
    ExpectSameAsReference(QImage(QString::fromStdString(png)),
                          QStringLiteral("cli/references/history-chart-800x450.png"));
}

// The chart alone reads only what it draws; beside a listing or a CSV it is the same file, and
// the counts line the same.
TEST_F(CliHistory, TheChartIsTheSameBesideOtherOutputs) {
    const std::string alone = dir_.File("alone.svg"), beside = dir_.File("beside.svg");
    const CliOutcome a = History({"--colour", "W", "--chart", alone});
    ASSERT_EQ(a.exit, 0) << a.err;
    // One output that goes to stdout and one that goes to a file, each asked for together with the
    // chart.
    for (const std::vector<std::string>& other :
         {std::vector<std::string>{"--json"}, {"--csv", dir_.File("rows.csv")}}) {
        SCOPED_TRACE(other.front());
        std::vector<std::string> words = {"--colour", "W", "--chart", beside};
        words.insert(words.end(), other.begin(), other.end());
        const CliOutcome b = History(words);
        ASSERT_EQ(b.exit, 0) << b.err;
        EXPECT_EQ(ReadText(beside), ReadText(alone));
        // Takes the text from the last message on. The messages before it name different files and
        // would never be equal; the counts come last.
        const auto countsLine = [](const std::string& err) {
            return err.substr(err.rfind("keltavo-cli: "));
        };
        EXPECT_EQ(countsLine(b.err), countsLine(a.err));
    }
}

// Nothing to draw: said so, exit 1, and no file that looks like an empty day.
TEST_F(CliHistory, NoRowsMeansNoChart) {
    // Both formats, since each is written in its own way and neither may leave a file behind.
    for (const char* name : {"empty.png", "empty.svg"}) {
        const std::string path = dir_.File(name);
        // A valid date later than every stored row: the filter is accepted and selects nothing,
        // hence exit 1 and not the 2 of a bad filter.
        const CliOutcome r = History({"--from", "2030-01-01", "--chart", path});
        EXPECT_EQ(r.exit, 1);
        EXPECT_NE(r.err.find("没有符合条件的检测结果"), std::string::npos) << r.err;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    }
}

// --csv and --report pointed at every kind of target: a device or FIFO is written into and stays
// what it was, a failure is exit 1 with the reason and leaves any earlier file as it was.
TEST_F(CliHistory, ExportsNeverReplaceWhatTheyArePointedAt) {
    ScopedTempDir folder("keltavo-cli-targets");
    ExportTargets targets(folder.Path());
    for (const std::string& skipped : targets.Skipped())
        std::printf("[ skipped ] %s\n", skipped.c_str());
    // Each export has its own opening words on failure and its own least size, and both go through
    // the same list of targets.
    const struct {
        const char* option;
        const char* failure;  // what the command says of a target it could not write
        size_t least;         // bytes a written export has at least
    } exports[] = {{"--csv", "keltavo-cli: writing ", 200},
                   {"--report", "keltavo-cli: the inspection report ", 1000}};
    for (const auto& e : exports) {
        for (const ExportTarget& target : targets.All()) {
            SCOPED_TRACE(std::string(e.option) + " " + target.what);
            const CliOutcome r = History({e.option, target.path});
            targets.Check(target, r.exit == 0, e.least);
            EXPECT_EQ(r.exit, target.succeeds ? 0 : 1) << r.err;
            if (!target.succeeds) {
                // The message has to name the very path that was given, straight after the opening
                // words.
                const std::string said = e.failure + target.path;
                EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
                // The reason in brackets after it, never a bare "failed".
                EXPECT_NE(r.err.find(" (", r.err.find(said)), std::string::npos) << r.err;
            }
        }
    }
    ExpectSystemDevicesIntact();
}

// A file that is no store, and a damaged one: said to be unreadable, not "not saved".
TEST(CliHistoryStore, AStoreThatCannotBeReadIsSaidToBeUnreadable) {
    // No fixture here: these tests need files that are no proper store, or no file at all.
    ScopedTempDir dir("keltavo-cli-history");
    const std::string notes = dir.File("notes.txt");
    {
        // The inner block closes the file, so its text is on disk before the command opens it.
        std::ofstream file(notes);
        file << "not a results store\n";
    }
    const CliOutcome r = RunCli({"history", "--store", notes});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.out.empty());
    // The whole of stderr is compared, so there is one message and nothing beside it, the counts
    // line included.
    EXPECT_EQ(r.err, "keltavo-cli: 结果库无法读取（文件已损坏，或不是结果库）：" + notes +
                         "。未读出任何记录。\n");
    // Words from messages about saving and measuring, and from the counts line, none of which fit
    // a failed read.
    for (const char* wrong : {"保存", "测量", "移开", "再试", "rows,"})
        EXPECT_EQ(r.err.find(wrong), std::string::npos) << wrong;

    // A store whose pages were overwritten.
    const std::string damaged = dir.File("results.sqlite");
    {
        // The store lives in this block alone, so it is closed before its file is overwritten
        // below.
        store::ResultStore seed(QString::fromStdString(damaged), QStringLiteral("keltavo"));
        seed.Start();
        store::Ticket last = 0;
        // Enough rows for the file to reach well past the part that is overwritten. Waiting for
        // the last ticket covers the earlier ones too.
        for (int i = 0; i < 300; ++i)
            last = seed.List(Row(i, QStringLiteral("京A1 尾板"), 'W', 10, 1, false,
                                 QDateTime(QDate(2024, 5, 3), QTime(9, 0))));
        ASSERT_TRUE(seed.WaitDurable(last, kWaitMs));
    }
    {
        // Opened for reading and writing together, because opening for output alone would cut the
        // file to nothing.
        std::fstream file(damaged, std::ios::binary | std::ios::in | std::ios::out);
        // Overwrites bytes 8192 to 16383. The start of the file stays as it was, so it still looks
        // like a SQLite database and the damage is met only when its contents are read.
        file.seekp(2 * 4096);
        file << std::string(2 * 4096, '\xff');
    }
    const CliOutcome d = RunCli({"history", "--store", damaged});
    EXPECT_EQ(d.exit, 1);
    // Position 0 means that the message starts with this text; what follows the path is left open.
    EXPECT_EQ(d.err.find("keltavo-cli: 结果库无法读取（文件已损坏，或不是结果库）：" + damaged), 0u)
        << d.err;
    EXPECT_EQ(d.err.find("保存"), std::string::npos) << d.err;
}

TEST(CliHistoryStore, NoStoreYetPrintsNothingAndANewerOneIsRefused) {
    ScopedTempDir dir("keltavo-cli-history");
    const CliOutcome none = RunCli({"history", "--store", dir.File("none.sqlite"), "--json"});
    EXPECT_EQ(none.exit, 0) << none.err;
    EXPECT_TRUE(none.out.empty());
    EXPECT_NE(none.err.find("no results store"), std::string::npos) << none.err;
    // Reading must not create the store: a file left behind by a mere look would make the next run
    // see a store with no rows.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.File("none.sqlite"))));

    const QString newer = QString::fromStdString(dir.File("newer.sqlite"));
    {
        QProcess sqlite;
        // Needs the sqlite3 program. It makes a database that holds nothing but the version number
        // 9, so the refusal can come only from that number, and the message has to name it.
        sqlite.start(QStringLiteral("sqlite3"),
                     {newer, QStringLiteral("PRAGMA user_version = 9;")});
        ASSERT_TRUE(sqlite.waitForFinished(10000));
    }
    const CliOutcome refused = RunCli({"history", "--store", newer.toStdString()});
    EXPECT_EQ(refused.exit, 1);
    EXPECT_NE(refused.err.find("结构版本 9"), std::string::npos) << refused.err;
}

// The commands here are given no --store, so they use the default one, which the tests look for at
// StorePath().
class CliStoring : public SimFixture {};

TEST_F(CliStoring, ExportPutsEveryRowReadIntoTheStoreUnlessToldNot) {
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(sim::BuildPage(u"京A12345", {{'W', 1234, 1}, {'R', 9, 2}}, &a));
    ASSERT_TRUE(sim::BuildPage(u"G6 路 尾板", {{'Y', 65535, 3}}, &b));
    ASSERT_TRUE(Model().SetPages({a, b}));

    // Run first, while no store exists yet: the absent file afterwards shows that --no-store does
    // not even create it.
    const CliOutcome skipped = RunCli({"export", "--no-store"});
    ASSERT_EQ(skipped.exit, 0) << skipped.err;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(StorePath())));

    ScopedTempDir out("keltavo-cli-out");
    const CliOutcome r =
        RunCli({"export", "--txt", "--pdf", "--plate", "京A12345", "--out", out.Path()});
    ASSERT_EQ(r.exit, 0) << r.err;
    // The record "G6 路 尾板" names its type: it is in the report, the other two are not.
    EXPECT_NE(r.err.find("2 行没有反光膜类型，未列入 PDF 报告；文本记录和历史中都有"),
              std::string::npos)
        << r.err;
    store::History history(QString::fromStdString(StorePath()));
    const auto rows = history.All({}, {store::SortColumn::kSequence, false});
    // Three rows and not six: the run with --no-store read the same pages but left nothing behind.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].source, store::Source::kCli);
    EXPECT_TRUE(rows[0].retrieved);
    EXPECT_EQ(rows[0].plate, QStringLiteral("京A12345"));
    EXPECT_EQ(rows[0].valueTenths, 1234);
    EXPECT_EQ(rows[0].verdict, 1);
    EXPECT_EQ(rows[2].plate, QStringLiteral("G6 路"));
    EXPECT_EQ(rows[2].sheeting, QStringLiteral("尾板"));
    // The largest unsigned 16-bit value comes through the store unchanged.
    EXPECT_EQ(rows[2].valueTenths, 65535);
    EXPECT_EQ(rows[2].port, QStringLiteral("COM1"));
    const QString report = QStringLiteral("/京A12345_") +
                           QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(".pdf");
    for (const store::StoredRow& row : rows) {
        EXPECT_EQ(row.state, store::State::kSaved);
        // The text record that holds its line (a second one when the export ran into the next
        // second holds only the later lines), then the report only when the row is in it.
        const bool inReport = row.sheeting == QStringLiteral("尾板");
        ASSERT_EQ(row.files.size(), inReport ? 2 : 1) << row.files.join(',').toStdString();
        EXPECT_TRUE(row.files.front().endsWith(QStringLiteral(".txt")));
        QFile text(row.files.front());
        ASSERT_TRUE(text.open(QIODevice::ReadOnly));
        // A line end is put in front of both the text and the number, so the number matches only
        // at the start of a line, the first one included. Without it, sequence 1 would also be
        // found at the end of 11.
        EXPECT_TRUE(
            ('\n' + text.readAll()).contains('\n' + QByteArray::number(row.sequence) + '\t'));
        if (inReport) {
            EXPECT_TRUE(row.files.back().endsWith(report)) << row.files.back().toStdString();
        }
    }
    // The command line's runs are never offered to the window for a restore.
    EXPECT_TRUE(history.LeftListed(QStringLiteral("keltavo"), QUuid::createUuid()).empty());
}

// The positions of `words` in `text`, in the order found; -1 for one missing.
std::vector<qsizetype> Positions(const QString& text, const QStringList& words) {
    std::vector<qsizetype> at;
    // Finds the first occurrence of each word from the start of the text, not from the previous
    // hit, so words out of order give falling positions.
    for (const QString& word : words) at.push_back(text.indexOf(word));
    return at;
}

TEST_F(CliStoring, ARetrievalsRowsComeBackInTheOrderTheyWereListed) {
    // Two pages, stamped with one time: only the order of listing tells the rows apart.
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(sim::BuildPage(
        u"京A12345",
        {{'W', 1011, 1}, {'W', 1022, 1}, {'W', 1033, 1}, {'W', 1044, 1}, {'W', 1055, 1}}, &a));
    ASSERT_TRUE(sim::BuildPage(
        u"京A12345",
        {{'W', 1066, 1}, {'W', 1077, 1}, {'W', 1088, 1}, {'W', 1099, 1}, {'W', 1100, 1}}, &b));
    ASSERT_TRUE(Model().SetPages({a, b}));
    const CliOutcome exported = RunCli({"export"});
    ASSERT_EQ(exported.exit, 0) << exported.err;
    // The stored tenths in the order of the two pages, each different, so a row out of place shows
    // by its value.
    const QStringList values = {"101.1", "102.2", "103.3", "104.4", "105.5",
                                "106.6", "107.7", "108.8", "109.9", "110.0"};

    const CliOutcome json = RunCli({"history", "--json"});
    ASSERT_EQ(json.exit, 0) << json.err;
    const auto rows = JsonLines(json.out);
    ASSERT_EQ(rows.size(), 10u);
    // With ten rows an order by text would show as well, since it puts 10 before 2.
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]["sequence"], static_cast<int>(i) + 1) << json.out;
        // Compares the written form: 1100 tenths has to read 110.0, where a whole number would be
        // written as 110.
        EXPECT_EQ(rows[i]["value"].dump(), values[static_cast<int>(i)].toStdString());
    }

    const CliOutcome csv = RunCli({"history", "--csv", "-"});
    ASSERT_EQ(csv.exit, 0) << csv.err;
    std::vector<qsizetype> at = Positions(QString::fromStdString(csv.out), values);
    // Both conditions are needed: a value that is missing later on gives -1 and breaks the rising
    // order, but a missing first value does not, so the front is checked for itself.
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.front() >= 0) << csv.out;

    const std::string report = StorePath() + ".pdf";
    const CliOutcome pdf = RunCli({"history", "--report", report});
    ASSERT_EQ(pdf.exit, 0) << pdf.err;
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QString::fromStdString(report), QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    // The same check on the text of the report: its rows must follow the order of listing too.
    at = Positions(words, values);
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.front() >= 0) << words.toStdString();
}

}  // namespace
