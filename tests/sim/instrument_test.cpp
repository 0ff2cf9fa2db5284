// The instrument model on its own: parser, replies, state, faults. No pty.

#include "sim/instrument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device/commands.h"
#include "device/frame.h"

namespace {

using sim::Bytes;
using sim::Fault;
using sim::FaultKind;
using sim::Instrument;
using sim::MakeFrame;
using sim::RequestStatus;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The one reply a request gets, or an empty frame when it gets none.
Bytes Ask(Instrument& m, const Bytes& request) {
    // The request goes in as one piece; tests that need split input or a given time call Feed
    // themselves.
    const std::vector<sim::Reply> replies = m.Feed(request);
    EXPECT_LE(replies.size(), 1u);
    // A fault can also produce a reply without bytes, which looks the same here as no reply. Tests
    // that must tell the two apart look at the Feed result.
    return replies.empty() ? Bytes{} : replies[0].bytes;
}

// Cuts off the four leading bytes and the checksum. The reply must be at least five bytes long, so
// this is not for requests that may go unanswered.
Bytes Data(const Bytes& reply) {
    return Bytes(reply.begin() + frame::kDataOffset, reply.end() - 1);
}

// The third byte counts the command and its payload, here 1. The last byte is the low byte of the
// sum of the rest: CC + 02 + 01 + 01 = D0.
const Bytes kConnect{0xCC, 0x02, 0x01, 0x01, 0xD0};
// The length is 2 for the command and one status byte, where 0 means accepted.
const Bytes kConnectAck{0xCC, 0x02, 0x02, 0x01, 0x00, 0xD1};

struct CommandCase {
    uint8_t code;
    Bytes payload;
    // Size of the whole frame, five bytes more than the data it carries.
    size_t replySize;
};

TEST(InstrumentTest, EveryCommandAnswersAValidReplyOfItsLength) {
    // The sizes follow from the data: 6 for a single byte, 9 for two limits, 10 for a five-byte
    // measurement, 17 for a twelve-byte number or three calibration points.
    const CommandCase cases[] = {
        {0x01, {}, 6},
        {0x02, {'W', 0x04, 0xD2}, 6},
        {0x03, {'R', 0x01, 0xF4, 0x00, 0x64}, 6},
        {0x04, {}, 10},
        {0x05, {}, 10},
        {0x06, {0}, 6},  // nothing stored: the end marker
        {0x10, {'Y', 0x01, 0x2C, 0x02}, 6},
        {0x11, {'W'}, 17},
        {0x12, {'W'}, 9},
        {0x13, Bytes(12, 'A'), 6},
        {0x14, {}, 17},
    };
    Instrument m;
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << int(c.code));
        const Bytes reply = Ask(m, MakeFrame(c.code, c.payload));
        // Fatal on a wrong size, because the checks below index into the reply.
        ASSERT_EQ(reply.size(), c.replySize);
        EXPECT_EQ(frame::Validate(reply.data(), int(reply.size())), frame::kValid);
        EXPECT_EQ(reply[frame::kCommandOffset], c.code);
        // The 6-byte reply to 0x06 is the end marker, whose data byte is 0x07 and not the 0 of an
        // acknowledgement.
        if (c.replySize == 6 && c.code != 0x06) {
            EXPECT_EQ(reply[4], 0);
        }
    }
    EXPECT_EQ(m.AnsweredRequests().size(), std::size(cases));
}

// The requests are written out as literal bytes, so an error shared by MakeFrame and the parser
// cannot hide here.
TEST(InstrumentTest, KnownFramesByteForByte) {
    Instrument m;
    EXPECT_EQ(Ask(m, kConnect), kConnectAck);
    EXPECT_THAT(Ask(m, {0xCC, 0x02, 0x02, 0x06, 0x00, 0xD6}),
                ElementsAre(0xCC, 0x02, 0x02, 0x06, 0x07, 0xDD));
    // With nothing queued, a read is still answered at full length, with five zero bytes as data.
    EXPECT_THAT(Ask(m, {0xCC, 0x02, 0x01, 0x04, 0xD3}),
                ElementsAre(0xCC, 0x02, 0x06, 0x04, 0, 0, 0, 0, 0, 0xD8));
}

TEST(InstrumentTest, RequestsSplitAnywhereGetTheSameReplies) {
    // These five requests only read state, so each new instrument must give the same replies,
    // however the stream is cut.
    Bytes stream;
    for (const Bytes& r : {kConnect, MakeFrame(0x12, {'W'}), MakeFrame(0x14, {}),
                           MakeFrame(0x06, {3}), MakeFrame(0x05, {})})
        stream.insert(stream.end(), r.begin(), r.end());

    Instrument whole;
    std::vector<Bytes> expected;
    for (const sim::Reply& r : whole.Feed(stream)) expected.push_back(r.bytes);
    ASSERT_EQ(expected.size(), 5u);

    // The stream is 27 bytes long. Chunks of 1 cut inside every frame, while 7 and 11 also put the
    // end of one request and the start of the next into the same call.
    for (size_t chunk : {1, 2, 3, 4, 7, 11}) {
        SCOPED_TRACE(testing::Message() << "chunks of " << chunk);
        Instrument m;
        std::vector<Bytes> got;
        for (size_t at = 0; at < stream.size(); at += chunk)
            for (const sim::Reply& r :
                 m.Feed(stream.data() + at, std::min(chunk, stream.size() - at)))
                got.push_back(r.bytes);
        EXPECT_EQ(got, expected);
    }
}

struct MalformedCase {
    const char* name;
    Bytes bytes;
    RequestStatus logged;
};

TEST(InstrumentTest, MalformedRequestsGetNoReplyAndTheNextOneIsAnswered) {
    // Frames built with MakeFrame have a correct checksum, so they get as far as the check of the
    // command or its size. The first case has D4 where the sum is D3. A length of 0 leaves no room
    // even for a command and is refused without waiting for more bytes.
    const MalformedCase cases[] = {
        {"bad checksum", {0xCC, 0x02, 0x01, 0x04, 0xD4}, RequestStatus::kBadChecksum},
        {"unknown command", MakeFrame(0x07, {}), RequestStatus::kUnknownCommand},
        {"0x04 with a payload", MakeFrame(0x04, {0}), RequestStatus::kWrongSize},
        {"0x11 without its colour", MakeFrame(0x11, {}), RequestStatus::kWrongSize},
        {"0x13 with 11 bytes", MakeFrame(0x13, Bytes(11, 'A')), RequestStatus::kWrongSize},
        {"length byte 0", {0xCC, 0x02, 0x00}, RequestStatus::kWrongSize},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Instrument m;
        EXPECT_TRUE(m.Feed(c.bytes).empty());
        const std::vector<sim::Reply> replies = m.Feed(kConnect);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].bytes, kConnectAck);
        const std::vector<sim::LoggedRequest> log = m.Requests();
        // At least two and not exactly two, since looking again inside a rejected frame may log
        // more entries. Only the first and the last are fixed.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log.front().status, c.logged);
        EXPECT_EQ(log.back().bytes, kConnect);
    }
}

TEST(InstrumentTest, GarbageIsSkippedAndARequestInsideABadFrameIsFound) {
    Instrument m;
    // Noise, a false start (CC 03), a lone CC, then a claimed 5-byte frame whose bytes are
    // really a handshake: the bad checksum makes the parser look again one byte on.
    const Bytes stream{0x00, 0xFF, 0x13, 0xCC, 0x03, 0xCC, 0xCC, 0x02, 0x05, 0xCC,
                       0x02, 0x01, 0x01, 0xD0, 0xCC, 0x02, 0x01, 0x01, 0xD0};
    // The false frame claims CC 02 01 01 D0 as its content and takes the next CC, the first byte
    // of the second handshake, as its checksum. The sum is 0x73, so it fails. Dropping the whole
    // frame would lose both handshakes; moving on by one byte finds both.
    const std::vector<sim::Reply> replies = m.Feed(stream);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].bytes, kConnectAck);
    EXPECT_EQ(replies[1].bytes, kConnectAck);
    EXPECT_EQ(m.Received(), stream);
    EXPECT_EQ(m.AnsweredRequests(), (std::vector<Bytes>{kConnect, kConnect}));
}

TEST(InstrumentTest, AFrameThatStallsIsDroppedButASlowOneIsNot) {
    using std::chrono::milliseconds;
    // Feed accepts the arrival time as an argument, so the gaps are simulated and nothing sleeps.
    const auto t0 = Instrument::Clock::now();
    {
        Instrument m;  // a stray length byte would otherwise swallow the next request
        // A length of 0xFF announces a 259-byte frame, so the parser would wait for 256 more bytes
        // and take the handshake as part of them.
        const Bytes stray{0xCC, 0x02, 0xFF};
        EXPECT_TRUE(m.Feed(stray.data(), stray.size(), t0).empty());
        const auto later = t0 + milliseconds(Instrument::kFrameGapMs + 50);
        const std::vector<sim::Reply> replies = m.Feed(kConnect.data(), kConnect.size(), later);
        ASSERT_EQ(replies.size(), 1u);
        // The stalled start is logged as incomplete, ahead of the handshake that came after the
        // gap.
        EXPECT_EQ(m.Requests().front().status, RequestStatus::kIncomplete);
    }
    {
        Instrument m;
        EXPECT_TRUE(m.Feed(kConnect.data(), 3, t0).empty());
        // A pause of 50 ms within a frame is below the gap, so the two halves still form one
        // request.
        EXPECT_EQ(m.Feed(kConnect.data() + 3, 2, t0 + milliseconds(50)).size(), 1u);
    }
}

TEST(InstrumentTest, PassLimitsAreStoredPerColourAndReadBack) {
    Instrument m;
    // Upper 50.0, lower 10.0 for red.
    EXPECT_EQ(Ask(m, {0xCC, 0x02, 0x06, 0x03, 0x52, 0x01, 0xF4, 0x00, 0x64, 0x82}).size(), 6u);
    m.SetLimits('W', {800, 300});
    // Both limits come back as 16-bit tenths with the high byte first, upper before lower: 0x01F4
    // is 500 and 0x0064 is 100.
    EXPECT_THAT(Data(Ask(m, MakeFrame(0x12, {'R'}))), ElementsAre(0x01, 0xF4, 0x00, 0x64));
    EXPECT_THAT(Data(Ask(m, MakeFrame(0x12, {'W'}))), ElementsAre(0x03, 0x20, 0x01, 0x2C));
    // A colour the instrument does not know is still answered, with zeros for both limits.
    EXPECT_THAT(Data(Ask(m, MakeFrame(0x12, {'Q'}))), ElementsAre(0, 0, 0, 0));
}

TEST(InstrumentTest, CalibrationPointsRecordTheLiveAdCount) {
    Instrument m;
    // Calibration pairs the nominal value in the request with whatever live value is set at that
    // moment, so it has to be set first.
    m.SetLive(1234);
    // Y, nominal 30.0, point 2.
    Ask(m, {0xCC, 0x02, 0x05, 0x10, 0x59, 0x01, 0x2C, 0x02, 0x6B});
    EXPECT_THAT(Data(Ask(m, MakeFrame(0x11, {'Y'}))),
                ElementsAre(0x00, 0xC8, 0x00, 0x00,    // low: default (200, 0.0)
                            0x04, 0xD2, 0x01, 0x2C,    // middle: (1234, 30.0)
                            0x1F, 0x40, 0x0F, 0xA0));  // high: default (8000, 400.0)

    const sim::Calibration before = m.CalibrationOf('Y');
    // Points are numbered 1 to 3. The values 0 and 4 lie just outside and would reach past the
    // table if used as an index unchecked. The request is acknowledged all the same, and the low
    // and high points must not move.
    for (uint8_t point : {0, 4, 255}) {
        EXPECT_EQ(Ask(m, MakeFrame(0x10, {'Y', 0x00, 0x01, point})).size(), 6u);
        EXPECT_EQ(m.CalibrationOf('Y')[0].nominal, before[0].nominal);
        EXPECT_EQ(m.CalibrationOf('Y')[2].nominal, before[2].nominal);
    }

    // Single-point calibration sets the middle point; a negative live value counts as 0.
    m.SetLive(-50);
    // Command 0x02 carries W and 0x04D2, a nominal value of 123.4, but no point number.
    Ask(m, {0xCC, 0x02, 0x04, 0x02, 0x57, 0x04, 0xD2, 0x01});
    EXPECT_EQ(m.CalibrationOf('W')[1].ad, 0);
    EXPECT_EQ(m.CalibrationOf('W')[1].nominal, 1234);
    EXPECT_EQ(m.CalibrationOf('R')[1].nominal, 1000);  // other colours untouched
}

TEST(InstrumentTest, DeviceNumberIsStoredAsSentAndReturned) {
    Instrument m;
    // The count of 12 leaves out the terminating zero of the string literal.
    EXPECT_THAT(Data(Ask(m, MakeFrame(0x14, {}))), ElementsAreArray("KT2024000001", 12));
    Bytes abc{0xCC, 0x02, 0x0D, 0x13, 'A', 'B', 'C'};
    // The number always fills twelve bytes, so ABC is followed by nine zeros. They are part of the
    // stored value and come back untrimmed.
    abc.insert(abc.end(), 9, 0);
    abc.push_back(0xB4);
    EXPECT_EQ(Ask(m, abc).size(), 6u);
    EXPECT_THAT(Data(Ask(m, MakeFrame(0x14, {}))),
                ElementsAre('A', 'B', 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

TEST(InstrumentTest, VerdictFollowsTheColoursLimits) {
    struct Case {
        uint8_t colour;
        int tenths;
        uint8_t verdict;
    };
    Instrument m;
    // Red gets limits of its own, while W stays at the default 500 and 100, so a verdict taken
    // from the wrong colour would show.
    m.SetLimits('R', {200, 50});
    // A value at or above the upper limit gives 1, below the lower limit gives 2, and between
    // them, the lower limit included, gives 3. An unknown colour gives 0 whatever the value.
    const Case cases[] = {
        {'W', 500, 1},   {'W', 499, 3}, {'W', 100, 3},  {'W', 99, 2}, {'W', -1, 2},
        {'W', 32767, 1}, {'R', 200, 1}, {'R', 199, 3},  {'R', 50, 3}, {'R', 49, 2},
        {'B', 600, 1},   {'Q', 600, 0}, {0x00, 600, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.Verdict(c.colour, c.tenths), c.verdict) << c.colour << " " << c.tenths;
}

TEST(InstrumentTest, MeasurementsAreHandedOutOncePerReadInOrder) {
    Instrument m;
    m.PushRawMeasurement({0x01, 0x57, 0x04, 0xD2, 0x01});
    // 6.2 is below the default lower limit of 10.0, hence verdict 2. The next line passes its own
    // verdict, 7, which is kept as it is.
    EXPECT_EQ(m.Measure('R', 62), 2);
    m.PushMeasurement('Y', -1, 7);
    // The leading 0 is what an empty queue answers with too, but a raw entry still takes its place
    // in the queue and is handed out unchanged.
    m.PushRawMeasurement({0x00, 0x52, 0x80, 0x00, 0x09});
    EXPECT_EQ(m.QueueLength(), 4u);

    const Bytes read = MakeFrame(0x04, {});
    EXPECT_THAT(Ask(m, read),
                ElementsAre(0xCC, 0x02, 0x06, 0x04, 0x01, 0x57, 0x04, 0xD2, 0x01, 0x07));
    EXPECT_THAT(Data(Ask(m, read)), ElementsAre(1, 'R', 0x00, 62, 2));
    EXPECT_THAT(Data(Ask(m, read)), ElementsAre(1, 'Y', 0xFF, 0xFF, 7));
    EXPECT_THAT(Data(Ask(m, read)), ElementsAre(0, 'R', 0x80, 0x00, 9));
    // The fifth read finds the queue empty and gets zeros, not the last measurement again.
    EXPECT_THAT(Data(Ask(m, read)), ElementsAre(0, 0, 0, 0, 0));
    EXPECT_EQ(m.QueueLength(), 0u);
}

TEST(InstrumentTest, LiveValueIsSignedTenthsOrRaw) {
    Instrument m;
    const Bytes read = MakeFrame(0x05, {});
    EXPECT_THAT(Data(Ask(m, read)), ElementsAre(1, 0, 0x04, 0xD2, 0));  // fresh: 123.4
    m.SetLive(-5);
    // -5 tenths is 0xFFFB in two's complement.
    EXPECT_THAT(Data(Ask(m, read)), ElementsAre(1, 0, 0xFF, 0xFB, 0));
    m.SetLiveRaw({0, 1, 2, 3, 4});
    EXPECT_THAT(Data(Ask(m, read)), ElementsAre(0, 1, 2, 3, 4));
}

TEST(InstrumentTest, RecordPagesAreServedRawThenTheEndMarker) {
    Instrument m;
    // The model does not interpret page data, so even these four bytes, too short for a name
    // field, are served as they are.
    const Bytes shortPage{'A', 0, 0x31, 0};
    ASSERT_TRUE(m.SetPages({Bytes(88, 0x42), shortPage, {}}));
    auto page = [&](uint8_t p) { return Ask(m, MakeFrame(0x06, {p})); };

    const Bytes full = page(0);
    EXPECT_EQ(full.size(), 93u);
    // 88 data bytes plus the command make 89. The 0xCC, the 0x02, the length itself and the
    // checksum are not counted, which gives 93 in all.
    EXPECT_EQ(full[2], 89);
    EXPECT_EQ(Data(full), Bytes(88, 0x42));
    EXPECT_EQ(Data(page(1)), shortPage);
    EXPECT_THAT(page(2), ElementsAre(0xCC, 0x02, 0x01, 0x06, 0xD5));  // no data at all
    // Any page number from the page count up gets the end marker, so a reader stops there and does
    // not need to know the count.
    for (uint8_t p : {3, 99, 255})
        EXPECT_THAT(page(p), ElementsAre(0xCC, 0x02, 0x02, 0x06, 0x07, 0xDD));

    EXPECT_TRUE(m.AddPage(Bytes(Instrument::kMaxPageData, 1)));
    const Bytes longest = page(3);
    // 259 bytes is the longest possible frame: a length byte of 255 covers the command and 254
    // data bytes, and four more bytes surround them.
    EXPECT_EQ(longest.size(), 259u);
    EXPECT_EQ(frame::Validate(longest.data(), int(longest.size())), frame::kValid);

    EXPECT_FALSE(m.AddPage(Bytes(Instrument::kMaxPageData + 1, 1)));
    // The first page would fit, but the 300-byte one makes the whole set invalid, and the pages
    // already stored must remain.
    EXPECT_FALSE(m.SetPages({Bytes(10, 0), Bytes(300, 0)}));
    EXPECT_EQ(m.PageCount(), 4u);  // a refused load changes nothing
}

struct FaultCase {
    const char* name;
    Fault fault;
    Bytes expected;  // of the reply to the handshake
};

TEST(InstrumentTest, FaultsDamageTheReplyAsDescribed) {
    const Bytes raw{0xCC, 0x02, 0x00, 0x42};
    // Each case damages one thing. The wrong header keeps the old checksum D1, whereas the wrong
    // length gets a recomputed one, CC + 02 + 03 + 01 + 00 = D2, so only a check of the length can
    // catch it.
    const FaultCase cases[] = {
        {"partial", Fault(FaultKind::kPartial, 3), {0xCC, 0x02, 0x02}},
        {"partial 0", Fault(FaultKind::kPartial, 0), {}},
        {"partial beyond", Fault(FaultKind::kPartial, 60), kConnectAck},
        {"header", Fault(FaultKind::kBadHeader), {0xCC, 0x03, 0x02, 0x01, 0x00, 0xD1}},
        {"length", Fault(FaultKind::kBadLength), {0xCC, 0x02, 0x03, 0x01, 0x00, 0xD2}},
        {"checksum", Fault(FaultKind::kBadChecksum), {0xCC, 0x02, 0x02, 0x01, 0x00, 0xD2}},
        {"extra", Fault(FaultKind::kExtra, 2), {0xCC, 0x02, 0x02, 0x01, 0x00, 0xD1, 0xEE, 0xEE}},
        {"other, automatic",
         Fault(FaultKind::kOtherCommand),
         {0xCC, 0x02, 0x06, 0x04, 0, 0, 0, 0, 0, 0xD8}},
        {"other 0x05",
         Fault(FaultKind::kOtherCommand, 0x05),
         {0xCC, 0x02, 0x06, 0x05, 1, 0, 0x04, 0xD2, 0, 0xB0}},
        {"raw", Fault(FaultKind::kRaw, 0, raw), raw},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Instrument m;
        m.SetFault(c.fault);
        const std::vector<sim::Reply> replies = m.Feed(kConnect);
        // "partial 0" still yields one reply, only without bytes. A silent fault yields none.
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].bytes, c.expected);
        EXPECT_EQ(replies[0].delayMs, 0);
        EXPECT_FALSE(replies[0].hangUp);
        EXPECT_EQ(Ask(m, kConnect), kConnectAck) << "a one-shot fault outlived its reply";
    }
}

TEST(InstrumentTest, OtherCommandFaultOnAnAckGivesATenByteReply) {
    Instrument m;
    m.SetFault(Fault(FaultKind::kOtherCommand));
    const Bytes reply = Ask(m, MakeFrame(0x04, {}));
    // When 0x04 itself is asked, the automatic choice is the handshake reply, so the answer
    // differs from the expected one in both command and size.
    EXPECT_EQ(reply, kConnectAck);  // a 10-byte request answered with 6 bytes
    m.Measure('W', 886);
    m.SetFault(Fault(FaultKind::kOtherCommand, 0x04));
    EXPECT_EQ(Ask(m, kConnect).size(), 10u);
    EXPECT_EQ(m.QueueLength(), 1u) << "the borrowed reply must not take the measurement";
}

TEST(InstrumentTest, LateSilentAndHangUpAreForTheLink) {
    Instrument m;
    m.SetFault(Fault(FaultKind::kLate, 300));
    std::vector<sim::Reply> r = m.Feed(kConnect);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].bytes, kConnectAck);
    // The model does not wait itself. It passes the delay along with the reply, and whoever sends
    // the bytes has to keep it.
    EXPECT_EQ(r[0].delayMs, 300);

    m.SetFault(Fault(FaultKind::kSilent));
    EXPECT_TRUE(m.Feed(kConnect).empty());

    m.SetFault(Fault(FaultKind::kHangUp, 250));
    r = m.Feed(kConnect);
    ASSERT_EQ(r.size(), 1u);
    // A hang-up is a reply without bytes that carries the flag and the time until the port
    // returns.
    EXPECT_TRUE(r[0].hangUp);
    EXPECT_EQ(r[0].replugMs, 250);
    EXPECT_TRUE(r[0].bytes.empty());
}

TEST(InstrumentTest, UnheardRequestsChangeNothingDamagedRepliesStillCarryOut) {
    Instrument m;
    m.Measure('W', 886);
    m.SetFault(Fault(FaultKind::kSilent));
    EXPECT_TRUE(m.Feed(MakeFrame(0x04, {})).empty());
    // A silent fault acts as if the request had not been heard: the measurement stays queued, and
    // below the device number keeps its first letter.
    EXPECT_EQ(m.QueueLength(), 1u);
    m.SetFault(Fault(FaultKind::kSilent));
    m.Feed(MakeFrame(0x13, Bytes(12, 'Z')));
    EXPECT_EQ(m.Number()[0], 'K');

    m.SetFault(Fault(FaultKind::kBadChecksum));
    m.Feed(MakeFrame(0x04, {}));
    // Here the request was carried out and only its reply was damaged, so the measurement is gone
    // and asking again would not bring it back.
    EXPECT_EQ(m.QueueLength(), 0u);
}

TEST(InstrumentTest, StickyFaultsLastAndFiltersPickTheCommand) {
    Instrument m;
    m.SetFault(Fault(FaultKind::kBadHeader).Sticky());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Ask(m, kConnect)[1], 0x03);
    m.ClearFault();
    EXPECT_EQ(Ask(m, kConnect), kConnectAck);

    // A one-shot fault with a filter stays armed until a request with that command is answered.
    // The three requests before that must not use it up.
    m.SetFault(Fault(FaultKind::kPartial, 3).On(0x06));
    EXPECT_TRUE(m.Feed(MakeFrame(0x07, {})).empty());             // not answered: no effect
    EXPECT_TRUE(m.Feed({0xCC, 0x02, 0x01, 0x06, 0x00}).empty());  // bad checksum: neither
    EXPECT_EQ(Ask(m, kConnect), kConnectAck);                     // another command
    EXPECT_EQ(Ask(m, MakeFrame(0x06, {0})).size(), 3u);
    EXPECT_EQ(Ask(m, MakeFrame(0x06, {0})).size(), 6u);
    EXPECT_FALSE(m.CurrentFault().has_value());
}

TEST(InstrumentTest, LogKeepsEveryByteUntilCleared) {
    Instrument m;
    m.Feed({0x55});
    m.Feed(kConnect);
    m.Feed({0xCC, 0x02, 0x01, 0x04, 0x00});
    const std::vector<sim::LoggedRequest> log = m.Requests();
    // The single 0x55 never began a frame, so it is in the received bytes but not among the
    // requests: 1 + 5 + 5 = 11 bytes against 2 entries.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].bytes, kConnect);
    EXPECT_EQ(log[0].status, RequestStatus::kAnswered);
    EXPECT_EQ(log[1].status, RequestStatus::kBadChecksum);
    EXPECT_EQ(m.Received().size(), 11u);
    m.ClearLog();
    EXPECT_TRUE(m.Requests().empty());
    EXPECT_TRUE(m.Received().empty());
}

}  // namespace
