#include "device/instrument.h"

#include "device/serial_trace.h"

#include <time.h>

#include <cerrno>
#include <cstring>

namespace {

// A late reply ends within a frame's line time; the longest page takes about 270 ms at 9600 baud.
constexpr int kDrainQuietMs = 100;
constexpr int kDrainLimitMs = 1000;

// The instrument needs a moment between a request and its first reply byte. Short enough that
// an interrupt need not cut it: the read behind it fails at once.
void PauseAfterRequest() {
    timespec left{0, 50 * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The trace's words for a reply that came but was refused.
const char* Verdict(frame::Validation v) {
    switch (v) {
        case frame::kBadHeader:
            return "refused: bad header";
        case frame::kBadLength:
            return "refused: bad length";
        case frame::kBadChecksum:
            return "refused: bad checksum";
        case frame::kValid:
            break;
    }
    return nullptr;
}

}  // namespace

void Instrument::EndTrace(const char* verdict) {
    if (Port != nullptr && Port->Trace() != nullptr) Port->Trace()->EndExchange(verdict);
}

int Instrument::Checksum(const uint8_t* bytes, int count) {
    return frame::Checksum(bytes, count);
}

// A step that fails ends the exchange; only the check of a reply that came can succeed it.
ExchangeOutcome Instrument::OutcomeOf(Step step, int result) {
    switch (step) {
        case Step::kWrite:
            return ExchangeOutcome::kNotSent;
        case Step::kRead:
            return ExchangeOutcome::kNoReply;
        case Step::kCheck:
            break;
    }
    return result > 0 ? ExchangeOutcome::kAnswered : ExchangeOutcome::kRefused;
}

void Instrument::Report(const char* text, Step step, int result) {
    if (status_) status_(text, OutcomeOf(step, result));
}

int Instrument::CheckReply(const uint8_t* reply, int received) {
    const frame::Validation v = frame::Validate(reply, received);
    if (v == frame::kValid) return 1;
    drainFirst_ = true;
    Report(command::ValidationText(v), Step::kCheck, v);
    return v;
}

int Instrument::DrainPending() {
    if (!drainFirst_) return 1;
    if (Port == nullptr || Port->Opened == 0 || Port->Drain(kDrainQuietMs, kDrainLimitMs) < 0)
        return -1;
    drainFirst_ = false;
    return 1;
}

// Build, discard pending input, write, pause. No port attached: the send fails without a call.
int Instrument::Send(const command::Definition& definition, const uint8_t* payload,
                     int payloadLen) {
    uint8_t request[frame::kMaxFrame];
    const int n = frame::Build(definition.code, payload, payloadLen, request);
    // A closed port (lost, or never opened) and an interrupted one (the program is closing) are
    // not written to: the exchange ends now.
    if (Port == nullptr || Port->Opened == 0 || Port->Interrupted()) {
        Report(definition.sendFailure, Step::kWrite, -1);
        return -1;
    }
    if (DrainPending() < 0) {
        Report(definition.sendFailure, Step::kWrite, -1);
        return -1;
    }
    Port->PurgeInput();
    uint32_t written = 0;
    if (Port->Write(request, static_cast<uint32_t>(n), &written) < 0) {
        EndTrace(nullptr);
        Report(definition.sendFailure, Step::kWrite, -1);
        return -1;
    }
    PauseAfterRequest();
    return 1;
}

int Instrument::Exchange(const command::Definition& definition, const uint8_t* payload,
                         int payloadLen, uint8_t* data, int dataLen) {
    if (Send(definition, payload, payloadLen) < 0) return -1;
    uint8_t reply[frame::kMaxFrame] = {};
    uint32_t received = 0;
    if (Port->Read(reply, static_cast<uint32_t>(definition.replySize), &received,
                   definition.firstLimit, definition.secondLimit) < 0) {
        drainFirst_ = true;
        EndTrace(nullptr);
        Report(definition.timeout, Step::kRead, -1);
        return -1;
    }
    const frame::Validation v = frame::Validate(reply, static_cast<int>(received));
    EndTrace(Verdict(v));
    if (CheckReply(reply, static_cast<int>(received)) < 0) return -1;
    if (dataLen > 0) std::memcpy(data, reply + frame::kDataOffset, static_cast<size_t>(dataLen));
    Report(definition.success, Step::kCheck, 1);
    return 1;
}

int Instrument::Connect() {
    return Exchange(command::kConnectDefinition, nullptr, 0, nullptr, 0);
}

int Instrument::Calibrate(uint8_t colour, int16_t value) {
    uint8_t payload[command::kCalibratePayload] = {colour};
    frame::PutU16(payload + 1, static_cast<uint16_t>(value));
    return Exchange(command::kCalibrateDefinition, payload, sizeof(payload), nullptr, 0);
}

int Instrument::SetPassLimits(uint8_t colour, int16_t upper, int16_t lower) {
    uint8_t payload[command::kSetPassLimitsPayload] = {colour};
    frame::PutU16(payload + 1, static_cast<uint16_t>(upper));
    frame::PutU16(payload + 3, static_cast<uint16_t>(lower));
    return Exchange(command::kSetPassLimitsDefinition, payload, sizeof(payload), nullptr, 0);
}

int Instrument::ReadValue(uint8_t* data, int mode) {
    const command::Definition& definition =
        mode == 2 ? command::kReadLiveDefinition : command::kReadValueDefinition;
    return Exchange(definition, nullptr, 0, data, command::kValueData);
}

int Instrument::CalibratePoint(uint8_t colour, int16_t value, uint8_t point) {
    uint8_t payload[command::kCalibratePointPayload] = {colour};
    frame::PutU16(payload + 1, static_cast<uint16_t>(value));
    payload[3] = point;
    return Exchange(command::kCalibratePointDefinition, payload, sizeof(payload), nullptr, 0);
}

int Instrument::ReadCalibration(uint8_t* data, uint8_t colour) {
    return Exchange(command::kReadCalibrationDefinition, &colour, 1, data,
                    command::kCalibrationData);
}

int Instrument::ReadPassLimits(uint8_t* data, uint8_t colour) {
    return Exchange(command::kReadPassLimitsDefinition, &colour, 1, data, command::kPassLimitsData);
}

int Instrument::WriteDeviceNumber(const uint8_t* number) {
    return Exchange(command::kWriteDeviceNumberDefinition, number, command::kDeviceNumberSize,
                    nullptr, 0);
}

int Instrument::ReadDeviceNumber(uint8_t* data) {
    return Exchange(command::kReadDeviceNumberDefinition, nullptr, 0, data,
                    command::kDeviceNumberSize);
}

// A page's length is in the reply itself: read CC 02 L first, then the L + 1 bytes behind it.
int Instrument::ReadRecords(uint8_t* page, uint8_t pageNumber, int* dataLength) {
    const command::Definition& definition = command::kReadRecordsDefinition;
    if (Send(definition, &pageNumber, 1) < 0) return -1;

    uint8_t reply[command::kRecordReplyBuffer] = {};
    uint32_t received = 0;
    if (Port->Read(reply, command::kRecordHeadSize, &received, definition.firstLimit,
                   definition.secondLimit) < 0) {
        drainFirst_ = true;
        EndTrace(nullptr);
        Report(definition.timeout, Step::kRead, -1);
        return -1;
    }
    const int length = reply[frame::kLengthOffset];
    *dataLength = length - 1;
    // More than the caller's page can hold: refused before a byte more is read.
    if (length > command::kMaxRecordLength) {
        drainFirst_ = true;
        EndTrace("refused: length beyond a page");
        Report(command::kBadLengthText, Step::kCheck, frame::kBadLength);
        return -1;
    }
    uint32_t rest = 0;
    if (Port->Read(reply + command::kRecordHeadSize, static_cast<uint32_t>(length + 1), &rest,
                   definition.firstLimit, definition.secondLimit) < 0) {
        drainFirst_ = true;
        EndTrace(nullptr);
        Report(definition.timeout, Step::kRead, -1);
        return -1;
    }
    EndTrace(Verdict(frame::Validate(reply, static_cast<int>(rest) + command::kRecordHeadSize)));
    if (CheckReply(reply, static_cast<int>(rest) + command::kRecordHeadSize) < 0) return -1;
    if (length > 1) std::memcpy(page, reply + frame::kDataOffset, static_cast<size_t>(length - 1));
    Report(definition.success, Step::kCheck, 1);
    return 1;
}
