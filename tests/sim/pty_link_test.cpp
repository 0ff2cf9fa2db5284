// The simulator over a real pseudo-terminal: what a serial client sees, faults included.

#include "sim/pty_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/sim/pty_client.h"
#include "tests/support/sim_fixture.h"

namespace {

using sim::Bytes;
using sim::Fault;
using sim::FaultKind;
using sim::MakeFrame;
namespace fs = std::filesystem;

// The third byte counts the command and its data, and the last is the low byte of the sum of all
// before it: CC + 02 + 01 + 01 gives D0 here, and the acknowledgement with one data byte more
// gives D1.
const Bytes kConnect{0xCC, 0x02, 0x01, 0x01, 0xD0};
const Bytes kConnectAck{0xCC, 0x02, 0x02, 0x01, 0x00, 0xD1};

// Gives the text stored in the link, not the resolved file. With the error code a missing link
// yields an empty string instead of an exception, so a comparison fails plainly.
std::string LinkTarget(const std::string& link) {
    std::error_code ec;
    return fs::read_symlink(link, ec).string();
}

int64_t ElapsedMs(int64_t fromNs) {
    return (sim::MonotonicNs() - fromNs) / 1'000'000;
}

class PtyLinkTest : public SimFixture {};

TEST_F(PtyLinkTest, Com1OpensTheSimulatorAndRepliesDoNotEcho) {
    EXPECT_EQ(std::getenv("KELTAVO_PORTS_DIR"), PortsDir());
    EXPECT_EQ(LinkTarget(PortPath()), SlavePath());

    PtyClient client(PortPath());
    ASSERT_TRUE(client.Ok());
    EXPECT_EQ(client.Exchange(kConnect, 6), kConnectAck);
    EXPECT_TRUE(client.Drain(100).empty());
    EXPECT_EQ(Model().AnsweredRequests(), std::vector<Bytes>{kConnect});
    EXPECT_GT(Link().LastReplyEndNs(), 0);
    EXPECT_EQ(Link().RepliesSent(), 1u);
}

TEST_F(PtyLinkTest, ServesThroughClientReopensAndSplitWrites) {
    for (int round = 0; round < 3; ++round) {
        // Destroyed at the end of the round, so the next round opens the slave afresh.
        PtyClient client(SlavePath());
        ASSERT_TRUE(client.Ok());
        Model().Measure('W', 886);
        const Bytes read = MakeFrame(0x04, {});
        // Only CC 02 goes out first. The pause lets the link meet an incomplete frame, which it
        // has to keep until the rest arrives.
        ASSERT_TRUE(client.Write(Bytes(read.begin(), read.begin() + 2)));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(client.Write(Bytes(read.begin() + 2, read.end())));
        const Bytes reply = client.Read(10, 2000);
        ASSERT_EQ(reply.size(), 10u) << "round " << round;
        // Two header bytes, the length and the command come first, so index 5 is the second data
        // byte.
        EXPECT_EQ(reply[5], 'W');
    }
}

struct LinkFaultCase {
    const char* name;
    Fault fault;
    Bytes expected;
};

TEST_F(PtyLinkTest, DamagedRepliesArriveAsDamaged) {
    const Bytes longLength{0xCC, 0x02, 0xCA, 0x06};  // a page that claims 201 data bytes + 1
    // The expected bytes show what each fault leaves intact. "header" keeps the checksum D1
    // although its bytes now sum to D2, while "length" carries D2, which matches its altered
    // length, so a client cannot find that fault by the checksum.
    const LinkFaultCase cases[] = {
        {"silent", Fault(FaultKind::kSilent), {}},
        {"partial", Fault(FaultKind::kPartial, 4), {0xCC, 0x02, 0x02, 0x01}},
        {"header", Fault(FaultKind::kBadHeader), {0xCC, 0x03, 0x02, 0x01, 0x00, 0xD1}},
        {"length", Fault(FaultKind::kBadLength), {0xCC, 0x02, 0x03, 0x01, 0x00, 0xD2}},
        {"checksum", Fault(FaultKind::kBadChecksum), {0xCC, 0x02, 0x02, 0x01, 0x00, 0xD2}},
        {"extra",
         Fault(FaultKind::kExtra, 3),
         {0xCC, 0x02, 0x02, 0x01, 0x00, 0xD1, 0xEE, 0xEE, 0xEE}},
        {"other", Fault(FaultKind::kOtherCommand), {0xCC, 0x02, 0x06, 0x04, 0, 0, 0, 0, 0, 0xD8}},
        {"raw", Fault(FaultKind::kRaw, 0, longLength), longLength},
    };
    // One client serves all the cases, so bytes left over from one would be read as the reply of
    // the next; the drain that ends each case guards against that.
    PtyClient client(PortPath());
    ASSERT_TRUE(client.Ok());
    for (const LinkFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetFault(c.fault);
        ASSERT_TRUE(client.Write(kConnect));
        // Expected replies run from 0 to 10 bytes, so this reads until the line is quiet instead
        // of asking for a size, which would hide a surplus.
        EXPECT_EQ(client.Drain(150), c.expected);
        EXPECT_EQ(client.Exchange(kConnect, 6), kConnectAck) << "the fault was not one-shot";
        EXPECT_TRUE(client.Drain(30).empty());
    }
}

TEST_F(PtyLinkTest, LateReplyComesWholeAfterTheDelay) {
    PtyClient client(PortPath());
    SetFault(Fault(FaultKind::kLate, 300));
    const int64_t start = sim::MonotonicNs();
    ASSERT_TRUE(client.Write(kConnect));
    // Half the delay has passed by the end of this wait, and not even a first byte may have come.
    EXPECT_TRUE(client.Read(1, 150).empty());
    EXPECT_EQ(client.Read(6, 3000), kConnectAck);
    // The start is taken before the write, so the time covers the full 300 ms delay; 10 ms are
    // allowed for timer slack.
    EXPECT_GE(ElapsedMs(start), 290);
    // A late reply is what the next request reads first.
    SetFault(Fault(FaultKind::kLate, 200));
    Model().Measure('R', 62);
    // Both requests are out before either reply is read. The 10-byte reading still has to come
    // first and the 6-byte acknowledgement after it, so a delayed reply must not be overtaken.
    ASSERT_TRUE(client.Write(MakeFrame(0x04, {})));
    ASSERT_TRUE(client.Write(kConnect));
    EXPECT_EQ(client.Read(10, 3000).size(), 10u);
    EXPECT_EQ(client.Read(6, 3000), kConnectAck);
}

TEST_F(PtyLinkTest, StickyFaultHoldsOverThePty) {
    PtyClient client(PortPath());
    SetFault(Fault(FaultKind::kSilent).Sticky());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(client.Write(kConnect));
        EXPECT_TRUE(client.Read(1, 120).empty());
    }
    ClearFault();
    EXPECT_EQ(client.Exchange(kConnect, 6), kConnectAck);
    // Three silenced requests and the last one: the model counts a request as answered even when
    // the fault kept its reply off the line.
    EXPECT_EQ(Model().AnsweredRequests().size(), 4u);
}

// A client that holds the port open sees the hang-up; a new pty then works under the same names.
TEST_F(PtyLinkTest, HangUpClosesThePortAndRestartRepointsTheLinks) {
    ASSERT_TRUE(AddPort("COM2"));
    // COM2 has no target of its own and must follow the pty to its new slave after the restart;
    // COM9 has a fixed target that the restart must leave alone.
    ASSERT_TRUE(AddPort("COM9", "/dev/null"));
    {
        // The inner scope closes this descriptor before the restart, so nothing here still holds
        // the old pty.
        PtyClient client(PortPath());
        SetFault(Fault(FaultKind::kHangUp));
        ASSERT_TRUE(client.Write(kConnect));
        pollfd p{client.Fd(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 2000), 1);
        // poll reports POLLHUP and POLLERR without being asked, so requesting POLLIN is enough.
        EXPECT_TRUE(p.revents & (POLLHUP | POLLERR));
        uint8_t b;
        // A hung-up terminal may give end of file (0) or an error (-1); both are accepted, but no
        // data.
        EXPECT_LE(read(client.Fd(), &b, 1), 0);
        EXPECT_TRUE(Link().HungUp());
    }
    ASSERT_TRUE(Restart()) << Link().Error();
    EXPECT_FALSE(Link().HungUp());
    EXPECT_EQ(LinkTarget(PortPath("COM1")), SlavePath());
    EXPECT_EQ(LinkTarget(PortPath("COM2")), SlavePath());
    EXPECT_EQ(LinkTarget(PortPath("COM9")), "/dev/null");
    PtyClient again(PortPath("COM2"));
    ASSERT_TRUE(again.Ok());
    EXPECT_EQ(again.Exchange(kConnect, 6), kConnectAck);
}

TEST_F(PtyLinkTest, HangUpWithReplugTimeComesBackByItself) {
    {
        PtyClient client(PortPath());
        // Unlike the plain hang-up, the second argument makes the link return without a Restart
        // call.
        SetFault(Fault(FaultKind::kHangUp, 200));
        ASSERT_TRUE(client.Write(kConnect));
        EXPECT_TRUE(client.Read(1, 1000).empty());
    }
    // The deadline turns a link that stays down into a failed assertion below instead of an
    // endless loop.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (Link().HungUp() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(Link().HungUp());
    EXPECT_EQ(LinkTarget(PortPath()), SlavePath());
    // A new client is needed because the earlier descriptor belonged to the pty that hung up.
    PtyClient client(PortPath());
    EXPECT_EQ(client.Exchange(kConnect, 6), kConnectAck);
}

TEST(PtyLinkLifetimeTest, LinkIsReplacedOnlyIfASymlinkAndRemovedOnStop) {
    ScopedTempDir dir;
    sim::Instrument model;
    sim::PtyLink link(model);
    sim::PtyLink::Options options;
    options.pace = false;

    options.linkPath = dir.File("plain");
    std::ofstream(options.linkPath) << "keep me";
    // A regular file under the link's name makes Start fail and stays in place; only a symlink may
    // be replaced.
    EXPECT_FALSE(link.Start(options));
    EXPECT_THAT(link.Error(), testing::HasSubstr("not a symlink"));
    EXPECT_TRUE(fs::is_regular_file(options.linkPath));

    options.linkPath = dir.File("new/ports/COM1");  // folders made on the way
    ASSERT_TRUE(fs::create_directories(dir.File("new/ports")));
    ASSERT_EQ(symlink("/dev/null", options.linkPath.c_str()), 0);
    ASSERT_TRUE(link.Start(options)) << link.Error();
    EXPECT_EQ(LinkTarget(options.linkPath), link.SlavePath());
    link.Stop();
    // symlink_status looks at the name itself. A check that follows links could not tell a removed
    // link from one left dangling after the pty closed.
    EXPECT_FALSE(fs::symlink_status(options.linkPath).type() == fs::file_type::symlink);

    // Neither folder exists yet, so Start has to create both.
    options.linkPath = dir.File("deep/er/COM3");
    ASSERT_TRUE(link.Start(options)) << link.Error();
    // Someone re-points the name while we run: theirs survives our stop.
    ASSERT_EQ(unlink(options.linkPath.c_str()), 0);
    // The target is no longer this link's slave, which is how Stop can tell that the name now
    // belongs to someone else.
    ASSERT_EQ(symlink("/dev/zero", options.linkPath.c_str()), 0);
    link.Stop();
    EXPECT_EQ(LinkTarget(options.linkPath), "/dev/zero");
}

class PacedLinkTest : public SimFixture {
  protected:
    PacedLinkTest() : SimFixture(true) {}
};

TEST_F(PacedLinkTest, RepliesTakeTheirTimeOnTheLine) {
    PtyClient client(PortPath());
    ASSERT_TRUE(Model().SetPages({Bytes(200, 0x33)}));
    struct Case {
        Bytes request;
        size_t size;
    };
    // The second reply is the 200-byte page plus five bytes of framing: header, length, command
    // and checksum. On the line the two replies take about 17.7 ms and 213.5 ms.
    for (const Case& c : {Case{MakeFrame(0x14, {}), 17}, Case{MakeFrame(0x06, {0}), 205}}) {
        const uint64_t sent = Link().RepliesSent();
        const int64_t start = sim::MonotonicNs();
        ASSERT_TRUE(client.Write(c.request));
        // Read apart from the rest, so the start of the reply and its remainder have separate time
        // limits and a missing reply is told from a stalled one.
        const Bytes first = client.Read(1, 2000);
        ASSERT_EQ(first.size(), 1u);
        const Bytes rest = client.Read(c.size - 1, 5000);
        const int64_t end = sim::MonotonicNs();
        ASSERT_EQ(rest.size(), c.size - 1);
        // The link notes the reply's end just after its last write, which the reader may beat.
        for (int i = 0; i < 1000 && Link().RepliesSent() == sent; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Taken after the reply count has moved, so it is an upper bound for the end time the link
        // noted.
        const int64_t noted = sim::MonotonicNs();
        // 10 bits a byte at 9600 baud: 1.04 ms each. Floor only, and a generous ceiling.
        const double lineMs = c.size * 10.0 / 9.6;
        EXPECT_GE((end - start) / 1e6, lineMs * 0.9);
        EXPECT_LT((end - start) / 1e6, lineMs + 1500);
        EXPECT_GE(Link().LastReplyEndNs(), start + static_cast<int64_t>(lineMs * 0.9e6));
        EXPECT_LE(Link().LastReplyEndNs(), noted);
    }
}

}  // namespace
