/*
 * Checks the message given after a save: its text, the detail lines under it, its buttons and its
 * look. One test sends messages through a recorder and reads back what it collected. Others take
 * the detail text or the finished QMessageBox straight from the functions that build them and read
 * the properties without running the box. The last one saves pictures, whose look no assertion
 * judges.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "platform/command_line.h"
#include "platform/message.h"
#include "platform/save_outcome.h"
#include "tests/support/test_output_qt.h"

namespace {

const QStringList kFiles{QStringLiteral("/home/ann/Documents/Keltavo/京A12345_2026-12-20.pdf"),
                         QStringLiteral("/home/ann/Documents/Keltavo/2026_12_20_10-00-00.txt")};

TEST(SaveOutcome, TheRecorderKeepsTheMessageAsItWasAndTheLinesUnderIt) {
    // Must exist before the first message. Its two lists run in step, so index 2 of both belongs
    // to the plain ShowMessage below, which has no details and still takes up an entry.
    platform::MessageRecorder recorder;
    platform::ShowSaveOutcome(QStringLiteral("保存完成"),
                              QStringLiteral("/home/ann/Documents/Keltavo"), kFiles, false,
                              QString());
    platform::ShowSaveOutcome(QStringLiteral("报告保存失败"), QStringLiteral("/media/full"), {},
                              true, QStringLiteral("磁盘已满"));
    ShowMessage(QStringLiteral("设定成功"));
    EXPECT_EQ(recorder.Texts(),
              (QStringList{QStringLiteral("保存完成"), QStringLiteral("报告保存失败"),
                           QStringLiteral("设定成功")}));
    ASSERT_EQ(recorder.Details().size(), 3);
    // The folder is named once and the files follow by bare name, although kFiles holds full
    // paths.
    EXPECT_EQ(recorder.Details()[0], QStringLiteral("位置：/home/ann/Documents/Keltavo\n"
                                                    "京A12345_2026-12-20.pdf\n"
                                                    "2026_12_20_10-00-00.txt"));
    EXPECT_EQ(recorder.Details()[1], QStringLiteral("位置：/media/full\n原因：磁盘已满"));
    EXPECT_EQ(recorder.Details()[2], QString());
}

// A dot tells the reader nothing about where the file went, so the details must carry the absolute
// path of the working directory.
TEST(SaveOutcome, TheCurrentFolderIsNamedInFull) {
    EXPECT_EQ(
        platform::SaveOutcomeDetails(QStringLiteral("."), {QStringLiteral("a.pdf")}, false, {}),
        QStringLiteral("位置：") + QDir::currentPath() + QStringLiteral("\na.pdf"));
}

TEST(SaveOutcome, ReturnClosesWithOkAndOnlyASuccessOffersTheFolder) {
    const auto saved = platform::MakeSaveOutcomeBox(
        QStringLiteral("保存完成"), QStringLiteral("/tmp"), kFiles, false, QString());
    ASSERT_NE(saved->defaultButton(), nullptr);
    EXPECT_EQ(saved->defaultButton(), saved->button(QMessageBox::Ok));
    // Return and Escape both end on Ok, so neither key can set off the second button that a
    // success has.
    EXPECT_EQ(saved->escapeButton(), saved->button(QMessageBox::Ok));
    EXPECT_EQ(saved->text(), QStringLiteral("保存完成"));
    EXPECT_EQ(saved->buttons().size(), 2);
    // As plain text, a folder or file name containing < or & is shown as it is and not taken for
    // markup.
    EXPECT_EQ(saved->textFormat(), Qt::PlainText);

    const auto failed =
        platform::MakeSaveOutcomeBox(QStringLiteral("报告保存失败"), QStringLiteral("/tmp"), {},
                                     true, QStringLiteral("没有写入权限"));
    EXPECT_EQ(failed->buttons().size(), 1);
    EXPECT_EQ(failed->defaultButton(), failed->button(QMessageBox::Ok));
    EXPECT_NE(failed->informativeText().indexOf(QStringLiteral("原因：没有写入权限")), -1);
}

TEST(SaveOutcome, RendersForAPersonToLookAt) {
    platform::LoadQtChinese(qApp, stderr);
    const struct {
        const char* file;
        bool failed;
    } cases[] = {{"save_outcome_saved.png", false}, {"save_outcome_failed.png", true}};
    for (const auto& c : cases) {
        const auto box = platform::MakeSaveOutcomeBox(
            c.failed ? QStringLiteral("报告保存失败") : QStringLiteral("保存完成"),
            QStringLiteral("/home/ann/Documents/Keltavo"), kFiles, c.failed,
            QStringLiteral("没有写入权限"));
        // Showing the box and running the pending events lets Qt lay it out before the picture is
        // taken.
        box->show();
        QApplication::processEvents();
        const QString path = TestOutputQDir() + u'/' + QString::fromLatin1(c.file);
        EXPECT_TRUE(box->grab().save(path)) << path.toStdString();
        box->hide();
    }
}

}  // namespace
