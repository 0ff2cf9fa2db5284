// keltavo-sim as a program: first line, control lines, exit paths that remove the link.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/sim/pty_client.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// keltavo-sim with its stdin and stdout on pipes.
class SimProcess {
  public:
    // Starts the program with a pipe on each side. If a pipe or the fork fails, pid_ stays -1 and
    // Started() reports it.
    explicit SimProcess(std::vector<std::string> args) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // The child must close its copy of the write end of its own stdin, or it would never
            // see end of input when the test closes the other one.
            close(in[0]), close(in[1]), close(out[0]), close(out[1]);
            std::vector<char*> argv{const_cast<char*>(KELTAVO_SIM_PATH)};
            for (std::string& a : args) argv.push_back(a.data());
            // execv needs a null pointer after the last argument. The strings stay alive in args
            // while the pointers are in use.
            argv.push_back(nullptr);
            execv(KELTAVO_SIM_PATH, argv.data());
            // Reached only if execv failed. _exit skips the exit handlers and the stdio buffers
            // copied from the test process.
            _exit(127);
        }
        close(in[0]);
        // With the parent's copy of the write end closed, reading reports end of file as soon as
        // the child is gone.
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~SimProcess() {
        CloseStdin();
        // A child that Wait() has already reaped must not be signalled, since its process id may
        // belong to another process by then. Otherwise it is killed and reaped here, so a failed
        // test leaves nothing running.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (stdout_ >= 0) close(stdout_);
    }

    bool Started() const { return pid_ > 0; }

    // One line of stdout, without its newline; empty after 5 s of nothing.
    std::string ReadLine() {
        for (;;) {
            // One read may bring several lines, so the buffer is searched before waiting for more.
            const size_t eol = buffer_.find('\n');
            if (eol != std::string::npos) {
                std::string line = buffer_.substr(0, eol);
                buffer_.erase(0, eol + 1);
                return line;
            }
            pollfd p{stdout_, POLLIN, 0};
            // The five seconds start again with every piece that arrives.
            if (poll(&p, 1, 5000) <= 0) return {};
            char buf[1024];
            const ssize_t n = read(stdout_, buf, sizeof buf);
            // At end of file an unfinished last line is not returned.
            if (n <= 0) return {};
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }

    // Returns the next unread line as the answer, so earlier output, such as the first line, has
    // to be read before this is called.
    std::string Say(const std::string& line) {
        const std::string text = line + "\n";
        if (write(stdin_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return {};
        return ReadLine();
    }

    void CloseStdin() {
        if (stdin_ >= 0) close(stdin_);
        // Marks the pipe as closed, so that the destructor can call this again without closing a
        // descriptor twice.
        stdin_ = -1;
    }

    // Needs a started child, because kill treats a process id of -1 as a broadcast.
    void Signal(int sig) { kill(pid_, sig); }

    // The exit status, or -1 if it did not end within 5 s.
    int Wait() {
        // 500 rounds of 10 ms make up the five seconds.
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // A death by signal is reported as 128 plus its number, so SIGTERM gives 143 and
                // cannot be mistaken for a normal exit.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10'000);
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    bool exited_ = false;
    std::string buffer_;
};

bool IsSymlink(const std::string& path) {
    // symlink_status does not follow the link, so one left behind still counts after the terminal
    // it points to has gone.
    return fs::symlink_status(path).type() == fs::file_type::symlink;
}

TEST(SimProgramTest, ServesUntilEndOfInputAndRemovesItsLink) {
    ScopedTempDir dir;
    const std::string link = dir.File("ports/COM1");
    SimProcess sim({"--link", link, "--no-pace"});
    ASSERT_TRUE(sim.Started());
    const std::string slave = sim.ReadLine();
    ASSERT_THAT(slave, StartsWith("/dev/pts/"));
    EXPECT_EQ(fs::read_symlink(link).string(), slave);

    EXPECT_EQ(sim.Say("measure W 88.6"), "ok queued W 88.6 verdict 1, queue 1");
    EXPECT_THAT(sim.Say("nonsense"), StartsWith("error: "));
    EXPECT_THAT(sim.Say("status"), HasSubstr("queue 1"));

    PtyClient client(link);
    ASSERT_TRUE(client.Ok());
    const sim::Bytes reply = client.Exchange(sim::MakeFrame(0x04, {}), 10);
    ASSERT_EQ(reply.size(), 10u);
    // Byte 5 is the colour and byte 8 the verdict, after four leading bytes and the flag.
    EXPECT_EQ(reply[5], 'W');
    EXPECT_EQ(reply[8], 1);

    EXPECT_THAT(sim.Say("fault silent"), StartsWith("ok fault silent"));
    ASSERT_TRUE(client.Write(sim::MakeFrame(0x01, {})));
    EXPECT_TRUE(client.Read(1, 200).empty());

    // End of input is a regular way to stop, hence exit status 0 and no link left.
    sim.CloseStdin();
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_FALSE(IsSymlink(link));
}

TEST(SimProgramTest, SignalsAndQuitAlsoRemoveTheLink) {
    // 0 is not a signal here but stands for the "quit" line.
    for (int way : {SIGTERM, SIGINT, 0}) {
        SCOPED_TRACE(way);
        ScopedTempDir dir;
        const std::string link = dir.File("COM1");
        SimProcess sim({"--link", link, "--no-pace", "--demo"});
        ASSERT_THAT(sim.ReadLine(), StartsWith("/dev/pts/"));
        ASSERT_TRUE(IsSymlink(link));
        if (way == 0)
            EXPECT_EQ(sim.Say("quit"), "ok bye");
        else
            sim.Signal(way);
        // Status 0 shows that the signal was handled: dying from it would give 143 for SIGTERM or
        // 130 for SIGINT.
        EXPECT_EQ(sim.Wait(), 0);
        EXPECT_FALSE(IsSymlink(link));
    }
}

TEST(SimProgramTest, RecordsFileAndAutoMeasurementsAreServed) {
    ScopedTempDir dir;
    const std::string records = dir.File("records.txt");
    std::ofstream(records) << "name 京A12345\nW 60.0\nR 5.0 2\n";
    SimProcess sim({"--no-pace", "--records", records, "--auto", "0.2"});
    const std::string slave = sim.ReadLine();
    ASSERT_THAT(slave, StartsWith("/dev/pts/"));
    PtyClient client(slave);
    // Four leading bytes, the 68-byte name field, two rows of four bytes and the checksum make 81.
    const sim::Bytes page = client.Exchange(sim::MakeFrame(0x06, {0}), 4 + 68 + 8 + 1);
    ASSERT_EQ(page.size(), 81u);
    EXPECT_EQ(page[4], 0xAC);
    EXPECT_EQ(page[4 + 68], 'W');
    // The W line gives no verdict, so 60.0 is judged against the limits and gets 1. The 2 of the R
    // row is the one written in the file.
    EXPECT_EQ(page[4 + 68 + 3], 1);
    EXPECT_EQ(page[4 + 72 + 3], 2);

    // Every 0.2 s a measurement; asked for until one is there (a loaded machine runs late).
    sim::Bytes measurement;
    for (int i = 0; i < 50; ++i) {
        usleep(100'000);
        measurement = client.Exchange(sim::MakeFrame(0x04, {}), 10);
        ASSERT_EQ(measurement.size(), 10u);
        // Byte 4 is 0 while the queue is empty and 1 once a measurement is handed out.
        if (measurement[4] == 1) break;
    }
    EXPECT_EQ(measurement[4], 1) << "no automatic measurement in five seconds";
}

TEST(SimProgramTest, BadArgumentsStopBeforeServing) {
    ScopedTempDir dir;
    const std::string bad = dir.File("bad.txt");
    // A row before any name line belongs to no page, which makes the file invalid.
    std::ofstream(bad) << "W 1.0\n";
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--baud", "fast"},
                                               {"--link"},
                                               {"--bogus"},
                                               {"--records", bad},
                                               {"--records", dir.File("none.txt")},
                                               {"--auto", "-1"}}) {
        SCOPED_TRACE(args[0]);
        SimProcess sim(args);
        // Nothing may appear on stdout, where a caller expects the terminal's path. The read ends
        // as soon as the program exits.
        EXPECT_EQ(sim.ReadLine(), "");
        EXPECT_EQ(sim.Wait(), 2);
    }
    SimProcess help({"--help"});
    EXPECT_THAT(help.ReadLine(), StartsWith("usage: keltavo-sim"));
    EXPECT_EQ(help.Wait(), 0);
}

}  // namespace
