/*
 * Builds the column lists, SQL type names and cell values that the stores and the history work
 * from, all keyed by Column. Each list is built on first use and then returned by reference to the
 * same vector. The order of StoredColumns() is shared: the INSERT names its columns from it and
 * BindRow binds StoredValue() along it, so the placeholders line up. HistoryValue() supplies the
 * shown and origin texts itself and hands the other columns to StoredValue().
 */
#include "store/row_columns.h"

#include <QStringList>
#include <QUuid>

#include "store/schema.h"

namespace store {

namespace {

// DefinitionOf() indexes kColumns by the enum's number, so an entry out of enum order would give a
// column another one's name and kind. The check runs at compile time and stops the build instead.
constexpr bool IndexedByColumn() {
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
        if (static_cast<int>(kColumns[i].column) != i) return false;
    return true;
}
static_assert(IndexedByColumn());

// Both ends are included: kId (0) to kListingOrder (17) gives 18 columns.
std::vector<Column> Range(Column first, Column last) {
    std::vector<Column> columns;
    for (int c = static_cast<int>(first); c <= static_cast<int>(last); ++c)
        columns.push_back(static_cast<Column>(c));
    return columns;
}

// Qt binds a null QString as SQL NULL, which the NOT NULL text columns refuse; an empty, non-null
// one is accepted.
QString Text(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}

QString Id(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces);
}

}  // namespace

// Starting at kId keeps each column's place in the list equal to its enum number, which ReadRow
// relies on through PositionOf(). A new stored column therefore belongs between those two in the
// enum.
const std::vector<Column>& StoredColumns() {
    static const std::vector<Column> columns = Range(Column::kId, Column::kListingOrder);
    return columns;
}

const std::vector<Column>& SiteInsertColumns() {
    static const std::vector<Column> columns = [] {
        std::vector<Column> site = StoredColumns();
        // Gives id, station, laptop, run_id and so on. PositionOf() does not fit this list: run_id
        // stands at 3 here, not 1.
        site.insert(site.begin() + 1, {Column::kStation, Column::kLaptop});
        return site;
    }();
    return columns;
}

namespace {

// Written out by hand, so a column added to the enum does not appear in the history until it is
// added here too.
std::vector<Column> History(bool withOrigins) {
    std::vector<Column> columns = {
        Column::kId,        Column::kTakenAt,      Column::kUtcOffset, Column::kSource,
        Column::kRetrieved, Column::kSequence,     Column::kPlate,     Column::kSheeting,
        Column::kColour,    Column::kColourName,   Column::kValue,     Column::kValueTenths,
        Column::kVerdict,   Column::kVerdictText,  Column::kState,     Column::kFiles,
        Column::kPort,      Column::kDeviceNumber, Column::kRunId,     Column::kStateChangedAt};
    if (withOrigins)
        columns.insert(columns.begin() + 1, {Column::kStation, Column::kLaptop, Column::kPushedBy});
    return columns;
}

}  // namespace

const std::vector<Column>& HistoryColumns(bool withOrigins) {
    // One static per form, because a static is initialised only once: a single one would keep the
    // first caller's choice for good.
    static const std::vector<Column> local = History(false);
    static const std::vector<Column> site = History(true);
    return withOrigins ? site : local;
}

QString ColumnNames(const std::vector<Column>& columns) {
    QStringList names;
    for (Column column : columns) names << QString::fromLatin1(DefinitionOf(column).name);
    return names.join(QStringLiteral(", "));
}

const char* LocalType(ColumnKind kind) {
    // With no default, the compiler can warn when a new kind has no case; the text kinds share the
    // return below.
    switch (kind) {
        case ColumnKind::kInteger:
        case ColumnKind::kBigInteger:
        case ColumnKind::kBoolean:
            return "INTEGER";
        case ColumnKind::kUuid:
        case ColumnKind::kTime:
        case ColumnKind::kText:
        case ColumnKind::kFiles:
        case ColumnKind::kDecimal:
            break;
    }
    return "TEXT";
}

const char* SiteType(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::kUuid:
            return "uuid";
        case ColumnKind::kTime:
            return "timestamptz";
        case ColumnKind::kInteger:
            return "integer";
        case ColumnKind::kBigInteger:
            return "bigint";
        case ColumnKind::kBoolean:
            return "boolean";
        case ColumnKind::kFiles:
            return "jsonb";
        case ColumnKind::kDecimal:
            return "numeric";
        case ColumnKind::kText:
            break;
    }
    return "text";
}

QVariant StoredValue(const StoredRow& row, Column column) {
    switch (column) {
        case Column::kId:
            return Id(row.id);
        case Column::kRunId:
            return Id(row.runId);
        case Column::kTakenAt:
            return TimeText(row.takenAt);
        case Column::kUtcOffset:
            return row.utcOffset;
        case Column::kSource:
            return QString::fromLatin1(SourceName(row.source));
        case Column::kRetrieved:
            return row.retrieved;
        case Column::kSequence:
            return row.sequence;
        case Column::kPlate:
            return Text(row.plate);
        case Column::kSheeting:
            return Text(row.sheeting);
        case Column::kColour:
            return Text(row.colour);
        case Column::kValueTenths:
            return row.valueTenths;
        case Column::kVerdict:
            return row.verdict;
        case Column::kPort:
            return Text(row.port);
        case Column::kDeviceNumber:
            return Text(row.deviceNumber);
        case Column::kState:
            return QString::fromLatin1(StateName(row.state));
        case Column::kFiles:
            // Stays a list; BindRow turns it into JSON text, just as it turns the bool of
            // kRetrieved into 1 or 0.
            return row.files;
        case Column::kStateChangedAt:
            return TimeText(row.stateChangedAt);
        case Column::kListingOrder:
            return row.listingOrder;
        case Column::kStation:
        case Column::kLaptop:
        case Column::kPushedBy:
        case Column::kColourName:
        case Column::kValue:
        case Column::kVerdictText:
            break;
    }
    // An invalid QVariant for columns that a StoredRow does not answer for itself.
    return {};
}

QVariant HistoryValue(const StoredRow& row, const results::ResultRow& listed,
                      const RowOrigin* origin, Column column) {
    // Takes a pointer to the member, so the null check on origin is made in one place for all
    // three texts.
    const auto fromOrigin = [&](const QString RowOrigin::*text) {
        return origin ? Text(origin->*text) : QStringLiteral("");
    };
    switch (column) {
        case Column::kTakenAt:
            return row.TakenAtText();
        case Column::kStation:
            return fromOrigin(&RowOrigin::station);
        case Column::kLaptop:
            return fromOrigin(&RowOrigin::laptop);
        case Column::kPushedBy:
            return fromOrigin(&RowOrigin::pushedBy);
        case Column::kColourName:
            return Text(listed.colour);
        case Column::kValue:
            return listed.valueText();
        case Column::kVerdictText:
            return Text(listed.verdict);
        // The codes come out as stored: kColour gives row.colour while kColourName gives
        // listed.colour. kStateChangedAt also passes through here and stays UTC text, unlike
        // kTakenAt.
        default:
            return StoredValue(row, column);
    }
}

}  // namespace store
