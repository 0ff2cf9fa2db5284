/*
 * Gives the report tests an empty folder each, a fixed moment and a whole-file read.
 */
#include "tests/report/test_dir.h"

#include "tests/support/test_output_qt.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace report_test {

QString FreshDir() {
    const QString root = TestOutputQDir();
    // Set only while a test runs, so this cannot be called from static initialisers. A second call
    // in one test empties the same folder again.
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    QString name = QString::fromUtf8(info->test_suite_name()) + QLatin1Char('.') +
                   QString::fromUtf8(info->name());
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    QDir dir(root + QStringLiteral("/report/") + name);
    dir.removeRecursively();
    QDir().mkpath(dir.path());
    return dir.path();
}

std::time_t LocalTime(int seconds) {
    std::tm local{};
    local.tm_year = 2016 - 1900;
    local.tm_mon = 4;
    local.tm_mday = 3;
    local.tm_hour = 14;
    local.tm_min = 7;
    local.tm_sec = 9;
    // Lets mktime decide on daylight saving for the machine's zone, keeping the hour at 14.
    local.tm_isdst = -1;
    return std::mktime(&local) + seconds;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // An unopenable file reads like an empty one.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace report_test
