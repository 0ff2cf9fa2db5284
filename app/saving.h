#pragma once
// Saving rows as "数据保存" does (text records, then the PDF report, into the report folder of
// the layout in use), with the boxes that say where the files went or why they did not. The main
// window and the history window save through one Saver: the files are written on a thread of its
// own, so the window keeps answering through a long save, and the boxes come once it has ended.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/worker.h"
#include "report/result_row.h"
#include "report/save_results.h"

struct SavedRows {
    bool allRecordsWritten = false;  // every row's text record is on disk
    QStringList files;               // absolute paths: the text records, then the reports
    // For each row, the absolute paths of the files it is actually in.
    std::vector<QStringList> filesOfRow;
};

class Saver : public QObject {
    Q_OBJECT

  public:
    // Runs on the UI thread once the boxes are closed.
    using Done = std::function<void(const SavedRows&)>;

    explicit Saver(QObject* parent = nullptr);
    // A save still under way is finished, not cut off: its rows hear where they went, without the
    // boxes (the program is ending).
    ~Saver() override;

    // Saves a copy of `rows`; false, saving nothing, while another save runs.
    bool start(std::vector<results::ResultRow> rows, const QString& plateText, Done done);
    // The same with the reports given (the history saves one report per plate); one box names
    // every file.
    bool start(std::vector<results::ResultRow> rows, std::vector<report::ReportPlan> reports,
               Done done);
    bool running() const { return job_ != nullptr; }

  signals:
    // true when a save starts; false once it has ended, its boxes shown and `done` run.
    void runningChanged(bool running);

  private:
    struct Job;
    // On the UI thread, after the saving thread has finished.
    void end(bool tell);

    std::unique_ptr<Job> job_;
    platform::Worker thread_;
};
