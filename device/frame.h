#pragma once
// The instrument's frame, the same layout for requests and replies. Multi-byte values inside a
// payload travel high byte first.
//
// | offset | size  | content                                                           |
// |--------|-------|-------------------------------------------------------------------|
// | 0      | 1     | 0xCC                                                              |
// | 1      | 1     | 0x02                                                              |
// | 2      | 1     | L: bytes from offset 3 up to the checksum (command byte + payload)|
// | 3      | 1     | command code (a reply's is never examined)                        |
// | 4      | L - 1 | payload of a request, data of a reply                             |
// | 3 + L  | 1     | checksum: sum of bytes 0 .. 2 + L, modulo 256                     |
//
// No escaping, no terminator, no sequence number: a reply's length is known from its command.
// Pure code, no I/O, shared by the program (Instrument) and the simulator.

#include <cstdint>

namespace frame {

constexpr uint8_t kHead0 = 0xCC;
constexpr uint8_t kHead1 = 0x02;
constexpr int kLengthOffset = 2;
constexpr int kCommandOffset = 3;
constexpr int kDataOffset = 4;
// Header bytes in front of L's span (CC 02 L) plus the checksum behind it.
constexpr int kOverhead = 4;
// The shortest frame that can carry a length and a checksum at all.
constexpr int kMinFrame = 5;
constexpr int kMaxLength = 255;
constexpr int kMaxFrame = kMaxLength + kOverhead;

constexpr int FrameSize(int length) {
    return length + kOverhead;
}
constexpr int LengthFor(int frameSize) {
    return frameSize - kOverhead;
}

// The 8-bit sum of the first `count` bytes; 0 when count is 0 or less.
uint8_t Checksum(const uint8_t* bytes, int count);

// Writes CC 02 L cmd payload.. sum into out (which holds at least FrameSize(1 + payloadLen)
// bytes); returns the frame's length. The payload's length must be 0 .. kMaxLength - 1.
int Build(uint8_t command, const uint8_t* payload, int payloadLen, uint8_t* out);

// Outcome of validating a received reply, in the instrument's own result codes.
enum Validation : int {
    kValid = 1,
    kBadHeader = -15,
    kBadLength = -2,
    kBadChecksum = -1,
};

// Tests in order: header, at least kMinFrame bytes, L + 4 == received, checksum. The first test
// that fails decides. Never reads past `received` bytes.
Validation Validate(const uint8_t* reply, int received);

// High byte first, as every value inside a payload.
inline void PutU16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v >> 8);
    at[1] = static_cast<uint8_t>(v & 0xFF);
}
inline uint16_t GetU16(const uint8_t* at) {
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

}  // namespace frame
