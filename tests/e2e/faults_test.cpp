// Line and instrument faults against the running program: a detection, a retrieval, the two
// read-backs and the connection test each meet a silent, slow, garbled, confused or unplugged
// instrument. Whatever happens, the program must not hang, must say so in red, must keep and
// save every row it had, and must work again once the fault is gone and the connection test is
// pressed, without a restart.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QString>
#include <QThread>
#include <QTimer>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/detection_panel.h"
#include "app/main_window.h"
#include "app/program.h"
#include "device/commands.h"
#include "dialogs/connection_settings.h"
#include "dialogs/pass_limits_readback.h"
#include "dialogs/three_point_calibration.h"
#include "platform/gbk.h"
#include "session/instrument_session.h"
#include "sim/record_page.h"
#include "tests/app_support/app_fixture.h"
#include "tests/app_support/controls.h"
#include "tests/app_support/modal.h"
#include "tests/support/port_holder.h"

// Readable failures for texts and lists of texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

using sim::FaultKind;
using Row = QStringList;

enum class Step { kDetection, kRetrieval, kCalibrationReadBack, kPassLimitReadBack, kConnection };

// What the status line says after the failure, in the failing command's own words.
enum class Says { kTimeout, kSendFailure, kBadHeader, kBadLength, kBadChecksum };

struct Scenario {
    const char* name;
    Step step;
    FaultKind kind;
    Says says;
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

struct StepInfo {
    uint8_t command;   // the exchange the fault is aimed at
    int attempts;      // how often the program asks before it gives up
    int firstLimitMs;  // that command's limits
    int secondLimitMs;
    const char* timeout;
    const char* sendFailure;
};

StepInfo Info(Step step) {
    switch (step) {
        case Step::kDetection:
            return {command::kReadValue, 1, 1500, 1500, "数据回应超时", "读取命令发送失败"};
        case Step::kRetrieval:
            return {command::kReadRecords, 4, 1000, 1000, "数据回应超时", "读取命令发送失败"};
        case Step::kCalibrationReadBack:
            return {command::kReadCalibration, 3, 500, 500, "数据回应超时", "读取命令发送失败"};
        case Step::kPassLimitReadBack:
            return {command::kReadPassLimits, 3, 500, 500, "数据回应超时", "读取命令发送失败"};
        case Step::kConnection:
            return {command::kConnect, 1, 1000, 1000, "初始化信息回应超时", "初始化信息发送失败"};
    }
    return {};
}

QString Expected(const Scenario& s) {
    const StepInfo info = Info(s.step);
    switch (s.says) {
        case Says::kTimeout:
            return QString::fromUtf8(info.timeout);
        case Says::kSendFailure:
            return QString::fromUtf8(info.sendFailure);
        case Says::kBadHeader:
            return QString::fromUtf8(command::kBadHeaderText);
        case Says::kBadLength:
            return QString::fromUtf8(command::kBadLengthText);
        case Says::kBadChecksum:
            return QString::fromUtf8(command::kBadChecksumText);
    }
    return {};
}

// Longer than every attempt's wait together: the program has given up before the reply comes.
int LateMs(const StepInfo& info) {
    return info.attempts * (50 + info.firstLimitMs) + 700;
}

sim::Fault FaultFor(const Scenario& s) {
    const StepInfo info = Info(s.step);
    switch (s.kind) {
        case FaultKind::kPartial:
            return sim::Fault(s.kind, 3).Sticky().On(info.command);
        case FaultKind::kLate:
            // Once is enough: the link holds back every later request behind the late reply.
            return sim::Fault(s.kind, LateMs(info)).On(info.command);
        case FaultKind::kHangUp:
            return sim::Fault(s.kind).On(info.command);
        default:
            // Sticky, so that no retry gets through.
            return sim::Fault(s.kind).Sticky().On(info.command);
    }
}

// The worst the limits allow for the whole step, plus room for a loaded machine: a hang shows,
// ordinary slowness does not.
int CeilingMs(Step step) {
    const StepInfo info = Info(step);
    const int exchange = 50 + info.firstLimitMs + info.secondLimitMs;
    switch (step) {
        case Step::kRetrieval:  // two stages per page, two pages read before
            return 2 * 2 * exchange + info.attempts * 2 * exchange + 5000;
        case Step::kCalibrationReadBack:  // the point is set first, and settles
        case Step::kPassLimitReadBack:
            return 2050 + 100 + info.attempts * exchange + 5000;
        default:
            return info.attempts * exchange + 5000;
    }
}

const std::vector<Scenario>& Scenarios() {
    using enum Step;
    using enum Says;
    static const std::vector<Scenario> all = {
        {"DetectionSilent", kDetection, FaultKind::kSilent, kTimeout},
        {"DetectionPartial", kDetection, FaultKind::kPartial, kTimeout},
        {"DetectionLate", kDetection, FaultKind::kLate, kTimeout},
        {"DetectionBadHeader", kDetection, FaultKind::kBadHeader, kBadHeader},
        {"DetectionBadLength", kDetection, FaultKind::kBadLength, kBadLength},
        {"DetectionBadChecksum", kDetection, FaultKind::kBadChecksum, kBadChecksum},
        // An acknowledgement where a measurement belongs: too short, so the wait runs out.
        {"DetectionOtherCommand", kDetection, FaultKind::kOtherCommand, kTimeout},
        {"DetectionHangUp", kDetection, FaultKind::kHangUp, kTimeout},

        {"RetrievalSilent", kRetrieval, FaultKind::kSilent, kTimeout},
        {"RetrievalPartial", kRetrieval, FaultKind::kPartial, kTimeout},
        {"RetrievalLate", kRetrieval, FaultKind::kLate, kTimeout},
        {"RetrievalBadHeader", kRetrieval, FaultKind::kBadHeader, kBadHeader},
        // A page's length comes from the reply: one byte more announced than sent is a wait.
        {"RetrievalBadLength", kRetrieval, FaultKind::kBadLength, kTimeout},
        {"RetrievalBadChecksum", kRetrieval, FaultKind::kBadChecksum, kBadChecksum},
        // The first attempt finds the line gone, and the loss ends the retrieval there: no
        // attempt is written to a port that went away.
        {"RetrievalHangUp", kRetrieval, FaultKind::kHangUp, kTimeout},

        {"CalibrationReadBackSilent", kCalibrationReadBack, FaultKind::kSilent, kTimeout},
        {"CalibrationReadBackPartial", kCalibrationReadBack, FaultKind::kPartial, kTimeout},
        {"CalibrationReadBackLate", kCalibrationReadBack, FaultKind::kLate, kTimeout},
        {"CalibrationReadBackBadHeader", kCalibrationReadBack, FaultKind::kBadHeader, kBadHeader},
        {"CalibrationReadBackBadLength", kCalibrationReadBack, FaultKind::kBadLength, kBadLength},
        {"CalibrationReadBackBadChecksum", kCalibrationReadBack, FaultKind::kBadChecksum,
         kBadChecksum},
        {"CalibrationReadBackOtherCommand", kCalibrationReadBack, FaultKind::kOtherCommand,
         kTimeout},
        {"CalibrationReadBackHangUp", kCalibrationReadBack, FaultKind::kHangUp, kSendFailure},

        {"PassLimitReadBackSilent", kPassLimitReadBack, FaultKind::kSilent, kTimeout},
        {"PassLimitReadBackPartial", kPassLimitReadBack, FaultKind::kPartial, kTimeout},
        {"PassLimitReadBackLate", kPassLimitReadBack, FaultKind::kLate, kTimeout},
        {"PassLimitReadBackBadHeader", kPassLimitReadBack, FaultKind::kBadHeader, kBadHeader},
        {"PassLimitReadBackBadLength", kPassLimitReadBack, FaultKind::kBadLength, kBadLength},
        {"PassLimitReadBackBadChecksum", kPassLimitReadBack, FaultKind::kBadChecksum, kBadChecksum},
        {"PassLimitReadBackOtherCommand", kPassLimitReadBack, FaultKind::kOtherCommand, kTimeout},
        {"PassLimitReadBackHangUp", kPassLimitReadBack, FaultKind::kHangUp, kSendFailure},

        {"ConnectionSilent", kConnection, FaultKind::kSilent, kTimeout},
        {"ConnectionPartial", kConnection, FaultKind::kPartial, kTimeout},
        {"ConnectionLate", kConnection, FaultKind::kLate, kTimeout},
        {"ConnectionBadHeader", kConnection, FaultKind::kBadHeader, kBadHeader},
        {"ConnectionBadLength", kConnection, FaultKind::kBadLength, kBadLength},
        {"ConnectionBadChecksum", kConnection, FaultKind::kBadChecksum, kBadChecksum},
        // A measurement where an acknowledgement belongs: its first six bytes are read.
        {"ConnectionOtherCommand", kConnection, FaultKind::kOtherCommand, kBadLength},
        {"ConnectionHangUp", kConnection, FaultKind::kHangUp, kTimeout},
    };
    return all;
}

sim::Bytes Page(const std::u16string& name, const std::vector<sim::StoredRecord>& records) {
    sim::Bytes page;
    EXPECT_TRUE(sim::BuildPage(name, records, &page));
    return page;
}

// Three pages; the fault comes after the second is in.
std::vector<sim::Bytes> StoredPages() {
    return {Page(u"京A12345 尾板", {{'W', 1234, 1}, {'R', 56, 2}}),
            Page(u"沪B6789 反光标识", {{'Y', 300, 3}, {'W', 2000, 1}, {'L', 50, 2}}),
            Page(u"G15 反光标识", {{'G', 880, 1}})};
}

const std::vector<Row> kRetrievedBeforeTheFault = {
    {"1", "京A12345 尾板", "白色", "123.4", "合格"},
    {"2", "京A12345 尾板", "红色", "5.6", "不合格"},
    {"3", "沪B6789 反光标识", "黄色", "30.0", "临界状态"},
    {"4", "沪B6789 反光标识", "白色", "200.0", "合格"},
    {"5", "沪B6789 反光标识", "蓝色", "5.0", "不合格"},
};
const Row kLastStoredRow = {"6", "G15 反光标识", "绿色", "88.0", "合格"};

const std::vector<Row> kDetected = {
    {"1", "京A12345 尾板", "白色", "88.6", "合格"},
    {"2", "京A12345 尾板", "红色", "5.5", "不合格"},
    {"3", "京A12345 尾板", "黄色", "30.0", "临界状态"},
};

bool WaitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QThread::msleep(10);
    }
    return true;
}

QString OutputDir() {
    QString dir = qEnvironmentVariable("KELTAVO_TEST_OUTPUT");
#ifdef KELTAVO_TEST_OUTPUT_DIR
    if (dir.isEmpty()) dir = QStringLiteral(KELTAVO_TEST_OUTPUT_DIR);
#endif
    if (dir.isEmpty()) dir = QDir::tempPath() + QStringLiteral("/keltavo-test-output");
    QDir().mkpath(dir);
    return dir;
}

// The working directory, where the program writes its result files, for one save.
class ScopedWorkingDir {
  public:
    explicit ScopedWorkingDir(const std::string& path) {
        ok_ = getcwd(old_, sizeof(old_)) != nullptr && chdir(path.c_str()) == 0;
    }
    ~ScopedWorkingDir() {
        if (ok_) (void)!chdir(old_);
    }
    bool Ok() const { return ok_; }

  private:
    char old_[4096] = {};
    bool ok_ = false;
};

// Another program that opens the port and locks it, as a terminal program would.

class FaultTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        if (HasFailure()) return;
        StartProgramWithoutTimers();
        // Ticks are driven here; a real one inside a modal dialog would poll on its own.
        ASSERT_EQ(StatusColour(), clGreen) << StatusText().toStdString();
        Find<QLineEdit>(Window(), "plateEdit")->setText(QStringLiteral("京A12345"));
        Find<QComboBox>(Window(), "sheetingCombo")->setCurrentIndex(1);
    }

    ThreePointCalibrationDialog& ThreePoint() { return App().threePointCalibration(); }
    PassLimitsReadbackDialog& LimitsReadback() { return App().passLimitsReadback(); }
    ConnectionSettingsDialog& Connection() { return App().connectionSettings(); }

    std::vector<Row> Rows() {
        std::vector<Row> rows;
        for (const results::ResultRow& r :
             Find<DetectionPanel>(Window(), "detectionPanel")->model().list().Rows())
            rows.push_back(Row{r.sequenceText(), r.plate, r.colour, r.valueText(), r.verdict});
        return rows;
    }

    // One detection tick, answered.
    void PollMeasurement() {
        Tick(Window(), "detectionTimer");
        Settle();
    }
    // "调出记录", to the end of the retrieval.
    void RetrieveRecords() {
        Click(Window(), "retrieveButton");
        Settle();
    }

    void StartDetection() {
        if (Find<QPushButton>(Window(), "startStopButton")->text() == QStringLiteral("开始检测")) {
            Click(Window(), "startStopButton");
            Settle();
        }
        ASSERT_EQ(Find<QPushButton>(Window(), "startStopButton")->text(), QStringLiteral("停止"));
    }

    void DetectThreeRows() {
        StartDetection();
        Model().Measure('W', 886);
        PollMeasurement();
        Model().Measure('R', 55);
        PollMeasurement();
        Model().Measure('Y', 300);
        PollMeasurement();
        ASSERT_EQ(Rows(), kDetected);
    }

    // "数据保存" into a fresh working directory: every listed row is one text record, in order.
    void ExpectEverythingSaved(const std::vector<Row>& rows) {
        ScopedTempDir cwd("keltavo-save");
        ClearMessages();
        {
            ScopedWorkingDir in(cwd.Path());
            ASSERT_TRUE(in.Ok());
            Click(Window(), "saveButton");
            WaitForSave();
        }
        EXPECT_EQ(Messages(), QStringList{QStringLiteral("保存完成")});
        // Rows saved across a change of second go to two files, named in time order.
        const QDir dir(QString::fromStdString(cwd.Path()));
        QStringList lines;
        for (const QString& name :
             dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            lines += gbk::Decode(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        }
        QStringList expected;
        for (const Row& row : rows) expected << row.join(u'\t');
        EXPECT_EQ(lines, expected);
        EXPECT_FALSE(dir.entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty());
    }

    // The operator presses "连接测试" in the connection settings.
    void PressConnectionTest() {
        if (!Connection().isVisible()) Trigger(Window(), "connectionSettingsAction");
        Connection().testConnection();
        Settle();
    }

    void ExpectConnected() {
        EXPECT_EQ(StatusText(), QStringLiteral("已连接"));
        EXPECT_EQ(StatusColour(), clGreen);
        EXPECT_EQ(Find<QLabel>(Connection(), "connectionStateLabel")->text(),
                  QStringLiteral("连接成功"));
        EXPECT_TRUE(Find<QLabel>(Connection(), "connectionOpenErrorLabel")->text().isEmpty())
            << Find<QLabel>(Connection(), "connectionOpenErrorLabel")->text().toStdString();
    }

    // A detection picks up where it was: the next measurement is the next row.
    void ExpectANewDetectionRow() {
        StartDetection();
        std::vector<Row> rows = Rows();
        Model().Measure('G', 886);
        PollMeasurement();
        ASSERT_EQ(Rows().size(), rows.size() + 1);
        const Row last = Rows().back();
        EXPECT_EQ(last.mid(1), (Row{"京A12345 尾板", "绿色", "88.6", "合格"}));
        EXPECT_EQ(Find<DetectionPanel>(Window(), "detectionPanel")->failedPolls(), 0);
    }

    // `then` after the n-th retrieved page, on the worker as the page is reported, so that
    // the fault meets the retrieval in its middle.
    void AfterPages(int n, std::function<void()> then) {
        QObject::connect(
            &App().session(), &InstrumentSession::statusChanged, &App().session(),
            [n, then = std::move(then)](const QString& text, bool success) mutable {
                if (success && text == QStringLiteral("数据导出成功") && --n == 0) then();
            },
            Qt::DirectConnection);
    }

    // Late replies still on their way would be read as the next command's.
    void WaitForTheLineToDrain(uint64_t replies) {
        EXPECT_TRUE(WaitUntil([&] { return Link().RepliesSent() >= replies; }, 15000))
            << "the late replies never came";
    }
};

class FaultScenarioTest : public FaultTest, public testing::WithParamInterface<Scenario> {};

TEST_P(FaultScenarioTest, FailsInRedKeepsEveryRowAndRecoversAfterTheConnectionTest) {
    const Scenario& s = GetParam();
    const sim::Fault fault = FaultFor(s);
    std::vector<Row> kept = kDetected;
    QStringList messages;  // what the step itself tells the operator
    QElapsedTimer clock;
    qint64 tookMs = 0;

    // The calibration points the instrument starts with, as the dialog shows them.
    const QStringList pointsBefore = {"200.0", "0.0", "2000.0", "100.0", "8000.0", "400.0"};
    auto points = [this] {
        ThreePointCalibrationDialog& d = ThreePoint();
        return QStringList{Find<QLabel>(d, "threePointLowPointAdLabel")->text(),
                           Find<QLabel>(d, "threePointLowPointNominalLabel")->text(),
                           Find<QLabel>(d, "threePointMiddlePointAdLabel")->text(),
                           Find<QLabel>(d, "threePointMiddlePointNominalLabel")->text(),
                           Find<QLabel>(d, "threePointHighPointAdLabel")->text(),
                           Find<QLabel>(d, "threePointHighPointNominalLabel")->text()};
    };

    if (s.step == Step::kRetrieval) {
        ASSERT_TRUE(Model().SetPages(StoredPages()));
        kept = kRetrievedBeforeTheFault;
    } else {
        DetectThreeRows();
    }
    ClearMessages();
    Model().ClearLog();
    const uint64_t sentBefore = Link().RepliesSent();

    switch (s.step) {
        case Step::kDetection:
            SetFault(fault);
            clock.start();
            PollMeasurement();
            tookMs = clock.elapsed();
            // Counted, not yet three: the detection waits for green.
            EXPECT_EQ(Find<DetectionPanel>(Window(), "detectionPanel")->failedPolls(), 1);
            EXPECT_EQ(Find<QPushButton>(Window(), "startStopButton")->text(),
                      QStringLiteral("停止"));
            break;
        case Step::kRetrieval:
            AfterPages(2, [this, fault] { SetFault(fault); });
            clock.start();
            RetrieveRecords();
            tookMs = clock.elapsed();
            messages = {QStringLiteral("数据导出失败")};
            break;
        case Step::kCalibrationReadBack:
            App().state().adminMode = true;
            WhileModal(
                &ThreePoint(), [this] { Click(Window(), "calibrateWhiteButton"); },
                [&] {
                    Settle();
                    EXPECT_EQ(points(), pointsBefore);
                    // The operator stores the middle point; the read-back after it fails.
                    Tick(Window(), "liveValueTimer");
                    Settle();
                    Find<QLineEdit>(ThreePoint(), "threePointNominalValueEdit")
                        ->setText(QStringLiteral("150"));
                    Find<QComboBox>(ThreePoint(), "threePointPointCombo")->setCurrentIndex(1);
                    SetFault(fault);
                    clock.start();
                    ThreePoint().saveCalibration();
                    Settle();
                    tookMs = clock.elapsed();
                    EXPECT_EQ(points(), pointsBefore);
                });
            EXPECT_EQ(Model().CalibrationOf('W')[1].nominal, 1500);
            messages = {QStringLiteral("标定成功")};
            break;
        case Step::kPassLimitReadBack:
            App().state().adminMode = true;
            WhileModal(
                &LimitsReadback(), [this] { Click(Window(), "whitePassLimitsButton"); },
                [&] {
                    Settle();
                    EXPECT_EQ(Find<QLabel>(LimitsReadback(), "readBackStoredUpperLabel")->text(),
                              QStringLiteral("50.0"));
                    Find<QLineEdit>(LimitsReadback(), "readBackUpperEdit")
                        ->setText(QStringLiteral("60"));
                    Find<QLineEdit>(LimitsReadback(), "readBackLowerEdit")
                        ->setText(QStringLiteral("20"));
                    SetFault(fault);
                    clock.start();
                    LimitsReadback().setLimits();
                    Settle();
                    tookMs = clock.elapsed();
                    EXPECT_EQ(Find<QLabel>(LimitsReadback(), "readBackStoredUpperLabel")->text(),
                              QStringLiteral("50.0"));
                    EXPECT_EQ(Find<QLabel>(LimitsReadback(), "readBackStoredLowerLabel")->text(),
                              QStringLiteral("10.0"));
                });
            EXPECT_EQ(Model().Limits('W').upper, 600);
            messages = {QStringLiteral("设定成功")};
            break;
        case Step::kConnection:
            SetFault(fault);
            clock.start();
            PressConnectionTest();
            tookMs = clock.elapsed();
            EXPECT_EQ(Find<QLabel>(Connection(), "connectionStateLabel")->text(),
                      QStringLiteral("连接失败"));
            // The port opened; only the instrument failed.
            EXPECT_TRUE(Find<QLabel>(Connection(), "connectionOpenErrorLabel")->text().isEmpty());
            break;
    }

    const size_t answeredInStep = Model().AnsweredRequests().size();
    EXPECT_LT(tookMs, CeilingMs(s.step)) << "took " << tookMs << " ms";
    EXPECT_EQ(Messages(), messages);
    EXPECT_EQ(StatusText(), Expected(s));
    EXPECT_EQ(StatusColour(), clRed);
    EXPECT_EQ(Rows(), kept);

    // Red: a running detection waits and sends nothing.
    if (s.step != Step::kRetrieval) {
        Model().ClearLog();
        Model().Measure('B', 10);
        PollMeasurement();
        EXPECT_TRUE(Model().Received().empty());
        Model().ClearQueue();
    }

    ExpectEverythingSaved(kept);

    // The fault ends.
    if (s.kind == FaultKind::kLate) WaitForTheLineToDrain(sentBefore + answeredInStep);
    ClearFault();
    if (s.kind == FaultKind::kHangUp) {
        // The adapter is still out: the test says the port is gone, and nothing is lost.
        PressConnectionTest();
        EXPECT_EQ(StatusText(), QStringLiteral("串口打开失败，请检查设置"));
        EXPECT_EQ(StatusColour(), clRed);
        EXPECT_EQ(Find<QLabel>(Connection(), "connectionOpenErrorLabel")->text(),
                  QStringLiteral("无法打开：设备不存在"));
        EXPECT_EQ(Rows(), kept);
        ASSERT_TRUE(Restart());
    }
    PressConnectionTest();
    ExpectConnected();

    switch (s.step) {
        case Step::kRetrieval: {
            RetrieveRecords();
            std::vector<Row> all = kRetrievedBeforeTheFault;
            all.push_back(kLastStoredRow);
            EXPECT_EQ(Rows(), all);
            EXPECT_EQ(StatusText(), QStringLiteral("数据导出成功"));
            break;
        }
        case Step::kCalibrationReadBack:
            ThreePoint().readPoints();
            Settle();
            EXPECT_EQ(points()[3], QStringLiteral("150.0"));
            break;
        case Step::kPassLimitReadBack:
            LimitsReadback().readLimits();
            Settle();
            EXPECT_EQ(Find<QLabel>(LimitsReadback(), "readBackStoredUpperLabel")->text(),
                      QStringLiteral("60.0"));
            EXPECT_EQ(Find<QLabel>(LimitsReadback(), "readBackStoredLowerLabel")->text(),
                      QStringLiteral("20.0"));
            break;
        default:
            break;
    }
    ExpectANewDetectionRow();
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultScenarioTest, testing::ValuesIn(Scenarios()),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

// Nothing in a reply names the page it answers, and a reply's command byte is not examined: a
// well-formed reply of any length is a page. An acknowledgement reads as a page without
// records, so that page is skipped and the retrieval goes on.
TEST_F(FaultTest, AnAcknowledgementInPlaceOfAPageSkipsOnlyThatPage) {
    ASSERT_TRUE(Model().SetPages(StoredPages()));
    AfterPages(1, [this] { SetFault(sim::Fault(FaultKind::kOtherCommand).On(0x06)); });
    RetrieveRecords();
    const std::vector<Row> expected = {kRetrievedBeforeTheFault[0],
                                       kRetrievedBeforeTheFault[1],
                                       {"3", "G15 反光标识", "绿色", "88.0", "合格"}};
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(StatusColour(), clGreen);
    EXPECT_TRUE(Messages().isEmpty());
    ExpectEverythingSaved(expected);
}

// The adapter is pulled out during a detection, plugged back in, and another program takes the
// new port before this one can.
TEST_F(FaultTest, APortHeldByAnotherProgramFailsToOpenAndTheProgramStaysUsable) {
    DetectThreeRows();
    SetFault(sim::Fault(FaultKind::kHangUp).On(command::kReadValue));
    PollMeasurement();
    ASSERT_EQ(StatusColour(), clRed);
    ASSERT_TRUE(Restart());

    PortHolder other(SlavePath(), "minicom");
    ASSERT_TRUE(other.Holding());
    const QString held =
        QStringLiteral("无法打开：端口被其他程序占用：minicom (pid %1)").arg(other.Pid());
    PressConnectionTest();
    EXPECT_EQ(StatusText(), QStringLiteral("串口打开失败，请检查设置"));
    EXPECT_EQ(StatusColour(), clRed);
    EXPECT_EQ(Find<QLabel>(Connection(), "connectionStateLabel")->text(),
              QStringLiteral("连接失败"));
    EXPECT_EQ(Find<QLabel>(Connection(), "connectionOpenErrorLabel")->text(), held);
    EXPECT_FALSE(App().session().portState().opened);

    // What the operator sees: the main window on its detection panel, and the dialog.
    Window().show();
    const QString dir = OutputDir();
    EXPECT_TRUE(Window().grab().toImage().save(dir + QStringLiteral("/faults_port_held_main.png")));
    EXPECT_TRUE(
        Connection().grab().toImage().save(dir + QStringLiteral("/faults_port_held_dialog.png")));

    // Nothing is sent anywhere, the rows stay and are saved; a retrieval fails as it should.
    Model().ClearLog();
    PollMeasurement();
    EXPECT_TRUE(Model().Received().empty());
    EXPECT_EQ(Rows(), kDetected);
    ExpectEverythingSaved(kDetected);

    // A second try while it is still held changes nothing.
    PressConnectionTest();
    EXPECT_EQ(Find<QLabel>(Connection(), "connectionOpenErrorLabel")->text(), held);

    other.Release();
    PressConnectionTest();
    ExpectConnected();
    ExpectANewDetectionRow();
    EXPECT_EQ(Rows().size(), kDetected.size() + 1);
}

}  // namespace
