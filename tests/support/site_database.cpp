/*
 * Builds the site's database on the test's PostgreSQL server and looks into it, and into a
 * laptop's local store, from outside the program. Make() goes down in rights: the superuser
 * creates the roles and the database, the owner creates the schema, and the owner then grants the
 * application role its share. The database helpers each open a connection of their own. Failures
 * come back as text or through an error argument, except in Sql(), which raises gtest failures.
 */
#include "tests/support/site_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <fstream>

#include "store/database.h"
#include "store/site_server.h"

namespace {

// Returns "" on success, else the first failure, and runs nothing after it. No transaction is
// opened here, as CREATE DATABASE cannot run inside one, so statements before the failing one keep
// their effect.
std::string Run(const QString& connection, const QStringList& statements) {
    store::SiteConnection c;
    if (!c.Open(connection)) return c.Error().toStdString();
    for (const QString& sql : statements) {
        QSqlQuery query(c.Db());
        if (!query.exec(sql))
            return sql.toStdString() + ": " + store::ServerReason(query.lastError()).toStdString();
    }
    return "";
}

}  // namespace

std::string SiteDatabase::Make() {
    // Roles belong to the whole server, so a second Make() on the same one fails at the first
    // CREATE ROLE. The REVOKE takes away the right to connect that PostgreSQL gives everyone by
    // default, which is why CONNECT is granted by name further down.
    if (std::string failed = Run(Super(), {"CREATE ROLE keltavo_owner LOGIN PASSWORD 'owner-pw'",
                                           "CREATE DATABASE keltavo OWNER keltavo_owner",
                                           "REVOKE ALL ON DATABASE keltavo FROM PUBLIC",
                                           "CREATE ROLE keltavo_app LOGIN PASSWORD 'app-pw'"});
        !failed.empty())
        return failed;
    // Must come before the first connection as either role, since libpq finds the passwords in
    // this file.
    server_.AddPassword("keltavo_owner", "owner-pw");
    server_.AddPassword("keltavo_app", "app-pw");
    {
        store::SiteConnection owner;
        if (!owner.Open(Owner())) return owner.Error().toStdString();
        int from = -1;
        // The tables have to exist before the grants below can name them. Any state but kCurrent
        // ends Make() with its reason.
        const store::SiteSchema made = store::InitSiteSchema(owner.Db(), &from);
        if (made.state != store::SiteSchema::State::kCurrent) return made.reason.toStdString();
    }
    // The application role may add and read results but not delete them, and may change three
    // columns only: an UPDATE of, say, laptop is refused by the server.
    if (std::string failed =
            Run(Owner(), {"GRANT CONNECT ON DATABASE keltavo TO keltavo_app",
                          "GRANT USAGE ON SCHEMA keltavo TO keltavo_app",
                          "GRANT SELECT ON keltavo.schema_version TO keltavo_app",
                          "GRANT SELECT, INSERT ON keltavo.results TO keltavo_app",
                          "GRANT UPDATE (state, files, state_changed_at) ON keltavo.results TO "
                          "keltavo_app"});
        !failed.empty())
        return failed;
    // The station every laptop of these tests names.
    store::SiteConnection owner;
    if (!owner.Open(Owner())) return owner.Error().toStdString();
    QString error;
    if (!store::GrantSiteClient(
            owner.Db(), {QStringLiteral("keltavo_app"), QString::fromUtf8(kStation), {}}, &error))
        return error.toStdString();
    return "";
}

std::string SiteDatabase::SiteIni(const std::string& station, const std::string& laptop) const {
    return "[Site]\nconnection=" + App().toStdString() + "\nstation=" + station +
           "\nlaptop=" + laptop + "\n";
}

// Asks as the owner unless given a connection; pass the application role's to see what that role
// is allowed.
QString SiteDatabase::Scalar(const QString& sql, QString* error, const QString& connection) const {
    return ScalarOver(connection.isEmpty() ? Owner() : connection, sql, error);
}

bool SiteDatabase::Ids(std::set<QString>* ids, QString* error, const QString& laptop) const {
    store::SiteConnection c;
    if (!c.Open(Owner())) {
        *error = c.Error();
        return false;
    }
    QSqlQuery query(c.Db());
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT id::text FROM keltavo.results WHERE ? = '' OR laptop = ?"));
    // Bound twice because each ? takes its own value. A null QString would arrive as SQL NULL, for
    // which neither comparison is true, so it is sent as empty text and the first half holds for
    // every row. With laptop L1 the first half is false and only L1's rows are left.
    query.addBindValue(laptop.isNull() ? QStringLiteral("") : laptop);
    query.addBindValue(laptop.isNull() ? QStringLiteral("") : laptop);
    if (!query.exec()) {
        *error = store::ServerReason(query.lastError());
        return false;
    }
    // Cleared only once the query has succeeded, so a failure leaves the caller's set as it was.
    ids->clear();
    while (query.next()) ids->insert(query.value(0).toString());
    return true;
}

LocalSync ReadLocalSync(const QString& storePath) {
    LocalSync local;
    store::Connection c;
    const store::OpenOutcome open = store::OpenForReading(c, storePath);
    if (!open.ok) {
        local.error = QStringLiteral("cannot read ") + storePath;
        return local;
    }
    QSqlQuery query(c.Db());
    query.setForwardOnly(true);
    // A result counts as confirmed only if its sync row carries the same state_changed_at. One
    // synced at 10:00 and changed at 10:05 is in `ids` but not in `confirmed` until the sync row
    // catches up.
    if (!query.exec(QStringLiteral("SELECT id, EXISTS (SELECT 1 FROM site_sync AS s WHERE s.id = "
                                   "results.id AND s.state_changed_at = results.state_changed_at) "
                                   "FROM results"))) {
        local.error = query.lastError().text();
        return local;
    }
    while (query.next()) {
        const QString id = query.value(0).toString();
        local.ids.insert(id);
        if (query.value(1).toBool()) local.confirmed.insert(id);
    }
    return local;
}

// ASSERT_TRUE leaves this function only: the calling test goes on unless it checks for a fatal
// failure itself.
void Sql(const QString& connection, const QStringList& statements) {
    store::SiteConnection c;
    ASSERT_TRUE(c.Open(connection)) << c.Error().toStdString();
    for (const QString& sql : statements) {
        QSqlQuery query(c.Db());
        ASSERT_TRUE(query.exec(sql))
            << sql.toStdString() << ": " << query.lastError().text().toStdString();
    }
}

QString ScalarOver(const QString& connection, const QString& sql, QString* error) {
    store::SiteConnection c;
    if (!c.Open(connection)) {
        if (error) *error = c.Error();
        return {};
    }
    QSqlQuery query(c.Db());
    // next() is needed to step onto the first row. A query that fails and one without rows both
    // end here with a null QString; `error` may be null when the caller does not want the reason.
    if (!query.exec(sql) || !query.next()) {
        if (error) *error = store::ServerReason(query.lastError());
        return {};
    }
    return query.value(0).toString();
}

bool WriteSiteIniFile(const std::string& path, const std::string& text) {
    // The stream is closed at the end of this statement, so the text is on file before the mode is
    // set. The result is chmod's alone, which fails when the file could not be created.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return chmod(path.c_str(), 0600) == 0;
}
