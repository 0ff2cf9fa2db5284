/*
 * Pins the wire format of a frame: the header bytes CC 02, a length byte, the command, the payload
 * and a one-byte sum. Building and summing are checked against fixed bytes, and a table of replies
 * drives the validator. Several bad replies break a single rule while the rest of the frame holds,
 * so the verdict can be traced to one check.
 */
#include "device/frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(Frame, ChecksumIsTheLowByteOfTheSum) {
    const uint8_t bytes[] = {0xCC, 0x02, 0x01, 0x01};
    EXPECT_EQ(frame::Checksum(bytes, 4), 0xD0);
    // FF + FF + 03 is 0x201, of which 01 is kept. A count of zero or less sums nothing and gives
    // 0.
    const uint8_t big[] = {0xFF, 0xFF, 0x03};
    EXPECT_EQ(frame::Checksum(big, 3), 0x01);
    EXPECT_EQ(frame::Checksum(bytes, 0), 0);
    EXPECT_EQ(frame::Checksum(bytes, -3), 0);
}

TEST(Frame, BuildPutsLengthCommandPayloadAndSum) {
    uint8_t out[frame::kMaxFrame] = {};
    const uint8_t payload[] = {'W', 0x04, 0xD2};
    ASSERT_EQ(frame::Build(0x02, payload, 3, out), 8);
    // The length byte counts command and payload, 1 + 3 = 4. The seven bytes before the last add
    // up to 0x201, hence 01.
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{0xCC, 0x02, 0x04, 0x02, 0x57, 0x04, 0xD2, 0x01}));
}

struct ValidationCase {
    const char* what;
    Bytes reply;
    int received;  // -1: the whole reply
    frame::Validation expected;
};

class FrameValidation : public testing::TestWithParam<ValidationCase> {};

TEST_P(FrameValidation, FirstFailingTestDecides) {
    const ValidationCase& c = GetParam();
    const int received = c.received < 0 ? static_cast<int>(c.reply.size()) : c.received;
    EXPECT_EQ(frame::Validate(c.reply.data(), received), c.expected) << c.what;
}

// The CC 03 frame and the one with length byte 3 carry correct sums, so their verdicts cannot come
// from the checksum.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameValidation,
    testing::Values(
        ValidationCase{
            "ack, any data byte", {0xCC, 0x02, 0x02, 0x01, 0x7A, 0x4B}, -1, frame::kValid},
        ValidationCase{"byte 3 names another command",
                       {0xCC, 0x02, 0x02, 0x14, 0x00, 0xE4},
                       -1,
                       frame::kValid},
        ValidationCase{"CC 03", {0xCC, 0x03, 0x02, 0x01, 0x00, 0xD2}, -1, frame::kBadHeader},
        ValidationCase{"header wins over length", {0x00, 0x02, 0x09}, -1, frame::kBadHeader},
        ValidationCase{"fewer than five bytes", {0xCC, 0x02, 0x00, 0xCE}, -1, frame::kBadLength},
        ValidationCase{"length byte 3 in six bytes",
                       {0xCC, 0x02, 0x03, 0x01, 0x00, 0xD2},
                       -1,
                       frame::kBadLength},
        ValidationCase{
            "checksum plus one", {0xCC, 0x02, 0x02, 0x01, 0x00, 0xD2}, -1, frame::kBadChecksum},
        ValidationCase{"end marker", {0xCC, 0x02, 0x02, 0x06, 0x07, 0xDD}, -1, frame::kValid}),
    [](const testing::TestParamInfo<ValidationCase>& info) {
        return "case" + std::to_string(info.index);
    });

TEST(Frame, U16IsHighByteFirst) {
    uint8_t at[2];
    frame::PutU16(at, 0xFFF6);
    EXPECT_EQ(at[0], 0xFF);
    EXPECT_EQ(at[1], 0xF6);
    EXPECT_EQ(frame::GetU16(at), 0xFFF6);
}

}  // namespace
