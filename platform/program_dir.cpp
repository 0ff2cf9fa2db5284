#include "platform/program_dir.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace platform {

namespace {
QString& TestingDir() {
    static QString dir;
    return dir;
}
}  // namespace

void SetProgramDirForTesting(const QString& dir) {
    TestingDir() = dir.isEmpty() || dir.endsWith(u'/') ? dir : dir + u'/';
}

QString ProgramDir() {
    if (!TestingDir().isEmpty()) return TestingDir();
    QString dir;
    if (QCoreApplication::instance()) {
        dir = QCoreApplication::applicationDirPath();
    } else {
        dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        dir = QFileInfo(dir).absolutePath();
    }
    if (!dir.endsWith(u'/')) dir += u'/';
    return dir;
}

QString ConfigIniPath() {
    return ProgramDir() + QStringLiteral("Config.ini");
}

}  // namespace platform
