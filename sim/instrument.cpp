/*
 * Plays the instrument's end of the serial protocol against an in-memory model, turning received
 * bytes into timed replies. Feed gathers bytes in pending_, ParseLocked cuts checksummed requests
 * out of them, HandleLocked logs each one and takes a waiting fault, DataLocked reads or changes
 * the model, and ApplyFault damages the finished reply. The setters and getters let a console or a
 * test arrange and inspect that same model from outside. One mutex guards all of it: public entry
 * points take it, while the Locked helpers, Log and ApplyFault expect the caller to hold it.
 */
#include "sim/instrument.h"

#include <algorithm>

#include "device/commands.h"
#include "device/frame.h"

namespace sim {

namespace {

// A colour's position here is its index into colours_, so the order and length of this list have
// to stay in step with that array.
constexpr uint8_t kColours[] = {'W', 'B', 'R', 'L', 'Y', 'G', 'H'};
constexpr char kDefaultNumber[] = "KT2024000001";

// Bytes 2 and 3 carry the signed value high byte first, the layout DataLocked decodes again for
// calibration. For example, 300 becomes 01 2C and -5 becomes FF FB.
Value5 LiveData(int16_t tenths) {
    const auto v = static_cast<uint16_t>(tenths);
    return {1, 0, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF), 0};
}

// Reads past the end give 0, so DataLocked can fetch every argument up front, even for commands
// that carry none and for the short requests ApplyFault makes up.
uint8_t At(const Bytes& request, size_t offset) {
    return offset < request.size() ? request[offset] : 0;
}

uint16_t U16At(const Bytes& request, size_t offset) {
    return static_cast<uint16_t>((At(request, offset) << 8) | At(request, offset + 1));
}

void PutU16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
}

}  // namespace

// The length handed to FrameSize counts the command byte as well as the data: 5 data bytes give
// length 6 and a 10-byte frame.
Bytes MakeFrame(uint8_t command, const Bytes& data) {
    Bytes out(static_cast<size_t>(frame::FrameSize(1 + static_cast<int>(data.size()))));
    frame::Build(command, data.data(), static_cast<int>(data.size()), out.data());
    return out;
}

Instrument::Instrument() {
    Reset();
}

void Instrument::Reset() {
    std::lock_guard lock(mutex_);
    // Each colour starts from the same limits and the same three calibration points, written as AD
    // count first, nominal second.
    for (ColourState& c : colours_) {
        c.limits = {kDefaultUpper, kDefaultLower};
        c.calibration = {{{200, 0}, {2000, 1000}, {8000, 4000}}};
    }
    queue_.clear();
    live_ = LiveData(kDefaultLive);
    number_.fill(0);
    std::copy_n(kDefaultNumber, number_.size(), number_.begin());
    pages_.clear();
    fault_.reset();
    // A half-received request is dropped too, without being logged, so bytes from before the reset
    // cannot join up with later ones.
    pending_.clear();
    log_.clear();
    received_.clear();
}

int Instrument::ColourIndex(uint8_t colour) {
    for (size_t i = 0; i < std::size(kColours); ++i)
        if (kColours[i] == colour) return static_cast<int>(i);
    return -1;
}

// The upper limit belongs to verdict 1 and the lower one to verdict 3. With limits 300 and 200,
// 300 gives 1, 299 and 200 give 3, and 199 gives 2; an unknown colour gives 0.
uint8_t Instrument::VerdictLocked(uint8_t colour, int tenths) const {
    const int i = ColourIndex(colour);
    if (i < 0) return 0;
    const PassLimits& l = colours_[i].limits;
    if (tenths >= l.upper) return 1;
    if (tenths < l.lower) return 2;
    return 3;
}

uint8_t Instrument::Verdict(uint8_t colour, int tenths) const {
    std::lock_guard lock(mutex_);
    return VerdictLocked(colour, tenths);
}

void Instrument::PushMeasurement(uint8_t colour, int16_t tenths, uint8_t verdict) {
    const auto v = static_cast<uint16_t>(tenths);
    PushRawMeasurement(
        {1, colour, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF), verdict});
}

// The lock is taken once to judge and again to queue, so the queued verdict reflects the limits at
// the moment of judging even if they change in between.
uint8_t Instrument::Measure(uint8_t colour, int16_t tenths) {
    const uint8_t verdict = Verdict(colour, tenths);
    PushMeasurement(colour, tenths, verdict);
    return verdict;
}

// The five bytes are queued unchecked, which lets a caller send values or verdicts that Measure
// would not produce.
void Instrument::PushRawMeasurement(const Value5& data) {
    std::lock_guard lock(mutex_);
    queue_.push_back(data);
}

size_t Instrument::QueueLength() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void Instrument::ClearQueue() {
    std::lock_guard lock(mutex_);
    queue_.clear();
}

void Instrument::SetLive(int16_t tenths) {
    SetLiveRaw(LiveData(tenths));
}

void Instrument::SetLiveRaw(const Value5& data) {
    std::lock_guard lock(mutex_);
    live_ = data;
}

Value5 Instrument::Live() const {
    std::lock_guard lock(mutex_);
    return live_;
}

PassLimits Instrument::Limits(uint8_t colour) const {
    std::lock_guard lock(mutex_);
    const int i = ColourIndex(colour);
    return i < 0 ? PassLimits{} : colours_[i].limits;
}

// An unknown colour is ignored without notice, and Limits then answers a default PassLimits for
// it. The calibration pair below behaves the same way.
void Instrument::SetLimits(uint8_t colour, PassLimits limits) {
    std::lock_guard lock(mutex_);
    const int i = ColourIndex(colour);
    if (i >= 0) colours_[i].limits = limits;
}

Calibration Instrument::CalibrationOf(uint8_t colour) const {
    std::lock_guard lock(mutex_);
    const int i = ColourIndex(colour);
    return i < 0 ? Calibration{} : colours_[i].calibration;
}

void Instrument::SetCalibration(uint8_t colour, const Calibration& points) {
    std::lock_guard lock(mutex_);
    const int i = ColourIndex(colour);
    if (i >= 0) colours_[i].calibration = points;
}

DeviceNumber Instrument::Number() const {
    std::lock_guard lock(mutex_);
    return number_;
}

void Instrument::SetNumber(const DeviceNumber& number) {
    std::lock_guard lock(mutex_);
    number_ = number;
}

// Text longer than the number is cut off and shorter text is padded with zero bytes. The lock is
// left to the other overload, which takes it itself.
void Instrument::SetNumber(const std::string& text) {
    DeviceNumber number{};
    std::copy_n(text.begin(), std::min(text.size(), number.size()), number.begin());
    SetNumber(number);
}

// Sizes are checked before anything is stored, so one oversized page leaves the previous pages
// untouched. The bound matters because a page travels as the data of a single frame.
bool Instrument::SetPages(std::vector<Bytes> pages) {
    for (const Bytes& p : pages)
        if (p.size() > kMaxPageData) return false;
    std::lock_guard lock(mutex_);
    pages_ = std::move(pages);
    return true;
}

bool Instrument::AddPage(Bytes page) {
    if (page.size() > kMaxPageData) return false;
    std::lock_guard lock(mutex_);
    pages_.push_back(std::move(page));
    return true;
}

void Instrument::ClearPages() {
    std::lock_guard lock(mutex_);
    pages_.clear();
}

size_t Instrument::PageCount() const {
    std::lock_guard lock(mutex_);
    return pages_.size();
}

// There is one fault slot: a new fault replaces one still waiting, sticky or not.
void Instrument::SetFault(const Fault& fault) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
}

void Instrument::ClearFault() {
    std::lock_guard lock(mutex_);
    fault_.reset();
}

std::optional<Fault> Instrument::CurrentFault() const {
    std::lock_guard lock(mutex_);
    return fault_;
}

std::vector<LoggedRequest> Instrument::Requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

// Includes requests whose reply a fault then suppressed or damaged, because the status is logged
// before the fault is applied.
std::vector<Bytes> Instrument::AnsweredRequests() const {
    std::lock_guard lock(mutex_);
    std::vector<Bytes> out;
    for (const LoggedRequest& r : log_)
        if (r.status == RequestStatus::kAnswered) out.push_back(r.bytes);
    return out;
}

// Holds the raw stream, including noise that the search for a header skips and that therefore
// never shows up in Requests().
Bytes Instrument::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

// pending_ is left alone, so a request that is half received when the log is cleared can still
// complete and be answered.
void Instrument::ClearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
    received_.clear();
}

void Instrument::Log(Bytes bytes, RequestStatus status) {
    log_.push_back({std::move(bytes), status});
}

std::vector<Reply> Instrument::Feed(const uint8_t* data, size_t size, Clock::time_point now) {
    std::vector<Reply> out;
    std::lock_guard lock(mutex_);
    // The gap is tested before the empty-input return, so a call with size 0 can expire a stalled
    // request without new bytes. Without this rule a truncated request would swallow the start of
    // the next one.
    if (!pending_.empty() && now - lastByte_ > std::chrono::milliseconds(kFrameGapMs)) {
        Log(pending_, RequestStatus::kIncomplete);
        pending_.clear();
    }
    if (size == 0) return out;
    pending_.insert(pending_.end(), data, data + size);
    received_.insert(received_.end(), data, data + size);
    lastByte_ = now;
    ParseLocked(out);
    return out;
}

// Loops until the remaining bytes cannot form a whole request, so several requests arriving in one
// read are answered in order, and one split over several reads waits in pending_.
void Instrument::ParseLocked(std::vector<Reply>& out) {
    for (;;) {
        // Skip to the next CC 02; a lone CC at the end may still become one.
        size_t start = 0;
        while (start < pending_.size()) {
            if (pending_[start] == frame::kHead0 &&
                (start + 1 == pending_.size() || pending_[start + 1] == frame::kHead1))
                break;
            ++start;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(start));
        if (pending_.size() <= static_cast<size_t>(frame::kLengthOffset)) return;

        const int length = pending_[frame::kLengthOffset];
        if (length == 0) {  // no room for a command byte
            Log(Bytes(pending_.begin(), pending_.begin() + 3), RequestStatus::kWrongSize);
            // Only the first byte goes, as with a bad checksum below, so a header beginning within
            // the logged three bytes is still found.
            pending_.erase(pending_.begin());
            continue;
        }
        const size_t size = static_cast<size_t>(frame::FrameSize(length));
        // The length byte is believed until the checksum can be tested; if it was corrupted
        // upwards, the wait ends when more bytes arrive or when Feed's gap rule discards the
        // fragment.
        if (pending_.size() < size) return;

        Bytes request(pending_.begin(), pending_.begin() + static_cast<long>(size));
        if (frame::Checksum(request.data(), static_cast<int>(size) - 1) != request.back()) {
            // Resynchronise from the next byte: a real request may hide inside the bad one.
            Log(std::move(request), RequestStatus::kBadChecksum);
            pending_.erase(pending_.begin());
            continue;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(size));
        HandleLocked(request, out);
    }
}

// A fault set for another command stays in place for a later request. A matching one is copied out
// before the slot is cleared, and a sticky one remains for the next match.
std::optional<Fault> Instrument::TakeFaultLocked(uint8_t code) {
    if (!fault_ || (fault_->command != 0 && fault_->command != code)) return std::nullopt;
    std::optional<Fault> taken = fault_;
    if (!fault_->sticky) fault_.reset();
    return taken;
}

void Instrument::HandleLocked(const Bytes& request, std::vector<Reply>& out) {
    const uint8_t code = request[frame::kCommandOffset];
    const command::Definition* definition = command::Find(code);
    if (definition == nullptr) {
        Log(request, RequestStatus::kUnknownCommand);
        return;
    }
    // Unknown and wrongly sized requests return before the fault is taken, so they do not use up a
    // one-shot fault.
    if (static_cast<int>(request.size()) != definition->requestSize) {
        Log(request, RequestStatus::kWrongSize);
        return;
    }
    Log(request, RequestStatus::kAnswered);

    const std::optional<Fault> fault = TakeFaultLocked(code);
    // Returning before DataLocked is what keeps an unheard request from changing the model: a
    // silent read leaves its measurement at the head of the queue.
    if (fault && fault->kind == FaultKind::kSilent) return;
    if (fault && fault->kind == FaultKind::kHangUp) {
        Reply hangUp;
        hangUp.hangUp = true;
        hangUp.replugMs = std::max(0, fault->arg);
        out.push_back(std::move(hangUp));
        return;
    }
    Reply reply;
    // The command is carried out before the reply is damaged. A value read with a bad checksum has
    // therefore already left the queue, and a repeated request gets the next measurement.
    reply.bytes = MakeFrame(code, DataLocked(code, request, true));
    if (fault) ApplyFault(*fault, request, reply);
    out.push_back(std::move(reply));
}

// The reply data of a command; carryOut false answers without changing anything (for the
// reply that another command would have got).
Bytes Instrument::DataLocked(uint8_t code, const Bytes& request, bool carryOut) {
    const Bytes ack{0};
    const uint8_t colour = At(request, frame::kDataOffset);
    const int index = ColourIndex(colour);
    // A calibration point records the AD count the instrument sees at that moment.
    const auto liveAd = static_cast<int16_t>((live_[2] << 8) | live_[3]);
    // A negative live value is stored as count 0, since the calibration count is unsigned; a cast
    // alone would turn -5 into 65531.
    const auto ad = static_cast<uint16_t>(std::max<int16_t>(0, liveAd));

    switch (code) {
        case command::kConnect:
            return ack;
        case command::kCalibrate:
            // This command sets the middle one of the three points, the same entry that
            // kCalibratePoint reaches with point 2.
            if (carryOut && index >= 0) colours_[index].calibration[1] = {ad, U16At(request, 5)};
            return ack;
        case command::kSetPassLimits:
            if (carryOut && index >= 0)
                colours_[index].limits = {U16At(request, 5), U16At(request, 7)};
            return ack;
        case command::kCalibratePoint: {
            const int point = At(request, 7);
            // Points outside 1..3 are acknowledged and ignored, as the instrument does.
            if (carryOut && index >= 0 && point >= 1 && point <= 3)
                colours_[index].calibration[point - 1] = {ad, U16At(request, 5)};
            return ack;
        }
        case command::kWriteDeviceNumber:
            if (carryOut)
                for (size_t i = 0; i < number_.size(); ++i)
                    number_[i] = At(request, frame::kDataOffset + i);
            return ack;
        case command::kReadValue: {
            // An empty queue is answered with a full-length block of zeros, so the reply has the
            // same size whether or not a measurement is waiting.
            if (queue_.empty()) return Bytes(command::kValueData, 0);
            Bytes data(queue_.front().begin(), queue_.front().end());
            if (carryOut) queue_.pop_front();
            return data;
        }
        case command::kReadLive:
            return Bytes(live_.begin(), live_.end());
        case command::kReadRecords: {
            // Pages count from 0, and any number past the last stored page gets the end marker;
            // with no pages stored, page 0 gets it at once.
            const size_t page = At(request, frame::kDataOffset);
            if (page < pages_.size()) return pages_[page];
            return Bytes{command::kEndOfRecords};
        }
        case command::kReadCalibration: {
            Bytes data;
            // An unknown colour is still answered, with default points, so the reply keeps its
            // normal length.
            const Calibration points = index >= 0 ? colours_[index].calibration : Calibration{};
            for (const CalibrationPoint& p : points) {
                PutU16(data, p.ad);
                PutU16(data, p.nominal);
            }
            return data;
        }
        case command::kReadPassLimits: {
            Bytes data;
            const PassLimits limits = index >= 0 ? colours_[index].limits : PassLimits{};
            PutU16(data, limits.upper);
            PutU16(data, limits.lower);
            return data;
        }
        case command::kReadDeviceNumber:
            return Bytes(number_.begin(), number_.end());
    }
    // Reached by a code that has no case above, which is then acknowledged without changing
    // anything.
    return ack;
}

void Instrument::ApplyFault(const Fault& fault, const Bytes& request, Reply& reply) {
    Bytes& b = reply.bytes;
    switch (fault.kind) {
        case FaultKind::kPartial:
            // The minimum keeps a large argument from lengthening the reply: 3 keeps three bytes
            // of a 6-byte acknowledgement, while 50 leaves all six.
            b.resize(std::min(b.size(), static_cast<size_t>(std::max(0, fault.arg))));
            break;
        case FaultKind::kLate:
            reply.delayMs = std::max(0, fault.arg);
            break;
        case FaultKind::kBadHeader:
            b[1] = 0x03;
            break;
        case FaultKind::kBadLength:
            // No byte is added, so the frame claims one more than it holds, and recomputing the
            // checksum makes the length the only thing wrong with it.
            b[frame::kLengthOffset] = static_cast<uint8_t>(b[frame::kLengthOffset] + 1);
            b.back() = frame::Checksum(b.data(), static_cast<int>(b.size()) - 1);
            break;
        case FaultKind::kBadChecksum:
            b.back() = static_cast<uint8_t>(b.back() + 1);
            break;
        case FaultKind::kExtra:
            b.insert(b.end(), static_cast<size_t>(std::max(0, fault.arg)), kExtraByte);
            break;
        case FaultKind::kOtherCommand: {
            const int ackSize = command::ReplySize(command::kAckData);
            // The automatic choice has to differ in length from the real reply: a 6-byte
            // acknowledgement is swapped for a 10-byte value, anything else for an
            // acknowledgement.
            const auto code = static_cast<uint8_t>(
                fault.arg != 0 ? fault.arg
                               : (static_cast<int>(b.size()) == ackSize ? command::kReadValue
                                                                        : command::kConnect));
            // The other command's own arguments: page 0, or the colour this request named.
            Bytes payload;
            if (code == command::kReadRecords) payload = {0};
            if (code == command::kReadCalibration || code == command::kReadPassLimits) {
                const uint8_t colour = At(request, frame::kDataOffset);
                payload = {ColourIndex(colour) >= 0 ? colour : uint8_t{'W'}};
            }
            // A request is built so DataLocked finds its argument at the usual offset, and passing
            // false lets a substituted value reply show the queue's head without removing it.
            b = MakeFrame(code, DataLocked(code, MakeFrame(code, payload), false));
            break;
        }
        case FaultKind::kRaw:
            b = fault.bytes;
            break;
        case FaultKind::kSilent:
        case FaultKind::kHangUp:
            break;  // handled before the request is carried out
    }
}

}  // namespace sim
