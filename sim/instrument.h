#pragma once
// The retroreflectometer as its serial line sees it: a request parser that resynchronises on
// garbage, the state the commands read and write, and the replies, damaged on demand by the
// fault switches. No I/O: the link (pty_link.h) feeds it bytes and sends what it answers.
// Every member is safe to call from any thread.
//
// Fresh state: pass limits 50.0 / 10.0 for every colour, so 50.0 and more passes, less than
// 10.0 fails, and the rest is borderline; calibration points (AD 200, 0.0), (2000, 100.0),
// (8000, 400.0); live AD value 123.4; device number "KT2024000001"; no stored records, no
// queued measurements.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/fault.h"

namespace sim {

using Bytes = std::vector<uint8_t>;
using Value5 = std::array<uint8_t, 5>;
using DeviceNumber = std::array<uint8_t, 12>;

struct CalibrationPoint {
    uint16_t ad = 0;       // a plain count
    uint16_t nominal = 0;  // tenths
};
using Calibration = std::array<CalibrationPoint, 3>;  // low, middle, high

struct PassLimits {
    uint16_t upper = 0;  // tenths
    uint16_t lower = 0;
};

// What the link is to do for one answered request.
struct Reply {
    Bytes bytes;
    int delayMs = 0;
    bool hangUp = false;
    int replugMs = 0;  // with hangUp: come back after this long (0: stay down)
};

enum class RequestStatus {
    kAnswered,        // a known command of the right size (even if a fault then ate the reply)
    kBadChecksum,     // no reply
    kUnknownCommand,  // no reply
    kWrongSize,       // a known command with a frame of the wrong length; no reply
    kIncomplete,      // a frame cut short: the rest never came within kFrameGapMs
};

struct LoggedRequest {
    Bytes bytes;
    RequestStatus status;
};

class Instrument {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr uint16_t kDefaultUpper = 500;
    static constexpr uint16_t kDefaultLower = 100;
    static constexpr int16_t kDefaultLive = 1234;
    // A frame whose bytes stop for this long is dropped, so a stray length byte cannot swallow
    // the requests that follow it.
    static constexpr int kFrameGapMs = 200;
    static constexpr int kMaxPageData = 254;  // the most data a length byte can announce
    static constexpr int kExtraByte = 0xEE;

    Instrument();
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    // Received bytes, in chunks of any size; returns the replies, in order.
    std::vector<Reply> Feed(const uint8_t* data, size_t size, Clock::time_point now);
    std::vector<Reply> Feed(const uint8_t* data, size_t size) {
        return Feed(data, size, Clock::now());
    }
    std::vector<Reply> Feed(const Bytes& data) { return Feed(data.data(), data.size()); }

    // Back to the fresh state; the log is cleared too.
    void Reset();

    // 1 pass, 2 fail, 3 borderline from the colour's limits; 0 for a byte that is no colour.
    uint8_t Verdict(uint8_t colour, int tenths) const;

    // Measurements handed out one per 0x04.
    void PushMeasurement(uint8_t colour, int16_t tenths, uint8_t verdict);
    uint8_t Measure(uint8_t colour, int16_t tenths);  // verdict from the limits; returns it
    void PushRawMeasurement(const Value5& data);
    size_t QueueLength() const;
    void ClearQueue();

    // 0x05.
    void SetLive(int16_t tenths);
    void SetLiveRaw(const Value5& data);
    Value5 Live() const;

    PassLimits Limits(uint8_t colour) const;  // zeros for a byte that is no colour
    void SetLimits(uint8_t colour, PassLimits limits);
    Calibration CalibrationOf(uint8_t colour) const;
    void SetCalibration(uint8_t colour, const Calibration& points);

    DeviceNumber Number() const;
    void SetNumber(const DeviceNumber& number);
    void SetNumber(const std::string& text);  // cut or padded with zeros to 12 bytes

    // Stored record pages, as raw page data (record_page.h builds them). Pages longer than
    // kMaxPageData are refused: false, nothing changed. Page numbers past the last one get
    // the end marker.
    bool SetPages(std::vector<Bytes> pages);
    bool AddPage(Bytes page);
    void ClearPages();
    size_t PageCount() const;

    void SetFault(const Fault& fault);
    void ClearFault();
    std::optional<Fault> CurrentFault() const;

    std::vector<LoggedRequest> Requests() const;
    // The requests that were answered, as bytes: what the program sent, minus any garbage.
    std::vector<Bytes> AnsweredRequests() const;
    Bytes Received() const;  // every byte, garbage included
    void ClearLog();

  private:
    struct ColourState {
        PassLimits limits;
        Calibration calibration;
    };

    static int ColourIndex(uint8_t colour);
    uint8_t VerdictLocked(uint8_t colour, int tenths) const;
    void ParseLocked(std::vector<Reply>& out);
    void HandleLocked(const Bytes& request, std::vector<Reply>& out);
    Bytes DataLocked(uint8_t code, const Bytes& request, bool carryOut);
    std::optional<Fault> TakeFaultLocked(uint8_t code);
    void ApplyFault(const Fault& fault, const Bytes& request, Reply& reply);
    void Log(Bytes bytes, RequestStatus status);

    mutable std::mutex mutex_;
    std::array<ColourState, 7> colours_;
    std::deque<Value5> queue_;
    Value5 live_{};
    DeviceNumber number_{};
    std::vector<Bytes> pages_;
    std::optional<Fault> fault_;

    Bytes pending_;
    Clock::time_point lastByte_{};
    std::vector<LoggedRequest> log_;
    Bytes received_;
};

// A frame for a request or reply: CC 02 L cmd data.. sum.
Bytes MakeFrame(uint8_t command, const Bytes& data);

}  // namespace sim
