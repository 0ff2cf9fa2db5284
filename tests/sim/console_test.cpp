// The simulator's control lines and its automatic measurements.

#include "sim/console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "sim/demo.h"
#include "sim/record_page.h"
#include "tests/support/temp_dir.h"

namespace {

using sim::Console;
using sim::FaultKind;
using sim::Instrument;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// With the default limits of 50.0 and 10.0, 612.3 is given verdict 1 and -0.5 verdict 2. The 7
// typed after R 5 is stored as given instead of being worked out from the limits.
TEST(ConsoleTest, MeasureAndLiveFeedTheReplies) {
    Instrument m;
    Console console(m, nullptr);
    EXPECT_EQ(console.Execute("measure W 612.3"), "ok queued W 612.3 verdict 1, queue 1");
    EXPECT_EQ(console.Execute("measure R 5 7"), "ok queued R 5.0 verdict 7, queue 2");
    EXPECT_EQ(console.Execute("  measure   Y  -0.5  "), "ok queued Y -0.5 verdict 2, queue 3");
    EXPECT_EQ(console.Execute("live -12.3"), "ok live -12.3");

    const std::vector<sim::Reply> r = m.Feed(sim::MakeFrame(0x04, {}));
    ASSERT_EQ(r.size(), 1u);
    // 612.3 travels as 6123 tenths, 0x17EB with the high byte first, and the verdict follows it.
    // The closing 0x33 is the low byte of the sum of all bytes before it, 0xCC included.
    EXPECT_THAT(r[0].bytes,
                testing::ElementsAre(0xCC, 0x02, 0x06, 0x04, 1, 'W', 0x17, 0xEB, 1, 0x33));
    // -12.3 is -123 tenths, which is 0xFF85 in two's complement.
    EXPECT_THAT(m.Live(), testing::ElementsAre(1, 0, 0xFF, 0x85, 0));
}

TEST(ConsoleTest, BadLinesSayWhyAndChangeNothing) {
    // Some lines sit just past a range: 3276.8 would be 32768 tenths, one more than a signed
    // 16-bit value holds, and a verdict of 256 does not fit in its byte.
    const char* lines[] = {
        "",
        "bogus",
        "measure",
        "measure W",
        "measure w 1.0",
        "measure WW 1.0",
        "measure W 3276.8",
        "measure W 1.0 256",
        "measure W 1.0 1 1",
        "live",
        "live x",
        "records",
        "auto",
        "auto 0",
        "auto soon",
        "fault",
        "fault bogus",
        "fault partial",
        "fault partial x",
        "fault late -5",
        "fault silent 5",
        "fault header once extra",
        "fault other 00",
        "fault other 4 5",
        "fault raw",
        "fault raw CC0",
        "fault raw ZZ",
        "fault extra 2 on",
        "fault extra 2 on 4G",
        "status now",
        "quit now",
        "replug",  // no link here
    };
    for (const char* line : lines) {
        // A new instrument and console for each line tie any change of state to the line that
        // caused it.
        Instrument m;
        Console console(m, nullptr);
        EXPECT_THAT(console.Execute(line), StartsWith("error: ")) << line;
        EXPECT_EQ(m.QueueLength(), 0u) << line;
        EXPECT_FALSE(m.CurrentFault()) << line;
        // 0x04D2 is 1234, the live value of a fresh instrument, so a refused "live" line that
        // still stored something would show here.
        EXPECT_THAT(m.Live(), testing::ElementsAre(1, 0, 0x04, 0xD2, 0)) << line;
        EXPECT_FALSE(console.NextAuto()) << line;
        EXPECT_FALSE(console.QuitRequested()) << line;
    }
}

TEST(ConsoleTest, FaultLinesSetTheSwitch) {
    struct Case {
        const char* line;
        FaultKind kind;
        int arg;
        sim::Bytes bytes;
        bool sticky;
        // Zero is what a line without an "on" part leaves here.
        uint8_t command;
    };
    // Counts and times are decimal, but command codes and raw bytes are hex with or without 0x, so
    // "on 11" means 0x11 and not eleven. Raw bytes may be spaced out or run together in pairs.
    const Case cases[] = {
        {"fault silent", FaultKind::kSilent, 0, {}, false, 0},
        {"fault partial 3 sticky", FaultKind::kPartial, 3, {}, true, 0},
        {"fault late 1200 once", FaultKind::kLate, 1200, {}, false, 0},
        {"fault header sticky on 0x04", FaultKind::kBadHeader, 0, {}, true, 0x04},
        {"fault length", FaultKind::kBadLength, 0, {}, false, 0},
        {"fault checksum on 11", FaultKind::kBadChecksum, 0, {}, false, 0x11},
        {"fault extra 4", FaultKind::kExtra, 4, {}, false, 0},
        {"fault other", FaultKind::kOtherCommand, 0, {}, false, 0},
        {"fault other 05", FaultKind::kOtherCommand, 5, {}, false, 0},
        {"fault raw CC 02 00 ff", FaultKind::kRaw, 0, {0xCC, 0x02, 0x00, 0xFF}, false, 0},
        {"fault raw CC02CA 0x06 sticky on 06", FaultKind::kRaw, 0, {0xCC, 2, 0xCA, 6}, true, 6},
        {"fault hangup", FaultKind::kHangUp, 0, {}, false, 0},
        {"fault hangup 500", FaultKind::kHangUp, 500, {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Instrument m;
        Console console(m, nullptr);
        EXPECT_THAT(console.Execute(c.line), StartsWith("ok fault "));
        const std::optional<sim::Fault> f = m.CurrentFault();
        // Has to be fatal, because the checks below dereference the optional.
        ASSERT_TRUE(f);
        EXPECT_EQ(f->kind, c.kind);
        EXPECT_EQ(f->arg, c.arg);
        EXPECT_EQ(f->bytes, c.bytes);
        EXPECT_EQ(f->sticky, c.sticky);
        EXPECT_EQ(f->command, c.command);
        // Turning the fault off has to work on sticky ones too, which no reply would use up.
        EXPECT_EQ(console.Execute("fault off"), "ok fault off");
        EXPECT_FALSE(m.CurrentFault());
    }
}

TEST(ConsoleTest, StatusAndRecordsAndQuit) {
    Instrument m;
    Console console(m, nullptr);
    // Limits are given as upper, then lower, in tenths: 655 and 5 show up as 65.5/0.5 in the
    // status line, while W and B keep their defaults.
    m.SetLimits('R', {655, 5});
    console.Execute("measure W 1");
    console.Execute("fault partial 2 sticky");
    const std::string status = console.Execute("status");
    for (const char* part :
         {"ok limits W 50.0/10.0 B 50.0/10.0 R 65.5/0.5", "device 'KT2024000001'", "queue 1",
          "pages 0", "fault partial 2 sticky", "auto off"})
        EXPECT_THAT(status, HasSubstr(part));

    ScopedTempDir dir;
    // The space in the file name checks that everything after "records " is taken as one path.
    const std::string path = dir.File("my records.txt");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the console reads it. Each name line begins a new page, which makes two.
    std::ofstream(path) << "name 京A1\nW 60\nR 1 3\nname 京A2\nY 6\n";
    EXPECT_EQ(console.Execute("records " + path), "ok 2 record pages from " + path);
    EXPECT_EQ(m.PageCount(), 2u);
    // The same file is rewritten with a stray word on its second line. The load is refused, and
    // the two pages read before must stay.
    std::ofstream(path) << "name 京A1\nW 60 x\n";
    EXPECT_THAT(console.Execute("records " + path), StartsWith("error: " + path + ": line 2"));
    EXPECT_EQ(m.PageCount(), 2u);

    EXPECT_EQ(console.Execute("quit"), "ok bye");
    EXPECT_TRUE(console.QuitRequested());
}

TEST(ConsoleTest, AutoMeasuresOnItsRhythmWithoutBursts) {
    using std::chrono::milliseconds;
    Instrument m;
    Console console(m, nullptr);
    // Times are passed in from here on, so the test covers two minutes of rhythm without sleeping.
    const auto t0 = Console::Clock::now();
    EXPECT_EQ(console.Execute("auto 1", t0), "ok auto every 1.0 s");
    // The first measurement is due one full period after the command, not at once.
    console.RunDue(t0 + milliseconds(999));
    EXPECT_EQ(m.QueueLength(), 0u);
    console.RunDue(t0 + milliseconds(1000));
    console.RunDue(t0 + milliseconds(2000));
    EXPECT_EQ(m.QueueLength(), 2u);
    console.RunDue(t0 + milliseconds(60000));  // a stalled caller gets one, not fifty-eight
    EXPECT_EQ(m.QueueLength(), 3u);
    // After the late call at 60 s the next one is due a whole second later, with no backlog left
    // to catch up.
    EXPECT_EQ(*console.NextAuto(), t0 + milliseconds(61000));
    EXPECT_EQ(console.Execute("auto off", t0), "ok auto off");
    console.RunDue(t0 + milliseconds(120000));
    EXPECT_EQ(m.QueueLength(), 3u);
}

TEST(ConsoleTest, AutoCycleCoversColoursVerdictsAndBothLimits) {
    Instrument m;
    std::set<uint8_t> colours, verdicts;
    bool onUpper = false, onLower = false;
    for (int i = 0; i < sim::kAutoCycleLength; ++i) {
        const sim::AutoStep s = sim::AutoMeasurement(i);
        colours.insert(s.colour);
        // The verdict comes from the default limits of a fresh instrument, so the cycle's values
        // must fall above, between and below them.
        verdicts.insert(m.Verdict(s.colour, s.tenths));
        // Values exactly on a limit are the edge worth showing: 500 tenths still gets verdict 1,
        // and 100 still gets 3.
        onUpper |= s.tenths == Instrument::kDefaultUpper;
        onLower |= s.tenths == Instrument::kDefaultLower;
        // A step depends on its index modulo the cycle length, so the values repeat from the
        // start.
        EXPECT_EQ(sim::AutoMeasurement(i + sim::kAutoCycleLength).tenths, s.tenths);
    }
    EXPECT_EQ(colours, (std::set<uint8_t>{'W', 'R', 'Y', 'L', 'G', 'H'}));
    EXPECT_EQ(verdicts, (std::set<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(onUpper && onLower);
}

TEST(ConsoleTest, DemoRecordsAreChineseNamedPagesWithMixedVerdicts) {
    Instrument m;
    ASSERT_TRUE(sim::LoadDemoRecords(m));
    std::vector<sim::Reply> r = m.Feed(sim::MakeFrame(0x06, {0}));
    ASSERT_EQ(r.size(), 1u);
    const sim::Bytes& page = r[0].bytes;
    EXPECT_EQ(page[4], 0xAC);  // 京, little-endian
    EXPECT_EQ(page[5], 0x4E);
    std::set<uint8_t> verdicts;
    for (size_t p = 0; p < m.PageCount(); ++p) {
        r = m.Feed(sim::MakeFrame(0x06, {static_cast<uint8_t>(p)}));
        const sim::Bytes& b = r[0].bytes;
        // Rows start after the 4 leading bytes and the 68-byte name field, four bytes each with
        // the verdict last. The bound leaves out the checksum: in an 81-byte reply the rows are at
        // 72 and 76, and 80 is not read.
        for (size_t at = 4 + 68; at + 4 < b.size(); at += 4) verdicts.insert(b[at + 3]);
    }
    EXPECT_GE(m.PageCount(), 3u);
    EXPECT_EQ(verdicts, (std::set<uint8_t>{1, 2, 3}));
}

TEST(ConsoleTest, UsageNamesEveryControlLine) {
    const std::string usage = sim::UsageText();
    for (const char* word :
         {"measure COLOUR VALUE [VERDICT]", "live VALUE", "records FILE", "auto SECONDS",
          "fault KIND", "fault off", "status", "quit", "replug", "--link PATH", "--no-pace",
          "--baud N", "--records FILE", "--auto SECONDS", "--demo", "name 京A12345"})
        EXPECT_THAT(usage, HasSubstr(word));
}

}  // namespace
