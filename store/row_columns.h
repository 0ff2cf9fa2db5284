#pragma once
// The columns of a stored row, declared once. The results table and the rows read from it, the
// station server's table and the sync's INSERT, the history's CSV and the JSON of
// `keltavo-cli history` take their names, order and forms from here.

#include <QString>
#include <QVariant>
#include <vector>

#include "report/result_row.h"
#include "store/stored_row.h"

namespace store {

// What a column holds, which says how each place writes it.
enum class ColumnKind {
    kUuid,        // without braces; uuid on the server
    kTime,        // UTC text (TimeText); timestamptz on the server
    kInteger,     //
    kBigInteger,  // bigint on the server
    kBoolean,     // 0 or 1 in SQLite, boolean on the server, true or false put out
    kText,        // never NULL: "" for none
    kFiles,       // a JSON array as text, jsonb on the server; ';'-joined in CSV, an array in JSON
    kDecimal,     // one decimal as the list shows it: text in CSV, a number in JSON
};

enum class Column {
    // Kept in both stores, in the order the store selects, binds and pushes them.
    kId,
    kRunId,
    kTakenAt,
    kUtcOffset,
    kSource,
    kRetrieved,
    kSequence,
    kPlate,
    kSheeting,
    kColour,
    kValueTenths,
    kVerdict,
    kPort,
    kDeviceNumber,
    kState,
    kFiles,
    kStateChangedAt,
    kListingOrder,
    // Kept by the station's server alone: where a row came from, and the role that pushed it.
    kStation,
    kLaptop,
    kPushedBy,
    // Put out beside the codes: the row as the list shows it.
    kColourName,
    kValue,
    kVerdictText,
};

struct ColumnDefinition {
    Column column;
    const char* name;  // the column of the tables, the CSV header and the JSON key alike
    ColumnKind kind;
};

// Every column, indexed by Column.
inline constexpr ColumnDefinition kColumns[] = {
    {Column::kId, "id", ColumnKind::kUuid},
    {Column::kRunId, "run_id", ColumnKind::kUuid},
    {Column::kTakenAt, "taken_at", ColumnKind::kTime},
    {Column::kUtcOffset, "utc_offset", ColumnKind::kInteger},
    {Column::kSource, "source", ColumnKind::kText},
    {Column::kRetrieved, "retrieved", ColumnKind::kBoolean},
    {Column::kSequence, "sequence", ColumnKind::kInteger},
    {Column::kPlate, "plate", ColumnKind::kText},
    {Column::kSheeting, "sheeting", ColumnKind::kText},
    {Column::kColour, "colour", ColumnKind::kText},
    {Column::kValueTenths, "value_tenths", ColumnKind::kInteger},
    {Column::kVerdict, "verdict", ColumnKind::kInteger},
    {Column::kPort, "port", ColumnKind::kText},
    {Column::kDeviceNumber, "device_number", ColumnKind::kText},
    {Column::kState, "state", ColumnKind::kText},
    {Column::kFiles, "files", ColumnKind::kFiles},
    {Column::kStateChangedAt, "state_changed_at", ColumnKind::kTime},
    {Column::kListingOrder, "listing_order", ColumnKind::kBigInteger},
    {Column::kStation, "station", ColumnKind::kText},
    {Column::kLaptop, "laptop", ColumnKind::kText},
    {Column::kPushedBy, "pushed_by", ColumnKind::kText},
    {Column::kColourName, "colour_name", ColumnKind::kText},
    {Column::kValue, "value", ColumnKind::kDecimal},
    {Column::kVerdictText, "verdict_text", ColumnKind::kText},
};

constexpr const ColumnDefinition& DefinitionOf(Column column) {
    return kColumns[static_cast<int>(column)];
}
// Where a stored column stands in a query that selected RowColumns().
constexpr int PositionOf(Column column) {
    return static_cast<int>(column);
}

// The columns both stores keep, kId to kListingOrder.
const std::vector<Column>& StoredColumns();
// The server's INSERT: the stored columns with the row's station and laptop after its id.
const std::vector<Column>& SiteInsertColumns();
// The history as it is put out (CSV, JSON): every stored column but the listing order, the
// shown texts beside their codes, and with `withOrigins` (the site's rows) station, laptop and
// pushed_by after the id.
const std::vector<Column>& HistoryColumns(bool withOrigins);

QString ColumnNames(const std::vector<Column>& columns);  // "id, run_id, ..."
const char* LocalType(ColumnKind kind);                   // SQLite's: "TEXT", "INTEGER"
const char* SiteType(ColumnKind kind);                    // PostgreSQL's: "uuid", "text", ...

// Where a row of the station's server came from, and the role that pushed it.
struct RowOrigin {
    QString station, laptop, pushedBy;
};

// A stored column's value: QString (ids and times in the store's text forms), int, qint64,
// bool, or QStringList for the files. Text is never null.
QVariant StoredValue(const StoredRow& row, Column column);
// A column's value as the history puts it out: the time taken in its local form, the shown texts
// from `listed` (row.ToResultRow()), the origin's from `origin` ("" without one).
QVariant HistoryValue(const StoredRow& row, const results::ResultRow& listed,
                      const RowOrigin* origin, Column column);

}  // namespace store
