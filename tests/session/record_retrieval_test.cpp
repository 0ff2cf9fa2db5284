// The retrieval page loop on its own: the order of pages, the end marker, the four attempts of a
// page, and a stop between pages that keeps what arrived.

#include "session/record_retrieval.h"

#include <gtest/gtest.h>

#include "sim/record_page.h"
#include "tests/support/sim_fixture.h"

namespace {

using records::RetrievalEnd;

class RecordRetrievalTest : public SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        ASSERT_EQ(port_.Open("COM1", 9600, SerialPort::kPurgeInput), 1);
        instrument_.SetPort(&port_);
        std::vector<sim::Bytes> pages;
        for (int p = 0; p < 4; ++p) {
            sim::Bytes page;
            ASSERT_TRUE(sim::BuildPage(u"P" + std::u16string(1, char16_t(u'0' + p)),
                                       {{'W', uint16_t(100 + p), 1}, {'R', 50, 2}}, &page));
            pages.push_back(page);
        }
        ASSERT_TRUE(Model().SetPages(pages));
    }
    std::vector<int> PagesAsked() {
        std::vector<int> asked;
        for (const sim::Bytes& r : Model().AnsweredRequests())
            if (r.size() > 4 && r[3] == 0x06) asked.push_back(r[4]);
        return asked;
    }

    SerialPort port_;
    Instrument instrument_;
};

TEST_F(RecordRetrievalTest, PagesInOrderUntilTheEndMarker) {
    std::vector<records::RetrievedPage> got;
    const records::RetrievalSummary s = records::RetrievePages(
        instrument_, [&](const records::RetrievedPage& p) { got.push_back(p); });
    EXPECT_EQ(s.end, RetrievalEnd::kEndMarker);
    EXPECT_EQ(s.pagesArrived, 5);
    EXPECT_EQ(s.rows, 8);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[2].records.name, QStringLiteral("P2"));
    EXPECT_EQ(got[2].records.rows[0].plate, QStringLiteral("P2"));
    EXPECT_EQ(got[2].records.rows[0].valueText(), QStringLiteral("10.2"));
    EXPECT_TRUE(got[4].endMarker);
    EXPECT_EQ(PagesAsked(), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(RecordRetrievalTest, AStopBetweenPagesKeepsWhatArrived) {
    int arrived = 0;
    const records::RetrievalSummary s = records::RetrievePages(
        instrument_, [&](const records::RetrievedPage&) { ++arrived; },
        [&] { return arrived == 2; });
    EXPECT_EQ(s.end, RetrievalEnd::kStopped);
    EXPECT_EQ(s.pagesArrived, 2);
    EXPECT_EQ(s.rows, 4);
    EXPECT_EQ(PagesAsked(), (std::vector<int>{0, 1}));
}

TEST_F(RecordRetrievalTest, APageThatFailsFourAttemptsEndsTheLoop) {
    // Pages 0 and 1 arrive; every attempt at page 2 is answered with a bad checksum.
    int arrived = 0;
    const records::RetrievalSummary s =
        records::RetrievePages(instrument_, [&](const records::RetrievedPage&) {
            if (++arrived == 2)
                SetFault(sim::Fault(sim::FaultKind::kBadChecksum).Sticky().On(0x06));
        });
    EXPECT_EQ(s.end, RetrievalEnd::kPageFailed);
    EXPECT_EQ(s.failedPage, 2);
    EXPECT_EQ(s.rows, 4);
    EXPECT_EQ(PagesAsked(), (std::vector<int>{0, 1, 2, 2, 2, 2}));
}

// A pulled adapter: the page in flight fails and no other attempt is made on the lost port.
TEST_F(RecordRetrievalTest, ALostPortEndsTheLoopAtOnceWithoutMoreAttempts) {
    int arrived = 0;
    const records::RetrievalSummary s =
        records::RetrievePages(instrument_, [&](const records::RetrievedPage&) {
            if (++arrived == 1) SetFault(sim::Fault(sim::FaultKind::kHangUp).On(0x06));
        });
    EXPECT_EQ(s.end, RetrievalEnd::kPageFailed);
    EXPECT_TRUE(s.portLost);
    EXPECT_EQ(s.failedPage, 1);
    EXPECT_EQ(s.rows, 2);
    // Page 1 was asked once (the hang-up took that request), and nothing was written after.
    EXPECT_EQ(PagesAsked(), (std::vector<int>{0, 1}));
    size_t pageRequests = 0;
    for (const sim::LoggedRequest& r : Model().Requests())
        if (r.bytes.size() > 4 && r.bytes[3] == 0x06) ++pageRequests;
    EXPECT_EQ(pageRequests, 2u);
}

}  // namespace
