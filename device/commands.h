#pragma once
// The instrument's eleven commands: request and reply lengths, time limits, status messages.
// One table, read by Instrument, the simulator and the command-line tool.

#include <cstdint>

#include "device/frame.h"

namespace command {

enum Code : uint8_t {
    kConnect = 0x01,
    kCalibrate = 0x02,
    kSetPassLimits = 0x03,
    kReadValue = 0x04,
    kReadLive = 0x05,
    kReadRecords = 0x06,
    kCalibratePoint = 0x10,
    kReadCalibration = 0x11,
    kReadPassLimits = 0x12,
    kWriteDeviceNumber = 0x13,
    kReadDeviceNumber = 0x14,
};

// Payload lengths of the requests (after the command byte).
constexpr int kCalibratePayload = 3;       // colour, value
constexpr int kSetPassLimitsPayload = 5;   // colour, upper, lower
constexpr int kReadRecordsPayload = 1;     // page
constexpr int kCalibratePointPayload = 4;  // colour, value, point
constexpr int kReadByColourPayload = 1;    // colour
constexpr int kDeviceNumberSize = 12;

// Data lengths of the replies that carry data.
constexpr int kValueData = 5;
constexpr int kCalibrationData = 12;
constexpr int kPassLimitsData = 4;
constexpr int kAckData = 1;  // the byte of a bare acknowledgement, never looked at

// 0x06: the page buffer of the caller, and the largest length byte that fits it.
constexpr int kRecordPageSize = 200;
constexpr int kMaxRecordLength = kRecordPageSize + 1;
// The first stage of a 0x06 read takes CC 02 L.
constexpr int kRecordHeadSize = 3;
// The reply buffer: room for any length byte at all, so a refused length never overruns it.
constexpr int kRecordReplyBuffer = 252;

struct Definition {
    Code code;
    int requestSize;  // n
    int replySize;    // m; 0x06 reads CC 02 L first, then L + 1 more
    int firstLimit;   // ms until the first byte
    int secondLimit;  // ms from the first byte until the whole reply
    const char* sendFailure;
    const char* timeout;
    const char* success;
};

constexpr int RequestSize(int payload) {
    return frame::FrameSize(1 + payload);
}
constexpr int ReplySize(int data) {
    return frame::FrameSize(1 + data);
}

inline constexpr Definition kConnectDefinition{
    kConnect, RequestSize(0),       ReplySize(kAckData),  1000,
    1000,     "初始化信息发送失败", "初始化信息回应超时", "连接成功"};
inline constexpr Definition kCalibrateDefinition{kCalibrate,
                                                 RequestSize(kCalibratePayload),
                                                 ReplySize(kAckData),
                                                 1000,
                                                 1000,
                                                 "标定信息发送失败",
                                                 "标定信息回应超时",
                                                 "标定成功"};
inline constexpr Definition kSetPassLimitsDefinition{
    kSetPassLimits, RequestSize(kSetPassLimitsPayload), ReplySize(kAckData),      1000,
    1000,           "合格线设定信息发送失败",           "合格线设定信息回应超时", "合格线设定成功"};
inline constexpr Definition kReadValueDefinition{
    kReadValue, RequestSize(0),     ReplySize(kValueData), 1500,
    1500,       "读取命令发送失败", "数据回应超时",        "数据读取成功"};
inline constexpr Definition kReadLiveDefinition{
    kReadLive, RequestSize(0),     ReplySize(kValueData), 500,
    500,       "读取命令发送失败", "数据回应超时",        "数据读取成功"};
inline constexpr Definition kReadRecordsDefinition{kReadRecords,
                                                   RequestSize(kReadRecordsPayload),
                                                   0,
                                                   1000,
                                                   1000,
                                                   "读取命令发送失败",
                                                   "数据回应超时",
                                                   "数据导出成功"};
inline constexpr Definition kCalibratePointDefinition{kCalibratePoint,
                                                      RequestSize(kCalibratePointPayload),
                                                      ReplySize(kAckData),
                                                      1000,
                                                      1000,
                                                      "标定信息发送失败",
                                                      "标定信息回应超时",
                                                      "标定成功"};
inline constexpr Definition kReadCalibrationDefinition{kReadCalibration,
                                                       RequestSize(kReadByColourPayload),
                                                       ReplySize(kCalibrationData),
                                                       500,
                                                       500,
                                                       "读取命令发送失败",
                                                       "数据回应超时",
                                                       "数据读取成功"};
inline constexpr Definition kReadPassLimitsDefinition{kReadPassLimits,
                                                      RequestSize(kReadByColourPayload),
                                                      ReplySize(kPassLimitsData),
                                                      500,
                                                      500,
                                                      "读取命令发送失败",
                                                      "数据回应超时",
                                                      "数据读取成功"};
inline constexpr Definition kWriteDeviceNumberDefinition{
    kWriteDeviceNumber,    RequestSize(kDeviceNumberSize), ReplySize(kAckData), 1000, 1000,
    "设置MAC地址发送失败", "设置MAC地址回应超时",          "设置MAC地址成功"};
inline constexpr Definition kReadDeviceNumberDefinition{kReadDeviceNumber,
                                                        RequestSize(0),
                                                        ReplySize(kDeviceNumberSize),
                                                        1000,
                                                        1000,
                                                        "读取MAC地址发送失败",
                                                        "读取MAC地址回应超时",
                                                        "读取MAC地址成功"};

// The table above by command code; null for a code the instrument does not know.
const Definition* Find(uint8_t code);

// Validation messages, shared by every command.
inline constexpr const char* kBadHeaderText = "返回信息错误：信息头错误";
inline constexpr const char* kBadLengthText = "返回信息错误：信息长度错误";
inline constexpr const char* kBadChecksumText = "返回信息错误：信息校验位错误";

// The message of a failed validation; null for a valid reply.
constexpr const char* ValidationText(frame::Validation v) {
    switch (v) {
        case frame::kBadHeader:
            return kBadHeaderText;
        case frame::kBadLength:
            return kBadLengthText;
        case frame::kBadChecksum:
            return kBadChecksumText;
        case frame::kValid:
            break;
    }
    return nullptr;
}

// Colour codes. B exists for calibration only.
constexpr bool IsColour(uint8_t c) {
    return c == 'W' || c == 'B' || c == 'R' || c == 'L' || c == 'Y' || c == 'G' || c == 'H';
}

// End marker of the stored records: a page whose data is this one byte.
constexpr uint8_t kEndOfRecords = 7;

}  // namespace command
