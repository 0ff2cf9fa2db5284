/*
 * Reads stored results back for display, charts and counts, over one read connection that is
 * opened on demand and then kept. A filter becomes SQL text with placeholders plus a list of
 * values, and the two must stay in step because the values are bound by position. Long lists are
 * read in pages, where the last row of one page is the starting point of the next, so the sort
 * order and the condition that resumes it have to agree. The queries run after Ready(), which
 * tells a store that cannot be opened from one that is merely empty.
 */
#include "store/history.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <QVariant>

#include "report/result_row.h"
#include "store/row_columns.h"
#include "store/schema.h"

namespace store {

namespace {

// The SQL of a WHERE clause and its values in order.
struct Where {
    QString sql;
    QVariantList values;

    // The first condition opens the clause and later ones are joined with AND, so a condition
    // containing OR must bring its own parentheses. Values go in the order of their question
    // marks; a mismatch would shift the values bound after it.
    void Add(const QString& condition, const QVariantList& bound = {}) {
        sql += sql.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
        sql += condition;
        values += bound;
    }
};

// A row is shown at the local time it was taken, with the offset stored beside it, whatever zone
// the reader is in now: its date is that one. The bound on taken_at alone, a day wider than any
// offset, keeps the index in use.
QString MidnightUtc(const QDate& date) {
    return TimeText(QDateTime(date, QTime(0, 0), QTimeZone::utc()));
}

// The offset is in seconds and becomes an SQLite modifier: 2024-03-01 17:30 UTC with offset 28800
// gives 2024-03-02. The result is yyyy-MM-dd text, so it compares correctly with an ISO date as
// plain text.
const QString kLocalDate = QStringLiteral("date(taken_at, utc_offset || ' seconds')");

// Unset fields add nothing, so an empty filter gives an empty clause and matches all rows. For the
// single day 10 March the coarse range runs from 9 March 00:00 UTC up to, but not including, 12
// March 00:00 UTC: a row taken at 23:30 on the 10th at UTC-10 is stored as 09:30 on the 11th and
// must still be inside. The local date then decides exactly.
Where WhereOf(const Filter& f) {
    Where w;
    if (f.from.isValid())
        w.Add(QStringLiteral("taken_at >= ? AND %1 >= ?").arg(kLocalDate),
              {MidnightUtc(f.from.addDays(-1)), f.from.toString(Qt::ISODate)});
    if (f.to.isValid())
        w.Add(QStringLiteral("taken_at < ? AND %1 <= ?").arg(kLocalDate),
              {MidnightUtc(f.to.addDays(2)), f.to.toString(Qt::ISODate)});
    if (!f.text.isEmpty())
        w.Add(QStringLiteral("(plate || ' ' || sheeting) LIKE ? ESCAPE '\\'"),
              {LikePattern(f.text)});
    // An empty colour means no restriction, while sheeting is an optional because rows with an
    // empty sheeting can be asked for in their own right.
    if (!f.colour.isEmpty()) w.Add(QStringLiteral("colour = ?"), {f.colour});
    if (f.verdict) w.Add(QStringLiteral("verdict = ?"), {*f.verdict});
    // A null text would bind as NULL, which equals nothing.
    if (f.sheeting)
        w.Add(QStringLiteral("sheeting = ?"),
              {f.sheeting->isNull() ? QStringLiteral("") : *f.sheeting});
    if (f.retrieved) w.Add(QStringLiteral("retrieved = ?"), {*f.retrieved ? 1 : 0});
    if (f.state) w.Add(QStringLiteral("state = ?"), {QString::fromLatin1(StateName(*f.state))});
    return w;
}

// The stored column a sort orders by, named as the row's columns are declared.
Column StoredColumnOf(SortColumn column) {
    switch (column) {
        case SortColumn::kTakenAt:
            return Column::kTakenAt;
        case SortColumn::kSequence:
            return Column::kSequence;
        case SortColumn::kPlate:
            return Column::kPlate;
        case SortColumn::kSheeting:
            return Column::kSheeting;
        case SortColumn::kColour:
            return Column::kColour;
        case SortColumn::kValue:
            return Column::kValueTenths;
        case SortColumn::kVerdict:
            return Column::kVerdict;
        case SortColumn::kSource:
            return Column::kSource;
        case SortColumn::kState:
            return Column::kState;
    }
    return Column::kTakenAt;
}

// A column name cannot be bound as a value, so it is put into the SQL text; it comes from the
// table's definition, not from the caller.
const char* ColumnName(SortColumn column) {
    return DefinitionOf(StoredColumnOf(column)).name;
}

// Must give the value in the form its column stores, names for source and state and TimeText for
// the time, because paging compares it with that column. A different form would make the next page
// skip or repeat rows. A new sort column needs a case here and in StoredColumnOf.
QVariant SortValue(const StoredRow& row, SortColumn column) {
    switch (column) {
        case SortColumn::kTakenAt:
            return TimeText(row.takenAt);
        case SortColumn::kSequence:
            return row.sequence;
        case SortColumn::kPlate:
            return row.plate;
        case SortColumn::kSheeting:
            return row.sheeting;
        case SortColumn::kColour:
            return row.colour;
        case SortColumn::kValue:
            return row.valueTenths;
        case SortColumn::kVerdict:
            return row.verdict;
        case SortColumn::kSource:
            return QString::fromLatin1(SourceName(row.source));
        case SortColumn::kState:
            return QString::fromLatin1(StateName(row.state));
    }
    return {};
}

}  // namespace

History::History(const QString& path) : path_(path) {
    Ready();
}

// False has two meanings, told apart by outcome_.ok: true is an empty store, which callers report
// as success with no rows, and false is a failure described in problem_. Until a usable store is
// found, each call replaces the connection and tries again.
bool History::Ready() {
    if (connection_ && outcome_.ok && !outcome_.empty) return true;
    // No file yet, or no tables yet: look again, a writer may have made them since.
    connection_ = std::make_unique<Connection>();
    outcome_ = OpenForReading(*connection_, path_);
    problem_ = outcome_.problem;
    return outcome_.ok && !outcome_.empty;
}

std::vector<StoredRow> History::Page(const Filter& filter, const Order& order, int limit,
                                     const StoredRow* after) {
    std::vector<StoredRow> rows;
    PageInto(filter, order, limit, after, &rows);
    return rows;
}

// Returns false when the store cannot be opened or the query fails; rows may then hold those read
// before the error.
bool History::PageInto(const Filter& filter, const Order& order, int limit, const StoredRow* after,
                       std::vector<StoredRow>* rows) {
    rows->clear();
    if (!Ready()) return outcome_.ok;
    Where where = WhereOf(filter);
    const QString column = QString::fromLatin1(ColumnName(order.column));
    const QString direction = order.descending ? QStringLiteral("DESC") : QStringLiteral("ASC");
    // Keyset paging: the next page starts after the last row shown, found through the index
    // instead of counting past every row before it. Rows of one value (a retrieval's rows share
    // one time) come in the order they were listed, whichever way the column runs.
    if (after) {
        // Example: sorting by value descending after a row with 500 tenths and listing order 42
        // gives value <= 500 AND (value < 500 OR listing_order > 42). Row 43 with 500 still comes,
        // row 42 does not come again. The tie-break matches the listing_order ASC in the query
        // below; change both together.
        const QVariant value = SortValue(*after, order.column);
        // The bare range first, so that the index finds where to start.
        where.Add(QStringLiteral("%1 %2= ? AND (%1 %2 ? OR listing_order > ?)")
                      .arg(column, order.descending ? "<" : ">"),
                  {value, value, after->listingOrder});
    }
    QSqlQuery query(connection_->Db());
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT %1 FROM results%2 ORDER BY %3 %4, listing_order ASC LIMIT %5")
            .arg(RowColumns(), where.sql, column, direction)
            .arg(limit));
    for (const QVariant& value : where.values) query.addBindValue(value);
    if (!query.exec()) {
        problem_ = {KindOfSqliteCode(SqliteCode(query.lastError())), path_,
                    query.lastError().text(), 0};
        return false;
    }
    while (query.next()) rows->push_back(ReadRow(query));
    // next() returns false at the end of the rows and on an error alike, so only the error state
    // shows whether the page is complete.
    if (query.lastError().type() != QSqlError::NoError) {
        problem_ = {KindOfSqliteCode(SqliteCode(query.lastError())), path_,
                    query.lastError().text(), 0};
        return false;
    }
    return true;
}

// Returns false both when a query fails and when take asks to stop.
bool History::EachPage(const Filter& filter, const Order& order, int pageRows,
                       const std::function<bool(std::vector<StoredRow>&)>& take) {
    std::vector<StoredRow> page;
    StoredRow last;
    bool first = true;
    for (;;) {
        if (!PageInto(filter, order, pageRows, first ? nullptr : &last, &page)) return false;
        if (page.empty()) return true;
        // Copied before take runs, since take gets the page by non-const reference and may move
        // its rows out or resize it. The size is compared before the call for the same reason.
        last = page.back();
        first = false;
        // A short page is the last one. With 100 rows a page, 250 rows need three queries; 200
        // rows also need three, the last finding nothing.
        const bool more = static_cast<int>(page.size()) == pageRows;
        if (!take(page)) return false;
        if (!more) return true;
    }
}

std::vector<StoredRow> History::All(const Filter& filter, const Order& order) {
    std::vector<StoredRow> all;
    constexpr int kPage = 4096;
    for (;;) {
        // The pointer into all is used only while the page is fetched; the insert afterwards may
        // move the elements. 10000 rows arrive as 4096, 4096 and 1808.
        std::vector<StoredRow> page =
            Page(filter, order, kPage, all.empty() ? nullptr : &all.back());
        const bool last = static_cast<int>(page.size()) < kPage;
        all.insert(all.end(), std::make_move_iterator(page.begin()),
                   std::make_move_iterator(page.end()));
        if (last) return all;
    }
}

// SUM over no rows is NULL, hence the COALESCE to 0. A row whose verdict is not 1, 2 or 3 counts
// in rows alone, so the three need not add up to it. On failure the counts stay as constructed.
Counts History::Count(const Filter& filter) {
    Counts counts;
    if (!Ready()) return counts;
    const Where where = WhereOf(filter);
    QSqlQuery query(connection_->Db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
                      "SELECT COUNT(*), COALESCE(SUM(CASE WHEN verdict = 1 THEN 1 ELSE 0 END), 0), "
                      "COALESCE(SUM(CASE WHEN verdict = 2 THEN 1 ELSE 0 END), 0), "
                      "COALESCE(SUM(CASE WHEN verdict = 3 THEN 1 ELSE 0 END), 0) FROM results%1")
                      .arg(where.sql));
    for (const QVariant& value : where.values) query.addBindValue(value);
    if (!query.exec() || !query.next()) {
        problem_ = {KindOfSqliteCode(SqliteCode(query.lastError())), path_,
                    query.lastError().text(), 0};
        return counts;
    }
    counts.rows = query.value(0).toLongLong();
    counts.pass = query.value(1).toLongLong();
    counts.fail = query.value(2).toLongLong();
    counts.borderline = query.value(3).toLongLong();
    return counts;
}

// Fills two parallel lists: the index kept in a sample is also the position of its row's id in
// ids.
bool History::ChartSamples(const Filter& filter, std::vector<chart::Sample>* samples,
                           std::vector<QUuid>* ids) {
    samples->clear();
    ids->clear();
    if (!Ready()) return outcome_.ok;
    const Where where = WhereOf(filter);
    QSqlQuery query(connection_->Db());
    // In the query below, 2440587.5 is the Julian day of the Unix epoch and 86400000 the
    // milliseconds in a day. Rounding comes before the cast, which would otherwise cut a fraction
    // just under a whole millisecond down to the one before.
    query.setForwardOnly(true);
    // The time as milliseconds since the epoch in SQL: parsing 100 000 texts would cost more than
    // the rest of the chart.
    query.prepare(QStringLiteral("SELECT CAST(round((julianday(taken_at) - 2440587.5) * 86400000) "
                                 "AS INTEGER), utc_offset, colour, value_tenths, verdict, id "
                                 "FROM results%1 ORDER BY taken_at ASC, listing_order ASC")
                      .arg(where.sql));
    for (const QVariant& value : where.values) query.addBindValue(value);
    if (!query.exec()) {
        problem_ = {KindOfSqliteCode(SqliteCode(query.lastError())), path_,
                    query.lastError().text(), 0};
        return false;
    }
    while (query.next()) {
        const int index = static_cast<int>(samples->size());
        // The list's arithmetic: tenths × 0.1 as a float, below 1.0 shown as 0.
        const float value = results::ShownValue(static_cast<float>(query.value(3).toInt() * 0.1));
        samples->push_back({query.value(0).toLongLong(), query.value(1).toInt(),
                            query.value(2).toString(), value, query.value(4).toInt(), index});
        ids->push_back(QUuid::fromString(query.value(5).toString()));
    }
    if (query.lastError().type() != QSqlError::NoError) {
        problem_ = {KindOfSqliteCode(SqliteCode(query.lastError())), path_,
                    query.lastError().text(), 0};
        return false;
    }
    return true;
}

// Rows come in the order of ids. An id that is not found or whose query fails is left out, so
// match results by id and not by position.
std::vector<StoredRow> History::Rows(const std::vector<QUuid>& ids) {
    std::vector<StoredRow> rows;
    if (!Ready()) return rows;
    QSqlQuery query(connection_->Db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM results WHERE id = ?").arg(RowColumns()));
    for (const QUuid& id : ids) {
        query.addBindValue(id.toString(QUuid::WithoutBraces));
        if (query.exec() && query.next()) rows.push_back(ReadRow(query));
        // Ends the read but keeps the statement prepared, so one prepare serves the whole list.
        query.finish();
    }
    return rows;
}

// SQLite changes this number when another connection commits to the file. It is comparable only
// with earlier values from the same connection; -1 means no value could be read.
qint64 History::DataVersion() {
    if (!Ready()) return -1;
    QSqlQuery query(connection_->Db());
    if (!query.exec(QStringLiteral("PRAGMA data_version")) || !query.next()) return -1;
    return query.value(0).toLongLong();
}

// Looks at the program's latest run other than the current one, and returns its rows still in
// state listed if that run has no recorded end. Older runs are not considered, and a failed query
// gives an empty list.
std::vector<StoredRow> History::LeftListed(const QString& program, const QUuid& currentRun) {
    std::vector<StoredRow> rows;
    if (!Ready()) return rows;
    QSqlQuery last(connection_->Db());
    last.prepare(
        QStringLiteral("SELECT id, ended_at FROM runs WHERE program = ? AND id <> ? "
                       "ORDER BY started_at DESC LIMIT 1"));
    last.addBindValue(program);
    last.addBindValue(currentRun.toString(QUuid::WithoutBraces));
    if (!last.exec() || !last.next() || !last.value(1).isNull()) return rows;
    const QString run = last.value(0).toString();
    last.finish();
    // A list's numbers only grow (clearing and a retrieval take the earlier rows off), so the
    // numbers give the order the rows were listed in.
    QSqlQuery query(connection_->Db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM results WHERE run_id = ? AND state = 'listed' "
                                 "ORDER BY sequence, taken_at, listing_order")
                      .arg(RowColumns()));
    query.addBindValue(run);
    if (!query.exec()) return rows;
    while (query.next()) rows.push_back(ReadRow(query));
    return rows;
}

// The backslash is escaped as well, as it is the ESCAPE character in WhereOf's LIKE. The text
// 50%_A becomes %50\%\_A%, which finds those characters literally anywhere in the column text.
QString LikePattern(const QString& text) {
    QString escaped;
    for (QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_') escaped += u'\\';
        escaped += c;
    }
    return u'%' + escaped + u'%';
}

}  // namespace store
