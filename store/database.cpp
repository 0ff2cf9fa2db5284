/*
 * Opens the SQLite store and reports the result as an OpenOutcome, either usable or with a
 * classified Problem. Writers go through OpenChecked, which checks the file, sets its journal mode
 * and migrates it; if it is corrupt, OpenForWriting renames it away and starts a new one. Readers
 * only look at the schema version and never migrate. Both work on the Qt connection that a
 * Connection object owns.
 */
#include "store/database.h"

#include <QAtomicInteger>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "store/schema.h"

namespace store {

namespace {

// Qt keeps connections in one table for the whole process, and adding a name twice replaces the
// first, so each object needs its own. The atomic counter keeps names unique across threads.
QString NewConnectionName() {
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("keltavo-store-%1").arg(counter.fetchAndAddRelaxed(1));
}

Problem ProblemOf(const QSqlError& error, const QString& path) {
    Problem p;
    p.kind = KindOfSqliteCode(SqliteCode(error));
    p.path = path;
    p.detail = error.text();
    return p;
}

bool Open(QSqlDatabase& db, const QString& path, bool readOnly) {
    db.setDatabaseName(path);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs);
    if (readOnly) options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    // Options take effect only when the database is opened, so they are set first. The busy
    // timeout makes SQLite wait for another connection's lock instead of failing at once.
    db.setConnectOptions(options);
    return db.open();
}

// true, with the reason in *error, when the file does not read as a sound database.
bool IntegrityProblem(QSqlDatabase& db, QSqlError* error) {
    QSqlQuery query(db);
    // A query that cannot run, for instance on a locked file, also counts as a problem; its own
    // error code then decides the kind.
    if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next()) {
        *error = query.lastError();
        return true;
    }
    // quick_check reports damage as result rows, not as an error. An error with code 11,
    // SQLITE_CORRUPT, is made here so that ProblemOf can classify it like one from SQLite.
    if (query.value(0).toString() != QLatin1String("ok")) {
        *error = QSqlError(query.value(0).toString(), QString(), QSqlError::StatementError,
                           QStringLiteral("11"));
        return true;
    }
    return false;
}

bool Exec(QSqlDatabase& db, const QString& sql, QSqlError* error) {
    QSqlQuery query(db);
    if (query.exec(sql)) return true;
    *error = query.lastError();
    return false;
}

// Folder, open, check. A file that is not a sound database comes back as kCorrupt.
OpenOutcome OpenChecked(Connection& connection, const QString& path) {
    OpenOutcome out;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        out.problem = {KindOfErrno(errno), path, QStringLiteral("cannot make %1").arg(folder), 0};
        return out;
    }
    QSqlDatabase& db = connection.Db();
    if (!Open(db, path, false)) {
        out.problem = ProblemOf(db.lastError(), path);
        if (out.problem.kind == Problem::Kind::kOther) out.problem.kind = Problem::Kind::kReadOnly;
        return out;
    }
    QSqlError error;
    // Checked before any statement that changes the file.
    if (IntegrityProblem(db, &error)) {
        out.problem = ProblemOf(error, path);
        return out;
    }
    // A newer program's file is left exactly as it is, its journal mode included.
    QSqlQuery found(db);
    if (found.exec(QStringLiteral("PRAGMA user_version")) && found.next() &&
        found.value(0).toInt() > kSchemaVersion) {
        out.problem = {Problem::Kind::kNewerSchema, path, QString(), found.value(0).toInt()};
        return out;
    }
    // A statement still open would hold a read transaction, and SQLite does not switch to WAL
    // inside one.
    found.finish();
    // WAL mode is stored in the file, but synchronous belongs to the connection and must be set on
    // each open.
    if (!Exec(db, QStringLiteral("PRAGMA journal_mode = WAL"), &error) ||
        !Exec(db, QStringLiteral("PRAGMA synchronous = FULL"), &error)) {
        out.problem = ProblemOf(error, path);
        return out;
    }
    int version = 0;
    switch (Migrate(db, &version, &error)) {
        case Migration::kDone:
            out.ok = true;
            return out;
        case Migration::kNewer:
            out.problem = {Problem::Kind::kNewerSchema, path, QString(), version};
            return out;
        case Migration::kFailed:
            out.problem = ProblemOf(error, path);
            return out;
    }
    return out;
}

// SQLite may put off reading the file until the first query, so this also shows whether an opened
// file can be read. query_only then blocks changes through this connection, even if it was opened
// read-write.
bool ReadVersion(QSqlDatabase& db, int* version, QSqlError* error) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA query_only = 1")) ||
        !query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        *error = query.lastError();
        return false;
    }
    *version = query.value(0).toInt();
    return true;
}

// The path becomes a URI, so characters such as ? and # must be encoded or they would end it
// early: "/a?b" becomes "file:/a%3Fb?immutable=1". SQLite then takes no locks, so the file must
// not change while it is open.
bool OpenImmutable(QSqlDatabase& db, const QString& path) {
    db.close();
    db.setDatabaseName(QStringLiteral("file:") +
                       QString::fromLatin1(QUrl::toPercentEncoding(path, "/")) +
                       QStringLiteral("?immutable=1"));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
    return db.open();
}

}  // namespace

// Only registers the connection; no file is touched until it is opened.
Connection::Connection()
    : name_(NewConnectionName()),
      db_(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_)) {}

Connection::~Connection() {
    Close();
    // The handle must be dropped before removeDatabase, which expects no QSqlDatabase or query to
    // be using the connection still.
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

void Connection::Close() {
    if (db_.isOpen()) db_.close();
}

// The connection must be closed first. Returns the new path, or an empty string if the rename
// failed, with errno left for the caller's message.
QString MoveAside(const QString& path) {
    const QString base =
        path + QStringLiteral(".damaged-") + QDate::currentDate().toString(Qt::ISODate);
    QString target = base;
    // A second damaged file on the same day gets "-2". A leftover "-wal" also rules a name out, as
    // it would be paired with the wrong database.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo::exists(target + "-wal"); ++n)
        target = base + QStringLiteral("-%1").arg(n);
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) !=
        0)
        return QString();
    // The log belongs to the damaged file; the shared-memory index is rebuilt from it.
    if (QFileInfo::exists(path + "-wal")) QFile::rename(path + "-wal", target + "-wal");
    QFile::remove(path + "-shm");
    return target;
}

OpenOutcome OpenForWriting(Connection& connection, const QString& path) {
    OpenOutcome out = OpenChecked(connection, path);
    // Only corruption leads to a fresh file; one that is locked, newer or unwritable stays where
    // it is.
    if (out.ok || out.problem.kind != Problem::Kind::kCorrupt) return out;
    connection.Close();
    const QString damaged = MoveAside(path);
    if (damaged.isEmpty()) {
        out.problem.detail += QStringLiteral(" (moving it aside failed: %1)")
                                  .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return out;
    }
    // Nothing is left at the path, so SQLite creates a new database and Migrate sets it up. There
    // is no second retry.
    out = OpenChecked(connection, path);
    // Set even if the new file fails to open, so the caller still learns where the old data went.
    out.movedAsideTo = damaged;
    return out;
}

OpenOutcome OpenForReading(Connection& connection, const QString& path) {
    OpenOutcome out;
    const QFileInfo info(path);
    // Succeeds without opening the connection, so callers must look at empty before they query.
    if (!info.exists() || info.size() == 0) {
        out.ok = out.empty = true;
        return out;
    }
    QSqlDatabase& db = connection.Db();
    // The folder counts too, because SQLite creates the WAL and its index beside the database.
    const bool writable = info.isWritable() && QFileInfo(info.absolutePath()).isWritable();
    QSqlError error;
    int version = 0;
    if (!Open(db, path, !writable) || !ReadVersion(db, &version, &error)) {
        // A WAL file on a read-only medium cannot get its shared index; nothing can write
        // there either, so it is read as it stands.
        const int code = SqliteCode(error);
        // Codes 14 and 8 are SQLITE_CANTOPEN and SQLITE_READONLY. A writable file never takes this
        // path, since another process could change it while it is read without locks.
        if (writable || (code != 14 && code != 8) || !OpenImmutable(db, path) ||
            !ReadVersion(db, &version, &error)) {
            out.problem =
                ProblemOf(error.type() == QSqlError::NoError ? db.lastError() : error, path);
            return out;
        }
    }
    if (version > kSchemaVersion) {
        out.problem = {Problem::Kind::kNewerSchema, path, QString(), version};
        return out;
    }
    out.ok = true;
    // Version 0 is SQLite's default for a file whose version was never set. Older versions above 0
    // are accepted unmigrated, so readers may meet an earlier schema.
    out.empty = version == 0;
    return out;
}

}  // namespace store
