#include "cli/qt_messages.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstring>
#include <string>

namespace cli {

namespace {

bool ShowsQtMessage(QtMsgType type, const char* category, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) return true;
    if (type != QtWarningMsg) return false;
    // Qt's own categories are its internals (platform plugins, fonts, accessibility).
    if (category && std::strncmp(category, "qt.", 3) == 0) return false;
    // The runtime folder is for sockets and the like, which no command uses; the note about it
    // comes in the default category.
    if (message.startsWith(QLatin1String("QStandardPaths: "))) return false;
    return true;
}

}  // namespace

void FilterQtMessages() {
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (!ShowsQtMessage(type, context.category, message)) return;
            const std::string line = "keltavo-cli: " + message.toStdString() + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
        });
}

}  // namespace cli
