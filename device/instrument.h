#pragma once
// The instrument's request/reply protocol over a SerialPort. Every command is one synchronous
// exchange: discard input, write the request, pause 50 ms, read a reply of the command's length
// within its two limits, validate, report. Results: 1 success, -1 failure (CheckReply: 1, -15,
// -2, -1). After a time-out, a refused reply or a fresh port, the line is drained until quiet
// before the next request. Outcomes go to the owner's status callback: message (UTF-8) and what
// became of the exchange; the device layer knows nothing of windows. A trace set on the port
// (SerialPort::SetTrace) gets one line per exchange, with the verdict on its reply.

#include <cstdint>
#include <functional>
#include <string>

#include "device/commands.h"
#include "device/serial_port.h"

// What became of one exchange. Only the first two leave it open whether the instrument is there
// at all; a refused reply came from an instrument that answers.
enum class ExchangeOutcome {
    kNotSent,  // the port failed before or while the request was written
    kNoReply,  // nothing, or part of a reply, by the time limit
    kRefused,  // a reply came and its header, length or checksum was wrong
    kAnswered,
};

constexpr bool Answered(ExchangeOutcome outcome) {
    return outcome == ExchangeOutcome::kAnswered;
}
constexpr bool Unanswered(ExchangeOutcome outcome) {
    return outcome == ExchangeOutcome::kNotSent || outcome == ExchangeOutcome::kNoReply;
}

class Instrument {
  public:
    using StatusCallback = std::function<void(const std::string& text, ExchangeOutcome outcome)>;

    // Where an exchange ended, with the result code of that step (1 or negative).
    enum class Step { kWrite, kRead, kCheck };
    // The one translation of the device layer's result codes into an outcome.
    static ExchangeOutcome OutcomeOf(Step step, int result);

    Instrument() = default;
    ~Instrument() = default;
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    // A port just opened may still carry a reply meant for the program that had it before: the
    // first request on it waits for the line to be quiet.
    void SetPort(SerialPort* port) {
        Port = port;
        drainFirst_ = port != nullptr;
    }
    void SetStatusCallback(StatusCallback callback) { status_ = std::move(callback); }

    static int Checksum(const uint8_t* bytes, int count);
    int CheckReply(const uint8_t* reply, int received);

    // Waits now for the quiet line that the next request would otherwise wait for first, so a
    // caller pacing its requests can count from when one really goes out. 1, or -1 when the port
    // is closed or the wait failed.
    int DrainPending();

    int Connect();
    int Calibrate(uint8_t colour, int16_t value);
    int SetPassLimits(uint8_t colour, int16_t upper, int16_t lower);
    // mode 2: live AD value (0x05); any other mode: a measurement (0x04). out: 5 bytes.
    int ReadValue(uint8_t* data, int mode);
    // out: page (200 bytes); dataLength is set to L - 1 as soon as the length byte is in.
    int ReadRecords(uint8_t* page, uint8_t pageNumber, int* dataLength);
    int CalibratePoint(uint8_t colour, int16_t value, uint8_t point);
    int ReadCalibration(uint8_t* data, uint8_t colour);  // out: 12 bytes
    int ReadPassLimits(uint8_t* data, uint8_t colour);   // out: 4 bytes
    int WriteDeviceNumber(const uint8_t* number);        // 12 bytes
    int ReadDeviceNumber(uint8_t* data);                 // out: 12 bytes

    SerialPort* Port = nullptr;

  private:
    int Exchange(const command::Definition& definition, const uint8_t* payload, int payloadLen,
                 uint8_t* data, int dataLen);
    int Send(const command::Definition& definition, const uint8_t* payload, int payloadLen);
    void Report(const char* text, Step step, int result);
    // Ends the port's trace line of this exchange, when the port is traced.
    void EndTrace(const char* verdict);

    StatusCallback status_;
    // After a time-out or a refused reply the instrument may still be sending: the next request
    // waits until the line has been quiet, so a late reply never passes as its answer.
    bool drainFirst_ = false;
};
