// The three-point calibration dialog against the simulator.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>
#include <mutex>

#include "platform/number.h"
#include "tests/app_support/controls.h"
#include "tests/dialogs/calibration_fixture.h"

namespace {

// Checks how points are read from the simulator into six labels, and how a chosen point is saved
// and then read back. Opening the dialog queues a read-back, so tests settle and clear the log
// before they count frames of their own. A successful save raises its message, pauses, and reads
// the points again; a failed one stops after its message. The helpers Save() and ReadPoints() wait
// until that work is done, whereas tests about timing or overlapping jobs call the dialog directly
// and settle later.
class ThreePointTest : public CalibrationFixture {
  protected:
    void SetUp() override {
        CalibrationFixture::SetUp();
        // With this flag set the colour buttons open the three-point dialog; without it the same
        // buttons open the single-point one.
        State().adminMode = true;
    }

    // The order is AD then nominal for the low, middle and high point. The expected lists in the
    // tests depend on it.
    std::vector<QLabel*> PointValueLabels() {
        ThreePointCalibrationDialog& d = ThreePoint();
        return {Find<QLabel>(d, "threePointLowPointAdLabel"),
                Find<QLabel>(d, "threePointLowPointNominalLabel"),
                Find<QLabel>(d, "threePointMiddlePointAdLabel"),
                Find<QLabel>(d, "threePointMiddlePointNominalLabel"),
                Find<QLabel>(d, "threePointHighPointAdLabel"),
                Find<QLabel>(d, "threePointHighPointNominalLabel")};
    }
    QStringList PointLabels() {
        QStringList texts;
        for (QLabel* label : PointValueLabels()) texts.append(label->text());
        return texts;
    }
    void SetPointLabels(const QString& text) {
        for (QLabel* label : PointValueLabels()) label->setText(text);
    }
    // Counts frames equal in command and payload, so requests for another colour are not included.
    size_t CountSent(const sim::Bytes& request) {
        const auto sent = Sent();
        return static_cast<size_t>(std::count(sent.begin(), sent.end(), request));
    }
    // Settling covers the whole chain: the point, its message, the pause and the read-back that
    // follows.
    void Save() {
        ThreePoint().saveCalibration();
        Settle();
    }
    void ReadPoints() {
        ThreePoint().readPoints();
        Settle();
    }
};

TEST_F(ThreePointTest, ShowingReadsTheColoursPointsAsUnsignedValues) {
    // 0xFFFB tells unsigned from signed: it has to read 65531.0 and 6553.1, where a signed reading
    // would give -5.0 and -0.5. AD values are whole counts, nominal values are tenths, so 1205
    // shows as 120.5.
    Model().SetCalibration('W', {{{0xFFFB, 0xFFFB}, {1234, 1205}, {8000, 4000}}});
    // Leftover text that the showing has to remove.
    Find<QLineEdit>(ThreePoint(), "threePointNominalValueEdit")->setText(QStringLiteral("9"));
    WhileModal(
        &ThreePoint(), [this] { Click(Window(), "calibrateWhiteButton"); },
        [this] {
            Settle();
            EXPECT_EQ(PointLabels(),
                      (QStringList{"65531.0", "6553.1", "1234.0", "120.5", "8000.0", "400.0"}));
            EXPECT_TRUE(Find<QLineEdit>(ThreePoint(), "threePointLiveValueEdit")->text().isEmpty());
            EXPECT_TRUE(
                Find<QLineEdit>(ThreePoint(), "threePointNominalValueEdit")->text().isEmpty());
        });
    EXPECT_EQ(Sent(), std::vector<sim::Bytes>{Frame(command::kReadCalibration, {'W'})});
}

TEST_F(ThreePointTest, ReadBackIsRetriedUpToThreeTimes) {
    SetPointLabels(QStringLiteral("old"));
    // One failure, so the second attempt succeeds and two requests are counted. The labels then
    // show the simulator's initial points, such as 2000 and 1000 tenths for the middle one.
    FailNext(command::kReadCalibration);
    State().colourCode = 'R';
    ReadPoints();
    EXPECT_EQ(CountSent(Frame(command::kReadCalibration, {'R'})), 2u);
    EXPECT_EQ(PointLabels(), (QStringList{"200.0", "0.0", "2000.0", "100.0", "8000.0", "400.0"}));

    Model().ClearLog();
    SetPointLabels(QStringLiteral("old"));
    // A sticky fault fails each attempt, which shows the limit: three requests, then the old
    // labels stay and the line turns red.
    FailNext(command::kReadCalibration, /*sticky=*/true);
    ReadPoints();
    EXPECT_EQ(CountSent(Frame(command::kReadCalibration, {'R'})), 3u);
    EXPECT_EQ(PointLabels(), QStringList(6, QStringLiteral("old")));
    EXPECT_EQ(StatusColour(), clRed);
}

TEST_F(ThreePointTest, RedLineSkipsTheReadBackAndKeepsTheLabels) {
    SetPointLabels(QStringLiteral("old"));
    // Done before the dialog opens, so the read-back that opening would normally send is skipped.
    FailAnExchange();
    WhileModal(
        &ThreePoint(), [this] { Click(Window(), "calibrateYellowButton"); },
        [this] {
            // No live value arrives either, so saving is refused.
            PollLiveValue();
            Find<QLineEdit>(ThreePoint(), "threePointNominalValueEdit")
                ->setText(QStringLiteral("10"));
            Save();
        });
    EXPECT_TRUE(Model().Received().empty());
    EXPECT_EQ(PointLabels(), QStringList(6, QStringLiteral("old")));
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("AD值/标称值不能为空")});
}

// The read-back is judged when its turn comes: queued behind an exchange that fails, it sends
// nothing; once an exchange succeeds again the dialog reads the points it could not show.
TEST_F(ThreePointTest, AReadBackBehindAFailureSendsNothingAndIsMadeOnceTheLinkIsBack) {
    WhileModal(
        &ThreePoint(), [this] { Click(Window(), "calibrateWhiteButton"); },
        [this] {
            // Lets the read-back from opening finish first; it would otherwise overwrite the "old"
            // markers set below.
            Settle();
            SetPointLabels(QStringLiteral("old"));
            Model().ClearLog();
            SetFault(sim::Fault(sim::FaultKind::kSilent).On(0x14));
            // Puts a job that will fail at the head of the queue. The line is still green when the
            // read-back is queued behind it.
            App().session().run<int>(
                [](InstrumentLink& link) {
                    uint8_t number[12];
                    return link.instrument.ReadDeviceNumber(number);
                },
                &Window(), {});
            ThreePoint().readPoints();  // green when asked, red when its turn comes
            Settle();
            // The failing request stands alone in the log, so the read-back behind it sent
            // nothing, not even a first attempt.
            EXPECT_EQ(Sent(), std::vector<sim::Bytes>{Frame(0x14)});
            EXPECT_EQ(PointLabels(), QStringList(6, QStringLiteral("old")));
            EXPECT_TRUE(Messages().isEmpty());

            // These points differ from the initial ones, so the labels can only match if they are
            // read afresh.
            Model().SetCalibration('W', {{{300, 10}, {3000, 200}, {9000, 500}}});
            // The test makes no further call to readPoints(); the dialog does the postponed read
            // itself once this exchange succeeds.
            SucceedAnExchange();
            Settle();
            EXPECT_EQ(PointLabels(),
                      (QStringList{"300.0", "1.0", "3000.0", "20.0", "9000.0", "50.0"}));
        });
}

// A point chosen while the read-back is out gets the nominal value the read-back brings, not
// the one the labels showed before it.
TEST_F(ThreePointTest, APointChosenDuringTheReadBackGetsTheValueReadBack) {
    WhileModal(
        &ThreePoint(), [this] { Click(Window(), "calibrateWhiteButton"); },
        [this] {
            Settle();
            EXPECT_EQ(Find<QLabel>(ThreePoint(), "threePointMiddlePointNominalLabel")->text(),
                      QStringLiteral("100.0"));
            // The new middle nominal value, 1234 tenths, differs from the 100.0 on the label,
            // which makes a stale copy visible.
            Model().SetCalibration('W', {{{200, 0}, {2100, 1234}, {8000, 4000}}});
            // The delayed reply keeps the read-back out while the point is chosen below.
            SetFault(sim::Fault(sim::FaultKind::kLate, 200).On(0x11));
            ThreePoint().readPoints();
            Find<QComboBox>(ThreePoint(), "threePointPointCombo")->setCurrentIndex(1);
            // Called directly because setCurrentIndex() does not emit activated(), which Qt
            // reserves for a choice by the user.
            ThreePoint().choosePoint();
            // The field stays empty while the read-back is out; copying the label at once would
            // put 100.0 here.
            EXPECT_TRUE(
                Find<QLineEdit>(ThreePoint(), "threePointNominalValueEdit")->text().isEmpty());
            Settle();
            EXPECT_EQ(Find<QLineEdit>(ThreePoint(), "threePointNominalValueEdit")->text(),
                      QStringLiteral("123.4"));
        });
}

TEST_F(ThreePointTest, FailedPollLeavesTheFieldEmptySoSavingIsRefused) {
    WhileModal(
        &ThreePoint(), [this] { Click(Window(), "calibrateWhiteButton"); },
        [this] {
            Settle();
            // Removes the opening read-back, so the final check sees the live poll and nothing
            // after it.
            Model().ClearLog();
            FailNext(command::kReadLive);
            PollLiveValue();
            // A failed first poll leaves this field empty, where the single-point dialog shows "0"
            // and would let the save go out.
            EXPECT_TRUE(Find<QLineEdit>(ThreePoint(), "threePointLiveValueEdit")->text().isEmpty());
            Find<QLineEdit>(ThreePoint(), "threePointNominalValueEdit")
                ->setText(QStringLiteral("10"));
            Save();
            EXPECT_TRUE(ThreePoint().isVisible());
        });
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("AD值/标称值不能为空")});
    EXPECT_EQ(Sent(), std::vector<sim::Bytes>{LivePoll()});
}

TEST_F(ThreePointTest, SavingAPointReportsThenReadsTheThreePointsBack) {
    QStringList messages;
    QString statusUnderMessage;
    TColor colourUnderMessage = clRed;
    // The status is captured under the message because the read-back that follows replaces it with
    // its own text.
    platform::SetMessageSink([&](const QString& text) {
        messages.append(text);
        statusUnderMessage = Find<QLabel>(Window(), "statusLabel")->text();
        colourUnderMessage = Window().statusColour();
    });
    qint64 elapsedMs = 0;
    WhileModal(
        &ThreePoint(), [this] { Click(Window(), "calibrateRedButton"); },
        [&] {
            PollLiveValue();
            EXPECT_EQ(Find<QLineEdit>(ThreePoint(), "threePointLiveValueEdit")->text(),
                      QStringLiteral("123.4"));
            Find<QComboBox>(ThreePoint(), "threePointPointCombo")->setCurrentIndex(1);
            Find<QLineEdit>(ThreePoint(), "threePointNominalValueEdit")
                ->setText(QStringLiteral("30"));
            // Drops the opening read-back and the live poll, so the log starts with the save.
            Model().ClearLog();
            QElapsedTimer clock;
            clock.start();
            Save();
            elapsedMs = clock.elapsed();
            EXPECT_TRUE(ThreePoint().isVisible()) << "the operator goes on with the next point";
        });
    // 30 is 300 tenths, 0x012C, and the last byte is the point number: combo index 1 goes out as
    // 2.
    EXPECT_EQ(Sent(),
              (std::vector<sim::Bytes>{Frame(command::kCalibratePoint, {'R', 0x01, 0x2C, 2}),
                                       Frame(command::kReadCalibration, {'R'})}));
    EXPECT_EQ(messages, QStringList{QStringLiteral("标定成功")});
    EXPECT_EQ(statusUnderMessage, QStringLiteral("标定成功"));
    EXPECT_EQ(colourUnderMessage, clGreen);
    EXPECT_EQ(StatusText(), QStringLiteral("数据读取成功"));
    // The simulator records the live count for the point.
    EXPECT_EQ(Find<QLabel>(ThreePoint(), "threePointMiddlePointAdLabel")->text(),
              QStringLiteral("1234.0"));
    EXPECT_EQ(Find<QLabel>(ThreePoint(), "threePointMiddlePointNominalLabel")->text(),
              QStringLiteral("30.0"));
    // The pause between point and read-back is 100 ms. Only a lower bound is checked, so a slow
    // machine does not fail the test.
    EXPECT_GE(elapsedMs, 100);
}

// On the wire: the point, the 100 ms pause, then the read-back; and the message about the
// point comes before the read-back is asked. One press sends one point however often it is
// pressed while the exchange is out.
TEST_F(ThreePointTest, TheReadBackFollowsThePointAfterItsPauseAndASecondPressSendsNothing) {
    ThreePointCalibrationDialog& dialog = ThreePoint();
    // Showing empties the fields and starts a read-back, so both have to be over before the values
    // are typed and the log is cleared.
    dialog.show();
    Settle();
    State().colourCode = 'R';
    Find<QLineEdit>(dialog, "threePointLiveValueEdit")->setText(QStringLiteral("123.4"));
    Find<QLineEdit>(dialog, "threePointNominalValueEdit")->setText(QStringLiteral("30"));
    Find<QComboBox>(dialog, "threePointPointCombo")->setCurrentIndex(2);
    Model().ClearLog();
    // A start value that cannot be mistaken for the expected 1 if no message arrives.
    size_t sentUnderMessage = 99;
    platform::SetMessageSink([&](const QString&) { sentUnderMessage = Sent().size(); });
    // When each exchange ended, taken on the worker as it reports.
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> ended;
    // The direct connection runs the lambda on the thread that emits. A queued one would record
    // when the test thread got round to the signal, not when the exchange ended.
    const QMetaObject::Connection watch = QObject::connect(
        &App().session(), &InstrumentSession::statusChanged, &App().session(),
        [&](const QString&, bool) {
            std::lock_guard<std::mutex> lock(mutex);
            ended.push_back(std::chrono::steady_clock::now());
        },
        Qt::DirectConnection);

    Find<QPushButton>(dialog, "threePointSaveButton")->click();
    EXPECT_FALSE(Find<QPushButton>(dialog, "threePointSaveButton")->isEnabled());
    Find<QPushButton>(dialog, "threePointSaveButton")->click();
    Settle();
    // The lambda refers to local variables, so it is disconnected before they are read and go out
    // of scope.
    QObject::disconnect(watch);
    EXPECT_TRUE(Find<QPushButton>(dialog, "threePointSaveButton")->isEnabled());
    // One frame sent at that moment means the message came after the point and before the
    // read-back.
    EXPECT_EQ(sentUnderMessage, 1u);
    ASSERT_EQ(Sent(),
              (std::vector<sim::Bytes>{Frame(command::kCalibratePoint, {'R', 0x01, 0x2C, 3}),
                                       Frame(command::kReadCalibration, {'R'})}));
    std::lock_guard<std::mutex> lock(mutex);
    // Fatal on a mismatch, because the next check indexes both entries.
    ASSERT_EQ(ended.size(), 2u);
    // The pause, then the read's own 50 ms between request and reply.
    EXPECT_GE(ended[1] - ended[0], std::chrono::milliseconds(150));
}

TEST_F(ThreePointTest, ChosenPointGoesOutWithTheTypedValue) {
    // Ties the combo index to the point number on the wire, which is one higher, and to the two
    // value bytes, high byte first.
    struct Row {
        int index;
        uint8_t point;
        const char* text;
        uint8_t high, low;
    };
    const Row rows[] = {
        {0, 1, "12.34", 0x00, 0x7B},
        {1, 2, "-1", 0xFF, 0xF6},
        {2, 3, "6553.6", 0x00, 0x00},
        {2, 3, "80", 0x03, 0x20},
    };
    State().colourCode = 'Y';
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Model().ClearLog();
        Find<QComboBox>(ThreePoint(), "threePointPointCombo")->setCurrentIndex(row.index);
        Find<QLineEdit>(ThreePoint(), "threePointLiveValueEdit")->setText(QStringLiteral("123.4"));
        Find<QLineEdit>(ThreePoint(), "threePointNominalValueEdit")
            ->setText(QString::fromUtf8(row.text));
        Save();
        // Stops the test here if nothing went out, since front() on an empty vector is undefined.
        ASSERT_FALSE(Sent().empty());
        // Only the first frame is compared, because a read-back follows each successful save. 80
        // is 800 tenths, 0x0320.
        EXPECT_EQ(Sent().front(),
                  Frame(command::kCalibratePoint, {'Y', row.high, row.low, row.point}));
    }
}

TEST_F(ThreePointTest, FailedSaveReadsNothingBack) {
    Find<QLineEdit>(ThreePoint(), "threePointLiveValueEdit")->setText(QStringLiteral("123.4"));
    Find<QLineEdit>(ThreePoint(), "threePointNominalValueEdit")->setText(QStringLiteral("10"));
    FailNext(command::kCalibratePoint);
    Save();
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("标定失败")});
    // A single request means that the failed point is neither repeated nor followed by a
    // read-back.
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_EQ(StatusColour(), clRed);
    EXPECT_TRUE(Find<QPushButton>(ThreePoint(), "threePointSaveButton")->isEnabled());
}

TEST_F(ThreePointTest, NotANumberIsNamedAndNothingIsSent) {
    Find<QLineEdit>(ThreePoint(), "threePointLiveValueEdit")->setText(QStringLiteral("123.4"));
    Find<QLineEdit>(ThreePoint(), "threePointNominalValueEdit")->setText(QStringLiteral("高"));
    // Called without settling, so that a job queued by mistake would still be counted.
    ThreePoint().saveCalibration();
    EXPECT_EQ(App().session().pendingJobs(), 0);
    EXPECT_EQ(Messages(), QStringList{platform::NotANumberMessage(QStringLiteral("高"))});
    Settle();
    EXPECT_TRUE(Model().Received().empty());
}

TEST_F(ThreePointTest, ChoosingAPointCopiesItsStoredNominalValue) {
    ThreePointCalibrationDialog& dialog = ThreePoint();
    // Before any read-back the labels hold their design text.
    Find<QComboBox>(dialog, "threePointPointCombo")->setCurrentIndex(2);
    // Emitted by hand, as setCurrentIndex() alone does not do it. This also checks that the signal
    // is connected to the copying, while the loop below calls choosePoint() itself.
    emit Find<QComboBox>(dialog, "threePointPointCombo")->activated(2);
    EXPECT_EQ(Find<QLineEdit>(dialog, "threePointNominalValueEdit")->text(), QStringLiteral("0"));

    // Each label gets its own text, so a value copied from the wrong point is noticed.
    Find<QLabel>(dialog, "threePointLowPointNominalLabel")->setText(QStringLiteral("1.0"));
    Find<QLabel>(dialog, "threePointMiddlePointNominalLabel")->setText(QStringLiteral("2.0"));
    Find<QLabel>(dialog, "threePointHighPointNominalLabel")->setText(QStringLiteral("3.0"));
    for (auto [index, expected] : {std::pair{0, "1.0"}, std::pair{1, "2.0"}, std::pair{2, "3.0"}}) {
        Find<QComboBox>(dialog, "threePointPointCombo")->setCurrentIndex(index);
        dialog.choosePoint();
        EXPECT_EQ(Find<QLineEdit>(dialog, "threePointNominalValueEdit")->text(),
                  QString::fromUtf8(expected));
    }
}

TEST_F(ThreePointTest, ChosenPointSurvivesReopening) {
    WhileModal(
        &ThreePoint(), [this] { Click(Window(), "calibrateWhiteButton"); },
        [this] {
            Find<QComboBox>(ThreePoint(), "threePointPointCombo")->setCurrentIndex(2);
            // Lets the read-back from opening finish before the dialog closes.
            Settle();
        });
    WhileModal(
        &ThreePoint(), [this] { Click(Window(), "calibrateWhiteButton"); },
        [this] {
            // Checked before settling, so the choice is seen as it stands right after reopening.
            // Index 2 is the high point.
            EXPECT_EQ(Find<QComboBox>(ThreePoint(), "threePointPointCombo")->currentText(),
                      QStringLiteral("高"));
            Settle();
        });
}

}  // namespace
