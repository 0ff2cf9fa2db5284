/*
 * Writes the run's rows to the store on a thread of its own, so that callers never wait for the
 * disk unless they ask to. Each public call becomes a job with a ticket in a queue guarded by the
 * mutex; Run takes whatever has gathered and has the Worker commit it as one transaction. Work
 * that fails stays pending, in ticket order, and goes first in the next attempt. The Worker also
 * keeps a copy in memory of what this run has committed, to fill a new file if the old one is
 * moved aside as damaged.
 */
#include "store/result_store.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <memory>

#include "store/database.h"
#include "store/schema.h"

namespace store {

// Everything that touches the file, on the store's thread.
class ResultStore::Worker {
  public:
    explicit Worker(ResultStore& store) : store_(store) {}

    // Called before each batch and costs nothing while the connection is open. Otherwise it opens
    // the file, registers the run and, after a damaged file was moved aside, writes the mirrored
    // rows back. A failure in any of these closes the connection again, so that the next call
    // starts from the beginning.
    bool EnsureOpen() {
        if (connection_ && connection_->IsOpen()) return true;
        Disconnect();
        connection_ = std::make_unique<Connection>();
        const OpenOutcome opened = OpenForWriting(*connection_, store_.path_);
        if (!opened.movedAsideTo.isEmpty()) {
            // A new file: this run's rows so far go into it before anything else.
            reinsertMirror_ = true;
            emit store_.movedAside(opened.movedAsideTo, store_.path_);
        }
        if (!opened.ok) {
            problem_ = opened.problem;
            Disconnect();
            return false;
        }
        // The flag is dropped only after the mirror has been committed. If that fails, the next
        // opening tries it again, even though the file is then no longer newly made.
        if (!RegisterRun() || (reinsertMirror_ && !ReinsertMirror())) {
            Disconnect();
            return false;
        }
        reinsertMirror_ = false;
        return true;
    }

    // Commits all of `jobs` in one transaction; on failure nothing of them is kept.
    bool Commit(const std::deque<Job>& jobs) {
        if (store_.FailingForTesting()) {
            problem_ = {Problem::Kind::kFull, store_.path_, QStringLiteral("failing for testing"),
                        0};
            return false;
        }
        // Through statements rather than QSqlDatabase::commit(): only a statement's error carries
        // SQLite's code, and the code tells a full disk from a damaged file.
        // IMMEDIATE: the next listing order is read under the write lock, so that keltavo-cli
        // and the window writing at once never hand out the same numbers.
        if (!Statement(QStringLiteral("BEGIN IMMEDIATE"))) return Failed(lastError_);
        // Numbers given out by an attempt that was rolled back must not reach Mirror, since the
        // next attempt may hand out others.
        assigned_.clear();
        if (!ReadLastListingOrder()) {
            // Copied before the ROLLBACK, which would overwrite lastError_ if it failed too.
            const QSqlError error = lastError_;
            Statement(QStringLiteral("ROLLBACK"));
            return Failed(error);
        }
        for (const Job& job : jobs) {
            if (!Apply(job)) {
                const QSqlError error = lastError_;
                Statement(QStringLiteral("ROLLBACK"));
                return Failed(error);
            }
        }
        // COMMIT can itself fail, on a full disk for instance, and may leave the transaction open;
        // without the ROLLBACK the next BEGIN on this connection would then be refused.
        if (!Statement(QStringLiteral("COMMIT"))) {
            const QSqlError error = lastError_;
            Statement(QStringLiteral("ROLLBACK"));
            return Failed(error);
        }
        // Only after the COMMIT, so the mirror never holds a change that the file did not take.
        for (const Job& job : jobs) Mirror(job);
        return true;
    }

    // After a failed commit: a damaged file is moved aside now, so the retry finds a new one; a
    // medium that refused writing is opened afresh next time, as it may have been remounted.
    void AfterFailure() {
        if (problem_.kind == Problem::Kind::kCorrupt || problem_.kind == Problem::Kind::kReadOnly)
            Disconnect();
    }

    // Until this runs, ended_at stays NULL, which marks a run that was cut short. It comes after
    // the last commit, as it also closes the connection.
    void EndRun() {
        if (!connection_ || !connection_->IsOpen()) return;
        QSqlQuery query(connection_->Db());
        query.prepare(QStringLiteral("UPDATE runs SET ended_at = ? WHERE id = ?"));
        query.addBindValue(TimeText(QDateTime::currentDateTimeUtc()));
        query.addBindValue(Id(store_.runId_));
        query.exec();
        Disconnect();
    }

    const Problem& LastProblem() const { return problem_; }

    // The prepared insert belongs to the connection and has to go first.
    void Disconnect() {
        insert_.reset();
        connection_.reset();
    }

  private:
    static QString Id(const QUuid& id) { return id.toString(QUuid::WithoutBraces); }

    // Records the problem under the store's path and returns false, so that callers can return its
    // result directly.
    bool Failed(const QSqlError& error) {
        problem_.kind = KindOfSqliteCode(SqliteCode(error));
        problem_.path = store_.path_;
        problem_.detail = error.text();
        return false;
    }

    bool Statement(const QString& sql) {
        QSqlQuery query(connection_->Db());
        if (query.exec(sql)) return true;
        lastError_ = query.lastError();
        return false;
    }

    bool Exec(QSqlQuery& query) {
        if (query.exec()) return true;
        lastError_ = query.lastError();
        return false;
    }

    // Runs at every opening, so a run that is already listed must not be an error: the conflict
    // clause leaves its row, and its start time, as they were. In a new file the run is entered
    // afresh with the same start time.
    bool RegisterRun() {
        QSqlQuery query(connection_->Db());
        query.prepare(
            QStringLiteral("INSERT INTO runs (id, program, started_at, ended_at) "
                           "VALUES (?, ?, ?, NULL) ON CONFLICT (id) DO NOTHING"));
        query.addBindValue(Id(store_.runId_));
        query.addBindValue(store_.program_);
        query.addBindValue(TimeText(startedAt_));
        if (Exec(query)) return true;
        return Failed(lastError_);
    }

    bool ReinsertMirror() {
        std::vector<StoredRow> rows(mirror_.begin(), mirror_.end());
        // The hash has no order of its own, so the rows are sorted to go in as they were listed.
        // Each already has a listing order above 0, which Insert keeps.
        std::sort(rows.begin(), rows.end(), [](const StoredRow& a, const StoredRow& b) {
            return a.listingOrder < b.listingOrder;
        });
        std::deque<Job> jobs;
        for (StoredRow& row : rows)
            jobs.push_back({Job::Kind::kInsert, {std::move(row)}, {}, {}, {}, 0});
        return Commit(jobs);
    }

    // An empty table gives 0, so the first row listed becomes 1. With 41 as the highest number in
    // the file, a batch of three new rows gets 42, 43 and 44.
    bool ReadLastListingOrder() {
        QSqlQuery query(connection_->Db());
        if (!query.exec(QStringLiteral("SELECT COALESCE(MAX(listing_order), 0) FROM results")) ||
            !query.next()) {
            lastError_ = query.lastError();
            return false;
        }
        lastListingOrder_ = query.value(0).toLongLong();
        return true;
    }

    // A row that has its place already (adopted, or brought into a new file) keeps it.
    bool Insert(StoredRow row) {
        if (row.listingOrder <= 0) {
            row.listingOrder = ++lastListingOrder_;
            assigned_.insert(row.id, row.listingOrder);
        }
        // Prepared once per connection: a batch of thousands of rows is then one statement's
        // work.
        if (!insert_) {
            insert_ = std::make_unique<QSqlQuery>(connection_->Db());
            insert_->prepare(InsertRowSql());
        }
        BindRow(*insert_, row);
        return Exec(*insert_);
    }

    // Runs inside the transaction that Commit opened. The first false ends the batch and undoes
    // all of it, the jobs already applied included.
    bool Apply(const Job& job) {
        QSqlDatabase& db = connection_->Db();
        switch (job.kind) {
            case Job::Kind::kInsert:
                return Insert(job.rows.front());
            case Job::Kind::kAdopt: {
                QSqlQuery update(db);
                update.prepare(
                    QStringLiteral("UPDATE results SET run_id = ?, sequence = ? WHERE id = ?"));
                for (const StoredRow& row : job.rows) {
                    // Inserted first in case the file it was in has been moved aside since.
                    StoredRow adopted = row;
                    adopted.runId = store_.runId_;
                    if (!Insert(adopted)) return false;
                    // The usual adopted row is already in the file under its earlier run; this is
                    // what brings it, with its new sequence, into the present one.
                    update.addBindValue(Id(store_.runId_));
                    update.addBindValue(row.sequence);
                    update.addBindValue(Id(row.id));
                    if (!Exec(update)) return false;
                }
                return true;
            }
            case Job::Kind::kSaved: {
                QSqlQuery select(db), update(db);
                select.prepare(QStringLiteral("SELECT files FROM results WHERE id = ?"));
                update.prepare(QStringLiteral(
                    "UPDATE results SET state = 'saved', files = ?, state_changed_at = ? "
                    "WHERE id = ?"));
                // Ids and files go by position, one list of files for each id. An id that is not
                // in the file finds no files and its UPDATE changes no row, which is not a
                // failure.
                for (size_t i = 0; i < job.ids.size(); ++i) {
                    const QUuid& id = job.ids[i];
                    select.addBindValue(Id(id));
                    if (!Exec(select)) return false;
                    // A row saved again keeps the files of every save.
                    QStringList files =
                        select.next() ? FilesFromText(select.value(0).toString()) : QStringList();
                    // Ends the read before the same row is updated, and leaves the prepared query
                    // ready for the next id.
                    select.finish();
                    // A file already named is not added twice: a.csv on the first save, then a.csv
                    // and b.csv on the second, leaves a.csv, b.csv.
                    for (const QString& file : job.files[i])
                        if (!files.contains(file)) files << file;
                    update.addBindValue(FilesText(files));
                    update.addBindValue(TimeText(job.at));
                    update.addBindValue(Id(id));
                    if (!Exec(update)) return false;
                }
                return true;
            }
            case Job::Kind::kCleared: {
                // A saved row keeps its state (and its files) when it leaves the list.
                QSqlQuery update(db);
                update.prepare(
                    QStringLiteral("UPDATE results SET state = 'cleared', state_changed_at = ? "
                                   "WHERE id = ? AND state = 'listed'"));
                for (const QUuid& id : job.ids) {
                    update.addBindValue(TimeText(job.at));
                    update.addBindValue(Id(id));
                    if (!Exec(update)) return false;
                }
                return true;
            }
        }
        return false;
    }

    // This run's rows as committed, so that a new file after a damaged one gets them again.
    void Mirror(const Job& job) {
        // Follows the same rules as Apply, on the copies in memory. A change to one has to be made
        // in the other, or a rebuilt file would differ from the one it replaces.
        switch (job.kind) {
            case Job::Kind::kInsert:
            case Job::Kind::kAdopt:
                for (StoredRow row : job.rows) {
                    row.runId = store_.runId_;
                    // The job still holds the row as it was queued, without a place; the number
                    // Insert gave it is found by its id.
                    if (row.listingOrder <= 0) row.listingOrder = assigned_.value(row.id);
                    // A row already mirrored is left alone. ReinsertMirror commits its rows
                    // through here as well, and they need no second copy.
                    if (!mirror_.contains(row.id)) mirror_.insert(row.id, row);
                }
                break;
            case Job::Kind::kSaved:
                for (size_t i = 0; i < job.ids.size(); ++i) {
                    auto it = mirror_.find(job.ids[i]);
                    // Rows of earlier runs that were not adopted are not mirrored, so a change to
                    // one of them reaches the file only.
                    if (it == mirror_.end()) continue;
                    it->state = State::kSaved;
                    for (const QString& file : job.files[i])
                        if (!it->files.contains(file)) it->files << file;
                    it->stateChangedAt = job.at;
                }
                break;
            case Job::Kind::kCleared:
                for (const QUuid& id : job.ids) {
                    auto it = mirror_.find(id);
                    // The same condition as in the UPDATE: a row that was saved stays saved when
                    // it is cleared from the list.
                    if (it == mirror_.end() || it->state != State::kListed) continue;
                    it->state = State::kCleared;
                    it->stateChangedAt = job.at;
                }
                break;
        }
    }

    ResultStore& store_;
    // Taken once, when the writer starts work, so that every registration of the run gives the
    // same time.
    const QDateTime startedAt_ = QDateTime::currentDateTimeUtc();
    std::unique_ptr<Connection> connection_;
    Problem problem_;
    // Left by the statement that failed last; Commit and RegisterRun turn it into problem_ through
    // Failed.
    QSqlError lastError_;
    QHash<QUuid, StoredRow> mirror_;
    std::unique_ptr<QSqlQuery> insert_;  // of connection_, gone before it
    qint64 lastListingOrder_ = 0;        // the file's, read at each commit
    QHash<QUuid, qint64> assigned_;      // the listing orders the commit under way gave out
    // Set when a damaged file was moved aside, and kept over failed openings until the mirror is
    // in the new file.
    bool reinsertMirror_ = false;
};

ResultStore::ResultStore(const QString& path, const QString& program, QObject* parent)
    : QObject(parent), path_(path), program_(program), runId_(QUuid::createUuid()) {
    // Lets a Problem be carried by a queued signal, which is how it gets from the writer's thread
    // to a receiver living on another.
    qRegisterMetaType<store::Problem>();
    // The thread starts now but waits for Start before it touches the file, which leaves time to
    // connect the signals. Rows may be queued meanwhile.
    writer_.Run([this] { Run(); });
}

void ResultStore::Start() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        started_ = true;
    }
    wake_.notify_all();
}

// If the store was started, the writer makes one more attempt at whatever is queued or pending and
// ends the run before the join returns, so this can wait for the disk. It has to join before the
// members the thread uses are destroyed.
ResultStore::~ResultStore() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.Join();
}

Ticket ResultStore::Queue(Job job) {
    job.at = QDateTime::currentDateTimeUtc();
    Ticket ticket;
    {
        // The ticket is drawn and the job queued under one lock, so that the queue is in ticket
        // order; a single number, durable_, can then stand for everything up to it.
        std::lock_guard<std::mutex> lock(mutex_);
        ticket = job.ticket = ++lastTicket_;
        queue_.push_back(std::move(job));
        ++pending_;
    }
    wake_.notify_all();
    return ticket;
}

Ticket ResultStore::List(StoredRow row, QUuid* id) {
    // The id is made here and not by the writer, so that the caller can mark the row saved or
    // cleared before it has reached the file.
    if (row.id.isNull()) row.id = QUuid::createUuid();
    if (id) *id = row.id;
    row.runId = runId_;
    row.state = State::kListed;
    row.files.clear();
    if (!row.stateChangedAt.isValid()) row.stateChangedAt = row.takenAt;
    return Queue({Job::Kind::kInsert, {std::move(row)}, {}, {}, {}, 0});
}

Ticket ResultStore::MarkSaved(const std::vector<QUuid>& ids, const QStringList& files) {
    return MarkSavedRows(ids, std::vector<QStringList>(ids.size(), files));
}

Ticket ResultStore::MarkSavedRows(const std::vector<QUuid>& ids,
                                  const std::vector<QStringList>& filesOfRow) {
    std::vector<QStringList> files = filesOfRow;
    // The writer reads one list for each id without checking. Two ids with only one list get an
    // empty second list, and that row is marked saved without new files.
    files.resize(ids.size());
    return Queue({Job::Kind::kSaved, {}, ids, std::move(files), {}, 0});
}

Ticket ResultStore::MarkCleared(const std::vector<QUuid>& ids) {
    return Queue({Job::Kind::kCleared, {}, ids, {}, {}, 0});
}

Ticket ResultStore::Adopt(const std::vector<StoredRow>& rows) {
    return Queue({Job::Kind::kAdopt, rows, {}, {}, {}, 0});
}

// True once the writer is done with the ticket, false if the time runs out first. Work that was
// refused and dropped is passed as well, so true does not by itself say that the row is in the
// file.
bool ResultStore::WaitDurable(Ticket ticket, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return durableChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return durable_ >= ticket; });
}

Ticket ResultStore::Durable() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return durable_;
}

// Counts the jobs still queued and those taken by the writer but not yet committed.
size_t ResultStore::Pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_;
}

void ResultStore::SetFailCommitsForTesting(bool fail) {
    std::lock_guard<std::mutex> lock(mutex_);
    failCommits_ = fail;
}

bool ResultStore::FailingForTesting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failCommits_;
}

void ResultStore::Run() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return started_ || stopping_; });
        // Stopped before it was ever started: the file is not opened and queued jobs are not
        // written.
        if (!started_) return;
    }
    Worker worker(*this);
    bool failing = false;
    // One signal for a whole stretch of failures; it can be sent again only after a commit has
    // succeeded.
    const auto fail = [&] {
        if (failing) return;
        failing = true;
        emit writeFailed(worker.LastProblem());
    };
    // Opened before there is any work, so that a problem with the file is known before the first
    // row is listed.
    const bool openedOk = worker.EnsureOpen();
    emit opened(openedOk);
    if (!openedOk) fail();

    std::deque<Job> pending;
    for (;;) {
        bool stopping;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Failed work does not wake the loop by itself. It waits in pending until another job
            // arrives or the store is stopped, and is then tried again.
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            stopping = stopping_;
            // Only the hand-over happens under the lock; the database work comes after it, so
            // callers can go on queueing during a slow commit.
            while (!queue_.empty()) {
                pending.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
        }
        if (!pending.empty()) {
            // Kept now, because pending is empty by the time durable_ is set.
            const Ticket last = pending.back().ticket;
            bool committed = worker.EnsureOpen() && worker.Commit(pending);
            if (!committed && worker.LastProblem().kind == Problem::Kind::kRefused) {
                // Not the medium but the work itself: what cannot go in would hold up everything
                // behind it, so each goes alone and only what is refused is dropped.
                std::deque<Job> rest;
                while (!pending.empty()) {
                    std::deque<Job> one;
                    one.push_back(std::move(pending.front()));
                    pending.pop_front();
                    // Once a job fails for another reason than being refused, it and all behind it
                    // are kept untried, so that the order holds: a row has to be inserted before
                    // it can be marked saved.
                    if (rest.empty()) {
                        if (worker.Commit(one)) continue;
                        if (worker.LastProblem().kind == Problem::Kind::kRefused) {
                            emit workRefused(worker.LastProblem());
                            continue;
                        }
                    }
                    rest.push_back(std::move(one.front()));
                }
                pending = std::move(rest);
                // Nothing left over counts as committed, even if some jobs were refused and
                // dropped.
                committed = pending.empty();
            }
            if (!committed) {
                worker.AfterFailure();
                // A damaged file is gone now: the new one takes the work at once.
                if (worker.LastProblem().kind == Problem::Kind::kCorrupt)
                    committed = worker.EnsureOpen() && worker.Commit(pending);
            }
            if (committed) pending.clear();
            if (committed && failing) {
                failing = false;
                emit writeRecovered();
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // The ticket just before the first one still pending. If 5, 6 and 7 are tried
                // singly, 5 goes in and 6 meets a full disk, then 6 and 7 remain and durable_ is
                // 5.
                durable_ = pending.empty() ? last : pending.front().ticket - 1;
                pending_ = pending.size() + queue_.size();
            }
            durableChanged_.notify_all();
            if (!committed) fail();
        }
        // The stop flag was read under the same lock that emptied the queue, so the last jobs have
        // had their attempt by now; what failed in it is not tried again.
        if (stopping) break;
    }
    worker.EndRun();
}

}  // namespace store
