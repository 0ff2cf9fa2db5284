#pragma once
// The store's tables and how a file is brought up to them. The SQL keeps to what SQLite and
// PostgreSQL both take, so the site store can share it.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include "store/stored_row.h"

namespace store {

// Kept in PRAGMA user_version; every version below has a migration in schema.cpp.
inline constexpr int kSchemaVersion = 3;

// The columns of results, in the order RowColumns() selects and BindRow() binds them.
QString RowColumns();

enum class Migration { kDone, kNewer, kFailed };
// Brings the file's schema to kSchemaVersion inside one write transaction. *fileVersion gets the
// version found (for kNewer, the newer one); *error the failing statement's error.
Migration Migrate(QSqlDatabase& db, int* fileVersion, QSqlError* error);

// The INSERT of a new row; a row already there (same id) is left as it is.
QString InsertRowSql();
void BindRow(QSqlQuery& query, const StoredRow& row);
// A row from a query that selected RowColumns() starting at column `first`.
StoredRow ReadRow(const QSqlQuery& query, int first = 0);

// The store's text forms: UTC with milliseconds and a Z, so that text order is time order.
QString TimeText(const QDateTime& utc);
QDateTime TimeFromText(const QString& text);
QString FilesText(const QStringList& files);
QStringList FilesFromText(const QString& text);

}  // namespace store
