// "打开文件夹" where the desktop has a file manager, where its opener fails, and where there is
// none: the two last name the folder in a box instead of a line on stderr nobody reads.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

#include "platform/command_line.h"
#include "platform/message.h"
#include "platform/open_folder.h"
#include "platform/save_outcome.h"
#include "tests/support/test_output_qt.h"

namespace {

// PATH holding only `dir` for one scope.
class ScopedPath {
  public:
    explicit ScopedPath(const QString& dir) : saved_(qgetenv("PATH")) {
        qputenv("PATH", QFile::encodeName(dir));
    }
    ~ScopedPath() { qputenv("PATH", saved_); }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

  private:
    QByteArray saved_;
};

// An xdg-open that records what it was asked to open and exits with `status`.
void WriteOpener(const QString& dir, int status) {
    QFile script(dir + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > \"$0.asked\"\nexit %1\n")
                     .arg(status)
                     .toUtf8());
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

TEST(OpenFolder, WithoutAFileManagerTheFolderIsNamedInABox) {
    const struct {
        const char* what;
        std::optional<int> opener;  // none: no xdg-open at all
        bool opened;
    } cases[] = {
        {"xdg-open opens it", 0, true},
        {"xdg-open finds no file manager", 3, false},
        {"xdg-open fails otherwise", 4, false},
        // Then the desktop services are asked, and the test platform has none.
        {"no xdg-open", std::nullopt, false},
    };
    // A folder name a shell would read otherwise: it must reach the opener as one argument.
    const QString folder = QStringLiteral("/home/ann/文档/Keltavo $HOME 'x' ; y");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir bin;
        ASSERT_TRUE(bin.isValid());
        if (c.opener) WriteOpener(bin.path(), *c.opener);
        const ScopedPath path(bin.path());
        platform::MessageRecorder recorder;
        std::optional<bool> answer;
        platform::OpenFolder(folder, [&](bool opened) { answer = opened; });
        const QDeadlineTimer deadline(10000);
        while (!answer && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            20);
        ASSERT_TRUE(answer.has_value()) << "no answer from the opener";
        EXPECT_EQ(*answer, c.opened);
        if (c.opened) {
            EXPECT_TRUE(recorder.Texts().isEmpty());
        } else {
            EXPECT_EQ(recorder.Texts(), QStringList{platform::FolderNotOpenedMessage()});
            EXPECT_EQ(recorder.Details(), QStringList{QStringLiteral("位置：") + folder});
        }
        if (c.opener) {
            QFile asked(bin.path() + QStringLiteral("/xdg-open.asked"));
            ASSERT_TRUE(asked.open(QIODevice::ReadOnly));
            EXPECT_EQ(QString::fromUtf8(asked.readAll()), folder);
        }
    }
}

// The save box's button leads there, with the folder in full.
TEST(OpenFolder, TheSaveBoxButtonOpensTheFolderItNames) {
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    WriteOpener(bin.path(), 3);
    const ScopedPath path(bin.path());
    platform::MessageRecorder recorder;
    const auto box = platform::MakeSaveOutcomeBox(QStringLiteral("保存完成"),
                                                  QStringLiteral("/srv/reports"), {}, false, {});
    QAbstractButton* open = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == QStringLiteral("打开文件夹")) open = b;
    ASSERT_NE(open, nullptr);
    open->click();
    const QDeadlineTimer deadline(10000);
    while (recorder.Texts().isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(recorder.Texts(), QStringList{platform::FolderNotOpenedMessage()});
    EXPECT_EQ(recorder.Details(), QStringList{QStringLiteral("位置：/srv/reports")});
}

// The box itself: the path whole, and selectable so it can be copied.
TEST(OpenFolder, RendersTheBoxWithThePathWhole) {
    platform::LoadQtChinese(qApp, stderr);
    platform::ClearMessageSink();
    const QString folder = QStringLiteral("/home/ann/Documents/Keltavo");
    QString shownDetails;
    Qt::TextInteractionFlags flags;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        closer.stop();
        shownDetails = box->informativeText();
        flags = box->textInteractionFlags();
        box->grab().save(TestOutputQDir() + QStringLiteral("/open_folder_box.png"));
        box->button(QMessageBox::Ok)->click();
    });
    closer.start(20);
    platform::ShowMessageWithDetails(platform::FolderNotOpenedMessage(),
                                     platform::FolderNotOpenedDetails(folder));
    EXPECT_EQ(shownDetails, QStringLiteral("位置：") + folder);
    EXPECT_TRUE(flags.testFlag(Qt::TextSelectableByMouse));
}

}  // namespace
