// Retrieving stored records: page by page, the end marker, pages that end early, numbering, and
// failures that keep what was listed.

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "sim/record_page.h"
#include "tests/app_support/app_fixture.h"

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
    int Rows() const { return Form1->ListBox1->count(); }
    QString Cell(int column, int r) const {
        QListWidget* lists[] = {Form1->ListBox1, Form1->ListBox2, Form1->ListBox3, Form1->ListBox4,
                                Form1->ListBox5};
        return lists[column]->item(r)->text();
    }
    int PagesAsked() {
        int n = 0;
        for (const Bytes& r : Model().AnsweredRequests()) n += r.size() > 3 && r[3] == 0x06;
        return n;
    }
};

TEST_F(RetrievalTest, AnEndMarkerOnPageZeroListsNothing) {
    Model().Measure('W', 300);
    Form1->Button16Click(nullptr);
    Form1->Timer2Timer(nullptr);  // a detection row, replaced by the retrieval
    Form1->Button19Click(nullptr);
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Form1->RowCount, 1);
    EXPECT_EQ(StatusText(), QStringLiteral("数据导出成功"));
    EXPECT_EQ(StatusColour(), clGreen);
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(RetrievalTest, PagesAreListedUntilTheEndMarker) {
    ASSERT_TRUE(Model().SetPages({
        Page(u"A12", {{'W', 1234, 1}, {'R', 0x8000, 2}, {'Y', 9, 3}}),
        Page(u"京B", {{'B', 100, 1}, {'W', 100, 1}}),  // a first colour of B ends the page at once
        Page(std::u16string(25, u'路'), {{'L', 10, 0}, {'G', 11, 9}, {'H', 65535, 1}}),
    }));
    Form1->Button19Click(nullptr);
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
    EXPECT_EQ(Form1->RowCount, 7);
}

TEST_F(RetrievalTest, AShortPageEndsAtItsFirstMissingRecord) {
    Bytes page = Page(u"X", {{'W', 300, 1}});
    page.resize(60);  // the record bytes are not even carried: they read as zero
    ASSERT_TRUE(Model().SetPages({page, Page(u"Y", {{'R', 400, 1}})}));
    Form1->Button19Click(nullptr);
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(1, 0), QStringLiteral("Y"));
}

TEST_F(RetrievalTest, AHundredFullPagesAreTheMost) {
    std::vector<Bytes> pages;
    for (int p = 0; p < 101; ++p)
        pages.push_back(
            Page(u"P", {{'W', 10, 1}, {'R', 20, 1}, {'Y', 30, 1}, {'L', 40, 1}, {'G', 50, 1}}));
    ASSERT_TRUE(Model().SetPages(pages));
    Form1->Button19Click(nullptr);
    EXPECT_EQ(Rows(), 500);
    EXPECT_EQ(Cell(0, 499), QStringLiteral("500"));
    EXPECT_EQ(PagesAsked(), 100);
    EXPECT_EQ(Form1->RowCount, 501);
}

TEST_F(RetrievalTest, DetectionAfterSevenRetrievedRowsNumbersItsFirstRowNine) {
    ASSERT_TRUE(Model().SetPages(
        {Page(u"A", {{'W', 10, 1}, {'W', 10, 1}, {'W', 10, 1}, {'W', 10, 1}, {'W', 10, 1}}),
         Page(u"B", {{'R', 10, 1}, {'R', 10, 1}})}));
    Form1->Button19Click(nullptr);
    ASSERT_EQ(Rows(), 7);
    Form1->Button16Click(nullptr);
    Model().Measure('W', 300);
    Form1->Timer2Timer(nullptr);
    ASSERT_EQ(Rows(), 8);
    EXPECT_EQ(Cell(0, 7), QStringLiteral("9"));
}

TEST_F(RetrievalTest, FourFailedAttemptsEndTheRetrievalKeepingEarlierPages) {
    Bytes tooLong(240, 0);  // more than the program's page holds: refused as a wrong length
    ASSERT_TRUE(Model().SetPages(
        {Page(u"A", {{'W', 10, 1}, {'R', 20, 2}}), tooLong, Page(u"C", {{'Y', 10, 1}})}));
    Form1->Button19Click(nullptr);
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("数据导出失败")});
    EXPECT_EQ(StatusText(), QStringLiteral("返回信息错误：信息长度错误"));
    EXPECT_EQ(StatusColour(), clRed);
    EXPECT_EQ(PagesAsked(), 1 + 4);
}

TEST_F(RetrievalTest, NoInstrumentMeansAnEmptyListAndTheMessage) {
    SetFault(sim::Fault(sim::FaultKind::kBadChecksum).Sticky());
    Form1->Button19Click(nullptr);
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("数据导出失败")});
    EXPECT_EQ(PagesAsked(), 4);
}

}  // namespace
