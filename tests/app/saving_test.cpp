// "数据保存" from the result list: every row as a text record, the report beside them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "app/main_window.h"
#include "platform/gbk.h"
#include "sim/record_page.h"
#include "tests/app_support/app_fixture.h"

namespace {

class SavingTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_NE(getcwd(oldCwd_, sizeof(oldCwd_)), nullptr);
        ASSERT_EQ(chdir(cwd_.Path().c_str()), 0);
        StartProgram();
    }
    void TearDown() override {
        ASSERT_EQ(chdir(oldCwd_), 0);
        AppFixture::TearDown();
    }
    QStringList Files(const QString& pattern) const {
        return QDir(QString::fromStdString(cwd_.Path())).entryList({pattern}, QDir::Files);
    }
    QString TextRecords() const {
        QString all;
        for (const QString& name : Files(QStringLiteral("*.txt"))) {
            QFile f(QString::fromStdString(cwd_.File(name.toStdString())));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            all += gbk::Decode(f.readAll());
        }
        return all;
    }

    ScopedTempDir cwd_{"keltavo-cwd"};
    char oldCwd_[4096] = {};
};

TEST_F(SavingTest, EveryListedRowIsWrittenAndTheReportIsNamedAfterThePlate) {
    Window().plateEdit->setText(QStringLiteral("京A123"));
    Window().toggleDetection();
    Settle();
    Model().PushRawMeasurement({1, 'W', 0x04, 0xD2, 1});
    PollMeasurement();
    Window().plateEdit->clear();
    Model().PushRawMeasurement({1, 'R', 0x00, 0x2A, 2});
    PollMeasurement();
    Window().plateEdit->setText(QStringLiteral("京A123"));

    Window().saveResults();
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("保存完成")});
    EXPECT_EQ(TextRecords(), QStringLiteral("1\t京A123 反光标识\t白色\t123.4\t合格\n"
                                            "2\t空\t红色\t4.2\t不合格\n"));
    const QStringList reports = Files(QStringLiteral("*.pdf"));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("京A123_")));
    EXPECT_EQ(Rows(), 2);  // saving leaves the list as it was
}

TEST_F(SavingTest, AnEmptyListWritesOnlyTheReport) {
    Window().saveResults();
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
    Window().retrieveRecords();
    Settle();
    Window().saveResults();
    EXPECT_EQ(TextRecords(),
              QStringLiteral("1\t路1\t黄色\t30.0\t临界状态\n2\t路1\t绿色\t0.0\t不合格\n"));
}

}  // namespace
