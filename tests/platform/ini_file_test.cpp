/*
 * Checks reading and writing single keys of an ini file, byte for byte. Tests put raw bytes into
 * Config.ini in a temporary folder, call ReadString or WriteString, and compare the value or the
 * whole file afterwards. Two rules run through the writing tests: whatever is not being changed
 * stays as it was, and a write that fails returns false and leaves the old contents. Files hold
 * GBK, while the names and values in the tables are UTF-8 and are converted before the call.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/ini_file.h"

namespace {

using platform::ReadString;
using platform::WriteString;

// Gives each test its own empty folder, so Config.ini does not exist until a test or WriteString
// creates it.
class IniFile : public ::testing::Test {
  protected:
    QString Path() const { return dir_.filePath(QStringLiteral("Config.ini")); }

    // Replaces the whole file. A failed ASSERT in here ends only this helper, not the test that
    // called it.
    void Put(const QByteArray& bytes) const {
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // A file that cannot be opened gives a text of its own, so it is not confused with an empty
    // file.
    QByteArray Get() const {
        QFile file(Path());
        if (!file.open(QIODevice::ReadOnly)) return "<missing>";
        return file.readAll();
    }

    // The default is DEF, which no file in these tests contains, so a result of DEF means the key
    // was not found or the file could not be read.
    QString Read(const char* section = "Config", const char* key = "COM") const {
        return ReadString(Path(), QString::fromUtf8(section), QString::fromUtf8(key),
                          QStringLiteral("DEF"));
    }

    // Hidden files are listed too, so a leftover temporary file is noticed even if its name begins
    // with a dot.
    QStringList Entries() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir dir_;
};

// The file is raw bytes because it may hold GBK; the section, key and expected value are UTF-8.
struct ReadCase {
    const char* name;
    QByteArray file;
    const char* section;
    const char* key;
    const char* expected;
};

// Some rows show where a simple parser would go wrong. In [\x81\x5D] the byte 0x5D is the second
// half of one GBK character and not the closing bracket. [Other without its bracket is no header,
// so COM8 still belongs to Config. Once a first [Config] is found a second one is not searched,
// even when the key stands only there. One pair of quotes is taken off, so ""COM4"" keeps one
// pair.
TEST_F(IniFile, ReadsAsTheOriginalPlatformDoes) {
    const ReadCase cases[] = {
        {"plain CR LF", "[Config]\r\nCOM=COM3\r\n", "Config", "COM", "COM3"},
        {"plain LF", "[Config]\nCOM=COM3\n", "Config", "COM", "COM3"},
        {"no final line end", "[Config]\nCOM=COM3", "Config", "COM", "COM3"},
        {"names ignore case", "[cOnFiG]\ncom=COM3\n", "CONFIG", "Com", "COM3"},
        {"odd spacing", "  [ Config ]  \n \t COM \t=  COM7 \t \n", "Config", "COM", "COM7"},
        {"text after the header", "[Config] ; port\nCOM=COM3\n", "Config", "COM", "COM3"},
        {"double quotes", "[Config]\nCOM=\"COM4\"\n", "Config", "COM", "COM4"},
        {"single quotes", "[Config]\nCOM='COM4'\n", "Config", "COM", "COM4"},
        {"blanks inside quotes", "[Config]\nCOM=\" COM4 \"\n", "Config", "COM", " COM4 "},
        {"one pair only", "[Config]\nCOM=\"\"COM4\"\"\n", "Config", "COM", "\"COM4\""},
        {"mismatched quotes", "[Config]\nCOM=\"COM4'\n", "Config", "COM", "\"COM4'"},
        {"a lone quote", "[Config]\nCOM=\"\n", "Config", "COM", "\""},
        {"empty value", "[Config]\nCOM=\n", "Config", "COM", ""},
        {"empty quotes", "[Config]\nCOM=\"\"\n", "Config", "COM", ""},
        {"backslashes kept", "[Config]\nCOM=\\\\.\\COM12\n", "Config", "COM", "\\\\.\\COM12"},
        {"no inline comments", "[Config]\nCOM=COM3 ; main\n", "Config", "COM", "COM3 ; main"},
        {"= inside the value", "[Config]\nCOM=a=b\n", "Config", "COM", "a=b"},
        {"comment line", "[Config]\n;COM=COM9\nCOM=COM2\n", "Config", "COM", "COM2"},
        {"indented comment", "[Config]\n  ; COM=COM9\n", "Config", "COM", "DEF"},
        {"key in another section", "[Other]\nCOM=COM9\n[Config]\n", "Config", "COM", "DEF"},
        {"section missing", "[Other]\nCOM=COM9\n", "Config", "COM", "DEF"},
        {"key before any section", "COM=COM9\n[Config]\n", "Config", "COM", "DEF"},
        {"key missing", "[Config]\nBAUD=9600\n", "Config", "COM", "DEF"},
        {"no prefix match", "[Config]\nCOM1=COM9\n", "Config", "COM", "DEF"},
        {"line without =", "[Config]\nCOM\n", "Config", "COM", "DEF"},
        {"first key wins", "[Config]\nCOM=COM5\nCOM=COM6\n", "Config", "COM", "COM5"},
        {"first section wins", "[Config]\nX=1\n[Config]\nCOM=COM6\n", "Config", "COM", "DEF"},
        {"broken header ignored", "[Config]\n[Other\nCOM=COM8\n", "Config", "COM", "COM8"},
        {"empty file", "", "Config", "COM", "DEF"},
        {"GBK value", "[Config]\nNAME=\xB4\xAE\xBF\xDA\n", "Config", "NAME", "串口"},
        {"GBK second byte is ']'", "[\x81\x5D]\nCOM=COM3\n", "乚", "COM", "COM3"},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF[Config]\r\nCOM=COM3\r\n", "Config", "COM", "COM3"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Put(c.file);
        EXPECT_EQ(Read(c.section, c.key), QString::fromUtf8(c.expected));
    }
}

// No Put here: the file was never created. The second call passes the folder itself as the file,
// and both give the caller's default instead of an error.
TEST_F(IniFile, MissingFileGivesTheDefault) {
    EXPECT_EQ(Read(), QStringLiteral("DEF"));
    EXPECT_EQ(ReadString(dir_.path(), QStringLiteral("Config"), QStringLiteral("COM"),
                         QStringLiteral("COM1")),
              QStringLiteral("COM1"))
        << "a directory in the file's place reads as missing";
}

// A file as someone might leave it after editing by hand: comments, blank lines, other
// sections, spacing, mixed line ends, GBK text, no line end at the very end.
const QByteArray kHandEdited =
    "; Keltavo \xC9\xE8\xD6\xC3\r\n"
    "\r\n"
    "[General]\r\n"
    "Title = \xB4\xAE\xBF\xDA  \r\n"
    "\r\n"
    "  [ config ]   ; the port\r\n"
    ";COM=COM9\r\n"
    "  Com  =   COM3   \n"
    "Path=C:\\Data\\out\r\n"
    "\r\n"
    "[Tail]\r\n"
    "x=1";

// The file before, one write, and the exact bytes expected after it.
struct WriteCase {
    const char* name;
    QByteArray before;
    const char* section;
    const char* key;
    const char* value;
    QByteArray after;
};

// Replacing COM3 in "  Com  =   COM3   \n" keeps the name's spelling, the blanks before the value
// and the lone LF, but drops the blanks after the value. A new key goes behind the section's last
// key and not behind the blank line that follows it, so BAUD lands right after Path. If the file
// ends without a line end, one is added first: x=1 becomes x=1\r\ny=2\r\n.
TEST_F(IniFile, WritesOnlyWhatChanges) {
    const WriteCase cases[] = {
        {"hand-edited file, key replaced in place", kHandEdited, "Config", "COM", "COM12",
         "; Keltavo \xC9\xE8\xD6\xC3\r\n"
         "\r\n"
         "[General]\r\n"
         "Title = \xB4\xAE\xBF\xDA  \r\n"
         "\r\n"
         "  [ config ]   ; the port\r\n"
         ";COM=COM9\r\n"
         "  Com  =   COM12\n"
         "Path=C:\\Data\\out\r\n"
         "\r\n"
         "[Tail]\r\n"
         "x=1"},
        {"hand-edited file, key added after the section's last key", kHandEdited, "config", "BAUD",
         "9600",
         "; Keltavo \xC9\xE8\xD6\xC3\r\n"
         "\r\n"
         "[General]\r\n"
         "Title = \xB4\xAE\xBF\xDA  \r\n"
         "\r\n"
         "  [ config ]   ; the port\r\n"
         ";COM=COM9\r\n"
         "  Com  =   COM3   \n"
         "Path=C:\\Data\\out\r\n"
         "BAUD=9600\r\n"
         "\r\n"
         "[Tail]\r\n"
         "x=1"},
        {"hand-edited file, key added to the last line", kHandEdited, "Tail", "y", "2",
         "; Keltavo \xC9\xE8\xD6\xC3\r\n"
         "\r\n"
         "[General]\r\n"
         "Title = \xB4\xAE\xBF\xDA  \r\n"
         "\r\n"
         "  [ config ]   ; the port\r\n"
         ";COM=COM9\r\n"
         "  Com  =   COM3   \n"
         "Path=C:\\Data\\out\r\n"
         "\r\n"
         "[Tail]\r\n"
         "x=1\r\n"
         "y=2\r\n"},
        {"hand-edited file, section added at the end", kHandEdited, "New", "k", "v",
         kHandEdited + "\r\n[New]\r\nk=v\r\n"},
        {"new section in an LF file uses LF", "[A]\nx=1\n", "Config", "COM", "COM2",
         "[A]\nx=1\n[Config]\nCOM=COM2\n"},
        {"section without keys", "[Config]\n[B]\nx=1\n", "Config", "COM", "COM2",
         "[Config]\nCOM=COM2\n[B]\nx=1\n"},
        {"only the first of two equal keys", "[Config]\nCOM=COM5\nCOM=COM6\n", "Config", "COM",
         "COM7", "[Config]\nCOM=COM7\nCOM=COM6\n"},
        {"empty value", "[Config]\r\nCOM=COM3\r\n", "Config", "COM", "", "[Config]\r\nCOM=\r\n"},
        {"value with GBK and backslashes", "[Config]\r\nCOM=COM3\r\n", "Config", "COM",
         "\\\\.\\串口", "[Config]\r\nCOM=\\\\.\\\xB4\xAE\xBF\xDA\r\n"},
        {"empty file", "", "Config", "COM", "COM1", "[Config]\r\nCOM=COM1\r\n"},
        // Found by the fuzzer: a last line that stops at a bare CR has no line feed yet.
        {"last line ends in a bare CR", "COM=x\n[Config]\r", "Config", "COM", "y",
         "COM=x\n[Config]\r\nCOM=y\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        Put(c.before);
        const QString value = QString::fromUtf8(c.value);
        ASSERT_TRUE(
            WriteString(Path(), QString::fromUtf8(c.section), QString::fromUtf8(c.key), value));
        EXPECT_EQ(Get(), c.after);
        // Reading back goes through the other half of the code, so the two must agree on what was
        // written.
        EXPECT_EQ(Read(c.section, c.key), value);
        EXPECT_EQ(Entries(), QStringList{QStringLiteral("Config.ini")}) << "no temp file left";
    }
}

// The first call makes the file, the second replaces the value in it, so a file the code created
// itself is also one it can edit.
TEST_F(IniFile, CreatesAMissingFileInCrLfGbk) {
    ASSERT_TRUE(WriteString(Path(), QStringLiteral("Config"), QStringLiteral("COM"),
                            QStringLiteral("COM12")));
    EXPECT_EQ(Get(), QByteArray("[Config]\r\nCOM=COM12\r\n"));
    ASSERT_TRUE(WriteString(Path(), QStringLiteral("Config"), QStringLiteral("COM"),
                            QStringLiteral("COM3")));
    EXPECT_EQ(Get(), QByteArray("[Config]\r\nCOM=COM3\r\n"));
    EXPECT_EQ(Read(), QStringLiteral("COM3"));
}

// Written as they stand, these would read back as something else. A line end in the value would
// start a real [Evil] section, A=B would be split at its first = into key A with the value B=x,
// ;COM would be a comment, and Con]fig would end at the bracket as Con. The emoji has no GBK form.
TEST_F(IniFile, RefusesWhatCouldNotBeReadBack) {
    struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"Config", "COM", "COM3\r\n[Evil]"},
        {"Config", "COM", "a\nb"},
        {"Config", "A=B", "x"},
        {"Config", "", "x"},
        {"Config", "  ", "x"},
        {"Config", ";COM", "x"},
        {"Config", "[COM", "x"},
        {"Con]fig", "COM", "x"},
        {"", "COM", "x"},
        {"Con\nfig", "COM", "x"},
        {"Config", "COM", "COM😀"},
    };
    const QByteArray before = "[Config]\r\nCOM=COM3\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.section << "/" << c.key << "/" << c.value);
        // Written again for each case, so damage done by one does not show up as a failure of the
        // next.
        Put(before);
        EXPECT_FALSE(WriteString(Path(), QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                                 QString::fromUtf8(c.value)));
        EXPECT_EQ(Get(), before);
    }
}

// Missing folders are not created for the file, and a folder standing where the file should be is
// neither removed nor replaced.
TEST_F(IniFile, FailedWritesReportFalseAndChangeNothing) {
    EXPECT_FALSE(WriteString(dir_.filePath(QStringLiteral("no/such/dir/Config.ini")),
                             QStringLiteral("Config"), QStringLiteral("COM"),
                             QStringLiteral("COM2")));
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("Config.ini")));
    EXPECT_FALSE(WriteString(Path(), QStringLiteral("Config"), QStringLiteral("COM"),
                             QStringLiteral("COM2")));
    EXPECT_TRUE(QFileInfo(Path()).isDir());
}

// Reading may treat such a file as missing and give the default, but writing may not: starting
// from nothing would lose the [Keep] section.
TEST_F(IniFile, UnreadableFileIsNotReplaced) {
    // Root is not held back by the permissions, so the file would be readable and the test would
    // prove nothing.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    Put("[Config]\r\nCOM=COM3\r\n[Keep]\r\nx=1\r\n");
    ASSERT_TRUE(QFile::setPermissions(Path(), QFileDevice::WriteOwner));
    EXPECT_EQ(Read(), QStringLiteral("DEF"));
    EXPECT_FALSE(WriteString(Path(), QStringLiteral("Config"), QStringLiteral("COM"),
                             QStringLiteral("COM2")));
    // Gives the right to read back, which Get needs.
    QFile::setPermissions(Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(Get(), QByteArray("[Config]\r\nCOM=COM3\r\n[Keep]\r\nx=1\r\n"));
}

// The disk fills up half way through the new contents: the old file must survive whole.
TEST_F(IniFile, WriteThatRunsOutOfSpaceKeepsTheOldFile) {
    // The lines bring the file to about 7500 bytes, far above the limit of 1024 set below, so the
    // new contents cannot be written in full.
    QByteArray before = "[Config]\r\nCOM=COM3\r\n[Notes]\r\n";
    for (int i = 0; i < 400; ++i) before += "line" + QByteArray::number(i) + "=some text\r\n";
    Put(before);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a file grows past the limit. Ignored, it lets
    // the write fail with an error that WriteString can report.
    sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
    // again afterwards.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = WriteString(Path(), QStringLiteral("Config"), QStringLiteral("COM"),
                                     QStringLiteral("COM12"));
    // The limit and the signal belong to the whole process, so both are put back before any check
    // can fail and write output.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    EXPECT_EQ(Get(), before);
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("Config.ini")}) << "no temp file left";
}

// Replacing a file by renaming a new one over it can turn a link into a plain file and lose the
// mode; both are checked on a link to real.ini.
TEST_F(IniFile, WriteKeepsPermissionsAndSymlinks) {
    const QString target = dir_.filePath(QStringLiteral("real.ini"));
    {
        // The block closes the file, so its bytes are on disk before WriteString reads it.
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Config]\r\nCOM=COM3\r\n");
    }
    // chmod sets the mode exactly, whatever the umask; 0640 differs from the usual 0644, so a file
    // made anew would normally show.
    ASSERT_EQ(chmod(QFile::encodeName(target).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(target, Path()));

    ASSERT_TRUE(WriteString(Path(), QStringLiteral("Config"), QStringLiteral("COM"),
                            QStringLiteral("COM4")));
    EXPECT_TRUE(QFileInfo(Path()).isSymLink());
    // Reads through the link, so the new value has to be in the target.
    EXPECT_EQ(Get(), QByteArray("[Config]\r\nCOM=COM4\r\n"));
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(target).constData(), &info), 0);
    // The mask removes the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

}  // namespace
