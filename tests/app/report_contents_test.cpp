// What a save and the inspection report hold: which rows the PDF report draws (by each row's own
// sheeting type), what the box after the save says, which files each row is recorded in; one
// report a plate from the history; and what the inspection report states of the run.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include "app/history_window.h"
#include "app/main_window.h"
#include "app/program.h"
#include "dialogs/pass_limits.h"
#include "dialogs/pass_limits_readback.h"
#include "paths/layout.h"
#include "platform/worker.h"
#include "report/report_name.h"
#include "sim/record_page.h"
#include "store/history.h"
#include "store/result_store.h"
#include "tests/app_support/app_fixture.h"
#include "tests/app_support/controls.h"
#include "tests/app_support/folder_fixture.h"
#include "tests/app_support/history_controls.h"
#include "tests/app_support/pdf_text.h"
#include "tests/support/test_output_qt.h"
#include "tests/support/working_dir.h"

namespace {

constexpr int kWaitMs = 15000;

// 123.4 合格, then 4.2 不合格.
const sim::Value5 kPass = {1, 'W', 0x04, 0xD2, 1};
const sim::Value5 kFail = {1, 'R', 0x00, 0x2A, 2};

const QString kMarking = QStringLiteral("反光标识");
const QString kRearPlate = QStringLiteral("尾板");
const QString kMarkingFail = QStringLiteral("低于精度范围");
const QString kRearPlateFail = QStringLiteral("低于国标初始值");

QString LeftOut(int rows) {
    return QStringLiteral("%1 行没有反光膜类型，未列入 PDF 报告；文本记录和历史中都有").arg(rows);
}

QString Today() {
    return report::ReportDate(std::time(nullptr));
}

class ReportContentsTest : public FolderFixture {
  protected:
    QString Folder() const { return QString::fromStdString(cwd_.Path()); }
    QString InFolder(const QString& name) const { return Folder() + u'/' + name; }
    QStringList Files(const QString& pattern) const {
        return QDir(Folder()).entryList({pattern}, QDir::Files | QDir::Hidden);
    }

    // Detection under this plate box and sheeting type: a passing row, then a failing one.
    void Detect(const QString& plate, const QString& sheeting) {
        Find<QLineEdit>(Window(), "plateEdit")->setText(plate);
        Find<QComboBox>(Window(), "sheetingCombo")->setCurrentText(sheeting);
        if (Find<QPushButton>(Window(), "startStopButton")->text() == QStringLiteral("开始检测")) {
            Click(Window(), "startStopButton");
            Settle();
        }
        for (const sim::Value5& value : {kPass, kFail}) {
            Model().PushRawMeasurement(value);
            PollMeasurement();
        }
    }
    void Save() {
        ClearMessages();
        Click(Window(), "saveButton");
        WaitForSave();
    }
    // Every row of the store once its work is on disk, in the order listed.
    std::vector<store::StoredRow> Stored() {
        store::ResultStore& s = App().resultStore();
        EXPECT_TRUE(s.WaitDurable(s.Durable() + s.Pending(), kWaitMs));
        store::History history(QString::fromStdString(paths::ResultsStorePath()));
        return history.All({}, {store::SortColumn::kTakenAt, false});
    }
    // The text-record file holds the row's line.
    void ExpectLineIn(const QString& file, const store::StoredRow& row) {
        QFile text(file);
        ASSERT_TRUE(text.open(QIODevice::ReadOnly)) << file.toStdString();
        EXPECT_TRUE(
            ('\n' + text.readAll()).contains('\n' + QByteArray::number(row.sequence) + '\t'))
            << file.toStdString() << " has no line " << row.sequence;
    }
    // `report`: the one PDF the row is in, or empty when it is in none.
    void ExpectFiles(const store::StoredRow& row, const QString& report) {
        SCOPED_TRACE(row.files.join(u',').toStdString());
        ASSERT_EQ(row.files.size(), report.isEmpty() ? 1 : 2);
        EXPECT_TRUE(row.files[0].endsWith(QStringLiteral(".txt")));
        ExpectLineIn(row.files[0], row);
        if (!report.isEmpty()) {
            EXPECT_EQ(row.files[1], InFolder(report));
        }
    }
    // The window reads what the store has on disk: every row is waited for first.
    HistoryWindow& History() {
        store::ResultStore& s = App().resultStore();
        EXPECT_TRUE(s.WaitDurable(s.Durable() + s.Pending(), kWaitMs));
        Trigger(Window(), "historyAction");
        HistoryWindow& h = *Find<HistoryWindow>(Window(), "historyWindow");
        h.refresh();
        while (h.model().canFetchMore({})) h.model().fetchMore({});
        return h;
    }
};

// The plate box and the type chosen, as typed: a name with a space is still that type's row; a
// row without a name has no type and is left out, with the box saying so.
TEST_F(ReportContentsTest, EachRowIsInTheReportByItsOwnTypeAndNamesOnlyItsFiles) {
    struct Case {
        const char* plate;
        QString sheeting;
        bool inReport;
    };
    const Case cases[] = {
        {"京A 9512", kRearPlate, true},
        {"G4京港澳高速 K12+300", kMarking, true},
        {"京A123", kRearPlate, true},
        {"", kMarking, false},  // no name, no type: every row left out
    };
    for (const Case& c : cases) {
        const QString plate = QString::fromUtf8(c.plate);
        SCOPED_TRACE(c.plate);
        Click(Window(), "clearButton");
        Detect(plate, c.sheeting);
        ASSERT_EQ(Rows(), 2);
        Save();
        const QString name = (plate.isEmpty() ? QStringLiteral("NULL") : plate) + u'_' + Today() +
                             QStringLiteral(".pdf");
        ASSERT_TRUE(QFile::exists(InFolder(name)))
            << Files(QStringLiteral("*")).join(u' ').toStdString();

        ASSERT_FALSE(Messages().isEmpty());
        EXPECT_EQ(Messages().last(), c.inReport ? QStringLiteral("保存完成")
                                                : QStringLiteral("保存完成\n") + LeftOut(2));
        EXPECT_TRUE(MessageDetails().last().contains(name))
            << MessageDetails().last().toStdString();

        if (CanReadPdfs()) {
            // A picture of the report for a person to look at.
            const QString picture =
                TestOutputQDir() + QStringLiteral("/save-") + QString::number(&c - cases);
            QProcess render;
            render.start(QStringLiteral("pdftoppm"),
                         {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                          QStringLiteral("-singlefile"), InFolder(name), picture});
            EXPECT_TRUE(render.waitForFinished(30000));
            const QString text = PdfText(InFolder(name));
            const QString failText = c.sheeting == kMarking ? kMarkingFail : kRearPlateFail;
            EXPECT_EQ(text.contains(QStringLiteral("123.4")), c.inReport) << text.toStdString();
            EXPECT_EQ(text.contains(failText), c.inReport) << text.toStdString();
        }
        std::vector<store::StoredRow> rows = Stored();
        ASSERT_GE(rows.size(), 2u);
        rows.erase(rows.begin(), rows.end() - 2);
        for (const store::StoredRow& row : rows) {
            EXPECT_EQ(row.plate, plate);
            EXPECT_EQ(row.sheeting, plate.isEmpty() ? QString() : c.sheeting);
            ExpectFiles(row, c.inReport ? name : QString());
        }
    }
}

// A stored record carries its type only as the text its name ends in.
TEST_F(ReportContentsTest, ARetrievedRecordsTypeIsTheTextAfterItsLastSpace) {
    sim::Bytes a, b, c;
    ASSERT_TRUE(sim::BuildPage(u"G6 京藏 K1 尾板", {{'W', 1234, 1}}, &a));
    ASSERT_TRUE(sim::BuildPage(u"长安 街", {{'R', 42, 2}}, &b));
    ASSERT_TRUE(sim::BuildPage(u"京B 反光标识X", {{'Y', 400, 3}}, &c));
    ASSERT_TRUE(Model().SetPages({a, b, c}));
    Click(Window(), "retrieveButton");
    Settle();
    ASSERT_EQ(Rows(), 3);
    Find<QLineEdit>(Window(), "plateEdit")->setText(QStringLiteral("路段"));
    Save();
    const QString name = QStringLiteral("路段_") + Today() + QStringLiteral(".pdf");
    EXPECT_EQ(Messages().last(), QStringLiteral("保存完成\n") + LeftOut(2));
    if (CanReadPdfs()) {
        const QString text = PdfText(InFolder(name));
        EXPECT_TRUE(text.contains(QStringLiteral("123.4"))) << text.toStdString();
        EXPECT_FALSE(text.contains(kMarkingFail)) << text.toStdString();
    }
    const std::vector<store::StoredRow> rows = Stored();
    ASSERT_EQ(rows.size(), 3u);
    ExpectFiles(rows[0], name);
    ExpectFiles(rows[1], {});
    ExpectFiles(rows[2], {});
}

// 保存 in the history over rows of several plates: one report for each, as the window's save of
// each plate would make it, and one box naming them all.
TEST_F(ReportContentsTest, HistorySaveOfSeveralPlatesMakesOneReportEach) {
    Detect(QStringLiteral("京A 9512"), kRearPlate);
    Detect(QStringLiteral("京B1"), kMarking);
    Detect(QStringLiteral("京A 9512"), kMarking);
    Detect(QString(), kMarking);
    ASSERT_EQ(Stored().size(), 8u);
    HistoryWindow& h = History();
    ASSERT_EQ(h.model().rowCount(), 8);
    TableOf(h).selectAll();
    ClearMessages();
    h.saveSelected();
    WaitForSave();

    const QString a = QStringLiteral("京A 9512_") + Today() + QStringLiteral(".pdf");
    const QString b = QStringLiteral("京B1_") + Today() + QStringLiteral(".pdf");
    const QString none = QStringLiteral("NULL_") + Today() + QStringLiteral(".pdf");
    QStringList expected{a, b, none};
    expected.sort();
    EXPECT_EQ(Files(QStringLiteral("*.pdf")), expected);
    ASSERT_EQ(Messages().size(), 1) << Messages().join(u'|').toStdString();
    EXPECT_EQ(Messages().last(), QStringLiteral("保存完成\n") + LeftOut(2));
    for (const QString& name : {a, b, none})
        EXPECT_TRUE(MessageDetails().last().contains(name))
            << MessageDetails().last().toStdString();

    if (CanReadPdfs()) {
        // 京A 9512: both pairs, each with its own two rows; 京B1: the marking pair alone.
        const QString textA = PdfText(InFolder(a));
        EXPECT_EQ(textA.count(QStringLiteral("123.4")), 2) << textA.toStdString();
        EXPECT_TRUE(textA.contains(kMarkingFail) && textA.contains(kRearPlateFail));
        const QString textB = PdfText(InFolder(b));
        EXPECT_EQ(textB.count(QStringLiteral("123.4")), 1) << textB.toStdString();
        EXPECT_FALSE(textB.contains(kRearPlateFail));
        EXPECT_FALSE(PdfText(InFolder(none)).contains(QStringLiteral("123.4")));
    }
    for (const store::StoredRow& row : Stored()) {
        SCOPED_TRACE(row.plate.toStdString());
        EXPECT_EQ(row.state, store::State::kSaved);
        ExpectFiles(row, row.plate.isEmpty()                   ? QString()
                         : row.plate == QStringLiteral("京B1") ? b
                                                               : a);
    }
}

// The inspection report of this run: no device number read, then the limits set for white and
// read back for yellow; a borderline row named as the window names it.
TEST_F(ReportContentsTest, TheInspectionReportStatesWhatThisRunKnows) {
    Detect(QStringLiteral("京A 9512"), kRearPlate);
    Model().PushRawMeasurement({1, 'Y', 0x01, 0x90, 3});
    PollMeasurement();
    ASSERT_EQ(Rows(), 3);

    AnswerQuestions(true);
    App().state().colourCode = 'W';
    PassLimitsDialog& limits = App().passLimits();
    Find<QLineEdit>(limits, "passLimitsUpperEdit")->setText(QStringLiteral("120.5"));
    Find<QLineEdit>(limits, "passLimitsLowerEdit")->setText(QStringLiteral("80"));
    limits.setLimits();
    Settle();
    Model().SetLimits('Y', {650, 140});
    App().state().colourCode = 'Y';
    App().passLimitsReadback().readLimits();
    Settle();
    // A failed setting adds nothing.
    Model().SetFault(sim::Fault(sim::FaultKind::kSilent).On(0x03));
    App().state().colourCode = 'R';
    Find<QLineEdit>(limits, "passLimitsUpperEdit")->setText(QStringLiteral("50"));
    Find<QLineEdit>(limits, "passLimitsLowerEdit")->setText(QStringLiteral("10"));
    limits.setLimits();
    Settle();
    Model().ClearFault();

    HistoryWindow& h = History();
    TableOf(h).selectAll();
    const QString path = TestOutputQDir() + QStringLiteral("/inspection-run.pdf");
    QFile::remove(path);
    ASSERT_TRUE(h.writeReport(path));
    if (!CanReadPdfs()) return;
    const QString text = PdfText(path, false);
    for (const QString& said :
         {QStringLiteral("设备编号：未读取（设置 → 连接设置 → 读取）"),
          QStringLiteral("白色 上限 120.5，下限 80.0"), QStringLiteral("黄色 上限 65.0，下限 14.0"),
          QStringLiteral("红色 未读取"),
          QStringLiteral("合计：3 行，合格 1，不合格 1，临界状态 1，")})
        EXPECT_TRUE(text.contains(said)) << said.toStdString() << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("其他")));
    QProcess picture;
    picture.start(QStringLiteral("pdftoppm"),
                  {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("110"),
                   QStringLiteral("-singlefile"), path,
                   TestOutputQDir() + QStringLiteral("/inspection-run")});
    EXPECT_TRUE(picture.waitForFinished(30000));
}

}  // namespace
