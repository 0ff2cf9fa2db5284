/*
 * Checks the text records byte by byte: how a row becomes a GBK line, which file it goes to, and
 * what is left on disk when a write fails. Tests append with a fixed local time to a fresh folder,
 * so the file name is known beforehand, and then read the file back raw. The full-disk tests put
 * their own write function in place through SetRecordWriteForTesting. That hook outlives a single
 * call, so their fixture clears it after each test.
 */
#include "report/record_line.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/gbk.h"
#include "report/list_items.h"
#include "tests/report/test_dir.h"

namespace {

using report_test::FreshDir;
using report_test::LocalTime;
using report_test::ReadAll;

// Expected bytes are built from UTF-8 literals through the GBK encoder, since the files are
// compared as raw bytes.
QByteArray G(const char* utf8) {
    return gbk::Encode(QString::fromUtf8(utf8));
}

// A success must also carry error 0, so an errno value left over from some earlier call does not
// slip through.
bool Written(report::RecordWriteResult result) {
    return result.outcome == report::RecordWrite::kWritten && result.error == 0;
}

TEST(ReportRecordLine, LineBytesAreGbkFieldsJoinedByTabs) {
    // The value stands before the verdict in the line, although FormatRecordLine takes the verdict
    // first. An empty plate is written as 空, which keeps the field from being blank.
    const struct {
        int sequence;
        const char* plate;
        const char* colour;
        const char* verdict;
        const char* valueItem;
        QByteArray expected;
    } cases[] = {
        {3, "京A123 反光标识", "白色", "合格", "123.4",
         "3\t" + G("京A123 反光标识") + "\t" + G("白色") + "\t123.4\t" + G("合格") + "\n"},
        {4, "", "红色", "不合格", "0.0",
         "4\t" + G("空") + "\t" + G("红色") + "\t0.0\t" + G("不合格") + "\n"},
        {-1, "王喆 尾板", "空", "空", "-12.3",
         "-1\t" + G("王喆 尾板") + "\t" + G("空") + "\t-12.3\t" + G("空") + "\n"},
        // Held as a float, 123.45 is 123.4499969...: one decimal gives 123.4, not a double's 123.5.
        {5, "x", "黄色", "临界状态", "123.45",
         "5\tx\t" + G("黄色") + "\t123.4\t" + G("临界状态") + "\n"},
    };
    for (const auto& c : cases) {
        // The value has to stay a float on its way to the formatter; the last case depends on it.
        const float value = report::ParseValueItem(QString::fromUtf8(c.valueItem));
        EXPECT_EQ(report::FormatRecordLine(c.sequence, QString::fromUtf8(c.plate),
                                           QString::fromUtf8(c.colour),
                                           QString::fromUtf8(c.verdict), value),
                  c.expected)
            << c.plate;
    }
}

TEST(ReportRecordLine, FileIsNamedByTheLocalSecond) {
    EXPECT_EQ(report::RecordFileName(LocalTime()), QStringLiteral("2016_05_03_14-07-09.txt"));
    // 9 + 51 = 60 seconds, so the minute must carry over to 08 and the seconds return to 00.
    EXPECT_EQ(report::RecordFileName(LocalTime(51)), QStringLiteral("2016_05_03_14-08-00.txt"));
}

TEST(ReportRecordLine, RowsOfOneSecondShareAFileAndTheNextSecondStartsANewOne) {
    const QString dir = FreshDir();
    const QString first = dir + QStringLiteral("/2016_05_03_14-07-09.txt");
    {
        // The inner block closes the file, which flushes it, before the first append. The old line
        // must still lead the file afterwards, which shows that rows are added and never
        // overwrite.
        QFile earlier(first);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("0\told\n");
    }
    ASSERT_TRUE(
        Written(report::AppendRecordLine(1, QStringLiteral("A 尾板"), QStringLiteral("白色"),
                                         QStringLiteral("合格"), 1.5f, LocalTime(), dir)));
    ASSERT_TRUE(Written(report::AppendRecordLine(2, QString(), QStringLiteral("蓝色"),
                                                 QStringLiteral("空"), 2.0f, LocalTime(), dir)));
    // One second later, so the name ends in 10 instead of 09.
    ASSERT_TRUE(Written(report::AppendRecordLine(3, QStringLiteral("B"), QStringLiteral("绿色"),
                                                 QStringLiteral("合格"), 3.0f, LocalTime(1), dir)));

    EXPECT_EQ(ReadAll(first), "0\told\n1\tA " + G("尾板") + "\t" + G("白色") + "\t1.5\t" +
                                  G("合格") + "\n2\t" + G("空") + "\t" + G("蓝色") + "\t2.0\t" +
                                  G("空") + "\n");
    EXPECT_EQ(ReadAll(dir + QStringLiteral("/2016_05_03_14-07-10.txt")),
              "3\tB\t" + G("绿色") + "\t3.0\t" + G("合格") + "\n");
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 2);
}

TEST(ReportRecordLine, AFileThatCannotBeOpenedFailsThatRowOnly) {
    const QString dir = FreshDir();
    // A directory holding the record file's name cannot be opened for appending, even by root.
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("2016_05_03_14-07-09.txt")));
    const report::RecordWriteResult onFolder =
        report::AppendRecordLine(1, QStringLiteral("A"), QStringLiteral("白色"),
                                 QStringLiteral("合格"), 1.0f, LocalTime(), dir);
    EXPECT_EQ(onFolder.outcome, report::RecordWrite::kOpenFailed);
    EXPECT_EQ(onFolder.error, EISDIR);
    // The next second's name is free, so this row must go in: the failure before it leaves nothing
    // behind that blocks later rows.
    EXPECT_TRUE(Written(report::AppendRecordLine(2, QStringLiteral("B"), QStringLiteral("白色"),
                                                 QStringLiteral("合格"), 2.0f, LocalTime(1), dir)));
    EXPECT_EQ(ReadAll(dir + QStringLiteral("/2016_05_03_14-07-10.txt")),
              "2\tB\t" + G("白色") + "\t2.0\t" + G("合格") + "\n");

    // A FIFO nobody reads at the name is refused at once, not waited on; it stays a FIFO.
    const QString fifo = dir + QStringLiteral("/2016_05_03_14-07-11.txt");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    // Opening a FIFO for writing blocks until a reader comes, unless the open is non-blocking, in
    // which case it fails with ENXIO. A blocking open would hang this test rather than fail it.
    const report::RecordWriteResult onFifo =
        report::AppendRecordLine(4, QStringLiteral("D"), QStringLiteral("白色"),
                                 QStringLiteral("合格"), 4.0f, LocalTime(2), dir);
    EXPECT_EQ(onFifo.outcome, report::RecordWrite::kOpenFailed);
    EXPECT_EQ(onFifo.error, ENXIO);
    // Existing but not a regular file: the FIFO was neither removed nor replaced by a record.
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());

    // A folder below a regular file cannot exist.
    QFile plain(dir + QStringLiteral("/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const report::RecordWriteResult belowFile = report::AppendRecordLine(
        3, QStringLiteral("C"), QStringLiteral("白色"), QStringLiteral("合格"), 3.0f, LocalTime(),
        dir + QStringLiteral("/plain/sub"));
    EXPECT_EQ(belowFile.outcome, report::RecordWrite::kOpenFailed);
    EXPECT_EQ(belowFile.error, ENOTDIR);
}

// Stands for a disk that takes `room` more bytes and then is full.
std::atomic<long> room{0};
// With room for 5 bytes, the first call writes 5 and reports a short write, and the next one fails
// with ENOSPC. The caller so meets its error after part of the line has reached the file.
ssize_t FillingWrite(int fd, const void* data, size_t size) {
    const long left = room.load();
    if (left <= 0) {
        errno = ENOSPC;
        return -1;
    }
    const size_t take = std::min<size_t>(size, static_cast<size_t>(left));
    room -= static_cast<long>(take);
    // The bytes really go to the file; otherwise there would be nothing for the caller to take
    // back.
    return ::write(fd, data, take);
}

// Takes a few bytes at a time, as a pipe or a signal can make a write do.
ssize_t ShortWrite(int fd, const void* data, size_t size) {
    // A row of the fixture below is 18 bytes long, so it needs six such calls, some of which split
    // a two-byte character.
    return ::write(fd, data, std::min<size_t>(size, 3));
}

// Rows of one test share a single second and so a single file. googletest builds a new fixture
// object for each test, which gives each its own folder.
class RecordOnFullDisk : public ::testing::Test {
  protected:
    // Runs even if an ASSERT ended the test early, so the replaced write function cannot reach
    // later tests.
    void TearDown() override { report::SetRecordWriteForTesting(nullptr); }
    report::RecordWriteResult Append(int sequence) {
        return report::AppendRecordLine(sequence, QStringLiteral("A"), QStringLiteral("白色"),
                                        QStringLiteral("合格"), 1.0f, LocalTime(), dir_);
    }
    // Must name the same second as the LocalTime() used in Append.
    QString File() const { return dir_ + QStringLiteral("/2016_05_03_14-07-09.txt"); }
    QString dir_ = FreshDir();
};

TEST_F(RecordOnFullDisk, AFailedWriteTakesBackWhatItAdded) {
    const QByteArray old = "0\told\n";
    // Five bytes hold the number, the plate, their tabs and the first byte of 白, so the cut falls
    // inside a character.
    const struct {
        const char* what;
        bool existed;
        long room;
    } cases[] = {{"new file, nothing fits", false, 0},
                 {"new file, part of the line fits", false, 5},
                 {"existing file, nothing fits", true, 0},
                 {"existing file, part of the line fits", true, 5}};
    report::SetRecordWriteForTesting(FillingWrite);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases with an existing file leave it there, and so would a failed case.
        QFile::remove(File());
        if (c.existed) {
            QFile earlier(File());
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write(old);
        }
        // Set again for each case, because FillingWrite uses the room up. The old line above was
        // written by QFile and takes none of it.
        room = c.room;
        const report::RecordWriteResult result = Append(1);
        EXPECT_EQ(result.outcome, report::RecordWrite::kWriteFailed);
        EXPECT_EQ(result.error, ENOSPC);
        if (c.existed) {
            // Just the added part is gone; the earlier rows are kept to the byte.
            EXPECT_EQ(ReadAll(File()), old);
        } else {
            // No empty or half-written file is left behind.
            EXPECT_FALSE(QFile::exists(File()));
            // Also catches a leftover under some other name.
            EXPECT_TRUE(QDir(dir_).entryList(QDir::Files).isEmpty());
        }
    }
    // Room again: the next row goes in as usual.
    room = 1000;
    EXPECT_TRUE(Written(Append(2)));
    // The last case left the old line in place, so the new row follows it directly, with no trace
    // of the failed row 1.
    EXPECT_EQ(ReadAll(File()),
              old + report::FormatRecordLine(2, QStringLiteral("A"), QStringLiteral("白色"),
                                             QStringLiteral("合格"), 1.0f));
}

TEST_F(RecordOnFullDisk, ShortWritesAreCarriedOnNotFailed) {
    report::SetRecordWriteForTesting(ShortWrite);
    EXPECT_TRUE(Written(Append(1)));
    EXPECT_TRUE(Written(Append(2)));
    // No piece may be lost, repeated or out of order, and the second row must start right after
    // the first one's line end.
    EXPECT_EQ(ReadAll(File()),
              report::FormatRecordLine(1, QStringLiteral("A"), QStringLiteral("白色"),
                                       QStringLiteral("合格"), 1.0f) +
                  report::FormatRecordLine(2, QStringLiteral("A"), QStringLiteral("白色"),
                                           QStringLiteral("合格"), 1.0f));
}

}  // namespace
