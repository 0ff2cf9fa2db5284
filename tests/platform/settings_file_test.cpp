// Setting files that are not what they should be: Config.ini and admin.key start with their
// defaults, at once, saying why in one line; a write never goes through such a file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "platform/ini_file.h"
#include "platform/password_hash.h"

namespace {

using Clock = std::chrono::steady_clock;

// One kind of bad file. The tests call make with a path that does not exist yet and then look for
// reason in the captured stderr text.
struct BadFile {
    const char* what;
    std::function<bool(const QString& path)> make;  // false: cannot be made here
    const char* reason;                             // part of the stderr line
};

// Each row gets a path of its own: the warning is given once per file and run.
const BadFile kBadFiles[] = {
    {"FIFO", [](const QString& p) { return mkfifo(QFile::encodeName(p), 0600) == 0; }, "FIFO"},
    {"link to /dev/zero",
     [](const QString& p) { return QFile::link(QStringLiteral("/dev/zero"), p); },
     "character device"},
    {"2 MiB file",
     [](const QString& p) {
         QFile file(p);
         // Each repeat is 18 bytes, so the loop stops at 116509 repeats, 2097162 bytes. The lines
         // are valid settings on purpose: code that read the file after all would return COM5 and
         // not the default.
         QByteArray lines;
         while (lines.size() < 2 * 1024 * 1024) lines += "[Config]\nCOM=COM5\n";
         return file.open(QIODevice::WriteOnly) && file.write(lines) == lines.size();
     },
     "larger than"},
    {"directory", [](const QString& p) { return QDir().mkdir(p); }, "folder"},
    {"unreadable",
     [](const QString& p) {
         // Root reads any file whatever its mode.
         if (geteuid() == 0) return false;
         QFile file(p);
         // The mode is taken away while the file is still open. The descriptor keeps its write
         // access, so bytes still in QFile's buffer reach the file when it is closed on return.
         return file.open(QIODevice::WriteOnly) && file.write("[Config]\nCOM=COM5\n") > 0 &&
                chmod(QFile::encodeName(p), 0) == 0;
     },
     "Permission denied"},
};

// Counts line ends, so a result of 1 means one finished line; text without a final newline would
// count one less.
int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class SettingsFile : public ::testing::Test {
  protected:
    // googletest builds a new fixture for each test, so each gets an empty folder, and it is
    // removed with its contents afterwards.
    QTemporaryDir dir_;
};

TEST_F(SettingsFile, ConfigIniThatIsNoPlainFileReadsAsMissingAndIsNotWritten) {
    int row = 0;
    for (const BadFile& bad : kBadFiles) {
        SCOPED_TRACE(bad.what);
        // The number goes up before make is tried, so a skipped row uses up its name too and no
        // two rows share a path.
        const QString path = dir_.filePath(QStringLiteral("Config%1.ini").arg(row++));
        if (!bad.make(path)) {
            GTEST_LOG_(INFO) << "skipped as root: " << bad.what;
            continue;
        }
        // lstat looks at the link itself and not at /dev/zero behind it, so a link replaced by a
        // regular file would show in the comparison at the end.
        struct stat before {};
        ASSERT_EQ(lstat(QFile::encodeName(path), &before), 0);

        // The capture spans both reads and the write, so the single line expected below also shows
        // that the later calls did not repeat the warning.
        testing::internal::CaptureStderr();
        const auto start = Clock::now();
        const QString com = platform::ReadString(path, QStringLiteral("Config"),
                                                 QStringLiteral("COM"), QStringLiteral("COM1"));
        const auto took = Clock::now() - start;
        // Read again, and written: still one line in all.
        EXPECT_EQ(platform::ReadString(path, QStringLiteral("Config"), QStringLiteral("COM"),
                                       QStringLiteral("COM1")),
                  QStringLiteral("COM1"));
        EXPECT_FALSE(platform::WriteString(path, QStringLiteral("Config"), QStringLiteral("COM"),
                                           QStringLiteral("COM7")));
        const std::string err = testing::internal::GetCapturedStderr();

        EXPECT_EQ(com, QStringLiteral("COM1"));
        // Opening a FIFO without a writer normally blocks, and /dev/zero has no end. The file has
        // to be turned down by its kind or size, not by reading until something fails.
        EXPECT_LT(took, std::chrono::seconds(1));
        EXPECT_EQ(Lines(err), 1) << err;
        EXPECT_NE(err.find(bad.reason), std::string::npos) << err;
        EXPECT_NE(err.find(path.toStdString()), std::string::npos) << err;
        // The refused write replaced nothing.
        struct stat after {};
        ASSERT_EQ(lstat(QFile::encodeName(path), &after), 0);
        // A write that makes a new file and renames it over the old one would change the inode
        // even if mode and size came out the same.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
    }
}

TEST_F(SettingsFile, AdminKeyThatIsNoPlainFileKeepsAdministratorModeLocked) {
    int row = 0;
    for (const BadFile& bad : kBadFiles) {
        SCOPED_TRACE(bad.what);
        const QString path = dir_.filePath(QStringLiteral("admin%1.key").arg(row++));
        if (!bad.make(path)) {
            GTEST_LOG_(INFO) << "skipped as root: " << bad.what;
            continue;
        }
        testing::internal::CaptureStderr();
        const auto start = Clock::now();
        platform::PasswordRecord record;
        // The contents play no part here: the 2 MiB row holds ini lines and no key, yet the reason
        // expected on stderr is its size.
        const platform::PasswordSetting setting = platform::LoadAdminPassword(path, &record);
        const auto took = Clock::now() - start;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(setting, platform::PasswordSetting::kDamaged);
        EXPECT_LT(took, std::chrono::seconds(1));
        EXPECT_EQ(Lines(err), 1) << err;
        EXPECT_NE(err.find(bad.reason), std::string::npos) << err;
        EXPECT_NE(err.find("administrator mode stays locked"), std::string::npos) << err;
    }
}

TEST_F(SettingsFile, APlainFileAtTheBoundIsRead) {
    const QString path = dir_.filePath(QStringLiteral("Config.ini"));
    QByteArray text = "[Config]\nCOM=COM5\n";
    // The setting takes 18 bytes and the padding 1048558, together exactly 1 MiB. The padding is
    // one long line that starts with a semicolon, a comment in an ini file, so COM5 is still the
    // value found.
    text += QByteArray(1024 * 1024 - text.size(), ';');
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
    // Closing writes out what QFile still buffers; ReadString opens the path on its own and would
    // otherwise see a shorter file.
    file.close();
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::ReadString(path, QStringLiteral("Config"), QStringLiteral("COM"),
                                   QStringLiteral("COM1")),
              QStringLiteral("COM5"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
