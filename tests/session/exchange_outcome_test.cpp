// What became of an exchange, for each way the line or the instrument misbehaves, and whether the
// link greets the instrument again on its own: only one that did not answer is greeted; a reply
// refused for its header, length or checksum stays red, with the polls shut, until the
// operator's next command succeeds.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "platform/worker.h"
#include "session/instrument_session.h"
#include "tests/support/process_events.h"
#include "tests/support/sim_fixture.h"

namespace {

struct Row {
    const char* name;
    sim::Fault fault;
    ExchangeOutcome outcome;
    bool greeted;  // a handshake goes out without anyone asking for one
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

const Row kRows[] = {
    {"silent", sim::Fault(sim::FaultKind::kSilent), ExchangeOutcome::kNoReply, true},
    {"partial", sim::Fault(sim::FaultKind::kPartial, 4), ExchangeOutcome::kNoReply, true},
    // Past the 1.5 s limit, yet long before the greeting: the late reply is drained first.
    {"late_past_the_limit", sim::Fault(sim::FaultKind::kLate, 2000), ExchangeOutcome::kNoReply,
     true},
    {"late_inside_the_limit", sim::Fault(sim::FaultKind::kLate, 300), ExchangeOutcome::kAnswered,
     false},
    {"bad_header", sim::Fault(sim::FaultKind::kBadHeader), ExchangeOutcome::kRefused, false},
    {"bad_length", sim::Fault(sim::FaultKind::kBadLength), ExchangeOutcome::kRefused, false},
    {"bad_checksum", sim::Fault(sim::FaultKind::kBadChecksum), ExchangeOutcome::kRefused, false},
    {"extra_bytes", sim::Fault(sim::FaultKind::kExtra, 3), ExchangeOutcome::kAnswered, false},
    // Pulled out and plugged back in: the reconnect greets it.
    {"hang_up", sim::Fault(sim::FaultKind::kHangUp, 300), ExchangeOutcome::kNoReply, true},
};

class LinkOutcomeFixture : public SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        session_ = std::make_unique<InstrumentSession>();
        // Taken on the worker and handed to this thread as the program hands work over: a queued
        // signal's copy of the outcome is made where ThreadSanitizer cannot see its order.
        QObject::connect(
            session_.get(), &InstrumentSession::statusChanged, &receiver_,
            [this](const QString&, bool, ExchangeOutcome outcome) {
                platform::Worker::Post(&receiver_,
                                       [this, outcome] { outcomes_.push_back(outcome); });
            },
            Qt::DirectConnection);
        int handshake = 0;
        session_->connectPort("COM1", &receiver_,
                              [&](const ConnectOutcome& o) { handshake = o.handshake; });
        Settle();
        ASSERT_EQ(handshake, 1);
        outcomes_.clear();
    }
    void TearDown() override {
        session_.reset();
        SimFixture::TearDown();
    }
    void Settle() {
        ASSERT_TRUE(WaitFor([this] { return session_->pendingJobs() == 0; }, 15000));
    }
    int Measure() {
        int result = 0;
        session_->run<int>(
            [](InstrumentLink& link) {
                uint8_t data[5] = {};
                return link.instrument.ReadValue(data, 1);
            },
            &receiver_, [&](int r) { result = r; });
        Settle();
        return result;
    }
    bool HandshakeOnTheWire() {
        for (const sim::LoggedRequest& r : Model().Requests())
            if (r.bytes.size() > 3 && r.bytes[3] == 0x01) return true;
        return false;
    }

    QObject receiver_;
    std::unique_ptr<InstrumentSession> session_;
    std::vector<ExchangeOutcome> outcomes_;
};

class ExchangeOutcomeTest : public LinkOutcomeFixture, public ::testing::WithParamInterface<Row> {};
using GreetingTest = LinkOutcomeFixture;

TEST_P(ExchangeOutcomeTest, IsReportedAndOnlyAnInstrumentThatDidNotAnswerIsGreetedAgain) {
    const Row& row = GetParam();
    Model().Measure('W', 300);
    SetFault(row.fault);
    EXPECT_EQ(Measure(), row.outcome == ExchangeOutcome::kAnswered ? 1 : -1);
    Model().ClearLog();
    ASSERT_EQ(outcomes_.size(), 1u);
    EXPECT_EQ(outcomes_[0], row.outcome);

    // The greeting goes out 2 s after the failure at the earliest, and within a few ticks of
    // that; three periods tell one that never comes, on a loaded machine too.
    const bool greeted =
        WaitFor([this] { return HandshakeOnTheWire(); }, 3 * Link::kRecoveryEveryMs);
    EXPECT_EQ(greeted, row.greeted);
    if (greeted) {
        // The first request after the failure is the greeting, and it is answered.
        ASSERT_FALSE(Model().Requests().empty());
        EXPECT_EQ(Model().Requests().front().bytes[3], 0x01);
        EXPECT_TRUE(
            WaitFor([this] { return session_->linkState() == LinkState::kConnected; }, 5000));
        ASSERT_EQ(outcomes_.size(), 2u);
        EXPECT_EQ(outcomes_[1], ExchangeOutcome::kAnswered);
        return;
    }
    EXPECT_TRUE(Model().Requests().empty());
    if (row.outcome == ExchangeOutcome::kAnswered) {
        EXPECT_EQ(session_->linkState(), LinkState::kConnected);
        return;
    }

    // Refused: red, and a poll gated on the last exchange sends nothing...
    EXPECT_EQ(session_->linkState(), LinkState::kNoAnswer);
    bool skipped = false;
    session_->run<int>(
        [](InstrumentLink& link) {
            uint8_t data[5] = {};
            return link.instrument.ReadValue(data, 1);
        },
        &receiver_, {}, Gate::kLastExchangeSucceeded, [&] { skipped = true; });
    Settle();
    EXPECT_TRUE(skipped);
    EXPECT_TRUE(Model().Requests().empty());
    // ...until a command of the operator's succeeds.
    EXPECT_EQ(Measure(), 1);
    EXPECT_TRUE(WaitFor([this] { return session_->linkState() == LinkState::kConnected; }, 5000));
    ASSERT_EQ(outcomes_.size(), 2u);
    EXPECT_EQ(outcomes_[1], ExchangeOutcome::kAnswered);
}

INSTANTIATE_TEST_SUITE_P(Faults, ExchangeOutcomeTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

// A refused reply to a greeting is news: it is shown, and the greeting stops there.
TEST_F(GreetingTest, AGreetingThatIsRefusedIsShownAndEndsTheGreeting) {
    SetFault(sim::Fault(sim::FaultKind::kSilent));
    EXPECT_EQ(Measure(), -1);
    SetFault(sim::Fault(sim::FaultKind::kBadChecksum).On(0x01));
    Model().ClearLog();
    ASSERT_TRUE(WaitFor([this] { return outcomes_.size() == 2; }, 3 * Link::kRecoveryEveryMs));
    EXPECT_EQ(outcomes_[1], ExchangeOutcome::kRefused);
    EXPECT_FALSE(
        WaitFor([this] { return Model().Requests().size() > 1; }, 3 * Link::kRecoveryEveryMs));
    EXPECT_EQ(session_->linkState(), LinkState::kNoAnswer);
}

}  // namespace
