// keltavo-cli as a program of its own, against the simulator on a pseudo-terminal: standard
// output as a shell hands it over (closed, a pipe whose reader quits), the administrator
// password asked on a terminal, a port that someone else holds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/password_hash.h"
#include "sim/record_page.h"
#include "tests/cli/run_cli.h"
#include "tests/support/port_holder.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kPassword[] = "246810";

enum class Stdout { kPipe, kClosed, kNoReader };

struct Finished {
    int exit = -1;  // 128 + signal when a signal ended it
    std::string out;
    std::string err;
};

int ExitOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Appends what is there to read on `fd` within `ms`; false once it is at its end.
bool ReadSome(int fd, std::string* into, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n <= 0) return false;
    into->append(buffer, static_cast<size_t>(n));
    return true;
}

// One run of the program, in a session of its own (no controlling terminal).
class Child {
  public:
    Child(const std::string& program, const std::vector<std::string>& args, Stdout mode,
          const std::string& input) {
        int in[2], out[2], err[2];
        if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        if (mode == Stdout::kClosed)
            posix_spawn_file_actions_addclose(&actions, 1);
        else
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        if (mode == Stdout::kNoReader) close(out[0]), out[0] = -1;
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(in[0]);
        close(out[1]);
        close(err[1]);
        (void)!write(in[1], input.data(), input.size());
        close(in[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Child() {
        if (pid_ > 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
        CloseOut();
        if (err_ >= 0) close(err_);
    }
    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // Standard output until `done` says enough (or 20 s have passed).
    bool ReadOutUntil(const std::function<bool(const std::string&)>& done) {
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (!done(out)) {
            if (Clock::now() > until || !ReadSome(out_, &out, 100)) return false;
        }
        return true;
    }
    // The reader goes away, as `head` does once it has what it wanted.
    void CloseOut() {
        if (out_ >= 0) close(out_);
        out_ = -1;
    }
    Finished Finish() {
        Finished f;
        f.out = out;
        while (out_ >= 0 && ReadSome(out_, &f.out, 200)) {
        }
        while (ReadSome(err_, &f.err, 200)) {
        }
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) f.exit = ExitOf(status);
        pid_ = -1;
        return f;
    }

    std::string out;

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
};

// The program on a terminal of its own (its controlling terminal), as a person types at it.
class TerminalChild {
  public:
    TerminalChild(const std::string& program, const std::vector<std::string>& args) {
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            execv(program.c_str(), argv.data());
            _exit(127);
        }
    }
    ~TerminalChild() {
        if (pid_ > 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
        if (master_ >= 0) close(master_);
    }
    bool Started() const { return pid_ > 0 && master_ >= 0; }
    bool WaitFor(const std::string& text) {
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (screen.find(text) == std::string::npos) {
            if (Clock::now() > until || !ReadSome(master_, &screen, 100)) return false;
        }
        return true;
    }
    void Type(const std::string& keys) { (void)!write(master_, keys.data(), keys.size()); }
    int Finish() {
        while (ReadSome(master_, &screen, 200)) {  // EIO once the program has gone
        }
        int status = 0;
        const int exit = waitpid(pid_, &status, 0) == pid_ ? ExitOf(status) : -1;
        pid_ = -1;
        return exit;
    }

    std::string screen;

  private:
    pid_t pid_ = -1;
    int master_ = -1;
};

class CliProgram : public SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        ASSERT_TRUE(folder_.Valid());
        // A portable folder: its admin.key, not /etc/keltavo's.
        program_ = folder_.File("keltavo-cli");
        std::filesystem::copy_file(KELTAVO_CLI_PROGRAM, program_);
        std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
        std::ofstream(folder_.File("portable"));
        QString error;
        ASSERT_TRUE(platform::SaveAdminPassword(QString::fromStdString(folder_.File("admin.key")),
                                                QString::fromLatin1(kPassword), &error))
            << error.toStdString();
        ASSERT_TRUE(work_.Valid());
    }

    Finished Run(const std::vector<std::string>& args, Stdout mode = Stdout::kPipe,
                 const std::string& input = {}) {
        Child child(program_, args, mode, input);
        EXPECT_TRUE(child.Started());
        return child.Finish();
    }

    // Whether the pty still carries an exclusive claim (TIOCEXCL), which root too can see.
    bool Claimed() {
        const int fd = open(SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return errno == EBUSY;
        int claimed = 0;
        const bool ok = ioctl(fd, TIOCGEXCL, &claimed) == 0;
        close(fd);
        return ok && claimed != 0;
    }

    int Polls() {
        int n = 0;
        for (const auto& request : Model().AnsweredRequests())
            n += request.size() > 3 && request[3] == 0x04;
        return n;
    }

    ScopedTempDir folder_{"keltavo-cli-folder"};
    ScopedTempDir work_{"keltavo-cli-work"};
    std::string program_;
};

std::vector<std::string> FilesIn(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            files.push_back(entry.path().string());
    }
    return files;
}

// Output that cannot be written is a failure: one line on standard error and exit 1, never a
// death by SIGPIPE that leaves the port claimed, never exit 0 with nothing written.
TEST_F(CliProgram, OutputThatCannotBeWrittenIsOneLineAndExitOne) {
    std::vector<uint8_t> page;
    sim::BuildPage(u"A1", {{'W', 1234, 1}}, &page);
    ASSERT_TRUE(Model().AddPage(page));  // rows for export to print
    const struct {
        std::vector<std::string> args;
        Stdout mode;
        const char* reason;
    } cases[] = {
        {{"connect"}, Stdout::kClosed, "Bad file descriptor"},
        {{"read-value"}, Stdout::kClosed, "Bad file descriptor"},
        {{"export"}, Stdout::kClosed, "Bad file descriptor"},
        {{"export", "--json"}, Stdout::kClosed, "Bad file descriptor"},
        {{"watch"}, Stdout::kClosed, "Bad file descriptor"},
        {{"--help"}, Stdout::kClosed, "Bad file descriptor"},
        {{"connect"}, Stdout::kNoReader, "Broken pipe"},
        {{"read-value", "--json"}, Stdout::kNoReader, "Broken pipe"},
        {{"export"}, Stdout::kNoReader, "Broken pipe"},
        {{"export", "--json"}, Stdout::kNoReader, "Broken pipe"},
        {{"export", "--csv", "-"}, Stdout::kNoReader, "Broken pipe"},
        {{"--version"}, Stdout::kNoReader, "Broken pipe"},
    };
    for (const auto& c : cases) {
        const std::string name = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "") +
                                 (c.mode == Stdout::kClosed ? " >&-" : " | (gone)");
        const Finished r = Run(c.args, c.mode);
        EXPECT_EQ(r.exit, 1) << name << ": " << r.err;
        EXPECT_EQ(r.err,
                  std::string("keltavo-cli: cannot write to standard output: ") + c.reason + "\n")
            << name;
        EXPECT_FALSE(Claimed()) << name << ": the port was left claimed";
    }
    // The port is free for the next command.
    const Finished next = Run({"connect"});
    EXPECT_EQ(next.exit, 0) << next.err;
}

// `history | head -1`: once the reader has gone, the failure is the one line said, and the
// summary of counts that would follow it is not; /dev/stdout still names standard output.
TEST_F(CliProgram, HistoryIntoAPipeWithoutAReaderSaysOnlyThat) {
    std::vector<uint8_t> page;
    sim::BuildPage(u"京A12345", {{'W', 1234, 1}, {'R', 56, 2}}, &page);
    ASSERT_TRUE(Model().AddPage(page));
    ASSERT_EQ(Run({"export"}).exit, 0);  // rows for the store
    for (const std::vector<std::string>& args : {std::vector<std::string>{"history"},
                                                 {"history", "--json"},
                                                 {"history", "--csv", "-"},
                                                 {"history", "--csv", "/dev/stdout"}}) {
        const Finished r = Run(args, Stdout::kNoReader);
        EXPECT_EQ(r.exit, 1) << testing::PrintToString(args) << r.err;
        EXPECT_EQ(r.err.find("rows, 合格"), std::string::npos) << r.err;
    }
    const Finished gone = Run({"history"}, Stdout::kNoReader);
    EXPECT_EQ(gone.err, "keltavo-cli: cannot write to standard output: Broken pipe\n");

    // A closed standard output is not written to through its name either.
    const Finished closed = Run({"history", "--csv", "/dev/stdout"}, Stdout::kClosed);
    EXPECT_EQ(closed.exit, 1);
    EXPECT_NE(closed.err.find("writing /dev/stdout failed (Bad file descriptor)"),
              std::string::npos)
        << closed.err;

    const Finished piped = Run({"history", "--csv", "/dev/stdout"});
    EXPECT_EQ(piped.exit, 0) << piped.err;
    EXPECT_EQ(piped.out.rfind("id,taken_at,", 0), 0u) << piped.out;
    EXPECT_EQ(Lines(piped.out).size(), 3u) << piped.out;
    EXPECT_NE(piped.err.find("2 rows, 合格 1"), std::string::npos) << piped.err;
}

// `export --csv - --txt --pdf --out DIR | true`: the files that do not go to the pipe are
// written, the missing folder made, and the failure said once.
TEST_F(CliProgram, ExportFinishesItsFilesWhenThePipeIsGone) {
    std::vector<uint8_t> page;
    sim::BuildPage(u"京A12345", {{'W', 1234, 1}, {'R', 56, 2}}, &page);
    ASSERT_TRUE(Model().AddPage(page));
    const std::string out = work_.File("reports");
    const Finished r =
        Run({"export", "--csv", "-", "--txt", "--pdf", "--plate", "京A12345 尾板", "--out", out},
            Stdout::kNoReader);
    EXPECT_EQ(r.exit, 1) << r.err;
    const std::vector<std::string> said = Lines(r.err);
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [](const std::string& line) {
                                return line.find("cannot write") != std::string::npos;
                            }),
              1)
        << r.err;
    EXPECT_EQ(said.back(), "keltavo-cli: cannot write to standard output: Broken pipe") << r.err;
    EXPECT_EQ(FilesIn(out, ".txt").size(), 1u) << r.err;
    EXPECT_EQ(FilesIn(out, ".pdf").size(), 1u) << r.err;
    EXPECT_FALSE(Claimed());
}

// `watch | head -c1`: once the reader has gone, watch ends at its next tick instead of polling
// on with no one to read its rows.
TEST_F(CliProgram, WatchEndsWhenItsReaderQuits) {
    Model().Measure('W', 886);  // the start read's
    Model().Measure('R', 123);
    Child watch(program_, {"watch"}, Stdout::kPipe, "");
    ASSERT_TRUE(watch.Started());
    ASSERT_TRUE(watch.ReadOutUntil([](const std::string& out) { return !out.empty(); }));
    watch.CloseOut();
    const auto closed = Clock::now();
    const Finished r = watch.Finish();
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_EQ(r.err, "keltavo-cli: cannot write to standard output: Broken pipe\n");
    // Within its next tick or two, not never.
    EXPECT_LT(Clock::now() - closed, std::chrono::seconds(8));
    EXPECT_FALSE(Claimed());
}

// Rows two seconds apart still go to one text-record file, named by the start of the watch.
TEST_F(CliProgram, WatchKeepsOneTextRecordFileNamedByItsStart) {
    Model().Measure('W', 886);  // the start read's
    for (int16_t tenths : {100, 200, 300}) Model().Measure('W', tenths);
    const std::string out = work_.File("watched");
    Child watch(program_, {"watch", "--txt", "--out", out, "--plate", "A1"}, Stdout::kPipe, "");
    ASSERT_TRUE(watch.Started());
    ASSERT_TRUE(watch.ReadOutUntil([](const std::string& text) { return Lines(text).size() >= 3; }))
        << watch.out;
    kill(watch.Pid(), SIGINT);
    const Finished r = watch.Finish();
    EXPECT_EQ(r.exit, 0) << r.err;
    const std::vector<std::string> files = FilesIn(out, ".txt");
    ASSERT_EQ(files.size(), 1u) << r.err;
    std::ifstream in(files[0]);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Lines(text).size(), 3u) << text;
    EXPECT_EQ(r.err, "keltavo-cli: text records: " + files[0] + "\n");
}

// The administrator password on the terminal: asked on /dev/tty, not echoed; a wrong one sends
// nothing. Without a terminal it must come from --password-file.
TEST_F(CliProgram, TheAdministratorPasswordIsAskedOnTheTerminalWithoutEcho) {
    const struct {
        std::string typed;
        int exit;
        const char* said;
        bool sent;
    } cases[] = {
        {kPassword, 0, "status: 设置MAC地址成功 (green)", true},
        {"135790", 1, "keltavo-cli: 密码错误; nothing was sent", false},
    };
    for (const auto& c : cases) {
        Model().ClearLog();
        TerminalChild run(program_, {"write-device-number", "KT-7"});
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitFor("Administrator password: ")) << run.screen;
        run.Type(c.typed + "\n");
        EXPECT_EQ(run.Finish(), c.exit) << run.screen;
        EXPECT_EQ(run.screen.find(c.typed), std::string::npos) << "echoed: " << run.screen;
        EXPECT_NE(run.screen.find(c.said), std::string::npos) << run.screen;
        EXPECT_EQ(Model().Received().empty(), !c.sent) << run.screen;
    }
    EXPECT_EQ(Model().Number(), (sim::DeviceNumber{'K', 'T', '-', '7', 0, 0, 0, 0, 0, 0, 0, 0}));

    Model().ClearLog();
    const Finished alone = Run({"calibrate-point", "W", "30", "1"});
    EXPECT_EQ(alone.exit, 2);
    EXPECT_NE(alone.err.find("no terminal to ask it on; give it with --password-file FILE"),
              std::string::npos)
        << alone.err;
    EXPECT_TRUE(Model().Received().empty());
    const Finished piped = Run({"calibrate-point", "W", "30", "1", "--password-file", "-"},
                               Stdout::kPipe, std::string(kPassword) + "\n");
    EXPECT_EQ(piped.exit, 0) << piped.err;
    EXPECT_EQ(Model().CalibrationOf('W')[0].nominal, 300);
}

// A port another program holds is refused with its name, by every command.
TEST_F(CliProgram, ABusyPortNamesWhoHoldsIt) {
    PortHolder holder(SlavePath());
    ASSERT_TRUE(holder.Holding());
    const std::string held = "Device or resource busy: held by ";
    const std::string pid = "(pid " + std::to_string(holder.Pid()) + ")";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"connect"}, {"export"}, {"watch"}}) {
        const Finished r = Run(args);
        EXPECT_EQ(r.exit, 1) << args[0];
        const std::string said = r.out + r.err;
        EXPECT_NE(said.find(held), std::string::npos) << said;
        EXPECT_NE(said.find(pid), std::string::npos) << said;
    }
}

// The tty's exclusive claim, left behind by a program that ended while the far end of a virtual
// port stays open: the open is refused, whoever else has the tty open is named only as having
// it open, and the way out is said.
TEST_F(CliProgram, AClaimLeftBehindSaysHowToClearIt) {
    if (geteuid() == 0) GTEST_SKIP() << "root opens a tty whatever claim it carries";
    // A bare virtual port: its far end open here, no one holding the tty itself.
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string bare = ttyname(slave);
    const struct {
        std::string device;
        std::string said;
    } cases[] = {
        {bare,
         "error: Device or resource busy: no program this user can see has it open; a "
         "program that ended may have left its exclusive claim on a virtual port whose "
         "other end is still open (re-plug the adapter, or restart the program that made "
         "the virtual port)\n"},
        // The simulator keeps its tty open, and is named as that, not as the claimant.
        {SlavePath(), "error: Device or resource busy: claimed exclusively while open in "},
    };
    for (const auto& c : cases) {
        const int leaver = open(c.device.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(leaver, 0) << c.device;
        ASSERT_EQ(ioctl(leaver, TIOCEXCL), 0);
        close(leaver);
        if (c.device == bare) close(slave);
        const Finished r = Run({"--device", c.device, "connect"});
        EXPECT_EQ(r.exit, 1);
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("re-plug the adapter"), std::string::npos) << r.out;
    }
    close(master);
}

}  // namespace
