// SerialPort on a bare pseudo-terminal, whose far end the test drives byte by byte.

#include "device/serial_port.h"
#include "device/instrument.h"
#include "device/serial_trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/port_holder.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class SerialTest : public testing::Test {
  protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        path_ = ptsname(master_);
        // Raw before the port opens: an echoing line would send our bytes straight back.
        const int slave = open(path_.c_str(), O_RDWR | O_NOCTTY);
        termios tio{};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
        close(slave);
    }
    void TearDown() override {
        if (master_ >= 0) close(master_);
    }
    void Send(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    int Queued(const SerialPort& port) {
        int n = -1;
        ioctl(port.Handle, FIONREAD, &n);
        return n;
    }
    // Bytes written to the far end reach the queue a moment later (the kernel hands them over
    // on a worker of its own, later still on a busy machine).
    bool WaitQueued(const SerialPort& port, int n) {
        for (int i = 0; i < 2000 && Queued(port) < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Queued(port) == n;
    }

    int master_ = -1;
    std::string path_;
};

TEST_F(SerialTest, InvalidArgumentsChangeNothing) {
    SerialPort port;
    ASSERT_EQ(port.Open(path_.c_str(), 9600, 1), 1);
    ASSERT_EQ(port.Close(), 1);
    const std::string longName(50, 'x');
    const struct {
        const char* name;
        int baud;
    } cases[] = {
        {"", 9600}, {nullptr, 9600}, {"COM2", 0}, {"COM2", -9600}, {longName.c_str(), 9600}};
    for (const auto& c : cases) {
        EXPECT_EQ(port.Open(c.name, c.baud, 1), -1);
        EXPECT_STREQ(port.DeviceName, path_.c_str());
        EXPECT_EQ(port.BaudRate, 9600u);
        EXPECT_EQ(port.Opened, 0u);
    }
}

TEST_F(SerialTest, OpenFailuresLeaveThePortClosedWithTheInvalidHandle) {
    const struct {
        const char* name;
        int baud;
        int error;
    } cases[] = {
        {"/dev/keltavo-no-such-port", 9600, ENOENT},
        {"ttyUSB0", 9600, ENOENT},       // neither a COM name nor a path
        {path_.c_str(), 12345, EINVAL},  // a rate without a termios speed
    };
    for (const auto& c : cases) {
        SerialPort port;
        EXPECT_EQ(port.Open(c.name, c.baud, 1), -1) << c.name;
        EXPECT_EQ(port.Opened, 0u);
        EXPECT_EQ(port.Handle, SerialPort::kInvalidHandle);
        EXPECT_EQ(port.LastOpenError, c.error) << c.name;
        EXPECT_STREQ(port.DeviceName, c.name);
    }
}

TEST_F(SerialTest, APortHeldByAnotherProcessDoesNotOpen) {
    PortHolder holder(path_);
    ASSERT_TRUE(holder.Holding());
    SerialPort port;
    EXPECT_EQ(port.Open(path_.c_str(), 9600, 1), -1);
    EXPECT_EQ(port.LastOpenError, EBUSY);
    EXPECT_TRUE(port.LastOpenLocked);
    holder.Release();
    EXPECT_EQ(port.Open(path_.c_str(), 9600, 1), 1);
}

// Whether the tty is claimed (TIOCEXCL): a claimed one refuses an ordinary user's open.
bool Claimed(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == EBUSY;
    int claimed = 0;
    const bool ok = ioctl(fd, TIOCGEXCL, &claimed) == 0;
    close(fd);
    return ok && claimed != 0;
}

// The pty's far end keeps the tty alive between opens, as a virtual port does: a claim left
// behind refuses every later open but root's.
TEST_F(SerialTest, EveryPathThatClaimedThePortGivesTheClaimBack) {
    SerialPort port;
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(port.Open(path_.c_str(), 9600, 1), 1) << round << ": " << port.LastOpenError;
        EXPECT_TRUE(Claimed(path_));
        ASSERT_EQ(port.Close(), 1);
        EXPECT_FALSE(Claimed(path_)) << round;
    }
    // Configuring fails after the claim was taken.
    EXPECT_EQ(port.Open(path_.c_str(), 12345, 1), -1);
    EXPECT_EQ(port.LastOpenError, EINVAL);
    EXPECT_FALSE(Claimed(path_));
    // The destructor closes as Close does.
    {
        SerialPort scoped;
        ASSERT_EQ(scoped.Open(path_.c_str(), 9600, 1), 1);
    }
    EXPECT_FALSE(Claimed(path_));
    EXPECT_EQ(port.Open(path_.c_str(), 9600, 1), 1);
}

// Another program's claim is not ours to clear; only root gets past it at all.
TEST_F(SerialTest, AnotherProgramsClaimIsLeftAlone) {
    const int other = open(path_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(ioctl(other, TIOCEXCL), 0);
    SerialPort port;
    if (geteuid() == 0) {
        EXPECT_EQ(port.Open(path_.c_str(), 9600, 1), 1);
        EXPECT_EQ(port.Close(), 1);
    } else {
        EXPECT_EQ(port.Open(path_.c_str(), 9600, 1), -1);
        EXPECT_EQ(port.LastOpenError, EBUSY);
        EXPECT_FALSE(port.LastOpenLocked);  // the claim, not a lock: no one may hold it at all
    }
    int claimed = 0;
    ASSERT_EQ(ioctl(other, TIOCGEXCL, &claimed), 0);
    EXPECT_EQ(claimed, 1);
    ioctl(other, TIOCNXCL);
    close(other);
}

// A port another of our programs holds: refused while held, open once it let go.
TEST_F(SerialTest, APortHeldByAnotherSerialPortIsBusyUntilReleased) {
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    if (child == 0) {
        SerialPort holder;
        const char ok = holder.Open(path_.c_str(), 9600, 1) == 1 ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        char go = 0;
        (void)!read(release[0], &go, 1);
        _exit(holder.Close() == 1 ? 0 : 1);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    SerialPort port;
    EXPECT_EQ(port.Open(path_.c_str(), 9600, 1), -1);
    EXPECT_EQ(port.LastOpenError, EBUSY);
    EXPECT_EQ(port.Handle, SerialPort::kInvalidHandle);
    ASSERT_EQ(write(release[1], "x", 1), 1);
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(port.Open(path_.c_str(), 9600, 1), 1) << port.LastOpenError;
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// What the connection dialog turns into the hint about the dialout group.
TEST_F(SerialTest, ADeviceWithoutAccessGivesEacces) {
    if (geteuid() == 0) GTEST_SKIP() << "root opens every device";
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    ASSERT_EQ(chmod(path_.c_str(), 0), 0);
    SerialPort port;
    EXPECT_EQ(port.Open(path_.c_str(), 9600, 1), -1);
    EXPECT_EQ(port.LastOpenError, EACCES);
    EXPECT_EQ(port.Opened, 0u);
    chmod(path_.c_str(), st.st_mode & 07777);
    EXPECT_EQ(port.Open(path_.c_str(), 9600, 1), 1);
}

TEST_F(SerialTest, AQueuedReplyIsTakenAtOnceAndSurplusStaysQueued) {
    SerialPort port;
    ASSERT_EQ(port.Open(path_.c_str(), 9600, 1), 1);
    Send({1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_TRUE(WaitQueued(port, 8));
    uint8_t buf[6] = {};
    uint32_t got = 99;
    const auto start = Clock::now();
    EXPECT_EQ(port.Read(buf, 6, &got, 1000, 1000), 1);
    EXPECT_LT(MsSince(start), 500);
    EXPECT_EQ(got, 6u);
    EXPECT_EQ(buf[5], 6);
    EXPECT_EQ(Queued(port), 2);
}

TEST_F(SerialTest, ReadTimesOutOnTheFirstLimitWhenNothingComes) {
    SerialPort port;
    ASSERT_EQ(port.Open(path_.c_str(), 9600, 1), 1);
    uint8_t buf[4];
    uint32_t got = 99;
    auto start = Clock::now();
    EXPECT_EQ(port.Read(buf, 4, &got, 300, 5000), -1);
    const int64_t took = MsSince(start);
    EXPECT_GE(took, 300);
    EXPECT_LT(took, 1500);
    EXPECT_EQ(got, 0u);

    start = Clock::now();
    EXPECT_EQ(port.Read(buf, 4, &got, 0, 5000), -1);
    EXPECT_LT(MsSince(start), 500);
}

TEST_F(SerialTest, APartialReplyTimesOutOnTheSecondLimit) {
    SerialPort port;
    ASSERT_EQ(port.Open(path_.c_str(), 9600, 1), 1);
    std::thread sender([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        Send({0xCC, 0x02, 0x02});
    });
    uint8_t buf[6];
    uint32_t got = 99;
    const auto start = Clock::now();
    EXPECT_EQ(port.Read(buf, 6, &got, 1000, 400), -1);
    const int64_t took = MsSince(start);
    sender.join();
    // The second limit runs from the first byte (150 ms in); a floor with room for scheduling.
    EXPECT_GE(took, 400 + 100);
    EXPECT_LT(took, 1000 + 400 + 1000);
    EXPECT_EQ(got, 0u);
}

TEST_F(SerialTest, BytesTricklingInAreTakenUpWhenTheLastArrives) {
    SerialPort port;
    ASSERT_EQ(port.Open(path_.c_str(), 9600, 1), 1);
    std::thread sender([this] {
        for (uint8_t b = 0; b < 10; ++b) {
            Send({b});
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    uint8_t buf[10] = {};
    uint32_t got = 0;
    EXPECT_EQ(port.Read(buf, 10, &got, 1000, 1000), 1);
    sender.join();
    EXPECT_EQ(got, 10u);
    for (uint8_t b = 0; b < 10; ++b) EXPECT_EQ(buf[b], b);
}

// A late reply is drained until the line has been quiet for the quiet time; a line that never
// goes quiet is given up at the limit, and a quiet line costs only the quiet time.
TEST_F(SerialTest, DrainTakesUpALateReplyUntilTheLineIsQuiet) {
    SerialPort port;
    ASSERT_EQ(port.Open(path_.c_str(), 9600, 1), 1);
    struct Case {
        int bytes;  // sent one every 20 ms from the start
        int quietMs;
        int limitMs;
        int atLeastMs;  // how long the drain must take at least
        int belowMs;    // and at most (generous)
    };
    // The floors allow for the two clocks' rounding (the port's milliseconds, the test's).
    for (const Case& c : {Case{10, 100, 1000, 270, 900}, Case{0, 100, 1000, 90, 600},
                          Case{80, 100, 500, 480, 1000}}) {
        std::thread sender([this, c] {
            for (int b = 0; b < c.bytes; ++b) {
                Send({static_cast<uint8_t>(b)});
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const auto start = Clock::now();
        const int drained = port.Drain(c.quietMs, c.limitMs);
        const int64_t took = MsSince(start);
        sender.join();
        EXPECT_GE(took, c.atLeastMs) << c.bytes;
        EXPECT_LT(took, c.belowMs) << c.bytes;
        if (c.limitMs >= c.bytes * 20 + c.quietMs) {
            EXPECT_EQ(drained, c.bytes);
        } else {
            EXPECT_GT(drained, 0);
            EXPECT_LT(drained, c.bytes);
        }
        ASSERT_EQ(port.PurgeInput(), 1);
    }
}

// The instrument's late reply, over the raw line: it starts coming just after the read gave up
// and trickles in for 170 ms, so its bytes arrive after the next request's purge. The next
// request drains them first (the line quiet for 100 ms), so they never pass as its reply, and
// the trace shows them.
TEST_F(SerialTest, ALateReplyIsDrainedBeforeTheNextRequestAndNeverTakenAsItsReply) {
    char traceName[] = "/tmp/keltavo-drain-XXXXXX";
    const int traceFd = mkstemp(traceName);
    ASSERT_GE(traceFd, 0);
    SerialTrace trace;
    trace.Attach(traceFd);
    SerialPort port;
    ASSERT_EQ(port.Open(path_.c_str(), 9600, 1), 1);
    port.SetTrace(&trace);
    Instrument meter;
    meter.SetPort(&port);
    // A live value, 0x05's 10-byte reply: CC 02 06 05 01 57 04 D2 01 sum.
    const std::vector<uint8_t> reply = {0xCC, 0x02, 0x06, 0x05, 0x01, 0x57, 0x04, 0xD2, 0x01, 0x06};
    std::thread late;
    std::string status;
    meter.SetStatusCallback([&](const std::string& text, ExchangeOutcome) {
        status = text;
        if (late.joinable()) return;
        // The moment the read gives up, before the next request: the reply begins to come.
        late = std::thread([this, &reply] {
            for (uint8_t b : reply) {
                Send({b});
                std::this_thread::sleep_for(std::chrono::milliseconds(17));
            }
        });
    });
    uint8_t value[5] = {};
    EXPECT_EQ(meter.ReadValue(value, 2), -1);  // nobody answers in time
    EXPECT_EQ(status, "数据回应超时");
    // Asked again at once; this time nobody answers at all.
    EXPECT_EQ(meter.ReadValue(value, 2), -1);
    EXPECT_EQ(status, "数据回应超时");
    late.join();

    port.SetTrace(nullptr);
    trace.Close();
    std::string text(4096, '\0');
    const ssize_t n = pread(traceFd, text.data(), text.size(), 0);
    close(traceFd);
    unlink(traceName);
    ASSERT_GT(n, 0);
    text.resize(static_cast<size_t>(n));
    EXPECT_NE(text.find("drained 10 bytes: CC 02 06 05 01 57 04 D2 01 06"), std::string::npos)
        << text;
    // The second request's read took up nothing of the late reply.
    EXPECT_NE(text.find("timeout after 0 of 10 bytes", text.find("drained")), std::string::npos)
        << text;
}

// A reply paced at 150 baud (67 ms a byte), whose last byte comes 30 ms either side of the
// second limit: within the byte of line time the reader does not sleep through. In time, it is
// taken up; late, the read times out at the limit, not before it. With the limit a byte and a
// half after the first byte, the reader, asleep through the line time from the second byte on,
// still ends at the limit and not at the end of its sleep (four bytes in, 267 ms).
TEST_F(SerialTest, APacedReplyEndingAtTheEdgeOfTheSecondLimit) {
#ifdef __SANITIZE_ADDRESS__
    // The reader itself must keep to 30 ms here, and an instrumented build on a busy machine
    // notices the first byte later than that; the plain runs check the edge.
    GTEST_SKIP() << "timing to 30 ms is not kept under AddressSanitizer";
#endif
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    constexpr int kBytes = 6;
    constexpr int kByteUs = 10000000 / 150;
    constexpr int32_t kSpanMs = (kBytes - 1) * kByteUs / 1000;  // first byte to last
    const struct {
        int32_t limit;
        int result;
        bool endsAtTheLimit;
    } cases[] = {
        {kSpanMs + 30, 1, false},
        {kSpanMs - 30, -1, false},
        {kByteUs * 3 / 2 / 1000, -1, true},
    };
    for (const auto& c : cases) {
        // The line's timing is the test's premise: a run it could not keep (a busy machine)
        // proves nothing, and is run again.
        bool kept = false;
        for (int attempt = 0; attempt < 5 && !kept; ++attempt) {
            SerialPort port;
            ASSERT_EQ(port.Open(path_.c_str(), 150, 1), 1);
            Clock::time_point first;
            Clock::time_point last;
            std::thread line([&] {
                const auto begin = Clock::now() + milliseconds(20);
                for (int i = 0; i < kBytes; ++i) {
                    std::this_thread::sleep_until(begin + microseconds(int64_t{i} * kByteUs));
                    Send({static_cast<uint8_t>(0x40 + i)});
                    (i == 0 ? first : last) = Clock::now();
                }
            });
            uint8_t buf[kBytes] = {};
            uint32_t got = 99;
            const int result = port.Read(buf, kBytes, &got, 1000, c.limit);
            const auto returned = Clock::now();
            line.join();
            const int64_t span = std::chrono::duration_cast<milliseconds>(last - first).count();
            kept = std::abs(span - kSpanMs) < 10;
            if (!kept) continue;
            SCOPED_TRACE(testing::Message() << "second limit " << c.limit << " ms");
            EXPECT_EQ(result, c.result);
            if (c.result == 1) {
                EXPECT_EQ(got, static_cast<uint32_t>(kBytes));
                for (int i = 0; i < kBytes; ++i) EXPECT_EQ(buf[i], 0x40 + i);
            } else {
                EXPECT_EQ(got, 0u);
                // Whole milliseconds on the port's clock, and it may see the first byte before
                // this thread notes it: up to two short of the limit here.
                EXPECT_GE(std::chrono::duration_cast<milliseconds>(returned - first).count(),
                          c.limit - 2);
                if (c.endsAtTheLimit) {
                    EXPECT_LT(std::chrono::duration_cast<milliseconds>(returned - first).count(),
                              c.limit + 100);
                }
            }
        }
        EXPECT_TRUE(kept) << "the line never kept its pace";
    }
}

TEST_F(SerialTest, AHangUpFailsTheReadAtOnce) {
    SerialPort port;
    ASSERT_EQ(port.Open(path_.c_str(), 9600, 1), 1);
    std::thread puller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        close(master_);
        master_ = -1;
    });
    uint8_t buf[6];
    uint32_t got = 99;
    const auto start = Clock::now();
    EXPECT_EQ(port.Read(buf, 6, &got, 3000, 3000), -1);
    puller.join();
    EXPECT_LT(MsSince(start), 1500);
    EXPECT_EQ(got, 0u);
    uint32_t written = 0;
    const uint8_t request[] = {0xCC, 0x02, 0x01, 0x01, 0xD0};
    EXPECT_EQ(port.Write(request, 5, &written), -1);
}

// Another thread ends a wait in either phase, and a pause; an interrupted port stays so (it is
// closing), while a port of its own on the same device reads as usual.
TEST_F(SerialTest, AnInterruptEndsThisWaitAndEveryLaterOneAtOnce) {
    for (bool partial : {false, true}) {
        SerialPort port;
        ASSERT_EQ(port.Open(path_.c_str(), 9600, 1), 1);
        if (partial) Send({0xCC, 0x02});
        std::thread stopper([&port] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            port.Interrupt();
        });
        uint8_t buf[6];
        uint32_t got = 99;
        const auto start = Clock::now();
        EXPECT_EQ(port.Read(buf, 6, &got, 3000, 3000), -1) << partial;
        stopper.join();
        EXPECT_LT(MsSince(start), 1500) << partial;
        EXPECT_TRUE(port.Interrupted());
        const auto pause = Clock::now();
        EXPECT_FALSE(port.Pause(2000));
        EXPECT_LT(MsSince(pause), 500);
        Send({1, 2});
        const auto again = Clock::now();
        EXPECT_EQ(port.Read(buf, 2, &got, 1000, 1000), -1) << partial;
        EXPECT_LT(MsSince(again), 100) << partial;
        EXPECT_EQ(port.Drain(100, 1000), -1) << partial;
        ASSERT_EQ(port.PurgeInput(), 1);
    }
    SerialPort port;
    ASSERT_EQ(port.Open(path_.c_str(), 9600, 1), 1);
    const auto pause = Clock::now();
    EXPECT_TRUE(port.Pause(30));
    EXPECT_GE(MsSince(pause), 30);
    Send({1, 2});
    uint8_t buf[2];
    uint32_t got = 0;
    EXPECT_EQ(port.Read(buf, 2, &got, 1000, 1000), 1);
}

TEST_F(SerialTest, CloseAndTheCallsOnAClosedPort) {
    SerialPort port;
    EXPECT_EQ(port.Close(), 1);
    ASSERT_EQ(port.Open(path_.c_str(), 9600, 3), 1);
    EXPECT_EQ(port.Opened, 1u);
    EXPECT_EQ(port.Close(), 1);
    EXPECT_EQ(port.Opened, 0u);
    EXPECT_EQ(port.Close(), 1);
    uint8_t buf[1];
    uint32_t n = 9;
    EXPECT_EQ(port.Write(buf, 1, &n), -1);
    EXPECT_EQ(port.Read(buf, 1, &n, 100, 100), -1);
    EXPECT_EQ(n, 0u);
}

TEST_F(SerialTest, OpenPurgesWhatWasQueuedBefore) {
    {
        SerialPort early;
        ASSERT_EQ(early.Open(path_.c_str(), 9600, 0), 1);
        Send({9, 9, 9});
        ASSERT_TRUE(WaitQueued(early, 3));
        // Keep the bytes in the line while the next open happens.
        const int keep = open(path_.c_str(), O_RDWR | O_NOCTTY);
        early.Close();
        SerialPort port;
        ASSERT_EQ(port.Open(path_.c_str(), 9600, SerialPort::kPurgeInput), 1);
        EXPECT_EQ(Queued(port), 0);
        close(keep);
    }
}

TEST(MonotonicClock, MillisecondsAndMicrosecondsAdvanceTogether) {
    MonotonicClock clock;
    int64_t ms0 = 0, us0 = 0, ms1 = 0, us1 = 0;
    ASSERT_EQ(clock.GetTime(1, &ms0), 1);
    ASSERT_EQ(clock.GetTime(2, &us0), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(clock.GetTime(1, &ms1), 1);
    ASSERT_EQ(clock.GetTime(2, &us1), 1);
    EXPECT_GE(ms1 - ms0, 30);
    EXPECT_GE(us1 - us0, 30000);
    EXPECT_LT(us1 - us0, 5000000);
}

TEST(MonotonicClock, WithoutACounterOnlyTheTickCount) {
    MonotonicClock clock;
    clock.HasCounter = 0;
    int64_t t = 42;
    EXPECT_EQ(clock.GetTime(2, &t), -1);
    EXPECT_EQ(t, 42);
    EXPECT_EQ(clock.GetTime(1, &t), 1);
    EXPECT_GE(t, 0);
    EXPECT_LE(t, int64_t{0xFFFFFFFF});
}

}  // namespace
