// The status box on its own: the status line, the link indicator at the right end, and between
// them a retrieval's progress, the store's notice and the station's label, each placed for the
// others whatever came last.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>

#include <string_view>
#include <vector>

#include "app/status_box.h"
#include "platform/font_color.h"
#include "tests/app_support/controls.h"

namespace {

class StatusBoxTest : public testing::Test {
  protected:
    StatusBoxTest() { box_.setGeometry(8, 536, 873, 41); }

    QLabel* Label(const char* name) { return Find<QLabel>(box_, name); }
    // Where the indicator's text starts: it is right-aligned in its label.
    int LinkTextLeft() {
        QLabel* link = Label("linkLabel");
        return link->geometry().right() -
               QFontMetrics(link->font()).horizontalAdvance(link->text());
    }
    // Every label shown, as it stands in the box, left to right, never overlapping.
    void ExpectInOrder(const std::vector<const char*>& names) {
        int right = -1;
        for (const char* name : names) {
            SCOPED_TRACE(name);
            QLabel* label = Label(name);
            ASSERT_TRUE(label->isVisibleTo(&box_));
            const int left = name == std::string_view("linkLabel") ? LinkTextLeft() : label->x();
            EXPECT_GT(left, right);
            right = label->geometry().right();
            if (name != std::string_view("linkLabel") && name != std::string_view("statusLabel"))
                right = label->x() + QFontMetrics(label->font()).horizontalAdvance(label->text());
            EXPECT_LE(label->geometry().right(), box_.width());
        }
    }

    StatusBox box_{nullptr};
};

TEST_F(StatusBoxTest, TheStatusLineTakesItsCaptionAndColour) {
    EXPECT_EQ(Label("statusLabel")->text(), QStringLiteral("已连接"));
    EXPECT_EQ(box_.statusColour(), clGreen);
    box_.setStatus(QStringLiteral("返回信息错误：信息校验位错误"), clRed);
    EXPECT_EQ(Label("statusLabel")->text(), QStringLiteral("返回信息错误：信息校验位错误"));
    EXPECT_EQ(box_.statusColour(), clRed);
    EXPECT_EQ(platform::FontColor(Label("statusLabel")), clRed);
    // Wide enough for what it says.
    EXPECT_GE(
        Label("statusLabel")->width(),
        QFontMetrics(Label("statusLabel")->font()).horizontalAdvance(Label("statusLabel")->text()));
}

TEST_F(StatusBoxTest, TheLabelsComeAndGoInAnyOrderAndStandClearOfOneAnother) {
    box_.show();
    box_.setStatus(QStringLiteral("返回信息错误：信息校验位错误"), clRed);
    box_.showLink(QStringLiteral("● 已连接  COM1 → /dev/pts/7"), clGreen);
    EXPECT_EQ(Label("linkLabel")->text(), QStringLiteral("● 已连接  COM1 → /dev/pts/7"));
    EXPECT_EQ(platform::FontColor(Label("linkLabel")), clGreen);
    EXPECT_TRUE(Label("storeLabel")->isHidden());
    EXPECT_TRUE(Label("siteLabel")->isHidden());
    EXPECT_TRUE(Label("retrievalProgressLabel")->isHidden());

    box_.showStoreNotice(QStringLiteral("结果库：未能写入（磁盘已满），结果仍在列表中"),
                         QStringLiteral("the whole reason"));
    EXPECT_EQ(box_.storeNotice(), QStringLiteral("结果库：未能写入（磁盘已满），结果仍在列表中"));
    EXPECT_EQ(Label("storeLabel")->toolTip(), QStringLiteral("the whole reason"));
    ExpectInOrder({"statusLabel", "storeLabel", "linkLabel"});

    box_.showSite(QStringLiteral("站点库：12 条待上传"), QStringLiteral("站点库：12 条待上传"),
                  clOlive, false);
    EXPECT_EQ(box_.siteText(), QStringLiteral("站点库：12 条待上传"));
    EXPECT_EQ(Label("siteLabel")->text(), QStringLiteral("站点库：12 条待上传"));
    ExpectInOrder({"statusLabel", "storeLabel", "siteLabel", "linkLabel"});

    box_.showRetrievalProgress(QStringLiteral("正在导出：100 页，500 行"));
    ExpectInOrder(
        {"statusLabel", "retrievalProgressLabel", "storeLabel", "siteLabel", "linkLabel"});
    // A link that changes meanwhile: the others are placed for it at once.
    box_.showLink(QStringLiteral("● 正在重新连接  COM1"), clOlive);
    ExpectInOrder(
        {"statusLabel", "retrievalProgressLabel", "storeLabel", "siteLabel", "linkLabel"});

    box_.showRetrievalProgress({});
    EXPECT_TRUE(Label("retrievalProgressLabel")->isHidden());
    box_.showStoreNotice({}, {});
    EXPECT_TRUE(Label("storeLabel")->isHidden());
    EXPECT_TRUE(Label("storeLabel")->toolTip().isEmpty());
    ExpectInOrder({"statusLabel", "siteLabel", "linkLabel"});
}

// A refused password is said whole; a long port name gives way to it, also while a retrieval's
// progress takes the room on the left.
TEST_F(StatusBoxTest, AWholeSiteTextStaysWholeWhenARetrievalsProgressComes) {
    box_.show();
    const QString refused =
        QStringLiteral("站点库：密码被拒绝（用户 keltavo），请在 site.ini 中改正 password");
    box_.showLink(
        QStringLiteral("● 已连接  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"),
        clGreen);
    box_.showSite(refused, refused, clRed, true);
    EXPECT_EQ(Label("siteLabel")->text(), refused);
    ExpectInOrder({"statusLabel", "siteLabel", "linkLabel"});
    box_.showRetrievalProgress(QStringLiteral("正在导出：100 页，500 行"));
    EXPECT_EQ(Label("siteLabel")->text(), refused);
    ExpectInOrder({"statusLabel", "retrievalProgressLabel", "siteLabel", "linkLabel"});
    // The indicator's tooltip keeps it all.
    EXPECT_TRUE(Label("linkLabel")->toolTip().endsWith(u"port0"));
}

TEST_F(StatusBoxTest, GrowingKeepsTheIndicatorAtTheRightEndAndTheOthersAgainstIt) {
    WindowGrowth growth;
    box_.planGrowth(growth);
    box_.show();
    box_.showLink(QStringLiteral("● 已连接  COM1"), clGreen);
    box_.showSite(QStringLiteral("站点库：已同步"), QStringLiteral("站点库：已同步"), clGreen,
                  false);
    box_.showStoreNotice(QStringLiteral("结果库：未能写入（磁盘已满），结果仍在列表中"), {});
    const QRect link = Label("linkLabel")->geometry();
    const int site = Label("siteLabel")->x();
    growth.apply({300, 200});
    box_.layOut();
    EXPECT_EQ(box_.geometry(), QRect(8, 736, 1173, 41));
    EXPECT_EQ(Label("linkLabel")->geometry(), link.translated(300, 0));
    EXPECT_EQ(Label("siteLabel")->x(), site + 300);
    ExpectInOrder({"statusLabel", "storeLabel", "siteLabel", "linkLabel"});
}

// The room the enlarged box gives is used at once, not at the link's next change: what the
// indicator shows does not depend on which came first.
TEST_F(StatusBoxTest, AfterGrowingTheIndicatorShowsWhatItWouldForTheSameStateShownAfresh) {
    WindowGrowth growth;
    box_.planGrowth(growth);
    box_.show();
    const QString refused =
        QStringLiteral("站点库：密码被拒绝（password authentication failed for user \"keltavo\"）");
    const QString link =
        QStringLiteral("● 已连接  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    box_.showSite(refused, refused, clRed, true);
    box_.showLink(link, clGreen);
    const QString atDesign = Label("linkLabel")->text();
    EXPECT_NE(atDesign, link) << "the design size cuts the port name";
    growth.apply({300, 0});
    box_.layOut();
    const QString grown = Label("linkLabel")->text();
    EXPECT_GT(grown.size(), atDesign.size());
    EXPECT_EQ(Label("siteLabel")->text(), refused);
    box_.showLink(link, clGreen);
    EXPECT_EQ(Label("linkLabel")->text(), grown);
    ExpectInOrder({"statusLabel", "siteLabel", "linkLabel"});
    growth.apply({0, 0});
    box_.layOut();
    EXPECT_EQ(Label("linkLabel")->text(), atDesign);
}

}  // namespace
