// Retrieving stored records: page by page, the end marker, pages that end early, numbering, and
// failures that keep what was listed.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QRegularExpression>

#include "app/detection_panel.h"
#include "app/main_window.h"
#include "session/instrument_session.h"
#include "sim/record_page.h"
#include "tests/app_support/app_fixture.h"
#include "tests/app_support/controls.h"
#include "tests/support/test_output_qt.h"

namespace {

using sim::Bytes;

Bytes Page(const std::u16string& name, const std::vector<sim::StoredRecord>& records) {
    Bytes page;
    EXPECT_TRUE(sim::BuildPage(name, records, &page));
    return page;
}

class RetrievalTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        StartProgram();
    }
    QString Cell(int column, int r) { return AppFixture::Cell(r, column); }
    // The number the next detection row gets.
    QString NextDetectionNumber() {
        if (Find<QPushButton>(Window(), "startStopButton")->text() != QStringLiteral("停止")) {
            Click(Window(), "startStopButton");
            Settle();
        }
        Model().Measure('W', 300);
        PollMeasurement();
        return Cell(0, Rows() - 1);
    }
    int PagesAsked() {
        int n = 0;
        for (const Bytes& r : Model().AnsweredRequests()) n += r.size() > 3 && r[3] == 0x06;
        return n;
    }
};

TEST_F(RetrievalTest, AnEndMarkerOnPageZeroListsNothing) {
    Model().Measure('W', 300);
    Click(Window(), "startStopButton");
    Settle();
    PollMeasurement();  // a detection row, replaced by the retrieval
    Click(Window(), "retrieveButton");
    Settle();
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(StatusText(), QStringLiteral("数据导出成功"));
    EXPECT_EQ(StatusColour(), clGreen);
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_EQ(NextDetectionNumber(), QStringLiteral("1"));
}

TEST_F(RetrievalTest, PagesAreListedUntilTheEndMarker) {
    ASSERT_TRUE(Model().SetPages({
        Page(u"A12", {{'W', 1234, 1}, {'R', 0x8000, 2}, {'Y', 9, 3}}),
        Page(u"京B", {{'B', 100, 1}, {'W', 100, 1}}),  // a first colour of B ends the page at once
        Page(std::u16string(25, u'路'), {{'L', 10, 0}, {'G', 11, 9}, {'H', 65535, 1}}),
    }));
    Click(Window(), "retrieveButton");
    Settle();
    ASSERT_EQ(Rows(), 6);
    EXPECT_EQ(PagesAsked(), 4);
    const QStringList first = {Cell(0, 0), Cell(1, 0), Cell(2, 0), Cell(3, 0), Cell(4, 0)};
    EXPECT_EQ(first, (QStringList{"1", "A12", "白色", "123.4", "合格"}));
    EXPECT_EQ(Cell(3, 1), QStringLiteral("3276.8"));  // unsigned here, unlike a measurement
    EXPECT_EQ(Cell(4, 1), QStringLiteral("不合格"));
    EXPECT_EQ(Cell(3, 2), QStringLiteral("0.0"));
    EXPECT_EQ(Cell(1, 3), QString(25, QChar(u'路')));
    EXPECT_EQ(Cell(3, 3), QStringLiteral("1.0"));
    EXPECT_EQ(Cell(4, 3), QStringLiteral("空"));
    EXPECT_EQ(Cell(4, 4), QStringLiteral("空"));
    EXPECT_EQ(Cell(2, 5), QStringLiteral("褐色"));
    EXPECT_EQ(Cell(3, 5), QStringLiteral("6553.5"));
    EXPECT_EQ(Cell(0, 5), QStringLiteral("6"));
    EXPECT_EQ(NextDetectionNumber(), QStringLiteral("7"));
}

TEST_F(RetrievalTest, AShortPageEndsAtItsFirstMissingRecord) {
    Bytes page = Page(u"X", {{'W', 300, 1}});
    page.resize(60);  // the record bytes are not even carried: they read as zero
    ASSERT_TRUE(Model().SetPages({page, Page(u"Y", {{'R', 400, 1}})}));
    Click(Window(), "retrieveButton");
    Settle();
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(1, 0), QStringLiteral("Y"));
}

TEST_F(RetrievalTest, AHundredFullPagesAreTheMost) {
    std::vector<Bytes> pages;
    for (int p = 0; p < 101; ++p)
        pages.push_back(
            Page(u"P", {{'W', 10, 1}, {'R', 20, 1}, {'Y', 30, 1}, {'L', 40, 1}, {'G', 50, 1}}));
    ASSERT_TRUE(Model().SetPages(pages));
    Click(Window(), "retrieveButton");
    Settle();
    EXPECT_EQ(Rows(), 500);
    EXPECT_EQ(Cell(0, 499), QStringLiteral("500"));
    EXPECT_EQ(PagesAsked(), 100);
    EXPECT_EQ(NextDetectionNumber(), QStringLiteral("501"));
}

// The next number after n retrieved rows is n + 1: no gap that looks like a lost row.
TEST_F(RetrievalTest, DetectionAfterSevenRetrievedRowsNumbersItsFirstRowEight) {
    ASSERT_TRUE(Model().SetPages(
        {Page(u"A", {{'W', 10, 1}, {'W', 10, 1}, {'W', 10, 1}, {'W', 10, 1}, {'W', 10, 1}}),
         Page(u"B", {{'R', 10, 1}, {'R', 10, 1}})}));
    Click(Window(), "retrieveButton");
    Settle();
    ASSERT_EQ(Rows(), 7);
    Click(Window(), "startStopButton");
    Settle();
    Model().Measure('W', 300);
    PollMeasurement();
    ASSERT_EQ(Rows(), 8);
    EXPECT_EQ(Cell(0, 7), QStringLiteral("8"));
}

TEST_F(RetrievalTest, FourFailedAttemptsEndTheRetrievalKeepingEarlierPages) {
    Bytes tooLong(240, 0);  // more than the program's page holds: refused as a wrong length
    ASSERT_TRUE(Model().SetPages(
        {Page(u"A", {{'W', 10, 1}, {'R', 20, 2}}), tooLong, Page(u"C", {{'Y', 10, 1}})}));
    Click(Window(), "retrieveButton");
    Settle();
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("数据导出失败")});
    EXPECT_EQ(StatusText(), QStringLiteral("返回信息错误：信息长度错误"));
    EXPECT_EQ(StatusColour(), clRed);
    EXPECT_EQ(PagesAsked(), 1 + 4);
}

// The list gives way only when a first page has arrived: the operator's unsaved rows survive an
// instrument that is silent or unplugged.
TEST_F(RetrievalTest, NoInstrumentKeepsTheListedRowsAndGivesTheMessage) {
    AnswerQuestions(true);  // the unsaved row may leave the list
    Click(Window(), "startStopButton");
    Settle();
    Model().Measure('W', 300);
    PollMeasurement();
    ASSERT_EQ(Rows(), 1);
    const struct {
        sim::FaultKind kind;
        const char* name;
    } faults[] = {{sim::FaultKind::kBadChecksum, "bad checksum"},
                  {sim::FaultKind::kSilent, "silent"}};
    for (const auto& f : faults) {
        ClearMessages();
        Model().ClearLog();
        SetFault(sim::Fault(f.kind).Sticky().On(0x06));
        Click(Window(), "retrieveButton");
        Settle();
        EXPECT_EQ(Rows(), 1) << f.name;
        EXPECT_EQ(Cell(1, 0), QString()) << f.name;
        EXPECT_EQ(Cell(3, 0), QStringLiteral("30.0")) << f.name;
        EXPECT_EQ(Messages(), QStringList{QStringLiteral("数据导出失败")}) << f.name;
        EXPECT_EQ(PagesAsked(), 4) << f.name;
        ClearFault();
    }
    // Green again after a handshake, detection lists on after the kept row.
    EXPECT_EQ(Exchange([](InstrumentLink& link) { return link.instrument.Connect(); }), 1);
    EXPECT_EQ(NextDetectionNumber(), QStringLiteral("2"));
}

// A second press stops the loop after the page in flight; what was fetched stays listed.
TEST_F(RetrievalTest, ASecondPressStopsTheRetrievalAndKeepsTheFetchedRows) {
    std::vector<Bytes> pages;
    for (int p = 0; p < 100; ++p) pages.push_back(Page(u"P", {{'W', 10, 1}, {'R', 20, 1}}));
    ASSERT_TRUE(Model().SetPages(pages));
    Click(Window(), "retrieveButton");
    EXPECT_EQ(Find<QPushButton>(Window(), "retrieveButton")->text(), QStringLiteral("停止"));
    EXPECT_FALSE(Find<QPushButton>(Window(), "saveButton")->isEnabled());
    // Stop once a few pages are listed.
    while (Rows() < 6) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    Click(Window(), "retrieveButton");
    Settle();
    EXPECT_EQ(Find<QPushButton>(Window(), "retrieveButton")->text(), QStringLiteral("数据导出"));
    EXPECT_TRUE(Find<QPushButton>(Window(), "saveButton")->isEnabled());
    EXPECT_FALSE(Find<DetectionPanel>(Window(), "detectionPanel")->retrieving());
    const int asked = PagesAsked();
    EXPECT_GE(asked, 3);
    EXPECT_LT(asked, 100);
    EXPECT_EQ(Rows(), 2 * asked);
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_EQ(Cell(0, Rows() - 1), QString::number(Rows()));
}

// A long retrieval shows how far it has come beside the indicator, never on the status line,
// and the line is gone once the retrieval ends, however it ends.
TEST_F(RetrievalTest, ItsProgressIsShownBesideTheIndicatorUntilItEnds) {
    Bytes tooLong(240, 0);
    enum class End { kEndMarker, kFailedPage, kStopped };
    const struct {
        const char* what;
        End end;
        int pages;  // pages of two records; a refused page after them when kFailedPage
    } cases[] = {
        {"end marker", End::kEndMarker, 6},
        {"a page that fails", End::kFailedPage, 4},
        {"stopped", End::kStopped, 100},
    };
    const QRegularExpression progress(QStringLiteral("^正在导出：(\\d+) 页，(\\d+) 行$"));
    QLabel* const label = Find<QLabel>(Window(), "retrievalProgressLabel");
    AnswerQuestions(true);  // each retrieval replaces the last one's unsaved rows
    Window().show();
    EXPECT_EQ(label->parentWidget(), Find<QGroupBox>(Window(), "statusBox"));
    EXPECT_FALSE(label->geometry().intersects(Find<QLabel>(Window(), "linkLabel")->geometry()));
    // The most a retrieval lists fits, and so does the longest status text before it.
    const QFontMetrics metrics(label->font());
    EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("正在导出：100 页，500 行")),
              label->width());
    EXPECT_LE(Find<QLabel>(Window(), "statusLabel")->x() +
                  QFontMetrics(Find<QLabel>(Window(), "statusLabel")->font())
                      .horizontalAdvance(QStringLiteral("返回信息错误：信息校验位错误")),
              label->x());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> pages;
        for (int p = 0; p < c.pages; ++p) pages.push_back(Page(u"P", {{'W', 10, 1}, {'R', 20, 1}}));
        if (c.end == End::kFailedPage) pages.push_back(tooLong);
        ASSERT_TRUE(Model().SetPages(pages));
        QStringList boxes;
        bool shownUnderTheBox = true;
        platform::SetMessageSink([&](const QString& text) {
            boxes << text;
            shownUnderTheBox = !label->isHidden();
        });

        // Sampled as each later page is about to be listed, so a loaded machine that hands
        // several pages over in one turn of the loop cannot hide the progress shown between.
        int pagesBeforeALaterPage = 0;
        bool coherentBeforeEachPage = true;
        const QMetaObject::Connection sampler = QObject::connect(
            Find<QTableView>(Window(), "resultTable")->model(),
            &QAbstractItemModel::rowsAboutToBeInserted, label, [&] {
                const QRegularExpressionMatch m = progress.match(label->text());
                if (!m.hasMatch() || label->isHidden() || m.captured(2).toInt() != Rows()) {
                    coherentBeforeEachPage = false;
                    return;
                }
                pagesBeforeALaterPage = std::max(pagesBeforeALaterPage, m.captured(1).toInt());
            });

        Click(Window(), "retrieveButton");
        EXPECT_TRUE(!label->isHidden());
        EXPECT_EQ(label->text(), QStringLiteral("正在导出：0 页，0 行"));
        int lastPages = 0;
        bool grabbed = false;
        const DetectionPanel* panel = Find<DetectionPanel>(Window(), "detectionPanel");
        while (panel->retrieving()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            if (!panel->retrieving()) break;
            const QRegularExpressionMatch m = progress.match(label->text());
            ASSERT_TRUE(m.hasMatch()) << label->text().toStdString();
            EXPECT_TRUE(!label->isHidden());
            const int shownPages = m.captured(1).toInt();
            EXPECT_GE(shownPages, lastPages);
            if (shownPages > 0) {
                EXPECT_EQ(m.captured(2).toInt(), Rows());
            }
            if (shownPages >= 2 && !grabbed) {
                grabbed = true;
                EXPECT_TRUE(Window().grab().save(TestOutputQDir() +
                                                 QStringLiteral("/main-retrieval-progress.png")));
            }
            lastPages = shownPages;
            EXPECT_FALSE(
                Find<QLabel>(Window(), "statusLabel")->text().contains(QStringLiteral("正在导出")));
            // Past the third page, so the sampler has seen two pages before a later one.
            if (c.end == End::kStopped && lastPages >= 3 &&
                Find<QPushButton>(Window(), "retrieveButton")->isEnabled())
                Click(Window(), "retrieveButton");
        }
        Settle();
        QObject::disconnect(sampler);
        EXPECT_TRUE(coherentBeforeEachPage);
        EXPECT_GE(pagesBeforeALaterPage, 2) << "last polled: " << lastPages << " pages";
        EXPECT_FALSE(!label->isHidden());
        EXPECT_FALSE(
            Find<QLabel>(Window(), "statusLabel")->text().contains(QStringLiteral("正在导出")));
        if (c.end == End::kFailedPage) {
            EXPECT_EQ(boxes, QStringList{QStringLiteral("数据导出失败")});
            EXPECT_FALSE(shownUnderTheBox) << "the box reports an ended retrieval";
            EXPECT_EQ(Rows(), 2 * c.pages);
        }
    }
}

}  // namespace
