#include "store/schema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QVariant>

namespace store {

namespace {

// Migration n brings a file from version n - 1 to n.
const char* const kVersion1[] = {
    // One row per result listed. Times are UTC text (see TimeText); the colour is its code
    // letter, the verdict its code byte, the value the tenths received.
    "CREATE TABLE results ("
    " id TEXT PRIMARY KEY,"
    " run_id TEXT NOT NULL,"
    " taken_at TEXT NOT NULL,"
    " utc_offset INTEGER NOT NULL,"
    " source TEXT NOT NULL CHECK (source IN ('detection', 'retrieval', 'cli')),"
    " retrieved INTEGER NOT NULL CHECK (retrieved IN (0, 1)),"
    " sequence INTEGER NOT NULL,"
    " plate TEXT NOT NULL,"
    " sheeting TEXT NOT NULL,"
    " colour TEXT NOT NULL,"
    " value_tenths INTEGER NOT NULL,"
    " verdict INTEGER NOT NULL,"
    " port TEXT NOT NULL,"
    " device_number TEXT NOT NULL,"
    " state TEXT NOT NULL CHECK (state IN ('listed', 'saved', 'cleared')),"
    " files TEXT NOT NULL,"
    " state_changed_at TEXT NOT NULL)",
    "CREATE INDEX results_taken_at ON results (taken_at, id)",
    "CREATE INDEX results_run_state ON results (run_id, state)",
    // One row per run of a program that lists rows; a run that never ended was cut short.
    "CREATE TABLE runs ("
    " id TEXT PRIMARY KEY,"
    " program TEXT NOT NULL,"
    " started_at TEXT NOT NULL,"
    " ended_at TEXT)",
    "CREATE INDEX runs_started_at ON runs (program, started_at)",
};

const char* const kVersion2[] = {
    // A row the station's server has confirmed, as it was then: a row whose state changed since
    // goes to the server again.
    "CREATE TABLE site_sync ("
    " id TEXT PRIMARY KEY,"
    " state_changed_at TEXT NOT NULL,"
    " synced_at TEXT NOT NULL)",
};

const char* const kVersion3[] = {
    // The order rows were listed in, which their ids cannot give: a retrieval's rows share one
    // time to the millisecond. Rows already there are numbered as well as the file tells: by
    // time, then by run (in the order the runs started) and the number each had in its list.
    "ALTER TABLE results ADD COLUMN listing_order INTEGER NOT NULL DEFAULT 0",
    "UPDATE results SET listing_order = o.n FROM ("
    " SELECT r.id AS id, ROW_NUMBER() OVER ("
    "  ORDER BY r.taken_at, u.started_at, r.run_id, r.sequence, r.rowid) AS n"
    " FROM results AS r LEFT JOIN runs AS u ON u.id = r.run_id) AS o"
    " WHERE o.id = results.id",
    "DROP INDEX results_taken_at",
    "CREATE INDEX results_taken_at ON results (taken_at, listing_order)",
    "CREATE INDEX results_listing_order ON results (listing_order)",
};

struct Step {
    const char* const* statements;
    size_t count;
};

const Step kSteps[] = {
    {kVersion1, std::size(kVersion1)},
    {kVersion2, std::size(kVersion2)},
    {kVersion3, std::size(kVersion3)},
};
static_assert(std::size(kSteps) == kSchemaVersion);

bool Exec(QSqlDatabase& db, const QString& sql, QSqlError* error) {
    QSqlQuery query(db);
    if (query.exec(sql)) return true;
    if (error) *error = query.lastError();
    return false;
}

int UserVersion(QSqlDatabase& db, bool* ok, QSqlError* error) {
    QSqlQuery query(db);
    *ok = query.exec(QStringLiteral("PRAGMA user_version")) && query.next();
    if (!*ok) *error = query.lastError();
    return *ok ? query.value(0).toInt() : 0;
}

}  // namespace

QString RowColumns() {
    return QStringLiteral(
        "id, run_id, taken_at, utc_offset, source, retrieved, sequence, plate, sheeting, colour, "
        "value_tenths, verdict, port, device_number, state, files, state_changed_at, "
        "listing_order");
}

Migration Migrate(QSqlDatabase& db, int* fileVersion, QSqlError* error) {
    bool ok = false;
    *fileVersion = UserVersion(db, &ok, error);
    if (!ok) return Migration::kFailed;
    if (*fileVersion == kSchemaVersion) return Migration::kDone;
    if (*fileVersion > kSchemaVersion) return Migration::kNewer;
    // IMMEDIATE: of two programs starting at once, one migrates and the other then finds it done.
    if (!Exec(db, QStringLiteral("BEGIN IMMEDIATE"), error)) return Migration::kFailed;
    *fileVersion = UserVersion(db, &ok, error);
    bool done = ok;
    for (int version = *fileVersion + 1; done && version <= kSchemaVersion; ++version) {
        const Step& step = kSteps[version - 1];
        for (size_t i = 0; done && i < step.count; ++i)
            done = Exec(db, QString::fromUtf8(step.statements[i]), error);
    }
    done =
        done && (*fileVersion > kSchemaVersion ||
                 Exec(db, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion), error));
    if (!done || *fileVersion > kSchemaVersion) {
        Exec(db, QStringLiteral("ROLLBACK"), nullptr);
        return done ? Migration::kNewer : Migration::kFailed;
    }
    if (Exec(db, QStringLiteral("COMMIT"), error)) return Migration::kDone;
    Exec(db, QStringLiteral("ROLLBACK"), nullptr);
    return Migration::kFailed;
}

QString InsertRowSql() {
    return QStringLiteral(
               "INSERT INTO results (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
               "?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING")
        .arg(RowColumns());
}

namespace {

// A null QString binds as NULL; every text column holds "" instead.
QString Text(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}

}  // namespace

void BindRow(QSqlQuery& query, const StoredRow& row) {
    query.addBindValue(row.id.toString(QUuid::WithoutBraces));
    query.addBindValue(row.runId.toString(QUuid::WithoutBraces));
    query.addBindValue(TimeText(row.takenAt));
    query.addBindValue(row.utcOffset);
    query.addBindValue(QString::fromLatin1(SourceName(row.source)));
    query.addBindValue(row.retrieved ? 1 : 0);
    query.addBindValue(row.sequence);
    query.addBindValue(Text(row.plate));
    query.addBindValue(Text(row.sheeting));
    query.addBindValue(Text(row.colour));
    query.addBindValue(row.valueTenths);
    query.addBindValue(row.verdict);
    query.addBindValue(Text(row.port));
    query.addBindValue(Text(row.deviceNumber));
    query.addBindValue(QString::fromLatin1(StateName(row.state)));
    query.addBindValue(Text(FilesText(row.files)));
    query.addBindValue(TimeText(row.stateChangedAt));
    query.addBindValue(row.listingOrder);
}

StoredRow ReadRow(const QSqlQuery& query, int first) {
    const auto at = [&](int i) { return query.value(first + i); };
    StoredRow row;
    row.id = QUuid::fromString(at(0).toString());
    row.runId = QUuid::fromString(at(1).toString());
    row.takenAt = TimeFromText(at(2).toString());
    row.utcOffset = at(3).toInt();
    row.source = SourceFromName(at(4).toString()).value_or(Source::kDetection);
    row.retrieved = at(5).toInt() != 0;
    row.sequence = at(6).toInt();
    row.plate = at(7).toString();
    row.sheeting = at(8).toString();
    row.colour = at(9).toString();
    row.valueTenths = at(10).toInt();
    row.verdict = at(11).toInt();
    row.port = at(12).toString();
    row.deviceNumber = at(13).toString();
    row.state = StateFromName(at(14).toString()).value_or(State::kListed);
    row.files = FilesFromText(at(15).toString());
    row.stateChangedAt = TimeFromText(at(16).toString());
    row.listingOrder = at(17).toLongLong();
    return row;
}

QString TimeText(const QDateTime& utc) {
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QDateTime TimeFromText(const QString& text) {
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    return time.toUTC();
}

QString FilesText(const QStringList& files) {
    if (files.isEmpty()) return QString();
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(files)).toJson(QJsonDocument::Compact));
}

QStringList FilesFromText(const QString& text) {
    QStringList files;
    for (const QJsonValue& value : QJsonDocument::fromJson(text.toUtf8()).array())
        files << value.toString();
    return files;
}

}  // namespace store
