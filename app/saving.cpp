// Saving the result table: a text record per row, then the PDF report, into the report folder
// of the layout in use; the boxes say where the files went, or why they did not. The store hears
// which rows went into which files.

#include "app/saving.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

#include "app/main_window.h"
#include "platform/error_text.h"
#include "platform/program_dir.h"
#include "platform/save_outcome.h"
#include "report/save_results.h"
#include "store/result_store.h"

SavedRows SaveRowsAndTell(const std::vector<results::ResultRow>& rows, const QString& plateText) {
    const QString folder = platform::ReportDirectory();
    // The installed layout's documents folder is made on the first save.
    const bool folderThere = QDir().mkpath(folder);
    const int folderError = folderThere ? 0 : errno;
    const report::SaveOutcome outcome = report::SaveResults(rows, plateText, folder);

    // One box for each way the text records failed, not one for every row.
    for (const report::RecordFailure& failure : report::RecordFailures(outcome)) {
        const QString reason =
            QStringLiteral("%1（已写入 %2 行，共 %3 行）")
                .arg(platform::FileErrorText(failure.error ? failure.error : folderError))
                .arg(outcome.recordsWritten)
                .arg(rows.size());
        platform::ShowSaveOutcome(failure.message, folder, {}, true, reason);
    }

    SavedRows saved;
    saved.allRecordsWritten =
        outcome.recordsFailed == 0 && outcome.recordsWritten == static_cast<int>(rows.size());
    QStringList files;
    for (const QString& path : outcome.recordFiles) {
        files << QFileInfo(path).fileName();
        saved.files << QFileInfo(path).absoluteFilePath();
    }
    const bool reportSaved = outcome.pdf == report::PdfResult::kSaved;
    if (reportSaved) {
        files << QFileInfo(outcome.reportPath).fileName();
        saved.files << QFileInfo(outcome.reportPath).absoluteFilePath();
    }
    const int pdfError = reportSaved ? 0 : (folderError ? folderError : outcome.reportError);
    // Never "保存完成" over a report that lost rows without a word.
    QString message = report::SaveMessage(outcome.pdf);
    if (reportSaved && outcome.reportRowsLeftOut > 0)
        message += QLatin1Char('\n') + report::LeftOutText(outcome.reportRowsLeftOut);
    platform::ShowSaveOutcome(message, folder, files, !reportSaved,
                              platform::FileErrorText(pdfError));
    return saved;
}

void MainWindow::saveResults() {
    const SavedRows saved = SaveRowsAndTell(results().Rows(), plateEdit->text());
    // A row whose text record failed stays unsaved: it is offered back after a crash.
    if (!saved.allRecordsWritten || results().Empty()) return;
    store_->MarkSaved(resultModel_->ids(), saved.files);
    resultModel_->markAllSaved();
}
