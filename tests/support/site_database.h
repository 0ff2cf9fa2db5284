#pragma once
// The station's database on a PostgreSQL server of the test's own, as an administrator sets it
// up: an owner whose schema `keltavo-cli site init` would make, and the laptops' role, which may
// only add rows, read them and change the state of its own. And what a laptop's results store
// says it has confirmed, to hold against what the server has.

#include <QString>
#include <QStringList>
#include <set>
#include <string>

#include "tests/support/postgres_server.h"

class SiteDatabase {
  public:
    // The station whose rows keltavo_app may push.
    static constexpr char kStation[] = "北京站";

    explicit SiteDatabase(PostgresServer& server) : server_(server) {}

    // The roles, their passwords in the test's password file, the database, the schema and the
    // grants; "" or what failed. The server must be running.
    std::string Make();

    QString Owner() const { return Conn("keltavo_owner", "keltavo"); }
    QString App() const { return Conn("keltavo_app", "keltavo"); }
    QString Super(const std::string& db = "postgres") const {
        return Conn(PostgresServer::kSuperuser, db);
    }
    // A site.ini for the laptops' role.
    std::string SiteIni(const std::string& station, const std::string& laptop) const;

    // The first value of `sql` as the owner (or over `connection`); "" with the reason in *error
    // when it failed.
    QString Scalar(const QString& sql, QString* error = nullptr,
                   const QString& connection = {}) const;
    // Every id in keltavo.results (of `laptop` when given); false with the reason.
    bool Ids(std::set<QString>* ids, QString* error, const QString& laptop = {}) const;

  private:
    QString Conn(const std::string& user, const std::string& db) const {
        return QString::fromStdString(server_.Connection(user, db));
    }

    PostgresServer& server_;
};

// Each statement over `connection` (a fatal failure naming the first that fails, the rest not
// run); for a test's own roles and grants.
void Sql(const QString& connection, const QStringList& statements);
// The first value of `sql` over `connection`; "" with the reason in *error when it failed.
QString ScalarOver(const QString& connection, const QString& sql, QString* error = nullptr);

// `text` as the site.ini at `path`, readable by its owner alone whatever the umask (a site.ini
// others can write is refused); false when it could not be written so.
bool WriteSiteIniFile(const std::string& path, const std::string& text);

// A laptop's results store as the sync left it.
struct LocalSync {
    std::set<QString> ids;        // every row
    std::set<QString> confirmed;  // rows whose current state the server confirmed
    QString error;                // why the file could not be read
};
LocalSync ReadLocalSync(const QString& storePath);
