// The serial trace on the simulator's pseudo-terminal: what a support request gets to read.

#include "device/serial_trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "device/instrument.h"
#include "tests/support/sim_fixture.h"

namespace {

// A file that cannot be opened gives an empty list, which Traced reports as a failure.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class TraceTest : public SimFixture {
  protected:
    // The port is wired to the trace but left closed, so that each test's own Open is the first
    // event traced.
    void SetUp() override {
        SimFixture::SetUp();
        ASSERT_TRUE(dir_.Valid());
        path_ = dir_.File("trace.txt");
        ASSERT_EQ(trace_.Open(path_.c_str()), 1);
        port_.SetTrace(&trace_);
        meter_.SetPort(&port_);
    }
    void TearDown() override {
        port_.Close();
        SimFixture::TearDown();
    }
    // The lines after the header.
    std::vector<std::string> Traced() {
        // The trace is closed before it is read back, so a test calls this once, after its last
        // exchange. The port's close in TearDown then adds no line.
        trace_.Close();
        std::vector<std::string> lines = Lines(path_);
        EXPECT_FALSE(lines.empty());
        if (!lines.empty()) {
            EXPECT_EQ(lines[0][0], '#');
            lines.erase(lines.begin());
        }
        return lines;
    }

    ScopedTempDir dir_{"keltavo-trace"};
    std::string path_;
    SerialTrace trace_;
    SerialPort port_;
    Instrument meter_;
};

const std::string kStamp = R"(\d+\.\d{6} )";

// Four events give four lines: open, connect, value read, close.
TEST_F(TraceTest, OpensExchangesAndClosesOneLineEach) {
    ASSERT_EQ(port_.Open("COM1", 9600, SerialPort::kPurgeInput), 1);
    ASSERT_EQ(meter_.Connect(), 1);
    Model().Measure('W', 886);
    uint8_t value[5];
    ASSERT_EQ(meter_.ReadValue(value, 1), 1);
    ASSERT_EQ(port_.Close(), 1);
    const std::vector<std::string> lines = Traced();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(kStamp + "COM1 open " + PortPath() + " ok")))
        << lines[0];
    // The last byte of the request is the sum of those before it: CC + 02 + 01 + 01 = D0.
    EXPECT_TRUE(
        std::regex_match(lines[1], std::regex(kStamp + "COM1 > CC 02 01 01 D0 < CC 02 02 01 00 D1 "
                                                       R"(\d+ ms ok)")))
        << lines[1];
    // The third byte counts the command code and the data: 06 means code 04 and five data bytes.
    // With the checksum, six bytes follow the code, and their values are left open here.
    EXPECT_TRUE(std::regex_match(
        lines[2], std::regex(kStamp + "COM1 > CC 02 01 04 D3 < CC 02 06 04( [0-9A-F]{2}){6} " +
                             R"(\d+ ms ok)")))
        << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(kStamp + "COM1 close ok"))) << lines[3];
    // Times run forward.
    EXPECT_LE(std::stod(lines[0]), std::stod(lines[3]));
}

// The five lines are the open, two failed connects, the close, and the failed open of a second
// port that shares the trace. A failed exchange still shows the bytes that came.
TEST_F(TraceTest, FailuresSayWhatCameAndWhy) {
    ASSERT_EQ(port_.Open("COM1", 9600, SerialPort::kPurgeInput), 1);
    sim::Fault partial;
    partial.kind = sim::FaultKind::kPartial;
    // Three of the reply's six bytes arrive, so the trace must show CC 02 02 and count 3 of 6.
    partial.arg = 3;
    SetFault(partial);
    EXPECT_EQ(meter_.Connect(), -1);
    ClearFault();
    sim::Fault checksum;
    checksum.kind = sim::FaultKind::kBadChecksum;
    SetFault(checksum);
    EXPECT_EQ(meter_.Connect(), -1);
    ClearFault();
    port_.Close();
    SerialPort missing;
    missing.SetTrace(&trace_);
    EXPECT_EQ(missing.Open("/dev/keltavo-no-such-port", 9600, 1), -1);

    const std::vector<std::string> lines = Traced();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[1].find("> CC 02 01 01 D0 < CC 02 02 "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("timeout after 3 of 6 bytes"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("refused: bad checksum"), std::string::npos) << lines[2];
    EXPECT_NE(lines[4].find("/dev/keltavo-no-such-port open /dev/keltavo-no-such-port failed: "
                            "No such file or directory (ENOENT)"),
              std::string::npos)
        << lines[4];
}

TEST_F(TraceTest, AHangUpAndARecordPageInTwoReads) {
    ASSERT_EQ(port_.Open("COM1", 9600, SerialPort::kPurgeInput), 1);
    std::vector<uint8_t> data(88, 0);
    // One record in the layout of a record page: name A, then from byte 68 colour W, a high byte
    // left at zero, 10 tenths (1.0) and verdict 1.
    data[0] = 'A', data[68] = 'W', data[70] = 10, data[71] = 1;
    ASSERT_TRUE(Model().AddPage(data));
    uint8_t page[200];
    int length = 0;
    ASSERT_EQ(meter_.ReadRecords(page, 0, &length), 1);
    sim::Fault hangUp;
    hangUp.kind = sim::FaultKind::kHangUp;
    SetFault(hangUp);
    EXPECT_EQ(meter_.Connect(), -1);
    const std::vector<std::string> lines = Traced();
    ASSERT_EQ(lines.size(), 3u);
    // The page's head and its rest on one line.
    // The page's 3-byte head and its 90-byte rest (command code, 88 data bytes, checksum) on one
    // line.
    EXPECT_TRUE(std::regex_search(lines[1], std::regex("> CC 02 02 06 00 D6 < CC 02 59 06 41( "
                                                       "[0-9A-F]{2}){88} \\d+ ms ok$")))
        << lines[1];
    // A lost line must read differently from a timeout, although no byte came in either case.
    EXPECT_NE(lines[2].find("port lost after 0 of 6 bytes"), std::string::npos) << lines[2];
}

// Off by default, and a trace file that cannot be made, or takes no line, says why.
TEST(SerialTraceFile, OffUntilOpenedAndRefusesAFileThatTakesNothing) {
    SerialTrace trace;
    EXPECT_FALSE(trace.Active());
    trace.Request(reinterpret_cast<const uint8_t*>("\xCC"), 1, 0);
    trace.EndExchange(nullptr);  // nowhere to go: dropped
    ScopedTempDir dir("keltavo-trace");
    const struct {
        // A directory and a missing folder fail when opened. /dev/full opens but refuses every
        // write, so Open must try a write before it reports success.
        std::string path;
        int error;
    } refused[] = {{dir.Path(), EISDIR}, {"/dev/full", ENOSPC}, {dir.File("no/such"), ENOENT}};
    for (const auto& c : refused) {
        // Cleared so that an error left over from the previous case cannot pass for this one.
        errno = 0;
        EXPECT_EQ(trace.Open(c.path.c_str()), -1) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
        EXPECT_FALSE(trace.Active()) << c.path;
    }
    ASSERT_EQ(trace.Open(dir.File("t").c_str()), 1);
    EXPECT_TRUE(trace.Active());
}

// What this process writes to standard error while it lives.
class CapturedStderr {
  public:
    // Text already buffered is flushed to the real standard error first. The switch is made on the
    // descriptor, so output that bypasses stdio is caught too.
    CapturedStderr() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        file_ = std::tmpfile();
        dup2(fileno(file_), STDERR_FILENO);
    }
    // Text puts standard error back if nobody has called it yet, and this must happen before the
    // file is closed.
    ~CapturedStderr() { Text(), std::fclose(file_); }
    // The first call ends the capture and restores standard error; later calls only read the same
    // text again.
    std::string Text() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
        std::rewind(file_);
        std::string text;
        // An int keeps EOF distinct from a byte of value 0xFF.
        for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
        return text;
    }

  private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

// A trace that stops taking lines (a disk that fills, a reader that goes) says so once, with
// its path, and the exchanges go on.
TEST_F(TraceTest, AWriteThatFailsLaterIsSaidOnceAndTheInstrumentGoesOn) {
    trace_.Close();
    struct sigaction ignore {
    }, old{};
    // Writing to a pipe without a reader would otherwise kill the process; with the signal ignored
    // the write fails with EPIPE.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // Opening through /proc gives the trace a write end of its own, which outlives the close of
    // pipeFds[1].
    const std::string viaProc = "/proc/self/fd/" + std::to_string(pipeFds[1]);
    ASSERT_EQ(trace_.Open(viaProc.c_str()), 1);
    // The read end has to stay open until Open has succeeded; from here on the next line written
    // fails.
    close(pipeFds[0]);  // no one reads the trace from now on
    close(pipeFds[1]);

    CapturedStderr err;
    ASSERT_EQ(port_.Open("COM1", 9600, SerialPort::kPurgeInput), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(meter_.Connect(), 1);
    port_.Close();
    // Taken before the checks, so that their failure messages reach the real standard error.
    const std::string said = err.Text();
    sigaction(SIGPIPE, &old, nullptr);
    // The open, three connects and the close each had a line to write, yet there is one complaint.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("the serial trace " + viaProc + " could not be written (Broken pipe"),
              std::string::npos)
        << said;

    // An attached descriptor has no path to name.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    // Open refuses /dev/full, so only Attach gives a trace whose very first line fails. A
    // complaint is expected again although this trace object has already made one.
    trace_.Attach(full);
    CapturedStderr again;
    ASSERT_EQ(port_.Open("COM1", 9600, SerialPort::kPurgeInput), 1);
    EXPECT_EQ(meter_.Connect(), 1);
    port_.Close();
    trace_.Close();
    // Closing the trace leaves an attached descriptor to its owner, so the test closes it.
    close(full);
    const std::string second = again.Text();
    EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 1) << second;
    EXPECT_NE(second.find("the serial trace could not be written (No space left on device"),
              std::string::npos)
        << second;
}

}  // namespace
