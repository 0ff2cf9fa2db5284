// One save, row by row: which text record took each line and which report draws each row, and
// the reports of a save over several plates.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <csignal>

#include "report/report_name.h"
#include "report/save_results.h"
#include "tests/report/test_dir.h"

namespace {

using report::PdfResult;
using report_test::FreshDir;
using report_test::LocalTime;

results::ResultRow Row(int sequence, const char* plate, const char* sheeting) {
    return {sequence, QString::fromUtf8(plate), QStringLiteral("白色"),
            12.5f,    QStringLiteral("合格"),   QString::fromUtf8(sheeting)};
}

// Two rows a second: the third line goes into the next second's file.
int ticks = 0;
std::time_t TwoRowsASecond() {
    return LocalTime(ticks++ / 2);
}

TEST(SaveResults, EachRowNamesTheTextRecordThatHoldsItAndTheReportThatDrawsIt) {
    const QString dir = FreshDir();
    const std::vector<results::ResultRow> rows = {Row(1, "京A 9512 尾板", "尾板"), Row(2, "", ""),
                                                  Row(3, "京A 9512 反光标识", "反光标识"),
                                                  Row(4, "长安 街", "")};
    ticks = 0;
    const report::SaveOutcome out =
        report::SaveResults(rows, QStringLiteral("京A 9512"), dir, TwoRowsASecond);
    ASSERT_EQ(out.recordFiles.size(), 2);
    ASSERT_EQ(out.reports.size(), 1u);
    ASSERT_EQ(out.reports[0].pdf, PdfResult::kSaved);
    EXPECT_EQ(out.reports[0].rowsLeftOut, 2);
    EXPECT_EQ(out.RowsLeftOut(), 2);
    const QString first = out.recordFiles[0], second = out.recordFiles[1];
    const QString pdf = out.reports[0].path;
    EXPECT_EQ(pdf, dir + QStringLiteral("/京A 9512_2016-05-03.pdf"));
    EXPECT_EQ(out.FilesOfRow(0), (QStringList{first, pdf}));
    EXPECT_EQ(out.FilesOfRow(1), QStringList{first});
    EXPECT_EQ(out.FilesOfRow(2), (QStringList{second, pdf}));
    EXPECT_EQ(out.FilesOfRow(3), QStringList{second});

    // The report alone: rows in no file name none.
    const report::SaveOutcome reportOnly = report::SaveResults(
        rows, QStringLiteral("京A 9512"), FreshDir(), TwoRowsASecond, report::kSaveReport);
    EXPECT_TRUE(reportOnly.recordFiles.isEmpty());
    EXPECT_EQ(reportOnly.FilesOfRow(0), QStringList{reportOnly.reports[0].path});
    EXPECT_TRUE(reportOnly.FilesOfRow(1).isEmpty());
}

TEST(SaveResults, OneReportAPlateInTheOrderThePlatesFirstCome) {
    const std::vector<report::ReportPlan> plans =
        report::OneReportPerPlate({QStringLiteral("京B"), QStringLiteral("京A"),
                                   QStringLiteral("京B"), QString(), QStringLiteral("京A")});
    ASSERT_EQ(plans.size(), 3u);
    EXPECT_EQ(plans[0].plateText, QStringLiteral("京B"));
    EXPECT_EQ(plans[0].rows, (std::vector<size_t>{0, 2}));
    EXPECT_EQ(plans[1].plateText, QStringLiteral("京A"));
    EXPECT_EQ(plans[1].rows, (std::vector<size_t>{1, 4}));
    EXPECT_EQ(plans[2].plateText, QString());
    EXPECT_EQ(plans[2].rows, std::vector<size_t>{3});
}

// A report that cannot be written costs only its own rows their report; the other plate's
// report stands and its rows name it.
TEST(SaveResults, AFailedReportIsNamedByNoRowAndTheOthersStand) {
    const QString dir = FreshDir();
    std::vector<results::ResultRow> rows = {Row(1, "京B 尾板", "尾板")};
    for (int i = 2; i <= 120; ++i) rows.push_back(Row(i, "京A 尾板", "尾板"));
    std::vector<QString> plates;
    for (const auto& row : rows) plates.push_back(results::SplitPlateText(row.plate).plate);
    const std::vector<report::ReportPlan> plans = report::OneReportPerPlate(plates);
    ASSERT_EQ(plans.size(), 2u);
    // The small report of 京B fits under the file size limit, the long one of 京A does not (as on
    // a full disk); the limit binds root too. A child process keeps it from the other tests.
    const QString aside = dir + QStringLiteral("/aside");
    ASSERT_TRUE(QDir().mkpath(aside));
    const report::SaveOutcome small =
        report::SaveResults({rows[0]}, QStringLiteral("京B"), aside, nullptr, report::kSaveReport);
    ASSERT_EQ(small.reports[0].pdf, PdfResult::kSaved);
    const off_t limit = QFileInfo(small.reports[0].path).size() + 512;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit fsize{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        setrlimit(RLIMIT_FSIZE, &fsize);
        const report::SaveOutcome out =
            report::SaveResults(rows, plans, dir, nullptr, report::kSaveReport);
        const bool ok = out.reports.size() == 2 && out.reports[0].pdf == PdfResult::kSaved &&
                        out.reports[1].pdf == PdfResult::kWriteFailed &&
                        out.reports[1].error == EFBIG && !out.AllReportsSaved() &&
                        out.FilesOfRow(0) == QStringList{out.reports[0].path} &&
                        out.FilesOfRow(1).isEmpty() && out.FilesOfRow(119).isEmpty();
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Nothing of the failed one is left.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("京B_") + report::ReportDate(std::time(nullptr)) +
                          QStringLiteral(".pdf")});
}

}  // namespace
