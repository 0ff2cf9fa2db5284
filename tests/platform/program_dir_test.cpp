/*
 * Checks that the program's folder follows the executable and not the working directory, and which
 * of the other paths follow a folder set by a test.
 */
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
    // The working directory belongs to the whole process, so later tests would start in the
    // temporary folder without this.
    QDir::setCurrent(before);
}

TEST(ProgramDir, TheFolderSetForTestingHoldsConfigIniAndTheReportsStayInTheCurrentFolder) {
    const QString dir = QDir::tempPath() + QStringLiteral("/keltavo-program-dir");
    platform::SetProgramDirForTesting(dir);
    EXPECT_EQ(platform::ProgramDir(), dir + u'/');
    EXPECT_EQ(platform::ConfigIniPath(), dir + QStringLiteral("/Config.ini"));
    EXPECT_EQ(platform::ReportDirectory(), QStringLiteral("."));
    // The folder set above outlives the test body.
    platform::SetProgramDirForTesting(QString());
}

}  // namespace
