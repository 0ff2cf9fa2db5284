// Saving the result table: a text record per row, then the PDF report, into the report folder
// of the layout in use; the boxes say where the files went, or why they did not.

#include <QDir>
#include <QFileInfo>

#include <cerrno>

#include "app/main_window.h"
#include "platform/error_text.h"
#include "platform/program_dir.h"
#include "platform/save_outcome.h"
#include "report/save_results.h"

void MainWindow::saveResults() {
    const QString folder = platform::ReportDirectory();
    // The installed layout's documents folder is made on the first save.
    const bool folderThere = QDir().mkpath(folder);
    const int folderError = folderThere ? 0 : errno;
    const std::vector<results::ResultRow>& rows = results().Rows();
    const report::SaveOutcome outcome = report::SaveResults(rows, plateEdit->text(), folder);

    // One box for each way the text records failed, not one for every row.
    for (const report::RecordFailure& failure : report::RecordFailures(outcome)) {
        const QString reason =
            QStringLiteral("%1（已写入 %2 行，共 %3 行）")
                .arg(platform::FileErrorText(failure.error ? failure.error : folderError))
                .arg(outcome.recordsWritten)
                .arg(rows.size());
        platform::ShowSaveOutcome(failure.message, folder, {}, true, reason);
    }

    QStringList files;
    for (const QString& path : outcome.recordFiles) files << QFileInfo(path).fileName();
    const bool saved = outcome.pdf == report::PdfResult::kSaved;
    if (saved) files << QFileInfo(outcome.reportPath).fileName();
    const int pdfError = saved ? 0 : (folderError ? folderError : outcome.reportError);
    platform::ShowSaveOutcome(report::SaveMessage(outcome.pdf), folder, files, !saved,
                              platform::FileErrorText(pdfError));
}
