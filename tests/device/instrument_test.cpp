// Instrument against the simulator over a real pseudo-terminal.

#include "device/instrument.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "device/serial_trace.h"
#include "tests/support/sim_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Holds what the last status callback delivered. Tests assign {} to it before a command, so writes
// then counts the messages of that command alone. The field order matters, because one test fills
// it by position.
struct Status {
    std::string text;
    // False is also the state before any message, so a check for red means something only beside a
    // check of text.
    bool green = false;
    int writes = 0;
    ExchangeOutcome outcome = ExchangeOutcome::kAnswered;
};

class MeterTest : public SimFixture {
  protected:
    // The base comes first because the port opened here leads to its simulator. If the open fails,
    // the assertion leaves SetUp before SetPort and gtest skips the test body.
    void SetUp() override {
        SimFixture::SetUp();
        meter_.SetStatusCallback([this](const std::string& text, ExchangeOutcome outcome) {
            status_.text = text;
            status_.green = Answered(outcome);
            status_.outcome = outcome;
            ++status_.writes;
        });
        ASSERT_EQ(serial_.Open("COM1", 9600, SerialPort::kPurgeInput), 1);
        meter_.SetPort(&serial_);
    }
    // Closes our end while the simulator is still there, then lets the base take it down.
    void TearDown() override {
        serial_.Close();
        SimFixture::TearDown();
    }
    // Gives an empty request when nothing was answered, so that a comparison fails cleanly instead
    // of calling back() on an empty vector.
    Bytes LastRequest() {
        const auto requests = Model().AnsweredRequests();
        return requests.empty() ? Bytes{} : requests.back();
    }
    // The fault spoils one exchange and the next is answered normally, unless the test sets
    // sticky. What arg means depends on the kind.
    static sim::Fault Once(sim::FaultKind kind, int arg = 0) {
        sim::Fault f;
        f.kind = kind;
        f.arg = arg;
        return f;
    }
    // The given bytes stand in for the whole reply, so the test must supply the header, length and
    // checksum itself, right or wrong.
    static sim::Fault Raw(Bytes bytes) {
        sim::Fault f = Once(sim::FaultKind::kRaw);
        f.bytes = std::move(bytes);
        return f;
    }

    // Declared before meter_ and so destroyed after it: the meter is given this object's address
    // and uses it for every later command.
    SerialPort serial_;
    Instrument meter_;
    Status status_;
};

// One command with fixed arguments, the exact frame it must send and its two messages. The lambda
// hides the differing signatures, and its buffers are thrown away since only the result and
// message count.
struct CommandCase {
    const char* name;
    std::function<int(Instrument&)> run;
    Bytes request;
    const char* success;
    const char* timeout;
};

// Each frame is CC 02, a length counting the command byte and its data, those bytes, then the low
// byte of the sum of everything before. Calibrating W at 1234 sends length 4 for 02 57 04 D2; the
// sum is 0x201, so the last byte is 01. Two-byte numbers go high byte first.
const CommandCase kCommands[] = {
    {"connect",
     [](Instrument& m) { return m.Connect(); },
     {0xCC, 0x02, 0x01, 0x01, 0xD0},
     "连接成功",
     "初始化信息回应超时"},
    {"calibrate W 1234",
     [](Instrument& m) { return m.Calibrate('W', 1234); },
     {0xCC, 0x02, 0x04, 0x02, 0x57, 0x04, 0xD2, 0x01},
     "标定成功",
     "标定信息回应超时"},
    {"limits R 500 100",
     [](Instrument& m) { return m.SetPassLimits('R', 500, 100); },
     {0xCC, 0x02, 0x06, 0x03, 0x52, 0x01, 0xF4, 0x00, 0x64, 0x82},
     "合格线设定成功",
     "合格线设定信息回应超时"},
    {"read value",
     [](Instrument& m) {
         // The second argument picks the command byte: 1 sends 0x04 here, 2 sends 0x05 in the next
         // entry. Both fill five bytes.
         uint8_t d[5];
         return m.ReadValue(d, 1);
     },
     {0xCC, 0x02, 0x01, 0x04, 0xD3},
     "数据读取成功",
     "数据回应超时"},
    {"read live",
     [](Instrument& m) {
         uint8_t d[5];
         return m.ReadValue(d, 2);
     },
     {0xCC, 0x02, 0x01, 0x05, 0xD4},
     "数据读取成功",
     "数据回应超时"},
    {"records page 0",
     [](Instrument& m) {
         uint8_t d[200];
         int n;
         return m.ReadRecords(d, 0, &n);
     },
     {0xCC, 0x02, 0x02, 0x06, 0x00, 0xD6},
     "数据导出成功",
     "数据回应超时"},
    {"point Y 300 2",
     [](Instrument& m) { return m.CalibratePoint('Y', 300, 2); },
     {0xCC, 0x02, 0x05, 0x10, 0x59, 0x01, 0x2C, 0x02, 0x6B},
     "标定成功",
     "标定信息回应超时"},
    {"read calibration W",
     [](Instrument& m) {
         uint8_t d[12];
         return m.ReadCalibration(d, 'W');
     },
     {0xCC, 0x02, 0x02, 0x11, 0x57, 0x38},
     "数据读取成功",
     "数据回应超时"},
    {"read limits W",
     [](Instrument& m) {
         uint8_t d[4];
         return m.ReadPassLimits(d, 'W');
     },
     {0xCC, 0x02, 0x02, 0x12, 0x57, 0x39},
     "数据读取成功",
     "数据回应超时"},
    {"write number ABC",
     [](Instrument& m) {
         // The nine elements not named are zero and are sent too, so the length byte is 0x0D: the
         // command and twelve bytes.
         const uint8_t n[12] = {'A', 'B', 'C'};
         return m.WriteDeviceNumber(n);
     },
     {0xCC, 0x02, 0x0D, 0x13, 0x41, 0x42, 0x43, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xB4},
     "设置MAC地址成功",
     "设置MAC地址回应超时"},
    {"read number",
     [](Instrument& m) {
         uint8_t d[12];
         return m.ReadDeviceNumber(d);
     },
     {0xCC, 0x02, 0x01, 0x14, 0xE3},
     "读取MAC地址成功",
     "读取MAC地址回应超时"},
};

TEST_F(MeterTest, EveryCommandSendsItsExactBytesAndReportsSuccessInGreen) {
    for (const CommandCase& c : kCommands) {
        status_ = {};
        EXPECT_EQ(c.run(meter_), 1) << c.name;
        EXPECT_EQ(LastRequest(), c.request) << c.name;
        EXPECT_EQ(status_.text, c.success) << c.name;
        EXPECT_TRUE(status_.green) << c.name;
        // Exactly one message per command: checking the reply must not add one of its own when the
        // reply is good.
        EXPECT_EQ(status_.writes, 1) << c.name;
    }
}

TEST_F(MeterTest, ASilentInstrumentGivesEachCommandsTimeOutInRed) {
    sim::Fault silent = Once(sim::FaultKind::kSilent);
    // Without sticky the first command would use up the fault and the others would be answered.
    silent.sticky = true;
    SetFault(silent);
    for (const CommandCase& c : kCommands) {
        status_ = {};
        EXPECT_EQ(c.run(meter_), -1) << c.name;
        EXPECT_EQ(status_.text, c.timeout) << c.name;
        EXPECT_FALSE(status_.green) << c.name;
    }
}

TEST_F(MeterTest, TimeOutsTakeThePauseAndTheCommandsLimits) {
    sim::Fault silent = Once(sim::FaultKind::kSilent);
    silent.sticky = true;
    SetFault(silent);
    uint8_t d[5];
    auto start = Clock::now();
    EXPECT_EQ(meter_.ReadValue(d, 2), -1);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // The lower bounds prove that the wait was really spent; the upper ones leave room for a busy
    // machine.
    EXPECT_GE(ms, 540);
    EXPECT_LT(ms, 1500);

    // A reply that starts and then stops must end in the same time-out message as no reply at all.
    sim::Fault partial = Once(sim::FaultKind::kPartial, 4);
    partial.sticky = true;
    SetFault(partial);
    start = Clock::now();
    EXPECT_EQ(meter_.ReadValue(d, 1), -1);
    ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(ms, 1500);
    EXPECT_LT(ms, 50 + 3000 + 1000);
    EXPECT_EQ(status_.text, "数据回应超时");
}

// Each reply breaks one rule at a time where it can: the frame with length byte 3 still has a
// correct checksum, since CC+02+03+01+00 gives D2, so only the length check can refuse it.
TEST_F(MeterTest, ValidationFailuresReportTheirMessageInRedAndReturnMinusOne) {
    const struct {
        const char* what;
        sim::Fault fault;
        const char* message;
    } cases[] = {
        {"CC 03", Once(sim::FaultKind::kBadHeader), "返回信息错误：信息头错误"},
        {"length byte 3 in 6 bytes", Raw({0xCC, 0x02, 0x03, 0x01, 0x00, 0xD2}),
         "返回信息错误：信息长度错误"},
        {"checksum plus one", Once(sim::FaultKind::kBadChecksum), "返回信息错误：信息校验位错误"},
        // 0x04's 10-byte reply read as 6 bytes: CC 02 06 ... announces another length.
        {"another command's reply", Once(sim::FaultKind::kOtherCommand),
         "返回信息错误：信息长度错误"},
    };
    for (const auto& c : cases) {
        SetFault(c.fault);
        status_ = {};
        EXPECT_EQ(meter_.Connect(), -1) << c.what;
        EXPECT_EQ(status_.text, c.message) << c.what;
        EXPECT_FALSE(status_.green) << c.what;
    }
}

// The reply carries command byte 0x14 although Connect sent 0x01. Header, length and checksum
// decide; the command byte is not compared with the request.
TEST_F(MeterTest, AnyWellFormedReplyOfTheRightLengthIsAccepted) {
    SetFault(Raw({0xCC, 0x02, 0x02, 0x14, 0x7A, 0x5E}));
    EXPECT_EQ(meter_.Connect(), 1);
    EXPECT_EQ(status_.text, "连接成功");
}

// Calls the check directly, without an exchange. The first two frames have correct checksums, so
// each fails for its own reason; the third should end in D1 and ends in D2.
TEST_F(MeterTest, CheckReplyResultsAndMessages) {
    const uint8_t header[] = {0xCC, 0x03, 0x02, 0x01, 0x00, 0xD2};
    EXPECT_EQ(meter_.CheckReply(header, 6), -15);
    EXPECT_EQ(status_.text, "返回信息错误：信息头错误");
    const uint8_t length[] = {0xCC, 0x02, 0x03, 0x01, 0x00, 0xD2};
    EXPECT_EQ(meter_.CheckReply(length, 6), -2);
    const uint8_t sum[] = {0xCC, 0x02, 0x02, 0x01, 0x00, 0xD2};
    EXPECT_EQ(meter_.CheckReply(sum, 6), -1);
    status_ = {};
    const uint8_t good[] = {0xCC, 0x02, 0x02, 0x01, 0x00, 0xD1};
    EXPECT_EQ(meter_.CheckReply(good, 6), 1);
    // A good reply is silent here, which leaves the success message to the command that asked for
    // it.
    EXPECT_EQ(status_.writes, 0);
    EXPECT_EQ(Instrument::Checksum(good, 5), 0xD1);
}

TEST_F(MeterTest, DataIsCopiedOnlyOnSuccess) {
    Model().SetLimits('W', {1205, 800});
    uint8_t limits[4] = {1, 2, 3, 4};
    SetFault(Once(sim::FaultKind::kBadChecksum));
    EXPECT_EQ(meter_.ReadPassLimits(limits, 'W'), -1);
    // The caller's buffer keeps its old bytes after a refused reply. The second read then brings
    // 1205 as 04 B5 and 800 as 03 20.
    EXPECT_EQ(Bytes(limits, limits + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(meter_.ReadPassLimits(limits, 'W'), 1);
    EXPECT_EQ(Bytes(limits, limits + 4), (Bytes{0x04, 0xB5, 0x03, 0x20}));
}

TEST_F(MeterTest, SurplusBytesAreDiscardedBeforeTheNextCommand) {
    // Connect succeeds on its own six bytes. Any surplus left in the line would be taken for the
    // start of the next reply and fail its header check.
    SetFault(Once(sim::FaultKind::kExtra, 7));
    EXPECT_EQ(meter_.Connect(), 1);
    uint8_t d[4];
    EXPECT_EQ(meter_.ReadPassLimits(d, 'W'), 1);
    EXPECT_EQ(status_.text, "数据读取成功");
}

// After a refused reply the line is drained before the next request, and the next command gets
// its own reply.
TEST_F(MeterTest, ARefusedReplyIsFollowedByTheNextCommandsOwnReply) {
    SetFault(Once(sim::FaultKind::kBadChecksum));
    EXPECT_EQ(meter_.Connect(), -1);
    uint8_t number[12] = {};
    EXPECT_EQ(meter_.ReadDeviceNumber(number), 1);
    // The number fills all twelve bytes with no terminator, so the length has to be passed.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(number), 12), "KT2024000001");
}

// The length byte must be read first, since it tells how much follows. The length handed back is
// one less, as the command byte is not page data.
TEST_F(MeterTest, RecordPagesAreReadInTwoStages) {
    uint8_t page[200];
    int length = 0;
    EXPECT_EQ(meter_.ReadRecords(page, 0, &length), 1);  // nothing stored: the end marker
    EXPECT_EQ(length, 1);
    EXPECT_EQ(page[0], 7);

    Bytes data(88, 0);
    data[0] = 'A', data[68] = 'W', data[70] = 10, data[71] = 1;
    ASSERT_TRUE(Model().AddPage(data));
    // The fill shows that byte 88, just past the data, is not written.
    std::memset(page, 0xAA, sizeof(page));
    EXPECT_EQ(meter_.ReadRecords(page, 0, &length), 1);
    EXPECT_EQ(length, 88);
    EXPECT_EQ(Bytes(page, page + 88), data);
    EXPECT_EQ(page[88], 0xAA);
}

// The length column is what the caller's variable holds afterwards: the length byte minus one as
// soon as that byte has arrived, even if the reply is then refused, and the old 12345 if it never
// came. Callers may use it only when the result is 1.
TEST_F(MeterTest, RecordLengthFailures) {
    const struct {
        const char* what;
        Bytes reply;
        const char* message;
        int length;
        ExchangeOutcome outcome;
    } cases[] = {
        {"length 0 and one more byte",
         {0xCC, 0x02, 0x00, 0xCE},
         "返回信息错误：信息长度错误",
         -1,
         ExchangeOutcome::kRefused},
        {"length 0, nothing more",
         {0xCC, 0x02, 0x00},
         "数据回应超时",
         -1,
         ExchangeOutcome::kNoReply},
        {"no length at all", {0xCC, 0x02}, "数据回应超时", 12345, ExchangeOutcome::kNoReply},
        {"length beyond the page", Bytes{0xCC, 0x02, 0xCA}, "返回信息错误：信息长度错误", 0xC9,
         ExchangeOutcome::kRefused},
        {"length 255", Bytes{0xCC, 0x02, 0xFF}, "返回信息错误：信息长度错误", 0xFE,
         ExchangeOutcome::kRefused},
        {"bad header first",
         {0xCC, 0x03, 0x02, 0x06, 0x07, 0xDE},
         "返回信息错误：信息头错误",
         1,
         ExchangeOutcome::kRefused},
    };
    for (const auto& c : cases) {
        Bytes reply = c.reply;
        // Completes the oversized replies to their announced size: three leading bytes, the
        // counted ones and a checksum, so 0xCA gives 206. The largest length that fits the page is
        // 0xC9, for 200 data bytes. The three-byte reply with length 0 must stay short.
        if (reply.size() == 3 && reply[2] > 0xC9) reply.resize(reply[2] + 4, 0x11);
        SetFault(Raw(reply));
        uint8_t page[200];
        std::memset(page, 0x5A, sizeof(page));
        int length = 12345;
        status_ = {};
        EXPECT_EQ(meter_.ReadRecords(page, 3, &length), -1) << c.what;
        EXPECT_EQ(status_.text, c.message) << c.what;
        EXPECT_FALSE(status_.green) << c.what;
        // Bytes that arrived but broke a rule count as refused; bytes that never came count as no
        // reply.
        EXPECT_EQ(status_.outcome, c.outcome) << c.what;
        EXPECT_EQ(length, c.length) << c.what;
        // A refused page leaves the whole buffer untouched.
        for (uint8_t b : page) ASSERT_EQ(b, 0x5A) << c.what;
    }
    // Whatever was left of a refused page is gone before the next command.
    EXPECT_EQ(meter_.Connect(), 1);
}

TEST_F(MeterTest, WithoutAnOpenPortCommandsFailAtTheirSendStep) {
    Instrument detached;
    Status s;
    detached.SetStatusCallback([&](const std::string& t, ExchangeOutcome outcome) {
        s = {t, Answered(outcome), s.writes + 1, outcome};
    });
    // Empties the log so that the later check sees only what the detached commands might have
    // sent.
    Model().ClearLog();
    EXPECT_EQ(detached.Calibrate('W', 1), -1);
    EXPECT_EQ(s.text, "标定信息发送失败");
    EXPECT_FALSE(s.green);
    EXPECT_EQ(s.outcome, ExchangeOutcome::kNotSent);
    uint8_t number[12];
    EXPECT_EQ(detached.ReadDeviceNumber(number), -1);
    EXPECT_EQ(s.text, "读取MAC地址发送失败");
    EXPECT_TRUE(Model().Received().empty());

    // Attached but closed, as after a failed re-open.
    serial_.Close();
    EXPECT_EQ(meter_.Connect(), -1);
    EXPECT_EQ(status_.text, "初始化信息发送失败");
    uint8_t page[200];
    int length = 77;
    EXPECT_EQ(meter_.ReadRecords(page, 0, &length), -1);
    EXPECT_EQ(status_.text, "读取命令发送失败");
    EXPECT_EQ(status_.outcome, ExchangeOutcome::kNotSent);
    // With nothing sent there is no length byte, so the caller's value stays.
    EXPECT_EQ(length, 77);
}

TEST_F(MeterTest, AHangUpDuringAReadFailsItAndTheNextOpenWorksAgain) {
    SetFault(Once(sim::FaultKind::kHangUp));
    const auto start = Clock::now();
    EXPECT_EQ(meter_.Connect(), -1);
    // A lost line must end the read early rather than run to the time limit, though the message is
    // the time-out one.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(),
              1000);
    EXPECT_EQ(status_.text, "初始化信息回应超时");
    uint8_t d[5];
    EXPECT_EQ(meter_.ReadValue(d, 1), -1);
    EXPECT_FALSE(status_.green);

    ASSERT_TRUE(Restart());
    // The old handle belongs to the line that hung up, so it is closed and the port opened anew
    // once the simulator is back.
    serial_.Close();
    ASSERT_EQ(serial_.Open("COM1", 9600, SerialPort::kPurgeInput), 1);
    EXPECT_EQ(meter_.Connect(), 1);
}

// The connection test closes and opens again; so does every second command-line run.
TEST_F(MeterTest, ThePortOpensAgainAfterACloseAndAnswers) {
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(meter_.Connect(), 1) << round;
        ASSERT_EQ(serial_.Close(), 1);
        ASSERT_EQ(serial_.Open("COM1", 9600, SerialPort::kPurgeInput), 1)
            << round << ": " << std::strerror(serial_.LastOpenError);
    }
    // Each round connects before it closes, so only this call proves the last re-open.
    EXPECT_EQ(meter_.Connect(), 1);
}

}  // namespace
