#include "store/site_sync.h"

#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "store/database.h"
#include "store/row_columns.h"
#include "store/schema.h"
#include "store/site_server.h"
#include "store/site_sync_connection.h"

namespace store {

namespace {

// How often an idle worker looks whether the store (or keltavo-cli) committed rows: a look is a
// read of SQLite's shared memory, no disk.
constexpr int kPollMs = 100;

QString Text(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}

QString Id(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces);
}

QString FilesJson(const QStringList& files) {
    return files.isEmpty() ? QStringLiteral("[]") : FilesText(files);
}

QString Repeated(const QString& group, int count) {
    QStringList groups;
    groups.reserve(count);
    for (int i = 0; i < count; ++i) groups << group;
    return groups.join(QStringLiteral(", "));
}

// Each value cast to the server's type where the driver would send it as text.
QString InsertPlaceholder(Column column) {
    const ColumnKind kind = DefinitionOf(column).kind;
    switch (kind) {
        case ColumnKind::kInteger:
        case ColumnKind::kText:
            return QStringLiteral("?");
        default:
            return QStringLiteral("CAST(? AS %1)").arg(QLatin1String(SiteType(kind)));
    }
}

QString InsertSql(int count) {
    QStringList placeholders;
    for (Column column : SiteInsertColumns()) placeholders << InsertPlaceholder(column);
    return QStringLiteral("INSERT INTO keltavo.results (%1) VALUES %2 ON CONFLICT (id) DO NOTHING")
        .arg(ColumnNames(SiteInsertColumns()),
             Repeated(QStringLiteral("(%1)").arg(placeholders.join(QStringLiteral(", "))), count));
}

// A row's value for the server; the files as a JSON array even when there are none.
QVariant InsertValue(const StoredRow& row, const SiteConfig& config, Column column) {
    switch (column) {
        case Column::kStation:
            return Text(config.station);
        case Column::kLaptop:
            return Text(config.laptop);
        case Column::kFiles:
            return FilesJson(row.files);
        default:
            return StoredValue(row, column);
    }
}

// Only a later change wins: a row pushed again after a crash changes nothing.
QString UpdateSql(int count) {
    return QStringLiteral(
               "UPDATE keltavo.results AS r SET state = v.state, files = v.files, "
               "state_changed_at = v.at FROM (VALUES %1) AS v(id, state, files, at) "
               "WHERE r.id = v.id AND r.state_changed_at < v.at")
        .arg(Repeated(QStringLiteral("(CAST(? AS uuid), CAST(? AS text), CAST(? AS jsonb), "
                                     "CAST(? AS timestamptz))"),
                      count));
}

// libpq numbers its parameters. The statements here hold '?' only as placeholders.
QString Numbered(const QString& sql) {
    QString out;
    out.reserve(sql.size() * 2);
    int n = 0;
    for (const QChar c : sql) {
        if (c == u'?')
            out += u'$' + QString::number(++n);
        else
            out += c;
    }
    return out;
}

QString PlainText(const SiteStatus& status) {
    return status.plainText ? QStringLiteral("（未加密）") : QString();
}

}  // namespace

QString SiteStatusText(const SiteStatus& status) {
    switch (status.kind) {
        case SiteStatus::Kind::kStarting:
            return QStringLiteral("站点库：正在连接");
        case SiteStatus::Kind::kSynced:
            return QStringLiteral("站点库：已同步") + PlainText(status);
        case SiteStatus::Kind::kPending:
            return QStringLiteral("站点库：%1 条待上传").arg(status.pending) + PlainText(status);
        case SiteStatus::Kind::kUnreachable:
            return QStringLiteral("站点库：无法连接（%1）").arg(status.reason);
        case SiteStatus::Kind::kPasswordRefused:
            return QStringLiteral("站点库：密码被拒绝（%1）").arg(status.reason);
    }
    return QString();
}

// The local file and the server, both on the worker's thread.
class SiteSync::Worker {
  public:
    Worker(SiteSync* sync, const QString& storePath, const SiteConfig& config)
        : sync_(sync), storePath_(storePath), config_(config) {}
    ~Worker() { Disconnect(); }

    // The local file as the store made it; false while there is none yet (nothing to push).
    bool LocalReady() {
        // A damaged file the store moved aside keeps its inode; the new one has another.
        struct stat now {};
        const bool exists = ::stat(QFile::encodeName(storePath_).constData(), &now) == 0;
        if (local_ && local_->IsOpen() && exists && now.st_ino == inode_ && now.st_dev == device_)
            return true;
        local_.reset();
        if (!exists) return false;
        inode_ = now.st_ino;
        device_ = now.st_dev;
        ++opens_;
        local_ = std::make_unique<Connection>();
        QSqlDatabase& db = local_->Db();
        db.setDatabaseName(storePath_);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        QSqlQuery version(db);
        // Before the store brought the file to this version there is nowhere to record.
        // What the server confirmed need not survive a power cut: lost, those rows are sent again
        // and the server keeps them once. The store's own commits stay synchronous=FULL.
        if (!db.open() || !version.exec(QStringLiteral("PRAGMA synchronous = NORMAL")) ||
            !version.exec(QStringLiteral("PRAGMA user_version")) || !version.next() ||
            version.value(0).toInt() != kSchemaVersion) {
            version = QSqlQuery();
            local_.reset();
            return false;
        }
        return true;
    }

    void CloseLocal() { local_.reset(); }
    // How many times the file was opened: another means another file.
    int Opens() const { return opens_; }

    // Changes when another connection (the store, keltavo-cli) has committed.
    qint64 DataVersion() {
        QSqlQuery query(local_->Db());
        if (!query.exec(QStringLiteral("PRAGMA data_version")) || !query.next()) return -1;
        return query.value(0).toLongLong();
    }

    qint64 PendingCount() {
        QSqlQuery query(local_->Db());
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM results") + Unconfirmed()) ||
            !query.next()) {
            CloseLocal();
            return 0;
        }
        return query.value(0).toLongLong();
    }

    std::vector<StoredRow> PendingRows(int limit) {
        std::vector<StoredRow> rows;
        QSqlQuery query(local_->Db());
        query.setForwardOnly(true);
        if (!query.exec(QStringLiteral("SELECT %1 FROM results%2 ORDER BY listing_order LIMIT %3")
                            .arg(RowColumns(), Unconfirmed())
                            .arg(limit))) {
            CloseLocal();
            return rows;
        }
        while (query.next()) rows.push_back(ReadRow(query));
        return rows;
    }

    // What the server confirmed; a failure here only means those rows go once more.
    bool Confirm(const std::vector<StoredRow>& rows) {
        QSqlDatabase& db = local_->Db();
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) return false;
        query.prepare(QStringLiteral(
            "INSERT INTO site_sync (id, state_changed_at, synced_at) VALUES (?, ?, ?) "
            "ON CONFLICT (id) DO UPDATE SET state_changed_at = excluded.state_changed_at, "
            "synced_at = excluded.synced_at"));
        const QString now = TimeText(QDateTime::currentDateTimeUtc());
        for (const StoredRow& row : rows) {
            query.addBindValue(Id(row.id));
            query.addBindValue(TimeText(row.stateChangedAt));
            query.addBindValue(now);
            if (!query.exec()) {
                QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
                return false;
            }
        }
        if (QSqlQuery(db).exec(QStringLiteral("COMMIT"))) return true;
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return false;
    }

    // Connected, with its waits bounded and a schema this program knows; false with the
    // reason, and with *password when it is the password the server refused.
    bool ServerReady(QString* reason, bool* password) {
        *password = false;
        if (server_ && server_->IsOpen()) return true;
        server_ =
            std::make_unique<SyncConnection>(sync_->stop_, [this] { return sync_->Stopping(); });
        if (!server_->Open(config_.connection, config_.insecure)) {
            *reason = server_->Error();
            *password = server_->PasswordRefused();
            server_.reset();
            return false;
        }
        if (!server_->Exec(QStringLiteral("SELECT set_config('statement_timeout', '%1', false), "
                                          "set_config('lock_timeout', '%1', false)")
                               .arg(SiteConnection::kStatementTimeoutMs))) {
            *reason = server_->Error();
            Disconnect();
            return false;
        }
        const SiteSchema schema =
            CheckSiteSchema([this](const QString& sql, QVariant* value, QString* error) {
                if (server_->Exec(sql, {}, value)) return true;
                *error = server_->Error();
                return false;
            });
        if (schema.state != SiteSchema::State::kCurrent) {
            *reason = schema.reason;
            Disconnect();
            return false;
        }
        return true;
    }

    bool PlainText() const { return server_ && server_->PlainText(); }

    void Disconnect() { server_.reset(); }

    // One transaction: every row of the batch is on the server, or none is.
    bool Push(const std::vector<StoredRow>& rows, QString* reason) {
        const auto failed = [&] {
            *reason = server_->Error();
            // A lost connection has nothing to roll back; asking only adds libpq's complaint to
            // the one reason said.
            if (server_->IsOpen() && !sync_->Stopping()) server_->Exec(QStringLiteral("ROLLBACK"));
            return false;
        };
        if (!server_->Exec(QStringLiteral("BEGIN"))) return failed();
        QVariantList values;
        values.reserve(static_cast<qsizetype>(rows.size() * SiteInsertColumns().size()));
        for (const StoredRow& row : rows) {
            for (Column column : SiteInsertColumns()) values << InsertValue(row, config_, column);
        }
        if (!server_->Exec(Numbered(InsertSql(static_cast<int>(rows.size()))), values))
            return failed();
        std::vector<const StoredRow*> changed;
        for (const StoredRow& row : rows)
            if (row.state != State::kListed) changed.push_back(&row);
        if (!changed.empty()) {
            QVariantList states;
            for (const StoredRow* row : changed) {
                states << Id(row->id) << QString::fromLatin1(StateName(row->state))
                       << FilesJson(row->files) << TimeText(row->stateChangedAt);
            }
            if (!server_->Exec(Numbered(UpdateSql(static_cast<int>(changed.size()))), states))
                return failed();
        }
        return server_->Commit() || failed();
    }

  private:
    static QString Unconfirmed() {
        return QStringLiteral(
            " WHERE NOT EXISTS (SELECT 1 FROM site_sync AS s WHERE s.id = results.id "
            "AND s.state_changed_at = results.state_changed_at)");
    }

    SiteSync* const sync_;
    const QString storePath_;
    const SiteConfig config_;
    std::unique_ptr<Connection> local_;
    int opens_ = 0;
    ino_t inode_ = 0;
    dev_t device_ = 0;
    std::unique_ptr<SyncConnection> server_;
};

SiteSync::SiteSync(const QString& storePath, const SiteConfig& config, QObject* parent)
    : QObject(parent),
      storePath_(storePath),
      config_(config),
      stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void SiteSync::Start() {
    if (started_) return;
    started_ = true;
    thread_.Run([this] { Run(); });
}

SiteSync::~SiteSync() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    // The worker may be waiting on the server (a connection being made, a lock held there, a
    // statement that runs long): each of those waits polls this, and ends.
    if (stop_ >= 0) {
        const eventfd_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
    }
    wake_.notify_all();
    answer_.notify_all();
    thread_.Join();
    if (stop_ >= 0) ::close(stop_);
}

bool SiteSync::Stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

SiteStatus SiteSync::Status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

void SiteSync::Nudge() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        nudged_ = true;
    }
    wake_.notify_all();
}

bool SiteSync::SyncedNow(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    const quint64 round = ++asked_;
    nudged_ = true;
    wake_.notify_all();
    answer_.wait_for(lock, std::chrono::milliseconds(ms),
                     [&] { return stopping_ || answered_ >= round; });
    return answered_ >= round && status_.kind == SiteStatus::Kind::kSynced;
}

void SiteSync::Answer(quint64 round) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answered_ = std::max(answered_, round);
    }
    answer_.notify_all();
}

void SiteSync::Publish(const SiteStatus& status) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (status_ == status) return;
        status_ = status;
    }
    emit statusChanged();
}

bool SiteSync::Sleep(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_ || nudged_; });
    nudged_ = false;
    return !stopping_;
}

void SiteSync::Run() {
    Worker worker(this, storePath_, config_);
    std::mt19937 random{std::random_device{}()};
    int failures = 0;
    // Of many laptops that lost the server together, each comes back at a time of its own.
    const auto backoff = [&] {
        const int ceiling = std::min(kLastRetryMs, kFirstRetryMs << std::min(failures, 6));
        ++failures;
        return std::uniform_int_distribution<int>(ceiling / 2, ceiling)(random);
    };
    for (;;) {
        quint64 round = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) break;
            round = asked_;
        }
        const bool local = worker.LocalReady();
        // Read before the count: a row committed after it, while the server is reached, changes
        // them and is not waited out unseen.
        const qint64 seen = local ? worker.DataVersion() : -1;
        const int opens = worker.Opens();
        const qint64 pending = local ? worker.PendingCount() : 0;
        QString reason;
        bool password = false;
        if (!worker.ServerReady(&reason, &password)) {
            if (Stopping()) break;
            if (password) {
                // New rows do not bring the next try sooner, only an administrator does; they
                // are counted meanwhile.
                Publish({SiteStatus::Kind::kPasswordRefused, pending, reason});
                const auto retry =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(kPasswordRetryMs);
                bool stop = false;
                for (;;) {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        retry - std::chrono::steady_clock::now());
                    if (left.count() <= 0) break;
                    if (!Sleep(static_cast<int>(std::min<qint64>(left.count(), kPollMs * 10)))) {
                        stop = true;
                        break;
                    }
                    const qint64 now = worker.LocalReady() ? worker.PendingCount() : 0;
                    Publish({SiteStatus::Kind::kPasswordRefused, now, reason});
                }
                if (stop) break;
                continue;
            }
            Publish({SiteStatus::Kind::kUnreachable, pending, reason});
            Answer(round);
            if (!Sleep(backoff())) break;
            continue;
        }
        const bool plainText = worker.PlainText();
        if (pending == 0) {
            failures = 0;
            Publish({SiteStatus::Kind::kSynced, 0, {}, plainText});
            Answer(round);
            bool stop = false;
            for (;;) {
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    wake_.wait_for(lock, std::chrono::milliseconds(kPollMs),
                                   [&] { return stopping_ || nudged_; });
                    stop = stopping_;
                    if (stop || nudged_) {
                        nudged_ = false;
                        break;
                    }
                }
                const bool ready = worker.LocalReady();
                if (ready != local || worker.Opens() != opens ||
                    (ready && worker.DataVersion() != seen))
                    break;
            }
            if (stop) break;
            continue;
        }
        Publish({SiteStatus::Kind::kPending, pending, {}, plainText});
        const std::vector<StoredRow> rows = worker.PendingRows(batchRows_);
        if (rows.empty()) continue;
        if (!worker.Push(rows, &reason)) {
            // The connection may be gone or half there: the next try starts afresh.
            worker.Disconnect();
            // Cut short by the stop: not the server's fault, and nobody is left to tell.
            if (Stopping()) break;
            Publish({SiteStatus::Kind::kUnreachable, pending, reason});
            Answer(round);
            if (!Sleep(backoff())) break;
            continue;
        }
        failures = 0;
        // A local file that cannot take the record now sends these rows again, which the
        // server ignores; wait a little rather than spin.
        if (!worker.Confirm(rows)) {
            worker.CloseLocal();
            if (!Sleep(kFirstRetryMs)) break;
        }
    }
}

}  // namespace store
