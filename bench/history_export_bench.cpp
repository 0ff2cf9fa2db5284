// What exporting a large selection of the history costs: the time and the peak memory above the
// rows themselves of the CSV and of the inspection report, each written through the export
// writer into a file in FOLDER and into /dev/null.
//
//   history_export_bench [ROWS [FOLDER]]   100 000 rows and a fresh folder under $TMPDIR unless
//   given
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_rows.h"
#include "report/export_file.h"
#include "report/inspection_report.h"
#include "store/history_export.h"
#include "store/stored_row.h"

namespace {

// Kilobytes from /proc/self/status ("VmHWM", "VmRSS").
long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

// Starts a new peak from what is resident now.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

template <typename Write>
void Measure(const char* what, const QString& path, Write write) {
    ResetPeak();
    const long before = StatusKb("VmRSS");
    QElapsedTimer timer;
    timer.start();
    report::ExportFile file(path);
    const bool ok = write(file);
    const qint64 ms = timer.elapsed();
    const long peak = StatusKb("VmHWM");
    std::printf("%-22s %-14s %s %7lld ms  peak +%ld KiB  %lld bytes\n", what,
                path.startsWith(QStringLiteral("/dev/")) ? qPrintable(path) : "file",
                ok ? "ok    " : "FAILED", static_cast<long long>(ms), peak - before,
                path.startsWith(QStringLiteral("/dev/"))
                    ? 0LL
                    : static_cast<long long>(QFileInfo(path).size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir temporary;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporary.path();

    std::vector<store::StoredRow> stored;
    stored.reserve(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) stored.push_back(bench::Row(i));
    report::InspectionReport inspection{QDateTime::currentDateTime(), {}, {}};
    for (const store::StoredRow& row : stored)
        inspection.rows.push_back(store::InspectionRowOf(row));
    std::printf("%d rows; resident %ld KiB with them\n", rows, StatusKb("VmRSS"));

    for (const QString& path :
         {QDir(folder).filePath(QStringLiteral("history.csv")), QStringLiteral("/dev/null")}) {
        Measure("CSV", path, [&](report::ExportFile& file) {
            return file.WriteWhole([&](std::ostream& csv) {
                store::WriteHistoryCsv(stored, true, csv);
                return true;
            });
        });
    }
    for (const QString& path :
         {QDir(folder).filePath(QStringLiteral("检测报告.pdf")), QStringLiteral("/dev/null")}) {
        Measure("inspection report", path, [&](report::ExportFile& file) {
            QString why;
            return report::WriteInspectionReport(inspection, file, &why);
        });
    }
    return 0;
}
