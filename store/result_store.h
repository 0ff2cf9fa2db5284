#pragma once
// The results store's writer: every row is committed (synchronous=FULL) from the moment it is
// listed, on a thread of the store's own, so the caller never waits on the disk. Calls only queue
// the work and return a ticket. When the file cannot be written (a full disk, a read-only medium,
// a damaged file that cannot be moved aside, a newer program's file), nothing is lost or blocked:
// the work stays queued, the failure is reported once, and the next call tries again.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/worker.h"
#include "store/problem.h"
#include "store/stored_row.h"

namespace store {

using Ticket = uint64_t;

class ResultStore : public QObject {
    Q_OBJECT

  public:
    // program: "keltavo" for the window, "keltavo-cli" for the command line.
    ResultStore(const QString& path, const QString& program, QObject* parent = nullptr);
    // Opens the file on the store's thread (opened() tells when) and starts writing what is
    // queued. Connect the signals first.
    void Start();
    // Writes what is queued (for up to the busy timeout), marks the run ended, closes.
    ~ResultStore() override;

    const QString& Path() const { return path_; }
    const QUuid& RunId() const { return runId_; }
    // The program whose runs this one follows ("keltavo", "keltavo-cli").
    const QString& Program() const { return program_; }

    // The row joins this run as listed; an empty id gets a fresh one. Returns its ticket.
    Ticket List(StoredRow row, QUuid* id = nullptr);
    Ticket MarkSaved(const std::vector<QUuid>& ids, const QStringList& files);
    // Each row with the files it is in (`filesOfRow` index for index with `ids`), in one go.
    Ticket MarkSavedRows(const std::vector<QUuid>& ids, const std::vector<QStringList>& filesOfRow);
    Ticket MarkCleared(const std::vector<QUuid>& ids);
    // Rows put back into this run's list (left listed by an earlier run, or loaded from the
    // history), with the numbers the list gives them now.
    Ticket Adopt(const std::vector<StoredRow>& rows);

    // Until the work of `ticket` (and all before it) is committed; false on timeout.
    bool WaitDurable(Ticket ticket, int timeoutMs);
    // The last ticket whose work is on disk.
    Ticket Durable() const;
    // Work queued but not yet on disk (it waits for the next call after a failure).
    size_t Pending() const;

    // Tests only: every commit fails as if the disk were full while set.
    void SetFailCommitsForTesting(bool fail);

  signals:
    // Emitted on the store's thread: connect with a queued connection from a window.
    void opened(bool ok);
    // Once when writing stops working; again only after writeRecovered().
    void writeFailed(const store::Problem& problem);
    // The queued work went in after a failure.
    void writeRecovered();
    // Work the file refused for what it is, not for the medium (it is dropped, the rest goes on).
    void workRefused(const store::Problem& problem);
    // A damaged file was moved aside and a new one started; this run's rows are in the new one.
    void movedAside(const QString& damagedPath, const QString& newPath);

  private:
    struct Job {
        enum class Kind { kInsert, kSaved, kCleared, kAdopt } kind;
        std::vector<StoredRow> rows;     // kInsert (one), kAdopt
        std::vector<QUuid> ids;          // kSaved, kCleared
        std::vector<QStringList> files;  // kSaved: for each of ids
        QDateTime at;                    // UTC, when it was asked for
        Ticket ticket = 0;
    };
    class Worker;

    Ticket Queue(Job job);
    void Run();
    bool FailingForTesting() const;

    const QString path_;
    const QString program_;
    const QUuid runId_;

    mutable std::mutex mutex_;
    std::condition_variable wake_, durableChanged_;
    std::deque<Job> queue_;
    bool started_ = false;
    bool stopping_ = false;
    Ticket lastTicket_ = 0;
    Ticket durable_ = 0;
    size_t pending_ = 0;
    bool failCommits_ = false;

    platform::Worker writer_;
};

}  // namespace store

Q_DECLARE_METATYPE(store::Problem)
