// Reading the history back: filters as a table of cases, counts, keyset pages in every order,
// and a store of 100 000 rows opened and filtered through the table model.

#include <gtest/gtest.h>

#include <QDate>
#include <QSet>

#include "store/history_export.h"
#include "store/history_model.h"
#include "store/schema.h"
#include "tests/store/store_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using store_test::Row;

// Filling 100 000 rows takes over a minute on two busy cores under AddressSanitizer; this only
// bounds the wait for the disk.
constexpr int kWaitMs = 240000;

// Wall-clock time of a day in May 2024 in the machine's own zone, since a QDateTime built without
// a zone is local time. The day must stay within 1 to 31; the largest one asked for here is 28,
// from 1 + i % 28.
QDateTime Local(int day, int hour, int minute = 0) {
    return QDateTime(QDate(2024, 5, day), QTime(hour, minute));
}

class HistoryTest : public testing::Test {
  protected:
    // Lists seven rows and lets the store go out of scope at the end, so the tests open a file
    // that no writer holds. A fatal failure here keeps gtest from running the test body.
    void SetUp() override {
        path_ = QString::fromStdString(dir_.File("results.sqlite"));
        store::ResultStore store(path_, QStringLiteral("keltavo"));
        store.Start();
        // The times rise from row to row, so newest first is this table read from the bottom up.
        // Rows 1 and 2 lie a minute apart on either side of midnight, which tells a filter's last
        // day from its first. A type at the end of the text is split off the plate, while G6 京藏高速
        // K12 keeps its spaces because K12 is no type. Values are in tenths: 1234 is shown as
        // 123.4.
        const std::vector<store::StoredRow> rows = {
            Row(1, QStringLiteral("京A123 反光标识"), 'W', 1234, 1, false, Local(2, 23, 59)),
            Row(2, QStringLiteral("京A123 尾板"), 'R', 80, 2, false, Local(3, 0, 0)),
            Row(3, QStringLiteral("京A124 尾板"), 'Y', 500, 3, false, Local(3, 12)),
            Row(4, QStringLiteral("G6 京藏高速 K12"), 'W', 300, 1, true, Local(3, 18)),
            Row(5, QStringLiteral("100%_路"), 'L', 10, 1, true, Local(4, 9)),
            Row(6, QStringLiteral("沪C9 反光标识"), 'G', 0, 0, false, Local(4, 23, 59)),
            Row(7, QString(), 'H', 250, 2, false, Local(5, 8)),
        };
        store::Ticket last = 0;
        // Only the last ticket is kept, as waiting for it stands for the rows listed before it
        // too.
        for (const store::StoredRow& row : rows) last = store.List(row);
        ASSERT_TRUE(store.WaitDurable(last, kWaitMs));
    }

    ScopedTempDir dir_{"keltavo-history"};
    QString path_;
};

// Runs each case through three readings of the same filter: the rows, their count and the charts'
// points. The rows are held against the plates written in the case, and the other two against the
// rows, so a new case needs no more than its plates.
TEST_F(HistoryTest, EachFilterSelectsExactlyItsRows) {
    struct Case {
        const char* what;
        store::Filter filter;
        // Row 7 has no plate, so its place in the joined text is empty and a result that holds it
        // begins with a comma, as in ",沪C9".
        const char* plates;  // newest first
    } cases[] = {
        {"everything", {}, ",沪C9,100%_路,G6 京藏高速 K12,京A124,京A123,京A123"},
        {"one local day, midnight included",
         {.from = QDate(2024, 5, 3), .to = QDate(2024, 5, 3)},
         "G6 京藏高速 K12,京A124,京A123"},
        {"from a day on", {.from = QDate(2024, 5, 4)}, ",沪C9,100%_路"},
        {"up to a day", {.to = QDate(2024, 5, 2)}, "京A123"},
        {"a day with nothing", {.from = QDate(2024, 6, 1), .to = QDate(2024, 6, 30)}, ""},
        {"part of a plate", {.text = QStringLiteral("A12")}, "京A124,京A123,京A123"},
        {"a road name with spaces", {.text = QStringLiteral("京藏高速 K")}, "G6 京藏高速 K12"},
        {"the plate with its type, as listed", {.text = QStringLiteral("A123 尾")}, "京A123"},
        {"wildcards taken literally", {.text = QStringLiteral("%_")}, "100%_路"},
        {"an underscore alone", {.text = QStringLiteral("_")}, "100%_路"},
        {"colour", {.colour = QStringLiteral("W")}, "G6 京藏高速 K12,京A123"},
        {"verdict pass", {.verdict = 1}, "100%_路,G6 京藏高速 K12,京A123"},
        {"verdict borderline", {.verdict = 3}, "京A124"},
        {"verdict none (空)", {.verdict = 0}, "沪C9"},
        {"rear plates", {.sheeting = QStringLiteral("尾板")}, "京A124,京A123"},
        {"rows without a type", {.sheeting = QString()}, ",100%_路,G6 京藏高速 K12"},
        {"retrieved only", {.retrieved = true}, "100%_路,G6 京藏高速 K12"},
        {"measurements only", {.retrieved = false}, ",沪C9,京A124,京A123,京A123"},
        {"together",
         {.from = QDate(2024, 5, 3), .text = QStringLiteral("京"), .verdict = 1},
         "G6 京藏高速 K12"},
    };
    store::History history(path_);
    ASSERT_TRUE(history.Ok());
    for (const Case& c : cases) {
        // No order is given here, and the expected plates rely on newest first being what that
        // means.
        const auto rows = history.All(c.filter);
        EXPECT_EQ(store_test::Plates(rows), QString::fromUtf8(c.plates)) << c.what;
        EXPECT_EQ(history.Count(c.filter).rows, static_cast<qint64>(rows.size())) << c.what;
        // The charts' points of the same filter: one a row, oldest first, as the rows give them.
        std::vector<chart::Sample> samples;
        std::vector<QUuid> ids;
        ASSERT_TRUE(history.ChartSamples(c.filter, &samples, &ids)) << c.what;
        // The same filter read once more with descending set to false, because the points run from
        // oldest to newest while the plates above run the other way.
        const auto oldest = history.All(c.filter, {store::SortColumn::kTakenAt, false});
        const std::vector<chart::Sample> expected = store::ChartSamplesOf(oldest);
        // These two checks must be fatal: the loop below indexes expected and oldest by the length
        // of samples, and would read past their ends if the sizes differed.
        ASSERT_EQ(samples.size(), expected.size()) << c.what;
        ASSERT_EQ(ids.size(), oldest.size()) << c.what;
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(samples[i].atMs, expected[i].atMs) << c.what;
            EXPECT_EQ(samples[i].utcOffset, expected[i].utcOffset) << c.what;
            EXPECT_EQ(samples[i].colour, expected[i].colour) << c.what;
            EXPECT_DOUBLE_EQ(samples[i].value, expected[i].value) << c.what;
            EXPECT_EQ(samples[i].verdict, expected[i].verdict) << c.what;
            // A point's row is its index in the result, and ids has the same order. So
            // ids[samples[i].row] leads from a point on a chart back to the stored row.
            EXPECT_EQ(samples[i].row, static_cast<int>(i)) << c.what;
            EXPECT_EQ(ids[i], oldest[i].id) << c.what;
        }
    }
}

// The seven verdicts are 1, 2, 3, 1, 1, 0 and 2: three passes, two fails and one borderline. The
// row with verdict 0 is in none of these three figures but still counts as a row, so 3 + 2 + 1 is
// one short of 7.
TEST_F(HistoryTest, CountsAndPassRateAreOfWhatTheFilterShows) {
    store::History history(path_);
    const store::Counts all = history.Count({});
    EXPECT_EQ(all.rows, 7);
    EXPECT_EQ(all.pass, 3);
    EXPECT_EQ(all.fail, 2);
    EXPECT_EQ(all.borderline, 1);
    // The rate is taken over all the rows, the one without a verdict included: 3 / 7 and not 3 /
    // 6.
    EXPECT_DOUBLE_EQ(all.PassRate(), 3.0 / 7);
    const store::Counts plate = history.Count({.text = QStringLiteral("京A123")});
    // Rows 1 and 2 share this plate, one passed and one failed, which gives the rate of 0.5.
    EXPECT_EQ(plate.rows, 2);
    EXPECT_DOUBLE_EQ(plate.PassRate(), 0.5);
    // With no rows the rate is 0.0; a plain division would be 0 / 0, which compares equal to
    // nothing.
    EXPECT_DOUBLE_EQ(history.Count({.from = QDate(2030, 1, 1)}).PassRate(), 0.0);
}

TEST(HistoryPages, PagesInEveryOrderGiveEachRowOnceEvenWithTies) {
    ScopedTempDir dir("keltavo-history");
    const QString path = QString::fromStdString(dir.File("results.sqlite"));
    {
        store::ResultStore store(path, QStringLiteral("keltavo"));
        store.Start();
        // The column with the most distinct values is the time with nine, so 230 rows leave at
        // least 25 to each value, more than a page of 17. Type and state are the same in all the
        // rows, so sorting by them rests on the tie-break alone.
        store::Ticket last = 0;
        // Few distinct values, so that pages end in the middle of equal ones.
        for (int i = 0; i < 230; ++i)
            last = store.List(Row(i % 7, QStringLiteral("P%1 尾板").arg(i % 5), "WRY"[i % 3], i % 4,
                                  1 + i % 3, i % 2 == 0, Local(1 + i % 9, 10)));
        ASSERT_TRUE(store.WaitDurable(last, kWaitMs));
    }
    store::History history(path);
    for (store::SortColumn column :
         {store::SortColumn::kTakenAt, store::SortColumn::kSequence, store::SortColumn::kPlate,
          store::SortColumn::kColour, store::SortColumn::kValue, store::SortColumn::kVerdict,
          store::SortColumn::kSource, store::SortColumn::kState, store::SortColumn::kSheeting}) {
        // Nine columns in two directions make 18 full readings of the same 230 rows.
        for (bool descending : {false, true}) {
            const store::Order order{column, descending};
            std::vector<store::StoredRow> paged;
            for (;;) {
                // A page starts after the last row of the one before, and null asks for the first
                // page. The pointer is taken anew each time because the insert below may move the
                // vector's elements.
                auto page = history.Page({}, order, 17, paged.empty() ? nullptr : &paged.back());
                paged.insert(paged.end(), page.begin(), page.end());
                // A short page is the last one: 230 is 13 pages of 17 and one of 9. Had the total
                // been a multiple of 17, an empty page would end the loop.
                if (page.size() < 17) break;
            }
            ASSERT_EQ(paged.size(), 230u) << static_cast<int>(column) << descending;
            // The number of rows alone would not show one row skipped and another given twice; the
            // number of distinct ids does.
            QSet<QUuid> ids;
            for (const store::StoredRow& row : paged) ids.insert(row.id);
            EXPECT_EQ(ids.size(), 230) << static_cast<int>(column) << descending;
            // Rows of one value come in the order they were listed, whichever way it runs.
            const auto key = [column](const store::StoredRow& r) -> QVariant {
                // The value comes back as a QVariant so that one comparison serves times, texts
                // and numbers alike. A sort column added to the loop above needs its case here
                // too, or its rows would all compare as equal, empty values.
                switch (column) {
                    case store::SortColumn::kTakenAt:
                        return r.takenAt;
                    case store::SortColumn::kSequence:
                        return r.sequence;
                    case store::SortColumn::kPlate:
                        return r.plate;
                    case store::SortColumn::kColour:
                        return r.colour;
                    case store::SortColumn::kValue:
                        return r.valueTenths;
                    case store::SortColumn::kVerdict:
                        return r.verdict;
                    case store::SortColumn::kSource:
                        return r.retrieved;
                    case store::SortColumn::kState:
                        return static_cast<int>(r.state);
                    case store::SortColumn::kSheeting:
                        return r.sheeting;
                }
                return {};
            };
            // Comparing neighbours is enough: where the column is in order, equal values stand
            // side by side, and a chain of smaller-than steps orders the whole group.
            for (size_t i = 1; i < paged.size(); ++i) {
                if (key(paged[i - 1]) == key(paged[i])) {
                    EXPECT_LT(paged[i - 1].listingOrder, paged[i].listingOrder)
                        << static_cast<int>(column) << descending << " at " << i;
                }
            }
            // The direction itself is checked for the two plain integer columns, value and
            // sequence. For the others a and b are filled but not compared. Equal neighbours are
            // allowed, as the ties above require.
            for (size_t i = 1; i < paged.size(); ++i) {
                const int a = column == store::SortColumn::kValue ? paged[i - 1].valueTenths
                                                                  : paged[i - 1].sequence;
                const int b =
                    column == store::SortColumn::kValue ? paged[i].valueTenths : paged[i].sequence;
                if (column == store::SortColumn::kValue || column == store::SortColumn::kSequence) {
                    EXPECT_TRUE(descending ? a >= b : a <= b) << i;
                }
            }
        }
    }
}

// The file as the program before the listing order made it: version 2, no such column.
void MakeVersion2File(const QString& path) {
    // The statements run one at a time and the version is set last. The run that started later is
    // inserted first, so the order of the rows in the runs table does not give away the order of
    // their starts.
    const char* const statements[] = {
        "CREATE TABLE results (id TEXT PRIMARY KEY, run_id TEXT NOT NULL, taken_at TEXT NOT NULL,"
        " utc_offset INTEGER NOT NULL, source TEXT NOT NULL CHECK (source IN ('detection',"
        " 'retrieval', 'cli')), retrieved INTEGER NOT NULL CHECK (retrieved IN (0, 1)),"
        " sequence INTEGER NOT NULL, plate TEXT NOT NULL, sheeting TEXT NOT NULL,"
        " colour TEXT NOT NULL, value_tenths INTEGER NOT NULL, verdict INTEGER NOT NULL,"
        " port TEXT NOT NULL, device_number TEXT NOT NULL, state TEXT NOT NULL CHECK (state IN"
        " ('listed', 'saved', 'cleared')), files TEXT NOT NULL, state_changed_at TEXT NOT NULL)",
        "CREATE INDEX results_taken_at ON results (taken_at, id)",
        "CREATE INDEX results_run_state ON results (run_id, state)",
        "CREATE TABLE runs (id TEXT PRIMARY KEY, program TEXT NOT NULL, started_at TEXT NOT NULL,"
        " ended_at TEXT)",
        "CREATE INDEX runs_started_at ON runs (program, started_at)",
        "CREATE TABLE site_sync (id TEXT PRIMARY KEY, state_changed_at TEXT NOT NULL,"
        " synced_at TEXT NOT NULL)",
        "INSERT INTO runs VALUES ('run-late', 'keltavo', '2024-05-03T09:00:00.000Z', NULL),"
        " ('run-early', 'keltavo', '2024-05-03T08:00:00.000Z', NULL)",
        "PRAGMA user_version = 2",
    };
    // ASSERT_TRUE needs a function returning void, and on failure it leaves this helper alone, not
    // the test that called it.
    for (const char* sql : statements)
        ASSERT_TRUE(store_test::Execute(path, QString::fromUtf8(sql))) << sql;
    // Two retrievals stamped with one time (their ids in no particular order), in the order the
    // file got them; and a row of another time.
    const struct {
        const char* id;
        const char* run;
        int sequence;
        const char* at;
    } rows[] = {
        {"f0000000-0000-4000-8000-000000000000", "run-late", 2, "2024-05-03T10:00:00.500Z"},
        {"a0000000-0000-4000-8000-000000000000", "run-late", 1, "2024-05-03T10:00:00.500Z"},
        {"c0000000-0000-4000-8000-000000000000", "run-early", 1, "2024-05-03T10:00:00.500Z"},
        {"10000000-0000-4000-8000-000000000000", "run-early", 2, "2024-05-03T10:00:00.500Z"},
        {"e0000000-0000-4000-8000-000000000000", "run-late", 3, "2024-05-03T10:00:00.500Z"},
        {"b0000000-0000-4000-8000-000000000000", "run-early", 9, "2024-05-03T08:30:00.000Z"},
    };
    // The call with three texts fills %1 to %3 in one pass and the number then takes %4. The plate
    // spells out the run and the list number, as in Prun-late-2, so the expected orders can be
    // read directly.
    for (const auto& r : rows)
        ASSERT_TRUE(store_test::Execute(
            path,
            QStringLiteral("INSERT INTO results VALUES ('%1', '%2', '%3', 28800, 'retrieval',"
                           " 1, %4, 'P%2-%4', '', 'W', 10, 1, 'COM1', '', 'listed', '', '%3')")
                .arg(QString::fromLatin1(r.id), QString::fromLatin1(r.run),
                     QString::fromLatin1(r.at))
                .arg(r.sequence)));
}

// Starting a store on the version 2 file brings it up to the current version and numbers the rows
// it holds. The row listed after that has the same time as five of the old ones and must still
// come behind them.
TEST(HistoryOrder, AnOlderFileGetsTheOrderOfListingAsWellAsItTellsAndNewRowsFollow) {
    ScopedTempDir dir("keltavo-history");
    const QString path = QString::fromStdString(dir.File("results.sqlite"));
    MakeVersion2File(path);
    {
        store::ResultStore store(path, QStringLiteral("keltavo"));
        store.Start();
        store::StoredRow row = Row(4, QStringLiteral("new"), 'W', 10, 1, true);
        // The time is replaced by the instant the five retrievals carry, so the new row's place
        // among them depends on the order of listing alone.
        row.takenAt =
            QDateTime::fromString(QStringLiteral("2024-05-03T10:00:00.500Z"), Qt::ISODateWithMs);
        ASSERT_TRUE(store.WaitDurable(store.List(row), kWaitMs));
    }
    EXPECT_EQ(store_test::Scalar(path, QStringLiteral("PRAGMA user_version")),
              QString::number(store::kSchemaVersion));
    store::History history(path);
    // By time; of one time, by the run that started first, then the numbers of its list.
    EXPECT_EQ(store_test::Plates(history.All({}, {store::SortColumn::kTakenAt, false})),
              QStringLiteral("Prun-early-9,Prun-early-1,Prun-early-2,Prun-late-1,Prun-late-2,"
                             "Prun-late-3,new"));
    // Turning the direction moves run-early-9, the one row of 08:30, from the front to the end.
    // The six rows of 10:00:00.500 keep the order they have above.
    EXPECT_EQ(store_test::Plates(history.All({}, {store::SortColumn::kTakenAt, true})),
              QStringLiteral("Prun-early-1,Prun-early-2,Prun-late-1,Prun-late-2,Prun-late-3,new,"
                             "Prun-early-9"));
}

// The count must know all the rows at once while the table holds one page, then two. After that a
// filter and a sort are checked against figures worked out from the loop that made the rows.
TEST(HistoryScale, AHundredThousandRowsOpenAPageAtATimeAndFilter) {
    ScopedTempDir dir("keltavo-history");
    const QString path = QString::fromStdString(dir.File("results.sqlite"));
    constexpr int kRows = 100000;
    {
        store::ResultStore store(path, QStringLiteral("keltavo"));
        store.Start();
        store::Ticket last = 0;
        // Plate, value and verdict all follow from i: the plate repeats after 1000 rows, the value
        // after 3000 and the verdict after 3. As 3000 is a multiple of both others, rows of one
        // value share plate and verdict.
        for (int i = 0; i < kRows; ++i)
            last = store.List(Row(
                i + 1, QStringLiteral("京A%1 %2").arg(i % 1000).arg(i % 2 ? "尾板" : "反光标识"),
                "WRYLGH"[i % 6], i % 3000, 1 + i % 3, i % 10 == 0,
                Local(1 + i % 28, i % 24, i % 60)));
        ASSERT_TRUE(store.WaitDurable(last, kWaitMs));
    }
    store::HistoryModel model(path);
    EXPECT_EQ(model.CurrentCounts().rows, kRows);
    // Opening reads one page only, although the count above already covers the whole file.
    EXPECT_EQ(model.rowCount(), store::HistoryModel::kPageSize);
    ASSERT_TRUE(model.canFetchMore({}));
    model.fetchMore({});
    EXPECT_EQ(model.rowCount(), 2 * store::HistoryModel::kPageSize);
    // Newest first.
    EXPECT_GE(model.RowAt(0).takenAt, model.RowAt(model.rowCount() - 1).takenAt);

    model.SetFilter({.text = QStringLiteral("京A7"), .verdict = 1});
    // 京A7, 京A7x, 京A7xx: 111 of each thousand plates, and a third of those pass.
    qint64 expected = 0;
    // The largest value among the matching rows, in tenths. It is 2799, from i = 2799: that is
    // plate 京A799, and 2799 divides by 3, so the row has verdict 1.
    int highest = 0;
    for (int i = 0; i < kRows; ++i) {
        // The same choice as the filter's, made on the numbers: 京A is followed by i % 1000 alone,
        // and verdict 1 means i % 3 == 0. Each full 3000 rows give 111 matches and the last 1000
        // give 36, so 33 * 111 + 36 = 3699.
        if (QString::number(i % 1000).startsWith(u'7') && i % 3 == 0) {
            ++expected;
            highest = std::max(highest, i % 3000);
        }
    }
    EXPECT_EQ(model.CurrentCounts().rows, expected);
    // Every row left by a filter on verdict 1 is a pass, so both counts must be the same.
    EXPECT_EQ(model.CurrentCounts().pass, expected);
    for (int i = 0; i < model.rowCount(); ++i) {
        ASSERT_TRUE(model.RowAt(i).plate.startsWith(QStringLiteral("京A7")));
        ASSERT_EQ(model.RowAt(i).verdict, 1);
    }
    // The highest value was sought over all the matching rows, so the first row is right only if
    // the sort covers them all, loaded or not.
    model.sort(store::HistoryModel::kValueColumn, Qt::DescendingOrder);
    EXPECT_EQ(model.data(model.index(0, store::HistoryModel::kValueColumn)).toString(),
              results::ValueText(static_cast<float>(highest * 0.1)));
}

TEST_F(HistoryTest, TheModelShowsWhatTheListShowedUnderChineseHeadings) {
    store::HistoryModel model(path_);
    ASSERT_EQ(model.rowCount(), 7);
    EXPECT_FALSE(model.canFetchMore({}));
    QStringList headings;
    // The headings are joined in column order, so a column that moves fails here as well as one
    // that is renamed.
    for (int c = 0; c < model.columnCount(); ++c)
        headings << model.headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(
        headings.join(u','),
        QStringLiteral("时间,序号,车牌/路名,反光膜类型,颜色,检测值,合格判定,来源,状态,设备编号"));
    // With newest first the last index is row 1 of the fixture, listed at 23:59 on 2 May.
    const int last = model.rowCount() - 1;  // the oldest row
    const auto text = [&](int column) { return model.data(model.index(last, column)).toString(); };
    EXPECT_EQ(text(store::HistoryModel::kTakenAtColumn), QStringLiteral("2024-05-02 23:59:00"));
    EXPECT_EQ(text(store::HistoryModel::kPlateColumn), QStringLiteral("京A123"));
    EXPECT_EQ(text(store::HistoryModel::kSheetingColumn), QStringLiteral("反光标识"));
    EXPECT_EQ(text(store::HistoryModel::kColourColumn), QStringLiteral("白色"));
    EXPECT_EQ(text(store::HistoryModel::kValueColumn), QStringLiteral("123.4"));
    EXPECT_EQ(text(store::HistoryModel::kVerdictColumn), QStringLiteral("合格"));
    EXPECT_EQ(text(store::HistoryModel::kSourceColumn), QStringLiteral("检测"));
    EXPECT_EQ(text(store::HistoryModel::kStateColumn), QStringLiteral("未保存"));
    // The index stays while the rows under it change: with the sequence ascending, the last row is
    // now the one numbered 7.
    model.sort(store::HistoryModel::kSequenceColumn, Qt::AscendingOrder);
    EXPECT_EQ(text(store::HistoryModel::kSequenceColumn), QStringLiteral("7"));
}

}  // namespace
