// Time of one press of "数据保存" with 500 listed rows: the text records (one open, append and
// close per row, as the handler does) and the PDF report. Prints the median and the extremes.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "report/list_items.h"
#include "report/pdf_report.h"
#include "report/record_line.h"

namespace {

// Every field follows from the index alone, so all runs save identical rows. For i = 3 the row
// gets sequence "4", the 反光标识 plate text, colour 蓝色 (3 % 6), value 50 + 2.1 = "52.1" and verdict 空
// (3 % 4).
std::vector<report::Row> ResultList(int count) {
    const char* verdicts[] = {"合格", "不合格", "临界状态", "空"};
    const char* colours[] = {"白色", "红色", "黄色", "蓝色", "绿色", "褐色"};
    std::vector<report::Row> rows;
    for (int i = 0; i < count; ++i) {
        rows.push_back({QString::number(i + 1),
                        QString::fromUtf8(i % 2 ? "京A12345 反光标识" : "京A12345 尾板"),
                        QString::fromUtf8(colours[i % 6]),
                        QString::number(50 + i * 0.7, 'f', 1),
                        QString::fromUtf8(verdicts[i % 4]),
                        {}});
    }
    return rows;
}

bool SaveOnce(const std::vector<report::Row>& rows, const QString& dir) {
    bool ok = true;
    for (const report::Row& row : rows) {
        // The compound assignment evaluates its right side even when ok is already false, so one
        // failed record does not skip the rows after it and shorten the run.
        ok &= report::AppendRecordLine(report::ParseSequenceItem(row.sequence), row.plate,
                                       row.colour, row.verdict, report::ParseValueItem(row.value),
                                       std::time(nullptr), dir)
                  .outcome == report::RecordWrite::kWritten;
    }
    // The PDF call stands left of && so that the report is written whether or not the records
    // succeeded.
    return report::WritePdfReport(QString::fromUtf8("京A12345"), rows, std::time(nullptr), dir)
                   .result == report::PdfResult::kSaved &&
           ok;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    constexpr int kRows = 500;
    constexpr int kRuns = 30;
    const std::vector<report::Row> rows = ResultList(kRows);
    // All runs save into this one folder, so later runs meet whatever earlier ones left there.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "save_bench: no temporary folder\n");
        return 1;
    }
    std::vector<double> ms;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        // A failed save ends the bench before any figure is printed.
        if (!SaveOnce(rows, dir.path())) {
            std::fprintf(stderr, "save_bench: saving failed\n");
            return 1;
        }
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    // Sorted order puts the extremes at the ends; with 30 runs the median is ms[15], the upper of
    // the two middle values.
    std::sort(ms.begin(), ms.end());
    std::printf(
        "save %d rows (text records + PDF report), %d runs: median %.1f ms, min %.1f ms, "
        "max %.1f ms\n",
        kRows, kRuns, ms[ms.size() / 2], ms.front(), ms.back());
    return 0;
}
