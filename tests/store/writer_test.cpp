// The writer: every row on disk once its ticket is durable, states that change but never
// delete, the rows a run cut short leaves for a restore, and a medium that refuses writes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <chrono>
#include <thread>

#include "store/schema.h"
#include "tests/store/store_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using store_test::Row;
using store_test::Scalar;

// Longest wait, in milliseconds, for anything a test expects to happen. Waits that are expected to
// run out use short times of their own, such as 200 or 300.
constexpr int kWaitMs = 10000;

// SQLite keeps its -wal and -shm files beside the database, so the path lies in the test's own
// folder and they go away with it.
QString StorePath(const ScopedTempDir& dir) {
    return QString::fromStdString(dir.File("results.sqlite"));
}

// Keeps the order of the rows, so the ids can be handed to History::Rows.
std::vector<QUuid> Ids(const std::vector<store::StoredRow>& rows) {
    std::vector<QUuid> ids;
    for (const store::StoredRow& row : rows) ids.push_back(row.id);
    return ids;
}

TEST(Writer, AListedRowIsOnDiskOnceDurableAndReadsBackAsItWasListed) {
    ScopedTempDir dir("keltavo-store");
    const QString path = StorePath(dir);
    std::vector<store::StoredRow> listed = {
        Row(1, QStringLiteral("京A123 反光标识"), 'W', 1234, 1),
        Row(2, QStringLiteral("京A123 尾板"), 'R', -3, 2),
        Row(3, QStringLiteral("G6 京藏高速 K12"), 'Y', 65535, 3, true),
        Row(4, QString(), 0, 5, 9),
    };
    // Row() takes no device number, so it is set by hand here.
    listed[0].deviceNumber = QStringLiteral("KX-2024-0012");
    store::Ticket last = 0;
    QUuid runId;
    {
        store::ResultStore store(path, QStringLiteral("keltavo"));
        store.Start();
        runId = store.RunId();
        // The id goes into the listed row itself, so that the whole row can be compared further
        // down. Just the last ticket is kept: waiting for it is expected to cover the rows listed
        // before it.
        for (store::StoredRow& row : listed) last = store.List(row, &row.id);
        ASSERT_TRUE(store.WaitDurable(last, kWaitMs));
        EXPECT_EQ(store.Pending(), 0u);
        // Read by another connection while the writer still holds the file.
        store::History history(path);
        // Sorted by sequence, the rows 1 to 4 come back in the order they were listed, which lets
        // back[i] be matched with listed[i].
        const std::vector<store::StoredRow> back =
            history.All({}, {store::SortColumn::kSequence, false});
        ASSERT_EQ(back.size(), listed.size());
        for (size_t i = 0; i < listed.size(); ++i) {
            // The run and the listing order are given by the store, so a copy of the listed row
            // gets both before the comparison.
            store::StoredRow expected = listed[i];
            expected.runId = runId;
            // Numbered as listed, from the file's first row.
            expected.listingOrder = static_cast<qint64>(i) + 1;
            EXPECT_EQ(back[i], expected) << i;
            // What the list showed comes back exactly.
            EXPECT_EQ(back[i].ToResultRow(), listed[i].ToResultRow()) << i;
        }
        // This row was listed with -3 tenths; the list shows a value below zero as 0.0.
        EXPECT_EQ(back[1].ToResultRow().valueText(), QStringLiteral("0.0"));
        // A retrieved record keeps its text whole, spaces included, while the detection text
        // "京A123 反光标识" is split into plate and sheeting, as the next two checks show.
        EXPECT_EQ(back[2].ToResultRow().plate, QStringLiteral("G6 京藏高速 K12"));
        EXPECT_EQ(back[0].sheeting, QStringLiteral("反光标识"));
        EXPECT_EQ(back[0].plate, QStringLiteral("京A123"));
    }
    // The inner scope is over, so these queries see the file as the store's destructor left it.
    EXPECT_EQ(Scalar(path, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    EXPECT_EQ(Scalar(path, QStringLiteral("PRAGMA user_version")),
              QString::number(store::kSchemaVersion));
    // Scalar also gives an empty text when the query fails, so this check covers a missing table
    // or column as well as a run without an end.
    EXPECT_FALSE(Scalar(path, QStringLiteral("SELECT ended_at FROM runs")).isEmpty());
}

TEST(Writer, SavingAndClearingChangeTheStateAndNeverDeleteARow) {
    ScopedTempDir dir("keltavo-store");
    const QString path = StorePath(dir);
    store::ResultStore store(path, QStringLiteral("keltavo"));
    store.Start();
    // Sized before the loop, because List gets pointers into it. The ids are used right after the
    // loop without a wait, so List has to fill them in before it returns.
    std::vector<QUuid> ids(4);
    for (int i = 0; i < 4; ++i)
        store.List(Row(i + 1, QStringLiteral("P%1 尾板").arg(i), 'W', 100, 1), &ids[i]);
    store.MarkSaved({ids[0], ids[1]}, {"/x/2024_05_03_14-07-09.txt", "/x/P_2024-05-03.pdf"});
    // A second save of one of them adds its files; clearing a saved row keeps it saved.
    store.MarkSaved({ids[1]}, {"/x/2024_05_03_15-00-00.txt", "/x/P_2024-05-03.pdf"});
    store.MarkCleared({ids[1], ids[2]});
    // Clearing no rows changes nothing, but it gives a ticket that comes after all the calls
    // above. Waiting for it waits for them too.
    ASSERT_TRUE(store.WaitDurable(store.MarkCleared({}), kWaitMs));

    store::History history(path);
    // rows[i] is read below as the row of ids[i]: 0 saved once, 1 saved twice and then cleared, 2
    // cleared, 3 left alone.
    const auto rows = history.Rows(ids);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].state, store::State::kSaved);
    EXPECT_EQ(rows[0].files, QStringList({"/x/2024_05_03_14-07-09.txt", "/x/P_2024-05-03.pdf"}));
    EXPECT_EQ(rows[1].state, store::State::kSaved);
    // Two saves with two files each give three entries: the PDF named by both is kept once, at its
    // first place, and the new text file goes at the end.
    EXPECT_EQ(rows[1].files, QStringList({"/x/2024_05_03_14-07-09.txt", "/x/P_2024-05-03.pdf",
                                          "/x/2024_05_03_15-00-00.txt"}));
    EXPECT_EQ(rows[2].state, store::State::kCleared);
    EXPECT_TRUE(rows[2].files.isEmpty());
    EXPECT_EQ(rows[3].state, store::State::kListed);
    EXPECT_GE(rows[2].stateChangedAt, rows[2].takenAt);
}

// Lists rows in a child process that is then killed with SIGKILL: no destructor, no end of run.
void ListAndDie(const QString& path, const std::vector<store::StoredRow>& rows, int saveFirst,
                int clearSecond) {
    // fork copies just the calling thread, so the store, which writes on a thread of its own, has
    // to be made in the child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto* store = new store::ResultStore(path, QStringLiteral("keltavo"));
        store->Start();
        store::Ticket last = 0;
        for (const store::StoredRow& row : rows) last = store->List(row);
        // The marks go by the id that the row already carries, as List is called here without a
        // place to put one. saveFirst needs at least one row, clearSecond at least two.
        if (saveFirst) last = store->MarkSaved({rows[0].id}, {"/x/a.txt"});
        if (clearSecond) last = store->MarkCleared({rows[1].id});
        // The kill must come after the last change is on disk, or the parent would find a
        // different set of rows from run to run.
        store->WaitDurable(last, kWaitMs);
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must have died of this very signal; an exit or a crash before the raise fails
    // here.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(Writer, ARunKilledMidwayLeavesItsListedRowsForTheNextRunAndOnlyThose) {
    ScopedTempDir dir("keltavo-store");
    const QString path = StorePath(dir);
    std::vector<store::StoredRow> rows;
    for (int i = 1; i <= 5; ++i)
        rows.push_back(Row(i, QStringLiteral("京B%1 反光标识").arg(i), 'W', 100 * i, 1));
    ListAndDie(path, rows, true, true);

    store::ResultStore second(path, QStringLiteral("keltavo"));
    second.Start();
    // The empty call serves as a mark in the queue: once it is durable, the second store's writer
    // is at work and the history can be read.
    ASSERT_TRUE(second.WaitDurable(second.MarkCleared({}), kWaitMs));
    store::History history(path);
    const auto left = history.LeftListed(QStringLiteral("keltavo"), second.RunId());
    // Neither the saved row nor the cleared one; the others in their list order.
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(store_test::Plates(left), QStringLiteral("京B3,京B4,京B5"));
    // A row left over keeps the number it was listed with, 3 here, though it is now the first of
    // those left.
    EXPECT_EQ(left[0].sequence, 3);
    // keltavo-cli's runs are not the window's.
    EXPECT_TRUE(history.LeftListed(QStringLiteral("keltavo-cli"), second.RunId()).empty());

    // Put back, they belong to this run: a crash of this run offers them again.
    ASSERT_TRUE(second.WaitDurable(second.Adopt(left), kWaitMs));
    // Looked up by their old ids: adopting moves the same rows to the new run and does not list
    // copies under new ids.
    const auto adopted = history.Rows(Ids(left));
    ASSERT_EQ(adopted.size(), 3u);
    for (const store::StoredRow& row : adopted) EXPECT_EQ(row.runId, second.RunId());
}

TEST(Writer, RowsNotPutBackStayInTheHistoryAndAreNotAskedAboutAgain) {
    ScopedTempDir dir("keltavo-store");
    const QString path = StorePath(dir);
    ListAndDie(path,
               {Row(1, QStringLiteral("A 尾板"), 'W', 10, 1),
                Row(2, QStringLiteral("B 尾板"), 'W', 10, 1)},
               false, false);
    QUuid declining;
    {
        store::ResultStore store(path, QStringLiteral("keltavo"));
        store.Start();
        declining = store.RunId();
        ASSERT_TRUE(store.WaitDurable(store.MarkCleared({}), kWaitMs));
        // While the declining run is still open, both rows are on offer. They stop being offered
        // after it has ended.
        EXPECT_EQ(store::History(path).LeftListed(QStringLiteral("keltavo"), declining).size(), 2u);
    }  // ended cleanly, without restoring
    store::ResultStore third(path, QStringLiteral("keltavo"));
    third.Start();
    ASSERT_TRUE(third.WaitDurable(third.MarkCleared({}), kWaitMs));
    store::History history(path);
    EXPECT_TRUE(history.LeftListed(QStringLiteral("keltavo"), third.RunId()).empty());
    // Both rows are still there and still in the listed state, so the state alone does not decide
    // what LeftListed offers; a run that has since ended cleanly counts too.
    EXPECT_EQ(history.Count({}).rows, 2);
    EXPECT_EQ(history.Count({.state = store::State::kListed}).rows, 2);
}

// A tmpfs of its own in the test's folder (root only); unmounted at the end.
class SmallFileSystem {
  public:
    explicit SmallFileSystem(const std::string& dir, int kilobytes) : dir_(dir) {
        const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0777";
        // Without root the mount is not even tried. A failed mount is no error either: Mounted()
        // then says false and the test takes its other way. For 1024 the options read
        // "size=1024k,mode=0777".
        mounted_ = geteuid() == 0 && mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFileSystem() {
        // MNT_DETACH takes the mount out of the folder tree even while a file on it is still open,
        // so that the folder can be removed afterwards.
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    // Remounting keeps the files. Linux refuses to turn a mount read-only while a file on it is
    // open for writing, so stores on it must be closed first. Without a mount there is nothing to
    // remount and this gives false.
    bool SetReadOnly(bool readOnly) {
        return mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | (readOnly ? MS_RDONLY : 0),
                     nullptr) == 0;
    }

  private:
    std::string dir_;
    bool mounted_ = false;
};

// Writes blocks of 4096 zero bytes until one is refused. Each block is flushed, so that a full
// disk shows at once and not first in fclose. False means that the file could not be opened.
bool Fill(const std::string& file) {
    std::FILE* f = std::fopen(file.c_str(), "w");
    if (!f) return false;
    static const char block[4096] = {};
    while (std::fwrite(block, 1, sizeof block, f) == sizeof block && std::fflush(f) == 0) {
    }
    std::fclose(f);
    return true;
}

// Asks the condition every 10 ms, up to 10000 / 10 = 1000 times, and once more after the last
// sleep. It runs on the test's thread while the store's thread goes on, so what it reads needs a
// lock, as Signals has.
template <typename Condition>
bool WaitFor(Condition condition) {
    for (int i = 0; i < kWaitMs / 10; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

TEST(Writer, AFullDiskStopsNoRowAndLosesNoneAndIsToldOnce) {
    ScopedTempDir dir("keltavo-store");
    const std::string mountDir = dir.File("small");
    ASSERT_EQ(mkdir(mountDir.c_str(), 0777), 0);
    // Declared after the folder and before the store, so the store closes first, then the mount
    // goes, then the folder.
    SmallFileSystem fs(mountDir, 1024);
    const QString path = QString::fromStdString(mountDir + "/results.sqlite");
    store_test::Signals seen;
    store::ResultStore store(path, QStringLiteral("keltavo"));
    // Watched before Start, so that no signal of the opening is missed. The signals are declared
    // before the store and so outlive it.
    seen.Watch(store);
    store.Start();
    // One row goes in while there is space, so the file and its tables exist and what fails later
    // is writing further rows.
    ASSERT_TRUE(
        store.WaitDurable(store.List(Row(1, QStringLiteral("before 尾板"), 'W', 10, 1)), kWaitMs));

    // A real full file system where the test may make one; a failing commit otherwise.
    const std::string filler = mountDir + "/filler";
    if (fs.Mounted()) {
        ASSERT_TRUE(Fill(filler));
    } else
        store.SetFailCommitsForTesting(true);
    std::vector<QUuid> ids(20);
    QElapsedTimer slowest;
    qint64 slowestMs = 0;
    store::Ticket last = 0;
    for (int i = 0; i < 20; ++i) {
        slowest.start();
        last = store.List(Row(i + 2, QStringLiteral("full%1 尾板").arg(i), 'W', 10, 1), &ids[i]);
        slowestMs = std::max(slowestMs, slowest.elapsed());
        // Spreads the 20 rows over at least 100 ms, so they do not all reach the writer at one
        // moment and a failure told per row would show in the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // This wait is meant to run out, hence the short time.
    EXPECT_FALSE(store.WaitDurable(last, 300));
    ASSERT_TRUE(WaitFor([&] { return seen.FailureCount() > 0; }));
    EXPECT_EQ(seen.FailureCount(), 1u);
    EXPECT_EQ(seen.LastFailure().kind, store::Problem::Kind::kFull) << seen.LastFailure().detail;
    EXPECT_TRUE(store::ProblemText(seen.LastFailure()).contains(QStringLiteral("磁盘已满")));
    EXPECT_TRUE(store::ProblemText(seen.LastFailure()).contains(path));
    EXPECT_GT(store.Pending(), 0u);
    // Generous: a call only queues; it must never wait for the disk.
    EXPECT_LT(slowestMs, 200);

    // Space again: the next row takes every waiting one with it.
    if (fs.Mounted())
        ASSERT_TRUE(QFile::remove(QString::fromStdString(filler)));
    else
        store.SetFailCommitsForTesting(false);
    ASSERT_TRUE(
        store.WaitDurable(store.List(Row(22, QStringLiteral("after 尾板"), 'W', 10, 1)), kWaitMs));
    EXPECT_EQ(seen.Recoveries(), 1);
    EXPECT_EQ(store.Pending(), 0u);
    store::History history(path);
    // One row before, 20 while the disk was full and one after make 22.
    EXPECT_EQ(history.Count({}).rows, 22);
    EXPECT_EQ(history.Rows(ids).size(), 20u);
}

TEST(Writer, AReadOnlyMediumIsToldAndTheRowsGoInOnceItCanBeWritten) {
    ScopedTempDir dir("keltavo-store");
    const std::string mountDir = dir.File("medium");
    ASSERT_EQ(mkdir(mountDir.c_str(), 0777), 0);
    SmallFileSystem fs(mountDir, 4096);
    const QString path = QString::fromStdString(mountDir + "/results.sqlite");
    {
        // Makes the database while the medium can be written, and closes it at the end of the
        // scope, since an open file would keep the remount from going through.
        store::ResultStore first(path, QStringLiteral("keltavo"));
        first.Start();
        ASSERT_TRUE(
            first.WaitDurable(first.List(Row(1, QStringLiteral("rw 尾板"), 'W', 10, 1)), kWaitMs));
    }
    // Root ignores file modes: it gets a read-only mount instead.
    if (fs.Mounted()) {
        ASSERT_TRUE(fs.SetReadOnly(true));
    } else {
        ASSERT_EQ(chmod(path.toLocal8Bit().constData(), 0444), 0);
        // The folder is closed as well as the file, because SQLite makes its -wal and -shm files
        // there.
        ASSERT_EQ(chmod(mountDir.c_str(), 0555), 0);
    }
    store_test::Signals seen;
    store::ResultStore store(path, QStringLiteral("keltavo"));
    seen.Watch(store);
    store.Start();
    const store::Ticket first = store.List(Row(2, QStringLiteral("ro1 尾板"), 'W', 10, 1));
    store.List(Row(3, QStringLiteral("ro2 尾板"), 'W', 10, 1));
    ASSERT_TRUE(WaitFor([&] { return seen.FailureCount() > 0; }));
    EXPECT_FALSE(store.WaitDurable(first, 200));
    EXPECT_EQ(seen.LastFailure().kind, store::Problem::Kind::kReadOnly)
        << seen.LastFailure().detail;
    // Even so the history still reads.
    EXPECT_EQ(store::History(path).Count({}).rows, 1) << store::History(path).LastProblem().detail;

    if (fs.Mounted()) {
        ASSERT_TRUE(fs.SetReadOnly(false));
    } else {
        ASSERT_EQ(chmod(mountDir.c_str(), 0777), 0);
        ASSERT_EQ(chmod(path.toLocal8Bit().constData(), 0644), 0);
    }
    // The same store goes on without a new start. Its new row takes the two waiting ones along: 1
    // + 2 + 1 = 4 rows in the file.
    ASSERT_TRUE(
        store.WaitDurable(store.List(Row(4, QStringLiteral("rw2 尾板"), 'W', 10, 1)), kWaitMs));
    EXPECT_EQ(seen.FailureCount(), 1u);
    EXPECT_EQ(seen.Recoveries(), 1);
    EXPECT_EQ(store::History(path).Count({}).rows, 4);
}

TEST(Writer, TwoWritersAtOnceNeverShareAListingOrderAndEachKeepsItsOwn) {
    ScopedTempDir dir("keltavo-store");
    const QString path = StorePath(dir);
    constexpr int kRows = 300;
    std::vector<QUuid> ids[2];
    {
        // The window and keltavo-cli, committing into one file on two threads of their own.
        store::ResultStore window(path, QStringLiteral("keltavo")),
            cli(path, QStringLiteral("keltavo-cli"));
        window.Start();
        cli.Start();
        store::Ticket last[2] = {0, 0};
        for (int i = 0; i < kRows; ++i) {
            for (int w = 0; w < 2; ++w) {
                QUuid id;
                // The two stores take turns row by row, so both have rows to commit during the
                // same time.
                last[w] = (w == 0 ? window : cli)
                              .List(Row(i + 1, QStringLiteral("W%1").arg(w), 'W', i, 1), &id);
                ids[w].push_back(id);
            }
        }
        // A ticket counts for the store that gave it, so each store is waited for with its own.
        ASSERT_TRUE(window.WaitDurable(last[0], kWaitMs));
        ASSERT_TRUE(cli.WaitDurable(last[1], kWaitMs));
    }
    // 600 different numbers for 600 rows mean that none was given twice, neither within a store
    // nor across the two.
    EXPECT_EQ(Scalar(path, QStringLiteral("SELECT COUNT(DISTINCT listing_order) FROM results")),
              QString::number(2 * kRows));
    EXPECT_EQ(Scalar(path, QStringLiteral("SELECT MIN(listing_order) FROM results")),
              QStringLiteral("1"));
    store::History history(path);
    for (int w = 0; w < 2; ++w) {
        // The numbers of the two stores may interleave, so one store's rows need not be
        // consecutive; they must just rise in the order they were listed.
        const std::vector<store::StoredRow> rows = history.Rows(ids[w]);
        ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
        for (size_t i = 1; i < rows.size(); ++i)
            ASSERT_LT(rows[i - 1].listingOrder, rows[i].listingOrder) << w << " at " << i;
    }
}

}  // namespace
