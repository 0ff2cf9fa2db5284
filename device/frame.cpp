/*
 * Build and Validate use one checksum over all the bytes before the last, so a frame that Build
 * writes passes Validate.
 */
#include "device/frame.h"

#include <cstring>

namespace frame {

uint8_t Checksum(const uint8_t* bytes, int count) {
    unsigned sum = 0;
    for (int i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<uint8_t>(sum & 0xFF);
}

int Build(uint8_t command, const uint8_t* payload, int payloadLen, uint8_t* out) {
    const int length = 1 + payloadLen;
    out[0] = kHead0;
    out[1] = kHead1;
    out[kLengthOffset] = static_cast<uint8_t>(length);
    out[kCommandOffset] = command;
    if (payloadLen > 0) std::memcpy(out + kDataOffset, payload, static_cast<size_t>(payloadLen));
    const int size = FrameSize(length);
    // Without a payload L is 1 and the size 5: the sum of bytes 0 to 3 goes to offset 4.
    out[size - 1] = Checksum(out, size - 1);
    return size;
}

Validation Validate(const uint8_t* reply, int received) {
    if (received < 2 || reply[0] != kHead0 || reply[1] != kHead1) return kBadHeader;
    if (received < kMinFrame) return kBadLength;
    const int length = reply[kLengthOffset];
    // This match also bounds the read below: with 9 bytes received L must be 5, so sumAt is 8, the
    // last byte.
    if (FrameSize(length) != received) return kBadLength;
    const int sumAt = length + 3;
    if (Checksum(reply, sumAt) != reply[sumAt]) return kBadChecksum;
    return kValid;
}

}  // namespace frame
