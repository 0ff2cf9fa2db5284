/*
 * Converts between the byte-string paths of paths/layout.h and QString through QFile's encodeName
 * and decodeName, so both directions use Qt's file-name encoding. Nothing is cached here: each
 * getter asks paths again.
 */
#include "platform/program_dir.h"

#include <QFile>

#include "paths/layout.h"

namespace platform {

namespace {
QString FromPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}
}  // namespace

void SetProgramDirForTesting(const QString& dir) {
    paths::SetProgramDirForTesting(QFile::encodeName(dir).toStdString());
}

QString ProgramDir() {
    return FromPath(paths::ProgramDir());
}

QString ConfigIniPath() {
    return FromPath(paths::ConfigIniPath());
}

QString WindowSettingsPath() {
    return FromPath(paths::WindowSettingsPath());
}

QString ReportDirectory() {
    return FromPath(paths::ReportDirectory());
}

}  // namespace platform
