// The instrument session against the simulator: jobs in the order asked, each status report
// before its job's answer, and an end that does not wait for a silent instrument.

#include "session/instrument_session.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <memory>

#include "device/commands.h"
#include "tests/support/sim_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

class SessionTest : public SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        session_ = std::make_unique<InstrumentSession>();
        bool opened = false;
        session_->openPort("COM1", &receiver_, [&](const PortState& s) { opened = s.opened; });
        Settle();
        ASSERT_TRUE(opened);
        Model().ClearLog();
    }
    void TearDown() override {
        session_.reset();
        SimFixture::TearDown();
    }
    void Settle() {
        if (session_->pendingJobs() == 0) return;
        QEventLoop loop;
        QObject::connect(session_.get(), &InstrumentSession::idle, &loop, &QEventLoop::quit);
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_EQ(session_->pendingJobs(), 0);
    }
    std::vector<uint8_t> CommandsOnTheWire() {
        std::vector<uint8_t> codes;
        for (const sim::Bytes& r : Model().AnsweredRequests()) codes.push_back(r[3]);
        return codes;
    }

    QObject receiver_;
    std::unique_ptr<InstrumentSession> session_;
};

TEST_F(SessionTest, JobsRunInTheOrderAskedAndEachStatusComesBeforeItsAnswer) {
    QStringList seen;
    QObject::connect(session_.get(), &InstrumentSession::statusChanged, &receiver_,
                     [&](const QString& text, bool ok) {
                         seen << QStringLiteral("status:%1:%2").arg(text).arg(ok);
                     });
    Model().Measure('W', 300);
    const struct {
        uint8_t code;
        int mode;
    } asked[] = {{0x05, 2}, {0x04, 1}, {0x05, 2}, {0x01, 0}, {0x04, 1}};
    for (const auto& a : asked) {
        session_->run<int>(
            [a](InstrumentLink& link) {
                uint8_t data[5] = {};
                return a.code == 0x01 ? link.instrument.Connect()
                                      : link.instrument.ReadValue(data, a.mode);
            },
            &receiver_,
            [&seen, a](int result) {
                seen << QStringLiteral("done:%1:%2").arg(a.code).arg(result);
            });
    }
    EXPECT_EQ(session_->pendingJobs(), 5);
    Settle();
    EXPECT_EQ(CommandsOnTheWire(), (std::vector<uint8_t>{0x05, 0x04, 0x05, 0x01, 0x04}));
    ASSERT_EQ(seen.size(), 10) << seen.join(' ').toStdString();
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(seen[2 * i].startsWith("status:")) << seen.join(' ').toStdString();
        EXPECT_EQ(seen[2 * i + 1], QStringLiteral("done:%1:1").arg(asked[i].code));
    }
}

TEST_F(SessionTest, AnAnswerForAReceiverThatIsGoneIsDropped) {
    auto gone = std::make_unique<QObject>();
    bool called = false;
    session_->run<int>([](InstrumentLink& link) { return link.instrument.Connect(); }, gone.get(),
                       [&](int) { called = true; });
    gone.reset();
    Settle();
    EXPECT_FALSE(called);
}

// The end of the run does not wait for a silent instrument's limits (a second or more). At
// least 1.2 s of the first wait is left when the end comes, so half of that tells a cut wait
// from one waited out, on a loaded machine too; an idle one ends it in a few milliseconds.
TEST_F(SessionTest, EndingDuringASilentExchangeDoesNotWaitOutItsLimit) {
    SetFault(sim::Fault(sim::FaultKind::kSilent).Sticky());
    for (int i = 0; i < 3; ++i) {
        session_->run<int>(
            [](InstrumentLink& link) {
                uint8_t data[5] = {};
                return link.instrument.ReadValue(data, 1);
            },
            &receiver_, {});
    }
    // Well inside the first exchange's wait for a reply.
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    const auto start = Clock::now();
    session_.reset();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_LT(took, 600);
    EXPECT_EQ(Model().Requests().size(), 1u);  // the queued polls were never sent
}

TEST_F(SessionTest, APortThatDoesNotOpenIsReportedWithItsReason) {
    PortState state;
    session_->openPort("COM7", &receiver_, [&](const PortState& s) { state = s; });
    Settle();
    EXPECT_FALSE(state.opened);
    EXPECT_NE(state.lastOpenError, 0);
    EXPECT_EQ(state.deviceName, QByteArray("COM7"));
    EXPECT_FALSE(session_->portState().opened);
    bool opened = false;
    session_->openPort("COM1", &receiver_, [&](const PortState& s) { opened = s.opened; });
    Settle();
    EXPECT_TRUE(opened);
    EXPECT_EQ(session_->portState().lastOpenError, 0);
}

}  // namespace
