#pragma once
// Where tests leave what a person should look at (screenshots).

#include <QDir>
#include <QString>

inline QString TestOutputDir() {
    QString dir = qEnvironmentVariable("KELTAVO_TEST_OUTPUT");
#ifdef KELTAVO_TEST_OUTPUT_DIR
    if (dir.isEmpty()) dir = QStringLiteral(KELTAVO_TEST_OUTPUT_DIR);
#endif
    if (dir.isEmpty()) dir = QDir::tempPath() + QStringLiteral("/keltavo-test-output");
    QDir().mkpath(dir);
    return dir;
}
