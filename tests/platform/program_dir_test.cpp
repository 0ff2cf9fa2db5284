#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "platform/program_dir.h"

namespace {

TEST(ProgramDir, IsTheExecutablesDirectoryWhateverTheWorkingDirectory) {
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString expected = QFileInfo(exe).absolutePath() + u'/';
    const QString before = QDir::currentPath();

    EXPECT_EQ(platform::ProgramDir(), expected);
    ASSERT_TRUE(QDir::setCurrent(QDir::tempPath()));
    EXPECT_EQ(platform::ProgramDir(), expected);
    EXPECT_EQ(platform::ConfigIniPath(), expected + QStringLiteral("Config.ini"));
    QDir::setCurrent(before);
}

}  // namespace
