// "数据保存" from the result list: every row as a text record, the report beside them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QDir>

#include "app/main_window.h"
#include "report/record_line.h"
#include "sim/record_page.h"
#include "tests/app_support/app_fixture.h"
#include "tests/app_support/controls.h"
#include "tests/app_support/saved_files.h"
#include "tests/support/working_dir.h"

namespace {

class SavingTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(cwd_.Enter());
        StartProgram();
    }
    void TearDown() override {
        ASSERT_TRUE(cwd_.Leave());
        AppFixture::TearDown();
    }
    QStringList Files(const QString& pattern) const { return SavedFiles(cwd_.Path(), pattern); }
    QString TextRecords() const { return SavedTextRecords(cwd_.Path()); }

    WorkingDir cwd_;
};

TEST_F(SavingTest, EveryListedRowIsWrittenAndTheReportIsNamedAfterThePlate) {
    Find<QLineEdit>(Window(), "plateEdit")->setText(QStringLiteral("京A123"));
    Click(Window(), "startStopButton");
    Settle();
    Model().PushRawMeasurement({1, 'W', 0x04, 0xD2, 1});
    PollMeasurement();
    Find<QLineEdit>(Window(), "plateEdit")->clear();
    Model().PushRawMeasurement({1, 'R', 0x00, 0x2A, 2});
    PollMeasurement();
    Find<QLineEdit>(Window(), "plateEdit")->setText(QStringLiteral("京A123"));

    Click(Window(), "saveButton");
    WaitForSave();
    // The row without a sheeting type is not in the report, and the box says so.
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("保存完成\n1 行没有反光膜类型，未列入 PDF "
                                                     "报告；文本记录和历史中都有")});
    EXPECT_EQ(TextRecords(), QStringLiteral("1\t京A123 反光标识\t白色\t123.4\t合格\n"
                                            "2\t空\t红色\t4.2\t不合格\n"));
    const QStringList reports = Files(QStringLiteral("*.pdf"));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("京A123_")));
    EXPECT_EQ(Rows(), 2);  // saving leaves the list as it was
    // The box says where: the folder, then each file.
    ASSERT_EQ(MessageDetails().size(), 1);
    const QString details = MessageDetails()[0];
    EXPECT_TRUE(details.contains(QDir(QString::fromStdString(cwd_.Path())).absolutePath()))
        << details.toStdString();
    EXPECT_TRUE(details.contains(reports[0])) << details.toStdString();
    EXPECT_TRUE(details.contains(Files(QStringLiteral("*.txt")).value(0))) << details.toStdString();
}

// A full disk: the file opened but writing failed. What was created is taken back, and the
// operator gets one box for the whole save with how many rows were written, not one per row.
TEST_F(SavingTest, AFullDiskGivesOneBoxAndLeavesNoEmptyFiles) {
    Click(Window(), "startStopButton");
    Settle();
    for (int i = 0; i < 5; ++i) Model().Measure('W', 300 + i), PollMeasurement();
    ASSERT_EQ(Rows(), 5);
    report::SetRecordWriteForTesting([](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    });
    Click(Window(), "saveButton");
    WaitForSave();
    report::SetRecordWriteForTesting(nullptr);
    ASSERT_EQ(Messages().size(), 2) << Messages().join(" | ").toStdString();
    EXPECT_EQ(Messages()[0], QStringLiteral("写入文件失败"));
    EXPECT_TRUE(MessageDetails()[0].contains(QStringLiteral("磁盘已满")))
        << MessageDetails()[0].toStdString();
    EXPECT_TRUE(MessageDetails()[0].contains(QStringLiteral("已写入 0 行，共 5 行")))
        << MessageDetails()[0].toStdString();
    EXPECT_TRUE(Files(QStringLiteral("*.txt")).isEmpty());
    // The report goes through its own writer, which the seam does not touch.
    EXPECT_EQ(Messages()[1], QStringLiteral("保存完成\n5 行没有反光膜类型，未列入 PDF 报告；"
                                            "文本记录和历史中都有"));
}

// A folder the user may not write to: the specified messages, with the folder and the reason.
TEST_F(SavingTest, AFolderWithoutPermissionNamesTheFolderAndTheReason) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    Click(Window(), "startStopButton");
    Settle();
    Model().Measure('W', 300);
    PollMeasurement();
    ASSERT_EQ(chmod(cwd_.Path().c_str(), 0555), 0);
    Click(Window(), "saveButton");
    WaitForSave();
    chmod(cwd_.Path().c_str(), 0755);
    EXPECT_EQ(Messages(),
              (QStringList{QStringLiteral("打开/创建文件失败"), QStringLiteral("报告保存失败")}));
    for (const QString& details : MessageDetails()) {
        EXPECT_TRUE(details.contains(QStringLiteral("没有权限"))) << details.toStdString();
        EXPECT_TRUE(details.contains(QDir(QString::fromStdString(cwd_.Path())).absolutePath()));
    }
}

TEST_F(SavingTest, AnEmptyListWritesOnlyTheReport) {
    Click(Window(), "saveButton");
    WaitForSave();
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("保存完成")});
    EXPECT_TRUE(Files(QStringLiteral("*.txt")).isEmpty());
    const QStringList reports = Files(QStringLiteral("*.pdf"));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("NULL_")));
}

TEST_F(SavingTest, RetrievedRowsAreSavedLikeDetectionRows) {
    sim::Bytes page;
    ASSERT_TRUE(sim::BuildPage(u"路1", {{'Y', 300, 3}, {'G', 5, 2}}, &page));
    ASSERT_TRUE(Model().SetPages({page}));
    Click(Window(), "retrieveButton");
    Settle();
    Click(Window(), "saveButton");
    WaitForSave();
    EXPECT_EQ(TextRecords(),
              QStringLiteral("1\t路1\t黄色\t30.0\t临界状态\n2\t路1\t绿色\t0.0\t不合格\n"));
}

}  // namespace
