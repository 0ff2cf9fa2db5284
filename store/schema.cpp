#include "store/schema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QVariant>

#include "store/row_columns.h"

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

// A newly created SQLite file reports 0, so it runs through every step.
int UserVersion(QSqlDatabase& db, bool* ok, QSqlError* error) {
    QSqlQuery query(db);
    *ok = query.exec(QStringLiteral("PRAGMA user_version")) && query.next();
    if (!*ok) *error = query.lastError();
    return *ok ? query.value(0).toInt() : 0;
}

}  // namespace

QString RowColumns() {
    return ColumnNames(StoredColumns());
}

Migration Migrate(QSqlDatabase& db, int* fileVersion, QSqlError* error) {
    bool ok = false;
    *fileVersion = UserVersion(db, &ok, error);
    if (!ok) return Migration::kFailed;
    // A file already current is done here, without taking the write lock.
    if (*fileVersion == kSchemaVersion) return Migration::kDone;
    if (*fileVersion > kSchemaVersion) return Migration::kNewer;
    // IMMEDIATE: of two programs starting at once, one migrates and the other then finds it done.
    if (!Exec(db, QStringLiteral("BEGIN IMMEDIATE"), error)) return Migration::kFailed;
    *fileVersion = UserVersion(db, &ok, error);
    // Read again now that the lock is held: another program may have finished the migration since
    // the first read, and then the loop below has nothing to do.
    bool done = ok;
    // A file at version 1 starts at 2 and runs only kSteps[1]; a new one at 0 runs both.
    for (int version = *fileVersion + 1; done && version <= kSchemaVersion; ++version) {
        const Step& step = kSteps[version - 1];
        for (size_t i = 0; done && i < step.count; ++i)
            done = Exec(db, QString::fromUtf8(step.statements[i]), error);
    }
    // Set inside the transaction, so tables and version number are committed together and an
    // interrupted migration starts again from the old version.
    done =
        done && (*fileVersion > kSchemaVersion ||
                 Exec(db, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion), error));
    if (!done || *fileVersion > kSchemaVersion) {
        // The null argument keeps what *error already says; a failure of the rollback must not
        // replace it.
        Exec(db, QStringLiteral("ROLLBACK"), nullptr);
        return done ? Migration::kNewer : Migration::kFailed;
    }
    if (Exec(db, QStringLiteral("COMMIT"), error)) return Migration::kDone;
    Exec(db, QStringLiteral("ROLLBACK"), nullptr);
    return Migration::kFailed;
}

QString InsertRowSql() {
    QStringList values;
    for (size_t i = 0; i < StoredColumns().size(); ++i) values << QStringLiteral("?");
    return QStringLiteral("INSERT INTO results (%1) VALUES (%2) ON CONFLICT (id) DO NOTHING")
        .arg(RowColumns(), values.join(QStringLiteral(", ")));
}

void BindRow(QSqlQuery& query, const StoredRow& row) {
    for (Column column : StoredColumns()) {
        const QVariant value = StoredValue(row, column);
        switch (DefinitionOf(column).kind) {
            case ColumnKind::kBoolean:
                query.addBindValue(value.toBool() ? 1 : 0);
                break;
            case ColumnKind::kFiles: {
                // No files is "", not the array's "[]".
                const QString files = FilesText(value.toStringList());
                query.addBindValue(files.isNull() ? QStringLiteral("") : files);
                break;
            }
            default:
                query.addBindValue(value);
        }
    }
}

StoredRow ReadRow(const QSqlQuery& query, int first) {
    const auto at = [&](Column column) { return query.value(first + PositionOf(column)); };
    StoredRow row;
    row.id = QUuid::fromString(at(Column::kId).toString());
    row.runId = QUuid::fromString(at(Column::kRunId).toString());
    row.takenAt = TimeFromText(at(Column::kTakenAt).toString());
    row.utcOffset = at(Column::kUtcOffset).toInt();
    row.source = SourceFromName(at(Column::kSource).toString()).value_or(Source::kDetection);
    row.retrieved = at(Column::kRetrieved).toInt() != 0;
    row.sequence = at(Column::kSequence).toInt();
    row.plate = at(Column::kPlate).toString();
    row.sheeting = at(Column::kSheeting).toString();
    row.colour = at(Column::kColour).toString();
    row.valueTenths = at(Column::kValueTenths).toInt();
    row.verdict = at(Column::kVerdict).toInt();
    row.port = at(Column::kPort).toString();
    row.deviceNumber = at(Column::kDeviceNumber).toString();
    row.state = StateFromName(at(Column::kState).toString()).value_or(State::kListed);
    row.files = FilesFromText(at(Column::kFiles).toString());
    row.stateChangedAt = TimeFromText(at(Column::kStateChangedAt).toString());
    row.listingOrder = at(Column::kListingOrder).toLongLong();
    return row;
}

// Converts first, so 09:30:00.250 at UTC+8 is stored as 01:30:00.250Z.
QString TimeText(const QDateTime& utc) {
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QDateTime TimeFromText(const QString& text) {
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    return time.toUTC();
}

// JSON rather than a separator, so a comma or a quote in a file name survives: two files become
// ["a.csv","b.csv"].
QString FilesText(const QStringList& files) {
    if (files.isEmpty()) return QString();
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(files)).toJson(QJsonDocument::Compact));
}

// Empty or unreadable text parses to an empty array and so to no files.
QStringList FilesFromText(const QString& text) {
    QStringList files;
    for (const QJsonValue& value : QJsonDocument::fromJson(text.toUtf8()).array())
        files << value.toString();
    return files;
}

}  // namespace store
