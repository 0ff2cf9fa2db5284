#include "platform/open_folder.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

#include "platform/message.h"

namespace platform {

namespace {

void Opened(bool opened, const QString& folder, const std::function<void(bool)>& done) {
    if (!opened) ShowMessageWithDetails(FolderNotOpenedMessage(), FolderNotOpenedDetails(folder));
    if (done) done(opened);
}

}  // namespace

QString FolderNotOpenedMessage() {
    return QStringLiteral("无法用文件管理器打开文件夹，请手动打开：");
}

QString FolderNotOpenedDetails(const QString& folder) {
    return QStringLiteral("位置：") + folder;
}

void OpenFolder(const QString& folder, std::function<void(bool opened)> done) {
    // xdg-open is what the desktop services run too, but only its exit status says whether a
    // file manager took the folder; the services only know that it started.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        Opened(QDesktopServices::openUrl(QUrl::fromLocalFile(folder)), folder, done);
        return;
    }
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    process->setArguments({folder});
    // Its complaints still reach a terminal, as they did; nothing piles up unread here.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    auto answered = std::make_shared<bool>(false);
    const auto answer = [process, folder, done, answered](bool opened) {
        // At the end of the run an xdg-open still waiting is killed: that is no failure to report.
        if (*answered || QCoreApplication::closingDown()) return;
        *answered = true;
        process->deleteLater();
        Opened(opened, folder, done);
    };
    QObject::connect(process, &QProcess::finished, process,
                     [answer](int code, QProcess::ExitStatus status) {
                         answer(status == QProcess::NormalExit && code == 0);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [answer](QProcess::ProcessError e) {
                         if (e == QProcess::FailedToStart) answer(false);
                     });
    process->start();
}

}  // namespace platform
