// The administrator password setting: the salted hash file, and `keltavo --set-admin-password`
// run as a function and as the real program on a pipe and on a terminal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/set_password_command.h"
#include "platform/password_hash.h"
#include "platform/program_dir.h"
#include "tests/support/export_targets.h"
#include "tests/support/temp_dir.h"

namespace {

// A program folder of its own for each test.
class PasswordSettingTest : public ::testing::Test {
  protected:
    // The command and CheckAdminPassword() look for admin.key in the program folder, so that
    // folder is pointed at the test's own; otherwise the tests would read and replace the setting
    // of the folder they run from. The fatal check keeps a test from running without its folder.
    void SetUp() override {
        ASSERT_TRUE(dir_.Valid());
        platform::SetProgramDirForTesting(QString::fromStdString(dir_.Path()));
    }
    // The program folder is held outside the fixture, so the test's value is taken back here,
    // before dir_ goes.
    void TearDown() override { platform::SetProgramDirForTesting(QString()); }

    std::string KeyPath() const { return dir_.File("admin.key"); }

    // RunSetAdminPassword with `input` on a pipe; *out and *err get what it printed.
    int Run(const std::string& input, std::string* out = nullptr, std::string* err = nullptr,
            std::vector<const char*> extra = {}) {
        // -100 and -101 mean that the pipe itself failed; they lie apart from the 0, 1 and 2 the
        // command returns.
        int fds[2];
        if (pipe(fds) != 0) return -100;
        // The whole input is written before anything reads it, so it has to fit into the pipe's
        // buffer or this write would block. The longest one used is 1001 bytes.
        if (write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
            return -101;
        // Closing the write end is what ends the input; without it an entry with no line end, such
        // as "123456", would leave the command waiting for more.
        close(fds[1]);
        std::FILE* o = std::tmpfile();
        std::FILE* e = std::tmpfile();
        std::vector<const char*> args = {"keltavo", "--set-admin-password"};
        args.insert(args.end(), extra.begin(), extra.end());
        // The entry is read from the descriptor passed here and the output goes to the two files,
        // so the test's own standard streams are not touched.
        const int status = RunSetAdminPassword(static_cast<int>(args.size()),
                                               const_cast<char**>(args.data()), fds[0], o, e);
        close(fds[0]);
        if (out) *out = Slurp(o);
        if (err) *err = Slurp(e);
        std::fclose(o);
        std::fclose(e);
        return status;
    }

    // Returns what has been written to the file so far. The rewind is needed because the position
    // stands at the end after writing, and the flush because C requires one between writing to a
    // stream and reading from it.
    static std::string Slurp(std::FILE* f) {
        std::fflush(f);
        std::rewind(f);
        std::string text;
        char buffer[512];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
        return text;
    }

    ScopedTempDir dir_{"keltavo-password"};
};

TEST_F(PasswordSettingTest, TheHashIsStandardPbkdf2HmacSha256) {
    // Published test vectors for PBKDF2-HMAC-SHA256 ("password", "salt", 32 bytes).
    const struct {
        int iterations;
        const char* hex;
    } vectors[] = {
        {1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
    };
    for (const auto& v : vectors) {
        // Filled in directly rather than parsed from a file, so the iteration count and salt are
        // those of the vector.
        platform::PasswordRecord record{v.iterations, "salt", QByteArray::fromHex(v.hex)};
        EXPECT_TRUE(platform::PasswordMatches(record, "password")) << v.iterations;
        // One letter changed, and below it one space added: the password is compared whole and
        // nothing is trimmed.
        EXPECT_FALSE(platform::PasswordMatches(record, "passwore")) << v.iterations;
        EXPECT_FALSE(platform::PasswordMatches(record, "password ")) << v.iterations;
    }
}

TEST_F(PasswordSettingTest, TheFileHoldsASaltedHashAndNoClearDigits) {
    QString error;
    ASSERT_TRUE(platform::SaveAdminPassword(QString::fromStdString(KeyPath()),
                                            QStringLiteral("135790"), &error));
    const std::string first = FileBytes(KeyPath());
    EXPECT_EQ(first.find("135790"), std::string::npos);
    EXPECT_NE(first.find("algorithm = PBKDF2-HMAC-SHA256\n"), std::string::npos);
    EXPECT_NE(first.find("iterations = 200000\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(KeyPath().c_str(), &st), 0);
    // Root writing into a folder of root's makes it readable for the ordinary user.
    EXPECT_EQ(st.st_mode & 07777, geteuid() == 0 ? 0644u : 0600u);
    // One rename: no temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()),
                            std::filesystem::directory_iterator{}),
              1);

    platform::PasswordRecord record;
    ASSERT_EQ(platform::LoadAdminPassword(QString::fromStdString(KeyPath()), &record),
              platform::PasswordSetting::kPresent);
    // 16 random bytes of salt, and a hash of 32 bytes, the length of a SHA-256 result.
    EXPECT_EQ(record.salt.size(), 16);
    EXPECT_EQ(record.hash.size(), 32);
    EXPECT_TRUE(platform::CheckAdminPassword(QStringLiteral("135790")));
    // Differs from the saved password in the last digit only.
    EXPECT_FALSE(platform::CheckAdminPassword(QStringLiteral("135791")));

    // The same password again: a fresh salt, so a different hash.
    ASSERT_TRUE(platform::SaveAdminPassword(QString::fromStdString(KeyPath()),
                                            QStringLiteral("135790"), &error));
    platform::PasswordRecord again;
    ASSERT_EQ(platform::LoadAdminPassword(QString::fromStdString(KeyPath()), &again),
              platform::PasswordSetting::kPresent);
    EXPECT_NE(again.salt, record.salt);
    EXPECT_NE(again.hash, record.hash);
    EXPECT_TRUE(platform::CheckAdminPassword(QStringLiteral("135790")));
}

TEST_F(PasswordSettingTest, OnlyAWellFormedRecordIsTrusted) {
    platform::PasswordRecord made;
    // Made with 100000 iterations, not the 200000 of a saved file, so a match below shows that the
    // count is taken from the record.
    ASSERT_TRUE(platform::MakePasswordRecord("424242", &made, 100000));
    // The record's lines are rebuilt one by one, so that a case can leave out, alter or repeat a
    // single one of them.
    const std::string salt = made.salt.toHex().toStdString();
    const std::string hash = made.hash.toHex().toStdString();
    const std::string algorithm = "algorithm = PBKDF2-HMAC-SHA256\n";
    const std::string iterations = "iterations = 100000\n";
    const std::string saltLine = "salt = " + salt + "\n";
    const std::string hashLine = "hash = " + hash + "\n";

    // The bad cases each spoil one thing in a good record. "odd hex" adds a digit to the salt's
    // 32, and "not hex" drops two digits of the hash and adds "zz", so its length stays 64 and
    // only the characters are wrong. The second good case mixes line ends, order and letter case.
    const struct {
        const char* what;
        std::string text;
        bool good;
    } cases[] = {
        {"as written", platform::FormatPasswordRecord(made).toStdString(), true},
        {"any order, CR LF, comments, upper-case hex",
         "# hand copied\r\nhash = " + QByteArray::fromStdString(hash).toUpper().toStdString() +
             "\r\n\r\n" + saltLine + iterations + "ALGORITHM=pbkdf2-hmac-sha256\r\n",
         true},
        {"no hash", algorithm + iterations + saltLine, false},
        {"no salt", algorithm + iterations + hashLine, false},
        {"no algorithm", iterations + saltLine + hashLine, false},
        {"other algorithm", "algorithm = PBKDF2-HMAC-SHA1\n" + iterations + saltLine + hashLine,
         false},
        {"zero iterations", algorithm + "iterations = 0\n" + saltLine + hashLine, false},
        {"absurd iterations", algorithm + "iterations = 999999999\n" + saltLine + hashLine, false},
        {"signed iterations", algorithm + "iterations = +100000\n" + saltLine + hashLine, false},
        {"odd hex", algorithm + iterations + "salt = " + salt + "0\n" + hashLine, false},
        {"not hex", algorithm + iterations + saltLine + "hash = " + hash.substr(2) + "zz\n", false},
        {"short salt", algorithm + iterations + "salt = 0011\n" + hashLine, false},
        {"repeated key", algorithm + iterations + saltLine + hashLine + hashLine, false},
        {"unknown key", algorithm + iterations + saltLine + hashLine + "password = 424242\n",
         false},
        {"line without '='", algorithm + iterations + saltLine + hashLine + "424242\n", false},
    };
    for (const auto& c : cases) {
        platform::PasswordRecord parsed;
        EXPECT_EQ(platform::ParsePasswordRecord(QByteArray::fromStdString(c.text), &parsed), c.good)
            << c.what;
        if (c.good) {
            // Accepting the text is not enough: the salt, hash and count must have been read
            // correctly for the password to match.
            EXPECT_TRUE(platform::PasswordMatches(parsed, "424242")) << c.what;
        }
    }
}

TEST_F(PasswordSettingTest, TheCommandTakesExactlySixDigits) {
    // Status 0 means saved and 2 refused. The end of the line may be LF, CR LF or missing, and
    // later lines are ignored, but spaces are not trimmed. The full-width digits are digits to
    // Unicode and still refused, as only 0 to 9 count.
    const struct {
        std::string input;
        int status;
    } cases[] = {
        {"123456\n", 0},
        {"123456", 0},
        {"123456\r\n", 0},
        {"123456\nsecond line ignored\n", 0},
        {"", 2},
        {"\n", 2},
        {"12345\n", 2},
        {"1234567\n", 2},
        {" 123456\n", 2},
        {"123456 \n", 2},
        {"12345a\n", 2},
        {"１２３４５６\n", 2},
        {std::string(1000, '1') + "\n", 2},
    };
    for (const auto& c : cases) {
        // Removes the file of the case before, so that its presence or absence below speaks for
        // this case. In the first round there is nothing to remove, which does no harm.
        std::remove(KeyPath().c_str());
        std::string out, err;
        EXPECT_EQ(Run(c.input, &out, &err), c.status) << '"' << c.input << '"';
        if (c.status == 0) {
            EXPECT_TRUE(platform::CheckAdminPassword(QStringLiteral("123456"))) << c.input;
            EXPECT_NE(out.find(KeyPath()), std::string::npos) << out;
            EXPECT_TRUE(err.empty()) << err;
        } else {
            EXPECT_FALSE(std::filesystem::exists(KeyPath())) << c.input;
            EXPECT_FALSE(err.empty()) << c.input;
            // Refused entries such as "1234567" contain these digits, so this catches an entry
            // repeated in the output.
            EXPECT_EQ(out.find("123456"), std::string::npos);
        }
    }
}

TEST_F(PasswordSettingTest, ARefusedEntryLeavesTheOldPasswordInPlace) {
    ASSERT_EQ(Run("111111\n"), 0);
    // Kept as bytes because even saving the same password again would change the file through its
    // new salt.
    const std::string before = FileBytes(KeyPath());
    std::string err;
    EXPECT_EQ(Run("22222\n", nullptr, &err), 2);
    EXPECT_NE(err.find("six digits"), std::string::npos) << err;
    // The digits are good here; the additional argument alone makes the command refuse.
    EXPECT_EQ(Run("222222\n", nullptr, &err, {"extra"}), 2);
    EXPECT_EQ(FileBytes(KeyPath()), before);
    EXPECT_TRUE(platform::CheckAdminPassword(QStringLiteral("111111")));

    // A folder that cannot take the file: a failure to write, not a refusal.
    platform::SetProgramDirForTesting(QString::fromStdString(dir_.File("no/such/dir")));
    // Status 1 separates a file that could not be written from an entry that was refused with 2.
    EXPECT_EQ(Run("333333\n", nullptr, &err), 1);
    EXPECT_NE(err.find("cannot write"), std::string::npos) << err;
}

TEST_F(PasswordSettingTest, StartUpSaysOnceHowToSetAMissingOrDamagedPassword) {
    // Gives the notice a file of its own and returns its text, empty when nothing was said.
    const auto notice = [] {
        std::FILE* f = std::tmpfile();
        NoticeAdminPasswordSetting(f);
        const std::string text = Slurp(f);
        std::fclose(f);
        return text;
    };
    std::string text = notice();
    EXPECT_NE(text.find("keltavo --set-admin-password"), std::string::npos) << text;
    EXPECT_NE(text.find(KeyPath()), std::string::npos) << text;
    // Counting line ends shows that the notice is exactly one line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);

    ASSERT_EQ(Run("123456\n"), 0);
    // With a good setting in place the start-up says nothing.
    EXPECT_EQ(notice(), "");
}

// A refused setting is one line with its reason and the way out, at start-up and after: the
// dialog's attempts read the file again and add nothing.
TEST_F(PasswordSettingTest, ARefusedSettingGivesOneReasonOnly) {
    const struct {
        const char* name;
        // Damages a setting that was good. Mode 0666 leaves the contents as they were, so there
        // the permissions alone are the reason for refusal.
        std::function<void(const std::string& path)> spoil;
        std::string reason;
    } cases[] = {
        {"not a record", [](const std::string& path) { std::ofstream(path) << "123456\n"; },
         "it is not a complete password record"},
        {"world-writable", [](const std::string& path) { chmod(path.c_str(), 0666); },
         "it is writable by group or others (mode 0666)"},
    };
    for (const auto& c : cases) {
        // A folder for each case, so the path in the reason can only be that of the file spoiled
        // in this round.
        const std::string dir = dir_.File(c.name);
        std::filesystem::create_directory(dir);
        platform::SetProgramDirForTesting(QString::fromStdString(dir));
        const std::string key = dir + "/admin.key";
        ASSERT_EQ(Run("123456\n"), 0);
        c.spoil(key);

        // Text still buffered belongs to the real stderr and has to leave before the descriptor is
        // exchanged.
        std::fflush(stderr);
        const int savedErr = dup(STDERR_FILENO);
        std::FILE* all = std::tmpfile();
        // Replaces descriptor 2 itself, because CheckAdminPassword() is given no stream; whatever
        // it writes to standard error lands in the file along with the notice.
        dup2(fileno(all), STDERR_FILENO);
        NoticeAdminPasswordSetting(stderr);
        // The right password, and still refused, because the file holding it is not accepted.
        const bool accepted = platform::CheckAdminPassword(QStringLiteral("123456"));
        // Flushed before the old descriptor returns, or buffered text would go to the real stderr
        // and be missing from the file.
        std::fflush(stderr);
        dup2(savedErr, STDERR_FILENO);
        close(savedErr);
        const std::string said = Slurp(all);
        std::fclose(all);

        EXPECT_FALSE(accepted) << c.name;
        // One line in total: the notice gives the reason and the password check after it adds
        // nothing.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find("refusing the administrator password setting " + key + ": " + c.reason),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("until it is set again with: keltavo --set-admin-password"),
                  std::string::npos)
            << said;
    }
}

// The real program, copied into a folder of its own so that it writes the setting there.
class SetPasswordProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.Valid());
        program_ = dir_.File("keltavo");
        std::filesystem::copy_file(KELTAVO_PROGRAM, program_);
        // Gives the owner the right to execute the copy, which execl() needs, and nobody else any
        // right.
        std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
        // A portable folder: the installed layout would write /etc/keltavo instead.
        std::ofstream(dir_.File("portable"));
    }

    // Child environment: no display at all, and a platform plugin that would need one.
    static void NoDisplay() {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }

    // Waits for the child and returns its exit status. A child ended by a signal gives 128 plus
    // the signal, as in a shell: signal 11 gives 139, which cannot be taken for one of the
    // command's own statuses.
    static int Wait(pid_t pid) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string KeyPath() const { return dir_.File("admin.key"); }

    ScopedTempDir dir_{"keltavo-program"};
    std::string program_;
};

TEST_F(SetPasswordProgramTest, OnAPipeItNeedsNoDisplay) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // Errors go down the same pipe as the output, so a failing check can print both.
        dup2(out[1], 2);
        // The child must give up its copy of the write end; holding it, it would never see the end
        // of its own input.
        close(in[1]);
        close(out[0]);
        NoDisplay();
        execl(program_.c_str(), program_.c_str(), "--set-admin-password", nullptr);
        // Reached only if execl() fails. _exit() leaves at once, without running the test
        // program's exit handlers a second time in the child.
        _exit(127);
    }
    close(in[0]);
    // The parent's copy has to be closed too, or the read loop below would go on waiting after the
    // child has ended.
    close(out[1]);
    ASSERT_EQ(write(in[1], "902211\n", 7), 7);
    close(in[1]);
    std::string printed;
    char buffer[512];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof(buffer))) > 0) printed.append(buffer, n);
    close(out[0]);
    // Waited for only after its output has been read to the end, since a child blocked on a full
    // pipe would never exit.
    EXPECT_EQ(Wait(pid), 0) << printed;
    EXPECT_NE(printed.find(KeyPath()), std::string::npos) << printed;

    // Points this process at the child's folder, so the password is checked against the file the
    // real program wrote.
    platform::SetProgramDirForTesting(QString::fromStdString(dir_.Path()));
    EXPECT_TRUE(platform::CheckAdminPassword(QStringLiteral("902211")));
    platform::SetProgramDirForTesting(QString());
}

// On a terminal: prompts, no echo of the digits, asked twice.
class TerminalRun {
  public:
    // Opens a pseudo-terminal and starts the program on its far side, while the test keeps the
    // master end as keyboard and screen. If a step before the fork fails, pid_ stays -1 and
    // Started() is false.
    explicit TerminalRun(const std::string& program) {
        // O_NOCTTY keeps the new terminal from becoming the test program's own controlling
        // terminal.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const std::string slave = ptsname(master_);
        pid_ = fork();
        if (pid_ == 0) {
            // A new session has no controlling terminal, so on Linux the terminal opened next
            // becomes the child's.
            setsid();
            const int fd = open(slave.c_str(), O_RDWR);
            dup2(fd, 0);
            dup2(fd, 1);
            dup2(fd, 2);
            close(master_);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            execl(program.c_str(), program.c_str(), "--set-admin-password", nullptr);
            _exit(127);
        }
    }
    ~TerminalRun() {
        if (master_ >= 0) close(master_);
    }
    bool Started() const { return master_ >= 0 && pid_ > 0; }

    // Everything the terminal shows until `text` has appeared (or 10 s have passed).
    bool WaitFor(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Searches from seen_, so a prompt matched by an earlier call is not taken for a new one.
        while (screen_.find(text, seen_) == std::string::npos) {
            // ReadSome() waits at most 100 ms at a time, so the deadline is looked at again even
            // while the terminal is silent.
            if (std::chrono::steady_clock::now() > deadline || !ReadSome(100)) return false;
        }
        // Moves just past the match: "Repeat it: " has 11 characters, so found at 40 it leaves
        // seen_ at 51.
        seen_ = screen_.find(text, seen_) + text.size();
        return true;
    }
    void Type(const std::string& keys) { (void)!write(master_, keys.data(), keys.size()); }
    // Reads until the program has left the terminal, since a quiet 200 ms counts as more to come,
    // and only then collects its status. Screen() is complete after this.
    int Finish() {
        while (ReadSome(200)) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string& Screen() const { return screen_; }

  private:
    // False means only that the terminal has ended; a wait without data returns true, so callers
    // go on and keep their own time limit if they need one.
    bool ReadSome(int ms) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return true;  // nothing yet: keep waiting
        char buffer[512];
        const ssize_t n = read(master_, buffer, sizeof(buffer));
        if (n <= 0) return false;  // the program has gone (EIO on the master)
        screen_.append(buffer, n);
        return true;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    std::string screen_;
    size_t seen_ = 0;
};

TEST_F(SetPasswordProgramTest, OnATerminalTheDigitsAreNotEchoedAndAskedTwice) {
    {
        TerminalRun run(program_);
        ASSERT_TRUE(run.Started());
        // Typing waits for the prompt, because the terminal itself could echo digits sent before
        // the program has turned echoing off.
        ASSERT_TRUE(run.WaitFor("(six digits): ")) << run.Screen();
        run.Type("480135\n");
        ASSERT_TRUE(run.WaitFor("Repeat it: ")) << run.Screen();
        run.Type("480135\n");
        EXPECT_EQ(run.Finish(), 0) << run.Screen();
        // The screen holds both what the program printed and what the terminal echoed, so the
        // digits may come from neither.
        EXPECT_EQ(run.Screen().find("480135"), std::string::npos) << run.Screen();
        EXPECT_NE(run.Screen().find(KeyPath()), std::string::npos) << run.Screen();
    }
    const std::string written = FileBytes(KeyPath());
    {
        TerminalRun run(program_);
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitFor("(six digits): "));
        run.Type("111111\n");
        ASSERT_TRUE(run.WaitFor("Repeat it: "));
        // The repeated entry differs in its last digit: the command must say so, return 2 and
        // leave the file of the first run as it was.
        run.Type("111112\n");
        EXPECT_EQ(run.Finish(), 2) << run.Screen();
        EXPECT_NE(run.Screen().find("differ"), std::string::npos) << run.Screen();
    }
    EXPECT_EQ(FileBytes(KeyPath()), written);
}

}  // namespace
