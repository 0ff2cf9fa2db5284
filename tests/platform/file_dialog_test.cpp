// The box that asks where a file goes, as a person sees it in a session without a Chinese locale:
// its words, the files' dates and types in Chinese, nothing in its list cut.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeView>

#include "platform/command_line.h"
#include "platform/file_dialog.h"
#include "tests/support/test_output_qt.h"

namespace {

// The list's row of `name`, -1 while the folder has not been read.
int RowOf(const QAbstractItemModel* model, const QModelIndex& folder, const QString& name) {
    // Compares the text shown in column 0, so the name must match as displayed, extension
    // included.
    for (int row = 0; row < model->rowCount(folder); ++row)
        if (model->index(row, 0, folder).data().toString() == name) return row;
    return -1;
}

TEST(FileDialog, ItsWordsDatesAndTypesAreChineseAndNothingInItsListIsCut) {
    // Loaded before the dialog is made, because Qt's widgets look up their translated words while
    // they are being built.
    ASSERT_TRUE(platform::LoadQtChinese(qApp, stderr));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString old = folder.filePath(QStringLiteral("京A12345_2026-12-31.pdf"));
    {
        // The inner block closes the file before the dialog lists the folder.
        QFile file(old);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 2048 bytes is exactly what the size column must show as 2.00 KiB.
        file.write(QByteArray(2048, 'x'));
        // The bytes must reach the file before its time is set; a buffered write landing later
        // would move the modification time to now.
        file.flush();
        // A local time, as the dialog shows local time. Month, day and hour are all above 12, so
        // swapped fields or a 12-hour clock would show.
        const QDateTime taken(QDate(2026, 12, 31), QTime(22, 23));
        ASSERT_TRUE(file.setFileTime(taken, QFileDevice::FileModificationTime));
    }
    const auto dialog = platform::MakeSaveFileDialog(
        nullptr, QStringLiteral("检测报告"), folder.filePath(QStringLiteral("检测报告.pdf")),
        QStringLiteral("PDF (*.pdf)"));
    dialog->show();
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible()) << "the list with its columns";
    const QAbstractItemModel* model = list->model();
    // The folder is read in the background, so the row turns up some time after show(). Ten
    // seconds bounds the wait, and a row still at -1 then fails the check after the loop.
    const QDeadlineTimer deadline(10000);
    int row = -1;
    // The model's results arrive as events, so the loop has to run them; sleeping alone would
    // never make the row appear.
    while ((row = RowOf(model, list->rootIndex(), QFileInfo(old).fileName())) < 0 &&
           !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_GE(row, 0);
    // One more turn handles events still queued once the row is there, before texts and widths are
    // measured.
    QCoreApplication::processEvents();

    const auto cell = [&](int column) {
        return model->index(row, column, list->rootIndex()).data().toString();
    };
    // Two Latin letters in a row count as a foreign word. The size column is compared whole
    // instead, since KiB would match.
    const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{2,}"));
    EXPECT_EQ(cell(3).toStdString(), "2026/12/31 22:23");
    EXPECT_EQ(cell(1).toStdString(), "2.00 KiB");
    EXPECT_TRUE(cell(2).startsWith(QStringLiteral("PDF"))) << cell(2).toStdString();
    // The first three characters, PDF, are skipped because they are allowed; what follows must
    // have no Latin word.
    EXPECT_FALSE(cell(2).mid(3).contains(latinWord)) << cell(2).toStdString();
    for (int column = 0; column < 4; ++column)
        EXPECT_FALSE(model->headerData(column, Qt::Horizontal).toString().contains(latinWord))
            << column;

    // Each column of the list holds its texts whole.
    const QAbstractItemView* cells = list;
    // The call goes through the base class because QTreeView makes sizeHintForColumn protected.
    // Column 0 is left out: only its heading has to fit, which the next check covers.
    for (int column = 1; column < 4; ++column)
        EXPECT_LE(cells->sizeHintForColumn(column), list->header()->sectionSize(column))
            << model->headerData(column, Qt::Horizontal).toString().toStdString();
    EXPECT_LE(list->header()->sectionSizeHint(0), list->header()->sectionSize(0));
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->currentText(), QStringLiteral("PDF (*.pdf)"));
    EXPECT_LE(types->sizeHint().width(), types->width());
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    for (QAbstractButton* button : buttons->buttons())
        EXPECT_FALSE(button->text().contains(latinWord)) << button->text().toStdString();
    // Hidden labels are passed over, since nobody sees their text.
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        if (label->isVisible()) {
            EXPECT_FALSE(label->text().contains(latinWord)) << label->text().toStdString();
        }
    // Keeps a picture of the dialog with the test output; a failed save fails the test too.
    EXPECT_TRUE(dialog->grab().save(TestOutputQDir() + QStringLiteral("/save-file-dialog.png")));
}

}  // namespace
