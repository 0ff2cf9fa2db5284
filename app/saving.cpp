// Saving the result table: a text record per row, then the PDF report, into the report folder
// of the layout in use; the boxes say where the files went, or why they did not. The store hears
// which rows went into which files.

#include "app/saving.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

#include "app/detection_panel.h"
#include "app/main_window.h"
#include "platform/error_text.h"
#include "platform/program_dir.h"
#include "platform/save_outcome.h"
#include "report/save_results.h"
#include "store/result_store.h"

struct Saver::Job {
    std::vector<results::ResultRow> rows;
    std::vector<report::ReportPlan> reports;
    QString folder;
    Done done;
    // Written by the saving thread, read once it has finished.
    int folderError = 0;
    report::SaveOutcome outcome;
};

namespace {

// The boxes, in the order they came when the save ran on the UI thread.
void Tell(const report::SaveOutcome& outcome, const QString& folder, int folderError, size_t rows) {
    // One box for each way the text records failed, not one for every row.
    for (const report::RecordFailure& failure : report::RecordFailures(outcome)) {
        const QString reason =
            QStringLiteral("%1（已写入 %2 行，共 %3 行）")
                .arg(platform::FileErrorText(failure.error ? failure.error : folderError))
                .arg(outcome.recordsWritten)
                .arg(rows);
        platform::ShowSaveOutcome(failure.message, folder, {}, true, reason);
    }
    QStringList files;
    for (const QString& path : outcome.recordFiles) files << QFileInfo(path).fileName();
    const report::ReportOutcome* failed = nullptr;
    for (const report::ReportOutcome& report : outcome.reports) {
        if (report.pdf == report::PdfResult::kSaved)
            files << QFileInfo(report.path).fileName();
        else if (!failed)
            failed = &report;
    }
    const auto errorOf = [folderError](const report::ReportOutcome& report) {
        return platform::FileErrorText(folderError ? folderError : report.error);
    };
    if (outcome.reports.size() == 1 && failed) {
        platform::ShowSaveOutcome(report::SaveMessage(failed->pdf), folder, files, true,
                                  errorOf(*failed));
        return;
    }
    // Several reports: each that failed says so with its name, the rest are named together.
    for (const report::ReportOutcome& report : outcome.reports) {
        if (report.pdf == report::PdfResult::kSaved) continue;
        platform::ShowSaveOutcome(
            report::SaveMessage(report.pdf), folder, {}, true,
            QFileInfo(report.path).fileName() + QStringLiteral("：") + errorOf(report));
    }
    if (failed && static_cast<int>(files.size()) == outcome.recordFiles.size()) return;
    // Never "保存完成" over a report that lost rows without a word.
    QString message = report::SaveMessage(report::PdfResult::kSaved);
    if (const int leftOut = outcome.RowsLeftOut(); leftOut > 0)
        message += QLatin1Char('\n') + report::LeftOutText(leftOut);
    platform::ShowSaveOutcome(message, folder, files, false, {});
}

SavedRows Written(const report::SaveOutcome& outcome, size_t rows) {
    SavedRows saved;
    saved.allRecordsWritten =
        outcome.recordsFailed == 0 && outcome.recordsWritten == static_cast<int>(rows);
    for (const QString& path : outcome.recordFiles)
        saved.files << QFileInfo(path).absoluteFilePath();
    for (const report::ReportOutcome& report : outcome.reports)
        if (report.pdf == report::PdfResult::kSaved)
            saved.files << QFileInfo(report.path).absoluteFilePath();
    for (size_t row = 0; row < rows; ++row) {
        QStringList files;
        for (const QString& path : outcome.FilesOfRow(row))
            files << QFileInfo(path).absoluteFilePath();
        saved.filesOfRow.push_back(files);
    }
    return saved;
}

}  // namespace

Saver::Saver(QObject* parent) : QObject(parent) {}

Saver::~Saver() {
    thread_.Join();
    if (job_) end(false);
}

bool Saver::start(std::vector<results::ResultRow> rows, const QString& plateText, Done done) {
    report::ReportPlan all{plateText, {}};
    for (size_t i = 0; i < rows.size(); ++i) all.rows.push_back(i);
    return start(std::move(rows), std::vector<report::ReportPlan>{std::move(all)}, std::move(done));
}

bool Saver::start(std::vector<results::ResultRow> rows, std::vector<report::ReportPlan> reports,
                  Done done) {
    if (job_) return false;
    job_ = std::make_unique<Job>();
    job_->rows = std::move(rows);
    job_->reports = std::move(reports);
    // Fixed now: the portable layout's "." is the working folder as the button was pressed.
    job_->folder = QDir(platform::ReportDirectory()).absolutePath();
    job_->done = std::move(done);
    Job* job = job_.get();
    thread_.Run([this, job] {
        // The installed layout's documents folder is made on the first save.
        if (!QDir().mkpath(job->folder)) job->folderError = errno;
        job->outcome = report::SaveResults(job->rows, job->reports, job->folder);
        platform::Worker::Post(this, [this] { end(true); });
    });
    emit runningChanged(true);
    return true;
}

void Saver::end(bool tell) {
    if (tell) Tell(job_->outcome, job_->folder, job_->folderError, job_->rows.size());
    if (job_->done) job_->done(Written(job_->outcome, job_->rows.size()));
    job_.reset();
    if (tell) emit runningChanged(false);
}

bool MainWindow::saving() const {
    return saver_->running();
}

// The rows being saved must stay the list's first rows: no clearing or retrieval meanwhile, and
// one save at a time. Detection may list on after them. A retrieval's own end sets the buttons.
void MainWindow::savingChanged(bool running) {
    if (retrieving()) return;
    detection_->setSaving(running);
}

void MainWindow::saveResults() {
    if (saving() || retrieving()) return;
    // The rows as they are now; the list cannot lose or reorder them while the save runs (see
    // savingChanged), so they stay its first rows.
    const std::vector<QUuid> ids = resultModel_->ids();
    const results::ResultList& list = resultModel_->list();
    saver_->start(list.Rows(), detection_->plate(), [this, ids](const SavedRows& saved) {
        // A row whose text record failed stays unsaved: it is offered back after a crash.
        if (!saved.allRecordsWritten || ids.empty()) return;
        store_->MarkSavedRows(ids, saved.filesOfRow);
        resultModel_->markSaved(static_cast<int>(ids.size()));
    });
}
