// The columns of a stored row, declared once, against every place that writes them: the results
// table a fresh file gets, the store's select and insert, the sync's INSERT, the history's CSV
// and the JSON of `keltavo-cli history`.

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QStringList>
#include <QUuid>
#include <sstream>

#include "cli/json_output.h"
#include "store/database.h"
#include "store/history_export.h"
#include "store/row_columns.h"
#include "store/schema.h"
#include "tests/support/temp_dir.h"

namespace {

QStringList Names(const std::vector<store::Column>& columns) {
    QStringList names;
    for (store::Column column : columns)
        names << QString::fromLatin1(store::DefinitionOf(column).name);
    return names;
}

store::StoredRow SampleRow() {
    store::StoredRow row =
        store::NewRow(store::Source::kRetrieval, true, 7, QStringLiteral("京A12345 反光标识"),
                      QStringLiteral("W"), 1234, 1);
    row.port = QStringLiteral("COM3");
    row.deviceNumber = QStringLiteral("KT-0001");
    row.state = store::State::kSaved;
    row.files = {QStringLiteral("/d/a.txt"), QStringLiteral("/d/a.pdf")};
    row.stateChangedAt = row.takenAt;
    row.listingOrder = 42;
    return row;
}

TEST(RowColumns, AFreshFilesResultsTableHasTheStoredColumnsInOrderWithTheirTypes) {
    ScopedTempDir dir("keltavo-columns");
    store::Connection connection;
    QSqlDatabase& db = connection.Db();
    db.setDatabaseName(QString::fromStdString(dir.File("results.sqlite")));
    ASSERT_TRUE(db.open());
    int version = 0;
    QSqlError error;
    ASSERT_EQ(store::Migrate(db, &version, &error), store::Migration::kDone)
        << error.text().toStdString();

    QSqlQuery info(db);
    ASSERT_TRUE(info.exec(QStringLiteral("PRAGMA table_info(results)")));
    QStringList found, expected;
    while (info.next()) found << info.value(1).toString() + u' ' + info.value(2).toString();
    for (store::Column column : store::StoredColumns()) {
        const store::ColumnDefinition& d = store::DefinitionOf(column);
        expected << QString::fromLatin1(d.name) + u' ' +
                        QString::fromLatin1(store::LocalType(d.kind));
    }
    EXPECT_EQ(found, expected);

    // What the store selects and inserts, word for word as it always has.
    EXPECT_EQ(store::RowColumns(),
              QStringLiteral("id, run_id, taken_at, utc_offset, source, retrieved, sequence, "
                             "plate, sheeting, colour, value_tenths, verdict, port, "
                             "device_number, state, files, state_changed_at, listing_order"));
    EXPECT_EQ(store::InsertRowSql(),
              QStringLiteral("INSERT INTO results (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                             "?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING")
                  .arg(store::RowColumns()));

    // A row bound by the table and read back by it is the same row, files and all.
    const store::StoredRow row = SampleRow();
    QSqlQuery insert(db);
    ASSERT_TRUE(insert.prepare(store::InsertRowSql()));
    store::BindRow(insert, row);
    ASSERT_TRUE(insert.exec());
    QSqlQuery select(db);
    ASSERT_TRUE(select.exec(QStringLiteral("SELECT %1 FROM results").arg(store::RowColumns())));
    ASSERT_TRUE(select.next());
    EXPECT_EQ(store::ReadRow(select), row);
}

TEST(RowColumns, TheSyncPushesEveryStoredColumnWithTheRowsStationAndLaptop) {
    QStringList stored = Names(store::StoredColumns());
    stored.insert(1, QStringLiteral("station"));
    stored.insert(2, QStringLiteral("laptop"));
    EXPECT_EQ(Names(store::SiteInsertColumns()), stored);
}

// The CSV's header and the JSON's keys are one list, in one order, and each value agrees.
TEST(RowColumns, CsvAndJsonPutOutTheSameColumnsInTheSameOrder) {
    const store::StoredRow row = SampleRow();
    const store::RowOrigin origin{QStringLiteral("北京站"), QStringLiteral("laptop-a"),
                                  QStringLiteral("keltavo_app")};
    for (const bool withOrigins : {false, true}) {
        SCOPED_TRACE(withOrigins ? "a site's row" : "a local row");
        const std::vector<store::Column>& columns = store::HistoryColumns(withOrigins);
        // Every stored column is put out but the order of listing, which only the stores need.
        for (store::Column column : store::StoredColumns()) {
            const bool out = std::find(columns.begin(), columns.end(), column) != columns.end();
            EXPECT_EQ(out, column != store::Column::kListingOrder)
                << store::DefinitionOf(column).name;
        }

        std::ostringstream csv;
        const std::vector<store::RowOrigin> origins{origin};
        store::WriteHistoryCsv({row}, false, csv, withOrigins ? &origins : nullptr);
        const QStringList lines = QString::fromStdString(csv.str()).split(QStringLiteral("\r\n"));
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0].split(u','), Names(columns));

        const cli::Json json = cli::StoredRowJson(row, withOrigins ? &origin : nullptr);
        QStringList keys;
        for (const auto& item : json.items()) keys << QString::fromStdString(item.key());
        EXPECT_EQ(keys, Names(columns));

        // The record's fields as the JSON's values say them (no field here needs quoting).
        const QStringList fields = lines[1].split(u',');
        ASSERT_EQ(fields.size(), keys.size());
        for (int i = 0; i < keys.size(); ++i) {
            const cli::Json& value = json[keys[i].toStdString()];
            QString said;
            if (value.is_string())
                said = QString::fromStdString(value.get<std::string>());
            else if (value.is_array())
                for (const auto& file : value)
                    said += (said.isEmpty() ? QString() : QStringLiteral(";")) +
                            QString::fromStdString(file.get<std::string>());
            else if (value.is_number_float())
                said = QString::number(value.get<double>(), 'f', 1);
            else
                said = QString::fromStdString(value.dump());
            EXPECT_EQ(fields[i], said) << keys[i].toStdString();
        }
    }
}

}  // namespace
