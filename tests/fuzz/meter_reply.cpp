// Every Instrument command against fuzzed reply bytes on a real pseudo-terminal, 0x06's two-stage
// read included. Input: a command selector, two argument bytes, then the bytes the line
// delivers after the request.
//
// Instrument pauses 50 ms after each request for the instrument. This program supplies its own
// nanosleep: while a command runs on the fuzzing thread, the pause is where the "instrument"
// checks the request and puts the whole reply on the line, without the wait. A short reply
// would then run into SerialPort's one-second limits; instead a watcher hangs the line up as soon
// as every delivered byte has been taken, which SerialPort reports the same way, at once.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "device/commands.h"
#include "device/frame.h"
#include "device/instrument.h"
#include "device/serial_port.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kMaxReply = 600;  // well inside a pty's input queue
constexpr uint8_t kUntouched = 0xA5;

int RealSleep(const timespec* request, timespec* remaining) {
    return static_cast<int>(syscall(SYS_nanosleep, request, remaining));
}

void SleepMicroseconds(long us) {
    timespec t{0, us * 1000};
    RealSleep(&t, nullptr);
}

int Queued(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// Polls `ready` for up to a second; the pty moves bytes between its ends asynchronously.
template <typename Ready>
bool WaitFor(Ready ready) {
    for (int i = 0; i < 20000; ++i) {
        if (ready()) return true;
        SleepMicroseconds(50);
    }
    return ready();
}

// One pseudo-terminal per input: the instrument's end (master) and Instrument's port on the other.
class Line {
  public:
    Line(const command::Definition& definition, Bytes reply)
        : definition_(definition), reply_(std::move(reply)) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        FUZZ_CHECK(master_ >= 0);
        FUZZ_CHECK(grantpt(master_) == 0 && unlockpt(master_) == 0);
        FUZZ_CHECK(fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) == 0);
        const char* name = ptsname(master_);
        FUZZ_CHECK(name != nullptr);
        FUZZ_CHECK(port_.Open(name, 9600, SerialPort::kPurgeInput | SerialPort::kPurgeOutput) == 1);
        watcher_ = std::thread([this] { Watch(); });
    }

    ~Line() {
        done_ = true;
        watcher_.join();
        port_.Close();
        if (master_ >= 0) close(master_);
    }

    SerialPort& Port() { return port_; }
    int Requests() const { return requests_; }

    // Called in Instrument's pause after it wrote a request.
    void Answer() {
        ++requests_;
        Bytes request(frame::kMaxFrame + 1);
        ssize_t got = 0;
        WaitFor([&] {
            const ssize_t n = read(master_, request.data() + got, request.size() - got);
            if (n > 0) got += n;
            return got >= definition_.requestSize;
        });
        FUZZ_CHECK(got == definition_.requestSize);
        FUZZ_CHECK(frame::Validate(request.data(), static_cast<int>(got)) == frame::kValid);
        FUZZ_CHECK(request[frame::kCommandOffset] == definition_.code);
        firstRequest_.assign(request.begin(), request.begin() + got);

        // Everything is on Instrument's side before its first read, so what it reads never
        // depends on timing. With other fuzzers running the pty can take a write only in part
        // or hand it over late: the rest is retried, and a line that still will not carry the
        // reply is this harness's trouble, not a finding, so the input is skipped.
        size_t sent = 0;
        const bool carried =
            WaitFor([&] {
                const ssize_t n = write(master_, reply_.data() + sent, reply_.size() - sent);
                if (n > 0) sent += static_cast<size_t>(n);
                return sent == reply_.size();
            }) &&
            WaitFor([&] { return Queued(port_.Handle) >= static_cast<int>(reply_.size()); });
        skipped_ = !carried;
        delivered_ = true;
    }

    bool Skipped() const { return skipped_; }

    const Bytes& Request() const { return firstRequest_; }

  private:
    // Hangs up once Instrument has taken every byte, so a short reply ends at once.
    void Watch() {
        while (!done_) {
            if (delivered_ && Queued(port_.Handle) == 0) {
                close(master_);
                master_ = -1;
                return;
            }
            SleepMicroseconds(20);
        }
    }

    const command::Definition& definition_;
    Bytes reply_;
    SerialPort port_;
    int master_ = -1;
    std::thread watcher_;
    std::atomic<bool> delivered_{false};
    std::atomic<bool> done_{false};
    int requests_ = 0;
    bool skipped_ = false;
    Bytes firstRequest_;
};

thread_local Line* answering = nullptr;

struct Status {
    int reports = 0;
    std::string text;
    bool success = false;
};

// The outcome a reply must have, worked out from the bytes alone.
struct Expected {
    int result;
    const char* text;
};

Expected ExpectedExchange(const command::Definition& definition, const Bytes& reply) {
    if (reply.size() < static_cast<size_t>(definition.replySize)) return {-1, definition.timeout};
    const int v = frame::Validate(reply.data(), definition.replySize);
    if (v != frame::kValid) return {-1, fuzz::ExpectedValidationText(v)};
    return {1, definition.success};
}

Expected ExpectedRecords(const Bytes& reply) {
    const command::Definition& definition = command::kReadRecordsDefinition;
    if (reply.size() < static_cast<size_t>(command::kRecordHeadSize))
        return {-1, definition.timeout};
    const int length = reply[frame::kLengthOffset];
    if (length > command::kMaxRecordLength) return {-1, command::kBadLengthText};
    const size_t whole = static_cast<size_t>(command::kRecordHeadSize + length + 1);
    if (reply.size() < whole) return {-1, definition.timeout};
    const int v = frame::Validate(reply.data(), static_cast<int>(whole));
    if (v != frame::kValid) return {-1, fuzz::ExpectedValidationText(v)};
    return {1, definition.success};
}

// An output buffer of exactly the size the caller passes, so a write past it is a report.
struct Out {
    explicit Out(size_t n) : bytes(n, kUntouched) {}
    bool Untouched() const {
        for (uint8_t b : bytes)
            if (b != kUntouched) return false;
        return true;
    }
    Bytes bytes;
};

}  // namespace

// Instrument's pause; everything else that sleeps gets the real one.
extern "C" int nanosleep(const timespec* request, timespec* remaining) {
    if (Line* line = answering) {
        answering = nullptr;
        line->Answer();
        return 0;
    }
    return RealSleep(request, remaining);
}

KELTAVO_FUZZ_TARGET(meter_reply) {
    fuzz::ByteReader in(data, size);
    const uint8_t selector = in.Byte();
    const uint8_t arg0 = in.Byte();
    const uint8_t arg1 = in.Byte();
    Bytes reply = in.Take(kMaxReply);

    // 0 .. 9 the other commands, anything else the record read, which has the most to get wrong.
    static constexpr const command::Definition* kDefinitions[] = {
        &command::kConnectDefinition,           &command::kCalibrateDefinition,
        &command::kSetPassLimitsDefinition,     &command::kReadValueDefinition,
        &command::kReadLiveDefinition,          &command::kCalibratePointDefinition,
        &command::kReadCalibrationDefinition,   &command::kReadPassLimitsDefinition,
        &command::kWriteDeviceNumberDefinition, &command::kReadDeviceNumberDefinition,
    };
    const int which = selector % 16;
    const command::Definition& definition = which < static_cast<int>(std::size(kDefinitions))
                                                ? *kDefinitions[which]
                                                : command::kReadRecordsDefinition;

    Line line(definition, reply);
    Instrument meter;
    meter.SetPort(&line.Port());
    Status status;
    meter.SetStatusCallback([&](const std::string& text, ExchangeOutcome outcome) {
        ++status.reports;
        status.text = text;
        status.success = Answered(outcome);
    });

    const auto value = static_cast<int16_t>((arg0 << 8) | arg1);
    int dataLen = 0;
    switch (definition.code) {
        case command::kReadValue:
        case command::kReadLive:
            dataLen = command::kValueData;
            break;
        case command::kReadCalibration:
            dataLen = command::kCalibrationData;
            break;
        case command::kReadDeviceNumber:
            dataLen = command::kDeviceNumberSize;
            break;
        case command::kReadPassLimits:
            dataLen = command::kPassLimitsData;
            break;
        case command::kReadRecords:
            dataLen = command::kRecordPageSize;
            break;
        default:
            break;
    }
    Out out(static_cast<size_t>(dataLen));
    const uint8_t number[command::kDeviceNumberSize] = {arg0, arg1, 'K', 'T'};
    int dataLength = -12345;

    answering = &line;
    int result = 0;
    switch (definition.code) {
        case command::kConnect:
            result = meter.Connect();
            break;
        case command::kCalibrate:
            result = meter.Calibrate(arg0, value);
            break;
        case command::kSetPassLimits:
            result = meter.SetPassLimits(arg0, value, static_cast<int16_t>(~value));
            break;
        case command::kReadValue:
            result = meter.ReadValue(out.bytes.data(), 1);
            break;
        case command::kReadLive:
            result = meter.ReadValue(out.bytes.data(), 2);
            break;
        case command::kCalibratePoint:
            result = meter.CalibratePoint(arg0, value, arg1);
            break;
        case command::kReadCalibration:
            result = meter.ReadCalibration(out.bytes.data(), arg0);
            break;
        case command::kReadPassLimits:
            result = meter.ReadPassLimits(out.bytes.data(), arg0);
            break;
        case command::kWriteDeviceNumber:
            result = meter.WriteDeviceNumber(number);
            break;
        case command::kReadDeviceNumber:
            result = meter.ReadDeviceNumber(out.bytes.data());
            break;
        case command::kReadRecords:
            result = meter.ReadRecords(out.bytes.data(), arg0, &dataLength);
            break;
    }
    answering = nullptr;
    if (line.Skipped()) return 0;

    FUZZ_CHECK(line.Requests() == 1);
    FUZZ_CHECK(status.reports == 1);
    FUZZ_CHECK(status.success == (result == 1));
    const Expected expected = definition.code == command::kReadRecords
                                  ? ExpectedRecords(reply)
                                  : ExpectedExchange(definition, reply);
    FUZZ_CHECK(result == expected.result);
    FUZZ_CHECK(status.text == expected.text);

    if (definition.code == command::kReadRecords) {
        FUZZ_CHECK(line.Request()[frame::kDataOffset] == arg0);
        // The length is passed on as soon as it is in, even for a reply that fails later.
        if (reply.size() >= static_cast<size_t>(command::kRecordHeadSize))
            FUZZ_CHECK(dataLength == reply[frame::kLengthOffset] - 1);
        else
            FUZZ_CHECK(dataLength == -12345);
        const size_t copied = result == 1 && dataLength > 0 ? static_cast<size_t>(dataLength) : 0;
        if (copied > 0)
            FUZZ_CHECK(std::memcmp(out.bytes.data(), reply.data() + frame::kDataOffset, copied) ==
                       0);
        for (size_t i = copied; i < out.bytes.size(); ++i) FUZZ_CHECK(out.bytes[i] == kUntouched);
    } else if (result == 1 && dataLen > 0) {
        FUZZ_CHECK(std::memcmp(out.bytes.data(), reply.data() + frame::kDataOffset,
                               static_cast<size_t>(dataLen)) == 0);
    } else {
        FUZZ_CHECK(out.Untouched());
    }
    return 0;
}
