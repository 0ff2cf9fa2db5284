// A failed save is reported as one and never costs the earlier report.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <csignal>

#include "report/pdf_document.h"
#include "report/pdf_report.h"
#include "tests/report/pdf_words.h"
#include "tests/report/test_dir.h"

namespace {

using report::PdfResult;
using report::Row;
using report_test::FreshDir;
using report_test::LocalTime;
using report_test::ReadAll;

std::vector<Row> Rows(int count) {
    std::vector<Row> rows;
    for (int i = 1; i <= count; ++i) {
        rows.push_back({QString::number(i),
                        QStringLiteral("京A %1").arg(i % 2 ? "尾板" : "反光标识"),
                        QStringLiteral("白色"),
                        QStringLiteral("%1.5").arg(i),
                        QStringLiteral("合格"),
                        {}});
    }
    return rows;
}

TEST(ReportPdfMends, MessagesTellSuccessFromFailure) {
    EXPECT_EQ(report::SaveMessage(PdfResult::kSaved), QStringLiteral("保存完成"));
    // Both kinds of failure give the same text; the user is told that nothing was saved, not at
    // which step.
    EXPECT_EQ(report::SaveMessage(PdfResult::kWriteFailed), QStringLiteral("报告保存失败"));
    EXPECT_EQ(report::SaveMessage(PdfResult::kNoDocument), QStringLiteral("报告保存失败"));
}

TEST(ReportPdfMends, UnwritableTargetsFail) {
    const QString dir = FreshDir();
    QFile plain(dir + QStringLiteral("/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QString path;
    // A folder below a regular file: nothing can be created there, not even by root.
    EXPECT_EQ(report::WritePdfReport(QStringLiteral("京A"), Rows(3), LocalTime(),
                                     dir + QStringLiteral("/plain/sub"), &path)
                  .result,
              PdfResult::kWriteFailed);
    EXPECT_EQ(path, dir + QStringLiteral("/plain/sub/京A_2016-05-03.pdf"));

    // The report's name taken by a folder: the folder stays as it was, the report takes the
    // next free name.
    ASSERT_TRUE(QDir(dir).mkpath(QStringLiteral("京A_2016-05-03.pdf/inside")));
    EXPECT_EQ(
        report::WritePdfReport(QStringLiteral("京A"), Rows(3), LocalTime(), dir, &path).result,
        PdfResult::kSaved);
    EXPECT_EQ(path, dir + QStringLiteral("/京A_2016-05-03 (2).pdf"));
    EXPECT_TRUE(QDir(dir + QStringLiteral("/京A_2016-05-03.pdf/inside")).exists());
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
              3);
}

// A text that starts with ':' looks like a resource path to the toolkit; the report still goes
// into the folder asked for, under a path the toolkit can open.
TEST(ReportPdfMends, ATextStartingWithAColonStaysInTheFolder) {
    const QString dir = FreshDir();
    QString path;
    ASSERT_EQ(
        report::WritePdfReport(QStringLiteral(":京A"), Rows(2), LocalTime(), dir, &path).result,
        PdfResult::kSaved);
    EXPECT_EQ(path, dir + QStringLiteral("/:京A_2016-05-03.pdf"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral(":京A_2016-05-03.pdf")});
    EXPECT_TRUE(ReadAll(path).startsWith("%PDF-"));
}

TEST(ReportPdfMends, AFailedSaveKeepsTheEarlierReport) {
    const QString dir = FreshDir();
    QString path;
    ASSERT_EQ(
        report::WritePdfReport(QStringLiteral("京A"), Rows(2), LocalTime(), dir, &path).result,
        PdfResult::kSaved);
    const QByteArray earlier = ReadAll(path);
    ASSERT_FALSE(earlier.isEmpty());

    // A file size limit makes the write of the larger new report fail part way, as a full disk
    // would; it binds root too. The child process keeps the limit away from the other tests.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(earlier.size()),
                           static_cast<rlim_t>(earlier.size())};
        setrlimit(RLIMIT_FSIZE, &limit);
        const PdfResult result =
            report::WritePdfReport(QStringLiteral("京A"), Rows(80), LocalTime(), dir).result;
        _exit(static_cast<int>(result));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(PdfResult::kWriteFailed));
    EXPECT_EQ(ReadAll(path), earlier);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("京A_2016-05-03.pdf")});
}

TEST(ReportPdfMends, LaterSavesOfAPlateOnADayAreNumberedAndNeverReplaceTheFirst) {
    const QString dir = FreshDir();
    QString first, second, third, otherDay, otherPlate;
    ASSERT_EQ(
        report::WritePdfReport(QStringLiteral("京A"), Rows(60), LocalTime(), dir, &first).result,
        PdfResult::kSaved);
    const QByteArray firstBytes = ReadAll(first);
    ASSERT_EQ(
        report::WritePdfReport(QStringLiteral("京A"), Rows(1), LocalTime(30), dir, &second).result,
        PdfResult::kSaved);
    ASSERT_EQ(
        report::WritePdfReport(QStringLiteral("京A"), Rows(2), LocalTime(60), dir, &third).result,
        PdfResult::kSaved);
    ASSERT_EQ(
        report::WritePdfReport(QStringLiteral("京A"), Rows(2), LocalTime(86400), dir, &otherDay)
            .result,
        PdfResult::kSaved);
    ASSERT_EQ(
        report::WritePdfReport(QStringLiteral("京B"), Rows(2), LocalTime(90), dir, &otherPlate)
            .result,
        PdfResult::kSaved);
    EXPECT_EQ(first, dir + QStringLiteral("/京A_2016-05-03.pdf"));
    EXPECT_EQ(second, dir + QStringLiteral("/京A_2016-05-03 (2).pdf"));
    EXPECT_EQ(third, dir + QStringLiteral("/京A_2016-05-03 (3).pdf"));
    EXPECT_EQ(otherDay, dir + QStringLiteral("/京A_2016-05-04.pdf"));
    EXPECT_EQ(otherPlate, dir + QStringLiteral("/京B_2016-05-03.pdf"));
    EXPECT_EQ(ReadAll(first), firstBytes);
    const report_test::PdfText pdf = report_test::ReadPdfText(second);
    ASSERT_TRUE(pdf.ok) << pdf.error.toStdString();
    EXPECT_EQ(pdf.PageCount(), 1);
    EXPECT_EQ(pdf.words.size(), 12u);
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
              5);
}

TEST(ReportPdfMends, RowsWithoutASheetingTypeAreCountedAndSaid) {
    const QString dir = FreshDir();
    const QString white = QStringLiteral("白色"), pass = QStringLiteral("合格");
    const std::vector<Row> rows = {
        {"1", QStringLiteral("京A 尾板"), white, "1.0", pass, {}},
        {"2", QString(), white, "1.0", pass, {}},
        {"3", QStringLiteral("G6 京藏 K1"), white, "1.0", pass, {}},
        // A space in the name: the type is what the text ends in.
        {"4", QStringLiteral("京A 123 尾板"), white, "1.0", pass, {}},
        {"5", QStringLiteral("京A 反光标识"), white, "1.0", pass, {}},
        {"6", QStringLiteral("京A 反光标识X"), white, "1.0", pass, {}},
    };
    int leftOut = -1;
    ASSERT_EQ(
        report::WritePdfReport(QStringLiteral("京A"), rows, LocalTime(), dir, nullptr, &leftOut)
            .result,
        PdfResult::kSaved);
    EXPECT_EQ(leftOut, 3);
    EXPECT_EQ(report::LeftOutText(leftOut),
              QStringLiteral("3 行没有反光膜类型，未列入 PDF 报告；文本记录和历史中都有"));
    EXPECT_EQ(report::LeftOutText(0), QString());
}

TEST(ReportPdfMends, NoDocumentMeansNoReport) {
    const QString dir = FreshDir();
    const auto noDocument = []() -> HPDF_Doc { return nullptr; };
    EXPECT_EQ(report::WritePdfReport(noDocument, QStringLiteral("京A"), Rows(3), LocalTime(), dir,
                                     nullptr)
                  .result,
              PdfResult::kNoDocument);
    EXPECT_TRUE(QDir(dir).isEmpty());
}

// Why a report failed comes back with it, whatever errno holds around the call: a document that
// was never made has no file error, one whose file could not be written has that file's.
TEST(ReportPdfMends, TheOutcomeCarriesTheFilesErrorAndNothingElse) {
    const QString dir = FreshDir();
    QFile plain(dir + QStringLiteral("/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const auto noDocument = []() -> HPDF_Doc {
        errno = ENOENT;  // what a failing library may leave behind
        return nullptr;
    };
    const report::PdfOutcome none = report::WritePdfReport(noDocument, QStringLiteral("京A"),
                                                           Rows(3), LocalTime(), dir, nullptr);
    EXPECT_EQ(none.result, PdfResult::kNoDocument);
    EXPECT_EQ(none.error, 0);

    errno = EPERM;
    const report::PdfOutcome below = report::WritePdfReport(
        QStringLiteral("京A"), Rows(3), LocalTime(), dir + QStringLiteral("/plain/sub"));
    EXPECT_EQ(below.result, PdfResult::kWriteFailed);
    EXPECT_EQ(below.error, ENOTDIR);

    const report::PdfOutcome saved =
        report::WritePdfReport(QStringLiteral("京A"), Rows(3), LocalTime(), dir);
    EXPECT_EQ(saved.result, PdfResult::kSaved);
    EXPECT_EQ(saved.error, 0);
}

}  // namespace
