/*
 * Reports how a save ended, with one detail text shared by three outlets. ShowSaveOutcome builds
 * that text and offers it to the message sink first, then falls back to stderr when there are no
 * widgets, and otherwise runs the modal box. The box builds the same text again from the same
 * arguments, so its lines match what the other outlets get.
 */
#include "platform/save_outcome.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cstdio>

#include "platform/message.h"
#include "platform/open_folder.h"

namespace platform {

namespace {

// The portable layout saves into "."; a person needs to know which folder that was.
QString AbsoluteFolder(const QString& folder) {
    // An empty folder counts as the working directory: with /data as that directory, both "" and
    // "." give /data.
    return QDir::cleanPath(
        QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder).absoluteFilePath());
}

}  // namespace

QString SaveOutcomeDetails(const QString& folder, const QStringList& files, bool failed,
                           const QString& reason) {
    QStringList lines{QStringLiteral("位置：") + AbsoluteFolder(folder)};
    if (failed) {
        if (!reason.isEmpty()) lines << QStringLiteral("原因：") + reason;
    } else {
        // Only the file name, since the first line already gives the folder.
        for (const QString& file : files) lines << QFileInfo(file).fileName();
    }
    return lines.join(u'\n');
}

std::unique_ptr<QMessageBox> MakeSaveOutcomeBox(const QString& message, const QString& folder,
                                                const QStringList& files, bool failed,
                                                const QString& reason) {
    auto box = std::make_unique<QMessageBox>(failed ? QMessageBox::Critical : QMessageBox::NoIcon,
                                             MessageTitle(), message, QMessageBox::Ok,
                                             QApplication::activeWindow());
    const QString details = SaveOutcomeDetails(folder, files, failed, reason);
    box->setInformativeText(details);
    // Paths are shown as they are, never read as markup.
    box->setTextFormat(Qt::PlainText);
    // A path broken over lines is hard to read back: make the lines fit, up to a sensible width.
    int widest = 0;
    for (const QString& line : details.split(u'\n'))
        widest = std::max(widest, box->fontMetrics().horizontalAdvance(line));
    // The style sheet addresses the label by Qt's internal object name, as QMessageBox offers no
    // setter for its width. A widest line of 300 pixels asks for 308, unless kWidestMessageLine is
    // smaller.
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: %1px; }")
                           .arg(std::min(widest + 8, kWidestMessageLine)));
    if (!failed) {
        QPushButton* open = box->addButton(QStringLiteral("打开文件夹"), QMessageBox::ActionRole);
        // The absolute path is captured by value, so the click does not depend on the caller's
        // string.
        QObject::connect(open, &QPushButton::clicked,
                         [where = AbsoluteFolder(folder)] { OpenFolder(where); });
    }
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    return box;
}

void ShowSaveOutcome(const QString& message, const QString& folder, const QStringList& files,
                     bool failed, const QString& reason) {
    const QString details = SaveOutcomeDetails(folder, files, failed, reason);
    if (DeliverToSink(message, details)) return;
    // A QMessageBox needs a QApplication; with only a QCoreApplication, or no application object
    // at all, the cast gives null.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s\n%s\n", message.toLocal8Bit().constData(),
                     details.toLocal8Bit().constData());
        return;
    }
    MakeSaveOutcomeBox(message, folder, files, failed, reason)->exec();
}

}  // namespace platform
