// Files the store did not expect: a newer program's, and damaged ones.

#include <gtest/gtest.h>

#include <QDate>
#include <QFileInfo>
#include <chrono>
#include <thread>

#include "store/schema.h"
#include "tests/store/store_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using store_test::Row;

// An upper bound for waits that should succeed, not a fixed delay: the polling loop below leaves
// as soon as a failure is seen.
constexpr int kWaitMs = 10000;

TEST(Damage, ANewerProgramsFileIsRefusedWithItsVersionAndLeftAsItIs) {
    ScopedTempDir dir("keltavo-store");
    const QString path = QString::fromStdString(dir.File("results.sqlite"));
    ASSERT_TRUE(store_test::Execute(path, QStringLiteral("CREATE TABLE results (id TEXT)")));
    ASSERT_TRUE(store_test::Execute(path, QStringLiteral("PRAGMA user_version = 7")));
    // Taken before a store opens the file, so the comparison at the end catches even a single
    // changed byte.
    const QByteArray before = store_test::ReadFile(path);

    {
        // Declared before the store and so destroyed after it, which keeps the watcher alive as
        // long as the store that signals to it. Watching begins before Start(), so an early signal
        // is not missed.
        store_test::Signals seen;
        store::ResultStore store(path, QStringLiteral("keltavo"));
        seen.Watch(store);
        store.Start();
        const store::Ticket ticket = store.List(Row(1, QStringLiteral("A 尾板"), 'W', 10, 1));
        // This wait is meant to run out: a row listed in a refused file never becomes durable, so
        // a short limit is enough.
        EXPECT_FALSE(store.WaitDurable(ticket, 300));
        // The refusal is signalled from the store's thread, which a busy machine may not have run
        // yet when the wait above gives up.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (seen.FailureCount() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(seen.FailureCount(), 1u);
        const store::Problem problem = seen.LastFailure();
        EXPECT_EQ(problem.kind, store::Problem::Kind::kNewerSchema);
        EXPECT_EQ(problem.schemaVersion, 7);
        const QString text = store::ProblemText(problem);
        EXPECT_TRUE(text.contains(QStringLiteral("结构版本 7"))) << text;
        EXPECT_TRUE(text.contains(path)) << text;
    }
    // Compared after the block has destroyed the store, so a write made while it shuts down would
    // show too.
    EXPECT_EQ(store_test::ReadFile(path), before);
    // Reading goes through a separate class, which has to refuse the newer file for the same
    // reason.
    store::History history(path);
    EXPECT_FALSE(history.Ok());
    EXPECT_EQ(history.LastProblem().kind, store::Problem::Kind::kNewerSchema);
}

TEST(Damage, ADamagedFileIsMovedAsideDatedAndANewOneTakesTheRows) {
    const QString damagedName =
        QStringLiteral("results.sqlite.damaged-") + QDate::currentDate().toString(Qt::ISODate);
    // A file that is no database at all, and a database whose pages were overwritten.
    for (const bool garbage : {true, false}) {
        ScopedTempDir dir("keltavo-store");
        const QString path = QString::fromStdString(dir.File("results.sqlite"));
        QByteArray bytes;
        if (garbage) {
            bytes = QByteArray(8192, '\x5a');
        } else {
            {
                // The inner scope destroys the seeding store before its file is read back and
                // damaged.
                store::ResultStore seed(path, QStringLiteral("keltavo"));
                seed.Start();
                store::Ticket last = 0;
                // 300 rows make the file larger than the 16384 bytes that the overwrite below
                // needs.
                for (int i = 0; i < 300; ++i)
                    last = seed.List(Row(i, QStringLiteral("old 尾板"), 'W', 10, 1));
                ASSERT_TRUE(seed.WaitDurable(last, kWaitMs));
            }
            bytes = store_test::ReadFile(path);
            ASSERT_GT(bytes.size(), 4 * 4096);
            // Overwrites bytes 8192 to 16383 and keeps the length. The start of the file, with
            // SQLite's header, stays intact, so this case still looks like a database, unlike the
            // garbage one.
            bytes.replace(2 * 4096, 2 * 4096, QByteArray(2 * 4096, '\xff'));
        }
        store_test::WriteFile(path, bytes);

        store_test::Signals seen;

        store::ResultStore store(path, QStringLiteral("keltavo"));
        seen.Watch(store);
        store.Start();
        // A durable row shows that the store recovered by itself and writes to a usable file at
        // the original path.
        ASSERT_TRUE(
            store.WaitDurable(store.List(Row(1, QStringLiteral("new 尾板"), 'W', 10, 1)), kWaitMs))
            << garbage;
        const QString damaged = dir.File(damagedName.toStdString()).c_str();
        EXPECT_EQ(store_test::ReadFile(damaged), bytes) << "the damaged file is kept as it was";
        // Moving a damaged file aside is not reported as a failure, since the store goes on
        // working.
        EXPECT_EQ(seen.FailureCount(), 0u);
        store::History history(path);
        // Only the new row is there: none of the 300 old ones is carried over from the damaged
        // file.
        EXPECT_EQ(store_test::Plates(history.All({})), QStringLiteral("new"));
        const QString notice = store::MovedAsideText(damaged, path);
        EXPECT_TRUE(notice.contains(damaged) && notice.contains(path)) << notice;
    }
}

TEST(Damage, ASecondDamagedFileOnTheSameDayDoesNotReplaceTheFirst) {
    ScopedTempDir dir("keltavo-store");
    const QString path = QString::fromStdString(dir.File("results.sqlite"));
    const QString base =
        path + QStringLiteral(".damaged-") + QDate::currentDate().toString(Qt::ISODate);
    std::vector<QString> reported;
    for (char fill : {'a', 'b'}) {
        // On the second pass this replaces the working file that the first pass left at the path,
        // so the same day sees two damaged files.
        store_test::WriteFile(path, QByteArray(4096, fill));
        store_test::Signals seen;
        store::ResultStore store(path, QStringLiteral("keltavo"));
        seen.Watch(store);
        store.Start();
        ASSERT_TRUE(
            store.WaitDurable(store.List(Row(1, QStringLiteral("x"), 'W', 10, 1)), kWaitMs));
        ASSERT_EQ(seen.MovedAside().size(), 1u);
        // Keeps the name the store itself reported, so the checks below compare the announced
        // names as well as the files on disk.
        reported.push_back(seen.MovedAside().front());
    }
    EXPECT_EQ(reported[0], base);
    EXPECT_EQ(reported[1], base + QStringLiteral("-2"));
    // The different fill bytes tell the two files apart: 'a' must still be under the plain dated
    // name and 'b' under the one ending in "-2".
    EXPECT_EQ(store_test::ReadFile(base), QByteArray(4096, 'a'));
    EXPECT_EQ(store_test::ReadFile(base + QStringLiteral("-2")), QByteArray(4096, 'b'));
}

}  // namespace
