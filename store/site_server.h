#pragma once
// The station's PostgreSQL server (Qt SQL's QPSQL, so libpq's conventions hold: ~/.pgpass,
// PGSERVICE and pg_service.conf, sslmode): a connection, the schema keltavo with its version,
// and how `keltavo-cli site init` creates or migrates it. Clients only check the version; they
// never create anything there.

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

#include "store/history.h"
#include "store/stored_row.h"

namespace store {

// Every connection gives up on a server that does not answer after this long.
inline constexpr int kSiteConnectTimeoutS = 5;

// Kept in keltavo.schema_version; every version below has a migration in site_server.cpp.
inline constexpr int kSiteSchemaVersion = 3;

// One QPSQL connection of the calling thread, removed with it.
class SiteConnection {
  public:
    SiteConnection();
    ~SiteConnection();
    SiteConnection(const SiteConnection&) = delete;
    SiteConnection& operator=(const SiteConnection&) = delete;

    // `connection` is a libpq connection string; false with the reason in Error(). Refused
    // before anything is sent when it would reach another machine without a checked
    // certificate and `insecure` does not allow it (see RouteOf).
    bool Open(const QString& connection, bool insecure = false);
    void Close();
    bool IsOpen() const { return db_.isOpen(); }
    // Open, and over a connection that insecure=yes let go without a checked certificate.
    bool PlainText() const { return plainText_; }
    // The sync's statements, and its waits on a lock, end on the server after this long.
    static constexpr int kStatementTimeoutMs = 10000;
    // The server refused the password: an error that waiting does not mend.
    bool PasswordRefused() const { return passwordRefused_; }
    QSqlDatabase& Db() { return db_; }
    const QString& Error() const { return error_; }

  private:
    QString name_;
    QSqlDatabase db_;
    QString error_;
    bool plainText_ = false;
    bool passwordRefused_ = false;
};

// Whether the driver is there at all (libqt6sql6-psql).
bool SiteDriverAvailable();

// What goes to libpq for `connection` (as RouteOf passes it): bounds on every wait and the
// program's name first, so that the string's own values win.
QString SiteConnectionString(const QString& connection);

// The server's first line of a Qt SQL error, for the operator.
QString ServerReason(const QSqlError& error);
// The same of libpq's own message.
QString ServerReason(const QString& libpqMessage);
// Whether a connect failed on the password the server was given: then *words gets what the
// server said of it.
bool PasswordRefusedIn(const QString& libpqMessage, QString* words);

struct SiteSchema {
    enum class State { kCurrent, kMissing, kOlder, kNewer, kFailed } state = State::kFailed;
    int version = 0;
    QString reason;  // in the operator's words, for every state but kCurrent
};

// What a client finds on connecting.
SiteSchema CheckSiteSchema(QSqlDatabase& db);
// The same over a connection of another kind: `scalar` gives the first value of a statement, or
// false with the reason.
using SiteScalar = std::function<bool(const QString& sql, QVariant* value, QString* error)>;
SiteSchema CheckSiteSchema(const SiteScalar& scalar);

// Creates the schema or brings it to kSiteSchemaVersion (or to `to`, for an older server's
// schema) in one transaction; a newer one is left as it is (kNewer). *from gets the version found.
SiteSchema InitSiteSchema(QSqlDatabase& db, int* from, int to = kSiteSchemaVersion);

// A client role and the rows it may push: those of `station`, and of `laptop` when not empty.
struct SiteGrant {
    QString role;
    QString station;
    QString laptop;
};

// As the schema's owner, in one transaction: gives the role the clients' rights (those the
// README lists) and records its station. Granting again replaces the station. False with the
// reason (nothing changed).
bool GrantSiteClient(QSqlDatabase& db, const SiteGrant& grant, QString* error);

// Roles that may add rows but have no station recorded, so the server refuses them (after an
// upgrade from a schema without stations); none when it cannot tell.
std::vector<QString> UngrantedClients(QSqlDatabase& db);

// `name` as SQL reads one identifier, whatever it holds.
QString QuotedIdentifier(const QString& name);

// A row of the site and where it came from.
struct SiteRow {
    StoredRow row;
    QString station;
    QString laptop;
    QString pushedBy;  // the role the server took it from
};

struct SiteFilter {
    QString station;  // "" for any
    QString laptop;   // "" for any
    Filter rows;      // as the local history filters
    int newest = 0;   // only the newest this many, when above 0
};

// The site's rows, oldest first (a laptop's rows of one time in the order it listed them);
// false with the reason in *error.
bool ReadSiteRows(QSqlDatabase& db, const SiteFilter& filter, std::vector<SiteRow>* rows,
                  QString* error);
// Of everything the filter selects (its `newest` aside).
bool CountSiteRows(QSqlDatabase& db, const SiteFilter& filter, Counts* counts, QString* error);

}  // namespace store
