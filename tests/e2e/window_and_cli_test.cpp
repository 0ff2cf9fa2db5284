// The office and the field give the same records: keltavo-cli export lists the rows the window
// lists for the same stored records, and writes the text records and the report the window's
// "数据保存" writes, byte for byte (the report apart from its creation date).

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "app/main_window.h"
#include "sim/record_page.h"
#include "tests/app_support/app_fixture.h"
#include "tests/app_support/controls.h"
#include "tests/cli/run_cli.h"

namespace {

sim::Bytes Page(const std::u16string& name, const std::vector<sim::StoredRecord>& records) {
    sim::Bytes page;
    EXPECT_TRUE(sim::BuildPage(name, records, &page));
    return page;
}

QByteArray FileIn(const std::string& dir, const QString& pattern) {
    const QStringList names = QDir(QString::fromStdString(dir)).entryList({pattern}, QDir::Files);
    EXPECT_EQ(names.size(), 1) << pattern.toStdString() << " in " << dir;
    if (names.isEmpty()) return {};
    QFile file(QDir(QString::fromStdString(dir)).filePath(names[0]));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The text records are named by the second each row was written in: a save that runs into the
// next second goes on in a second file. Their lines, in the order of their names.
QByteArray RecordLinesIn(const std::string& dir) {
    const QDir folder(QString::fromStdString(dir));
    const QStringList names = folder.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    EXPECT_FALSE(names.isEmpty()) << "*.txt in " << dir;
    QByteArray lines;
    for (const QString& name : names) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        lines += file.readAll();
    }
    return lines;
}

QByteArray WithoutCreationDate(QByteArray pdf) {
    return QString::fromLatin1(pdf)
        .replace(QRegularExpression(QStringLiteral("/CreationDate \\(D:[^)]*\\)")), QString())
        .toLatin1();
}

// The CSV's data rows (its header and the page column left out), split on commas; the names
// used here need no quoting.
std::vector<QStringList> CsvRows(const std::string& csv) {
    std::vector<QStringList> rows;
    const QStringList lines = QString::fromStdString(csv).split(QStringLiteral("\r\n"));
    for (int i = 1; i < lines.size(); ++i)
        if (!lines[i].isEmpty()) rows.push_back(lines[i].split(u',').mid(0, 5));
    return rows;
}

class WindowAndCliTest : public AppFixture {};

TEST_F(WindowAndCliTest, ExportGivesTheWindowsRowsAndFiles) {
    ASSERT_TRUE(Model().SetPages({
        Page(u"京A12345", {{'W', 1234, 1}, {'R', 9, 2}, {'Y', 10, 3}, {'L', 0x8000, 4}}),
        Page(u"G15 尾板", {{'H', 77, 1}, {'B', 100, 1}}),
        Page(u"路 反光标识", {{'G', 65535, 0}, {'W', 500, 2}}),
    }));
    ScopedTempDir windowDir("keltavo-window-save");
    ScopedTempDir cliDir("keltavo-cli-save");
    char oldCwd[4096];
    ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
    ASSERT_EQ(chdir(windowDir.Path().c_str()), 0);

    StartProgram();
    Find<QLineEdit>(Window(), "plateEdit")->setText(QStringLiteral("京A12345"));
    Click(Window(), "retrieveButton");
    Settle();
    std::vector<QStringList> shown;
    for (int r = 0; r < Rows(); ++r) {
        QStringList row;
        for (int c = 0; c < 5; ++c) row << Cell(r, c);
        shown.push_back(row);
    }
    ASSERT_EQ(shown.size(), 7u);
    Click(Window(), "saveButton");
    WaitForSave();
    EXPECT_TRUE(Messages().value(0).startsWith(QStringLiteral("保存完成")))
        << Messages().value(0).toStdString();
    StopProgram();  // the port is the window's while it runs
    ASSERT_EQ(chdir(oldCwd), 0);

    const CliOutcome csv = RunCli({"export", "--csv", "-"});
    ASSERT_EQ(csv.exit, 0) << csv.err;
    EXPECT_EQ(CsvRows(csv.out), shown);

    const CliOutcome files =
        RunCli({"export", "--txt", "--pdf", "--plate", "京A12345", "--out", cliDir.Path()});
    ASSERT_EQ(files.exit, 0) << files.err;
    EXPECT_EQ(RecordLinesIn(cliDir.Path()), RecordLinesIn(windowDir.Path()));
    EXPECT_EQ(WithoutCreationDate(FileIn(cliDir.Path(), QStringLiteral("*.pdf"))),
              WithoutCreationDate(FileIn(windowDir.Path(), QStringLiteral("*.pdf"))));
}

}  // namespace
