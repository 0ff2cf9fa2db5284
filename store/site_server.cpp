#include "store/site_server.h"

#include <QAtomicInteger>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <QVariant>
#include <algorithm>

#include "store/row_columns.h"
#include "store/schema.h"
#include "store/site_config.h"

namespace store {

namespace {

// Migration n brings the server from version n - 1 to n. Column names are the keys of
// `keltavo-cli history --json`; pushed_by is the role that pushed the row, so that a client
// may change the state of its own rows and of no one else's.
const char* const kSiteVersion1[] = {
    "CREATE TABLE keltavo.results ("
    " id uuid PRIMARY KEY,"
    " station text NOT NULL,"
    " laptop text NOT NULL,"
    " run_id uuid NOT NULL,"
    " taken_at timestamptz NOT NULL,"
    " utc_offset integer NOT NULL,"
    " source text NOT NULL CHECK (source IN ('detection', 'retrieval', 'cli')),"
    " retrieved boolean NOT NULL,"
    " sequence integer NOT NULL,"
    " plate text NOT NULL,"
    " sheeting text NOT NULL,"
    " colour text NOT NULL,"
    " value_tenths integer NOT NULL,"
    " verdict integer NOT NULL,"
    " port text NOT NULL,"
    " device_number text NOT NULL,"
    " state text NOT NULL CHECK (state IN ('listed', 'saved', 'cleared')),"
    " files jsonb NOT NULL,"
    " state_changed_at timestamptz NOT NULL,"
    " pushed_by text NOT NULL DEFAULT current_user,"
    " received_at timestamptz NOT NULL DEFAULT now())",
    "CREATE INDEX results_taken_at ON keltavo.results (taken_at)",
    "CREATE INDEX results_station_laptop ON keltavo.results (station, laptop, taken_at)",
    "ALTER TABLE keltavo.results ENABLE ROW LEVEL SECURITY",
    "CREATE POLICY results_read ON keltavo.results FOR SELECT USING (true)",
    "CREATE POLICY results_insert ON keltavo.results FOR INSERT"
    " WITH CHECK (pushed_by = current_user)",
    "CREATE POLICY results_update ON keltavo.results FOR UPDATE"
    " USING (pushed_by = current_user) WITH CHECK (pushed_by = current_user)",
};

// Rows nobody can forge: the server, not the client, says who pushed a row and when it came,
// and a client role pushes only under the station (and laptop) `site grant` recorded for it, in a
// table no client can write. The function runs with its owner's rights so that it can read that
// table; search_path is fixed so that no client's objects are found in its place. Who holds the
// owner's rights can change the table as it likes anyway and is not checked.
const char* const kSiteVersion2[] = {
    "CREATE TABLE keltavo.clients ("
    " role text PRIMARY KEY,"
    " station text NOT NULL,"
    " laptop text,"
    " granted_at timestamptz NOT NULL DEFAULT now())",
    "REVOKE ALL ON keltavo.clients FROM PUBLIC",
    // As the window shows it: one decimal.
    "ALTER TABLE keltavo.results ADD COLUMN value numeric(11, 1)"
    " GENERATED ALWAYS AS (value_tenths / 10.0) STORED",
    "CREATE FUNCTION keltavo.stamp_result() RETURNS trigger"
    " LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$\n"
    "DECLARE\n"
    "  granted keltavo.clients%ROWTYPE;\n"
    "BEGIN\n"
    "  NEW.pushed_by := session_user;\n"
    "  NEW.received_at := now();\n"
    "  IF pg_has_role(session_user, current_user, 'USAGE') THEN\n"
    "    RETURN NEW;\n"
    "  END IF;\n"
    "  SELECT * INTO granted FROM keltavo.clients WHERE role = session_user::text;\n"
    "  IF NOT FOUND THEN\n"
    "    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege', MESSAGE = format("
    "'角色 %s 没有登记站点，站点库不收它的结果（请站点库管理员运行 keltavo-cli site grant）',"
    " session_user);\n"
    "  END IF;\n"
    "  IF NEW.station IS DISTINCT FROM granted.station THEN\n"
    "    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege', MESSAGE = format("
    "'角色 %s 只能上传站点 %s 的结果，不收站点 %s 的', session_user, granted.station,"
    " NEW.station);\n"
    "  END IF;\n"
    "  IF granted.laptop IS NOT NULL AND NEW.laptop IS DISTINCT FROM granted.laptop THEN\n"
    "    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege', MESSAGE = format("
    "'角色 %s 只能上传电脑 %s 的结果，不收电脑 %s 的', session_user, granted.laptop,"
    " NEW.laptop);\n"
    "  END IF;\n"
    "  RETURN NEW;\n"
    "END\n"
    "$body$",
    "REVOKE ALL ON FUNCTION keltavo.stamp_result() FROM PUBLIC",
    "CREATE TRIGGER stamp_result BEFORE INSERT ON keltavo.results"
    " FOR EACH ROW EXECUTE FUNCTION keltavo.stamp_result()",
};

// Each laptop's order of listing, after the time: a retrieval's rows share one time. Rows there
// before are numbered, laptop by laptop, by time and then run and number in the list.
const char* const kSiteVersion3[] = {
    "ALTER TABLE keltavo.results ADD COLUMN listing_order bigint NOT NULL DEFAULT 0",
    "UPDATE keltavo.results AS r SET listing_order = o.n FROM ("
    " SELECT id, row_number() OVER (PARTITION BY station, laptop"
    "  ORDER BY taken_at, run_id, sequence, received_at) AS n FROM keltavo.results) AS o"
    " WHERE o.id = r.id",
    "DROP INDEX IF EXISTS keltavo.results_taken_at",
    "CREATE INDEX results_taken_at ON keltavo.results (taken_at, listing_order)",
};

// An array and its length, as migrations may differ in their number of statements.
struct Step {
    const char* const* statements;
    size_t count;
};

const Step kSiteSteps[] = {
    {kSiteVersion1, std::size(kSiteVersion1)},
    {kSiteVersion2, std::size(kSiteVersion2)},
    {kSiteVersion3, std::size(kSiteVersion3)},
};
// Raising the version without adding a migration fails to compile; InitSiteSchema would otherwise
// index past the end.
static_assert(std::size(kSiteSteps) == kSiteSchemaVersion);

// Any number that is the same for every client: two `site init` at once wait for each other.
constexpr qint64 kInitLock = 0x6b656c7461766f;

// Qt finds connections by name across the whole process, and they are made on more than one
// thread, hence the atomic counter. Only uniqueness matters, so relaxed order is enough.
QString NewConnectionName() {
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("keltavo-site-%1").arg(counter.fetchAndAddRelaxed(1));
}

// For statements whose rows nobody reads. `error` may be null, as for a ROLLBACK.
bool Exec(QSqlDatabase& db, const QString& sql, QString* error) {
    QSqlQuery query(db);
    if (query.exec(sql)) return true;
    if (error) *error = ServerReason(query.lastError());
    return false;
}

// -1 when the schema is not there, -2 (with *error) when it could not be read.
int FoundVersion(const SiteScalar& scalar, QString* error) {
    QVariant value;
    if (!scalar(QStringLiteral("SELECT to_regclass('keltavo.schema_version') IS NOT NULL"), &value,
                error))
        return -2;
    if (!value.toBool()) return -1;
    if (!scalar(QStringLiteral("SELECT COALESCE(MAX(version), 0) FROM keltavo.schema_version"),
                &value, error))
        return -2;
    return value.toInt();
}

SiteScalar ScalarOf(QSqlDatabase& db) {
    return [&db](const QString& sql, QVariant* value, QString* error) {
        QSqlQuery query(db);
        if (!query.exec(sql) || !query.next()) {
            *error = ServerReason(query.lastError());
            return false;
        }
        *value = query.value(0);
        return true;
    };
}

int FoundVersion(QSqlDatabase& db, QString* error) {
    return FoundVersion(ScalarOf(db), error);
}

QString NewerText(int version) {
    return QStringLiteral(
               "站点库的表结构是第 %1 版，本程序只认识到第 %2 版：请先升级本程序，站点库不作改动")
        .arg(version)
        .arg(kSiteSchemaVersion);
}

}  // namespace

// name_ is declared before db_, so it is set when addDatabase uses it. Qt ties the connection to
// the creating thread: open, use and destroy it there.
SiteConnection::SiteConnection()
    : name_(NewConnectionName()), db_(QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_)) {}

SiteConnection::~SiteConnection() {
    Close();
    // Qt wants no handle left when a connection is removed, so db_ lets go of it first. Queries
    // made on Db() must be gone by then too.
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

bool SiteConnection::Open(const QString& connection, bool insecure) {
    Close();
    if (!db_.isValid()) {
        error_ = QStringLiteral("缺少 PostgreSQL 驱动（请安装 libqt6sql6-psql）");
        return false;
    }
    const SiteRoute route = RouteOf(connection, insecure);
    if (route.refused) {
        error_ = route.reason;
        return false;
    }
    // Qt passes the options on to libpq as they are, ';' read as a blank.
    db_.setConnectOptions(SiteConnectionString(route.connection));
    if (db_.open()) {
        error_.clear();
        plainText_ = route.plainText;
        return true;
    }
    error_ = ServerReason(db_.lastError());
    passwordRefused_ = PasswordRefusedIn(db_.lastError().databaseText(), &error_);
    return false;
}

void SiteConnection::Close() {
    plainText_ = false;
    passwordRefused_ = false;
    if (db_.isOpen()) db_.close();
}

bool SiteDriverAvailable() {
    return QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"));
}

QString SiteConnectionString(const QString& connection) {
    // A server that does not answer, or a network that drops it mid-statement, is given up
    // after a while rather than holding the worker (and the window's closing) for the system's
    // two hours of TCP.
    return QStringLiteral(
               "connect_timeout=%1 keepalives_idle=10 keepalives_interval=5 "
               "keepalives_count=3 tcp_user_timeout=30000 application_name=keltavo ")
               .arg(kSiteConnectTimeoutS) +
           connection;
}

bool PasswordRefusedIn(const QString& libpqMessage, QString* words) {
    // Only the server says this, and only of a password it was given (SQLSTATE 28P01); a
    // password that no file holds is libpq's "no password supplied" and stays an outage.
    if (!libpqMessage.contains(QLatin1String("password authentication failed"))) return false;
    // The server's words, of whichever address it was that asked, without libpq's
    // "connection to server at … failed:" before them.
    for (const QString& line : libpqMessage.split(u'\n')) {
        if (!line.contains(QLatin1String("password authentication failed"))) continue;
        const qsizetype fatal = line.indexOf(QLatin1String("FATAL:"));
        *words = (fatal >= 0 ? line.mid(fatal + 6) : line).trimmed();
        break;
    }
    return true;
}

QString ServerReason(const QSqlError& error) {
    const QString text = error.databaseText().trimmed();
    return ServerReason(text.isEmpty() ? error.driverText() : text);
}

QString ServerReason(const QString& libpqMessage) {
    QString text = libpqMessage.trimmed();
    // libpq's messages run over several lines (a hint, the socket tried); the first tells why.
    const qsizetype end = text.indexOf(u'\n');
    if (end >= 0) text.truncate(end);
    if (text.startsWith(QLatin1String("ERROR:"))) text = text.mid(6).trimmed();
    return text.isEmpty() ? QStringLiteral("未知错误") : text;
}

SiteSchema CheckSiteSchema(QSqlDatabase& db) {
    return CheckSiteSchema(ScalarOf(db));
}

SiteSchema CheckSiteSchema(const SiteScalar& scalar) {
    SiteSchema out;
    QString error;
    const int version = FoundVersion(scalar, &error);
    out.version = version < 0 ? 0 : version;
    if (version == -2) {
        out.state = SiteSchema::State::kFailed;
        out.reason = error;
    } else if (version == -1 || version == 0) {
        out.state = SiteSchema::State::kMissing;
        out.reason = QStringLiteral("站点库里还没有 keltavo 的表，请先运行 keltavo-cli site init");
    } else if (version > kSiteSchemaVersion) {
        out.state = SiteSchema::State::kNewer;
        out.reason = NewerText(version);
    } else if (version < kSiteSchemaVersion) {
        out.state = SiteSchema::State::kOlder;
        out.reason = QStringLiteral("站点库的表结构是旧的第 %1 版，请先运行 keltavo-cli site init")
                         .arg(version);
    } else {
        out.state = SiteSchema::State::kCurrent;
    }
    return out;
}

SiteSchema InitSiteSchema(QSqlDatabase& db, int* from, int to) {
    to = std::clamp(to, 1, kSiteSchemaVersion);
    SiteSchema out;
    QString error;
    const auto failed = [&](const QString& why) {
        Exec(db, QStringLiteral("ROLLBACK"), nullptr);
        out.state = SiteSchema::State::kFailed;
        out.reason = why;
        return out;
    };
    if (!Exec(db, QStringLiteral("BEGIN"), &error)) return failed(error);
    if (!Exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kInitLock), &error))
        return failed(error);
    // Whoever else makes it would own it, and the clients' grants would be on the wrong role.
    QSqlQuery owner(db);
    if (!owner.exec(QStringLiteral(
            "SELECT pg_has_role(current_user, o.oid, 'USAGE'), o.rolname, current_user "
            "FROM pg_roles AS o WHERE o.oid = COALESCE("
            "(SELECT nspowner FROM pg_namespace WHERE nspname = 'keltavo'), "
            "(SELECT datdba FROM pg_database WHERE datname = current_database()))")) ||
        !owner.next())
        return failed(ServerReason(owner.lastError()));
    if (!owner.value(0).toBool())
        return failed(QStringLiteral("the schema's owner %1 must run it, not %2 (a site.ini whose "
                                     "connection= names user=%1, with --site-ini FILE)")
                          .arg(owner.value(1).toString(), owner.value(2).toString()));
    owner = QSqlQuery();
    int version = FoundVersion(db, &error);
    if (version == -2) return failed(error);
    *from = version < 0 ? 0 : version;
    if (version > kSiteSchemaVersion) {
        Exec(db, QStringLiteral("ROLLBACK"), nullptr);
        out.state = SiteSchema::State::kNewer;
        out.version = version;
        out.reason = NewerText(version);
        return out;
    }
    if (version < 0) {
        if (!Exec(db, QStringLiteral("CREATE SCHEMA IF NOT EXISTS keltavo"), &error) ||
            !Exec(db,
                  QStringLiteral("CREATE TABLE keltavo.schema_version (version integer NOT NULL)"),
                  &error) ||
            !Exec(db, QStringLiteral("INSERT INTO keltavo.schema_version VALUES (0)"), &error))
            return failed(error);
        version = 0;
    }
    for (int step = version + 1; step <= to; ++step) {
        const Step& s = kSiteSteps[step - 1];
        for (size_t i = 0; i < s.count; ++i)
            if (!Exec(db, QString::fromUtf8(s.statements[i]), &error)) return failed(error);
    }
    version = std::max(version, to);
    if (!Exec(db, QStringLiteral("UPDATE keltavo.schema_version SET version = %1").arg(version),
              &error) ||
        !Exec(db, QStringLiteral("COMMIT"), &error))
        return failed(error);
    out.state =
        version == kSiteSchemaVersion ? SiteSchema::State::kCurrent : SiteSchema::State::kOlder;
    out.version = version;
    return out;
}

QString QuotedIdentifier(const QString& name) {
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

std::vector<QString> UngrantedClients(QSqlDatabase& db) {
    std::vector<QString> roles;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(
            QStringLiteral("SELECT r.rolname FROM pg_roles AS r, pg_class AS c"
                           " WHERE c.oid = 'keltavo.results'::regclass"
                           " AND r.rolcanlogin AND r.rolname NOT LIKE 'pg\\_%'"
                           " AND has_table_privilege(r.oid, c.oid, 'INSERT')"
                           " AND NOT pg_has_role(r.oid, c.relowner, 'USAGE')"
                           " AND r.rolname NOT IN (SELECT role FROM keltavo.clients) ORDER BY 1")))
        return roles;
    while (query.next()) roles.push_back(query.value(0).toString());
    return roles;
}

namespace {

// The first row of `sql` with `values` bound; false with the reason.
bool QueryRow(QSqlQuery& query, const QString& sql, const QVariantList& values, QString* error) {
    query.prepare(sql);
    for (const QVariant& value : values) query.addBindValue(value);
    if (query.exec() && query.next()) return true;
    *error = query.lastError().isValid() ? ServerReason(query.lastError()) : QString();
    return false;
}

}  // namespace

bool GrantSiteClient(QSqlDatabase& db, const SiteGrant& grant, QString* error) {
    const auto failed = [&](const QString& why) {
        Exec(db, QStringLiteral("ROLLBACK"), nullptr);
        *error = why;
        return false;
    };
    if (grant.role.isEmpty() || grant.role.contains(QChar(0)))
        return failed(QStringLiteral("'%1' is not a role name").arg(grant.role));
    if (grant.station.isEmpty()) return failed(QStringLiteral("the role needs a station"));
    QString why;
    if (!Exec(db, QStringLiteral("BEGIN"), &why)) return failed(why);
    const int version = FoundVersion(db, &why);
    if (version == -2) return failed(why);
    if (version != kSiteSchemaVersion)
        return failed(version > kSiteSchemaVersion
                          ? NewerText(version)
                          : QStringLiteral("the schema keltavo is not there or not current: run "
                                           "keltavo-cli site init as its owner first"));
    // A GRANT by someone who may not give the right is only a warning, and the role would be left
    // without it: so who asks is checked first, and what the role has afterwards.
    QSqlQuery query(db);
    if (!QueryRow(query,
                  QStringLiteral("SELECT pg_has_role(current_user, c.relowner, 'USAGE'),"
                                 " pg_get_userbyid(c.relowner), current_user, current_database()"
                                 " FROM pg_class AS c WHERE c.oid = 'keltavo.results'::regclass"),
                  {}, &why))
        return failed(why);
    const QString owner = query.value(1).toString();
    const QString database = query.value(3).toString();
    if (!query.value(0).toBool())
        return failed(QStringLiteral("only the owner of the schema keltavo (%1) can grant, and %2 "
                                     "is not it: run site grant with a site.ini whose "
                                     "connection= names %1")
                          .arg(owner, query.value(2).toString()));
    QSqlQuery role(db);
    if (!QueryRow(role,
                  QStringLiteral("SELECT pg_has_role(r.oid, c.relowner, 'USAGE'), r.rolcanlogin "
                                 "FROM pg_roles AS r, pg_class AS c WHERE r.rolname = "
                                 "CAST(? AS text) AND c.oid = 'keltavo.results'::regclass"),
                  {grant.role}, &why))
        return failed(why.isEmpty() ? QStringLiteral("there is no role %1 on the server (a "
                                                     "superuser makes it: CREATE ROLE %1 LOGIN)")
                                          .arg(QuotedIdentifier(grant.role))
                                    : why);
    if (role.value(0).toBool())
        return failed(QStringLiteral("%1 holds the owner's rights, which no station limits; give "
                                     "the laptops a role of their own")
                          .arg(grant.role));
    // Rows are checked against the role a laptop logs in as, never a group it belongs to.
    if (!role.value(1).toBool())
        return failed(QStringLiteral("%1 cannot log in, and the server checks the role a laptop "
                                     "logs in as: grant that one")
                          .arg(grant.role));
    const QString to = QuotedIdentifier(grant.role);
    const QStringList grants = {
        QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(QuotedIdentifier(database), to),
        QStringLiteral("GRANT USAGE ON SCHEMA keltavo TO %1").arg(to),
        QStringLiteral("GRANT SELECT ON keltavo.schema_version TO %1").arg(to),
        QStringLiteral("GRANT SELECT, INSERT ON keltavo.results TO %1").arg(to),
        QStringLiteral("GRANT UPDATE (state, files, state_changed_at) ON keltavo.results TO %1")
            .arg(to),
    };
    for (const QString& sql : grants)
        if (!Exec(db, sql, &why)) return failed(why);
    QSqlQuery check(db);
    if (!QueryRow(
            check,
            // Each right on its own: a list of them is true when any one is held.
            QStringLiteral("SELECT has_database_privilege(r, current_database(), 'CONNECT')"
                           " AND has_schema_privilege(r, 'keltavo', 'USAGE')"
                           " AND has_table_privilege(r, 'keltavo.schema_version', 'SELECT')"
                           " AND has_table_privilege(r, 'keltavo.results', 'SELECT')"
                           " AND has_table_privilege(r, 'keltavo.results', 'INSERT')"
                           " AND has_column_privilege(r, 'keltavo.results', 'state', 'UPDATE')"
                           " AND has_column_privilege(r, 'keltavo.results', 'files', 'UPDATE')"
                           " AND has_column_privilege(r, 'keltavo.results', 'state_changed_at', "
                           "'UPDATE') FROM (SELECT CAST(? AS text) AS r) AS role"),
            {grant.role}, &why))
        return failed(why);
    if (!check.value(0).toBool())
        return failed(QStringLiteral("%1 still lacks some of the clients' rights (CONNECT on the "
                                     "database %2 is its owner's to grant); nothing was changed")
                          .arg(grant.role, database));
    QSqlQuery record(db);
    record.prepare(QStringLiteral(
        "INSERT INTO keltavo.clients (role, station, laptop) VALUES (?, ?, ?) ON CONFLICT (role) "
        "DO UPDATE SET station = excluded.station, laptop = excluded.laptop, granted_at = now()"));
    record.addBindValue(grant.role);
    record.addBindValue(grant.station);
    record.addBindValue(grant.laptop.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                               : QVariant(grant.laptop));
    if (!record.exec()) return failed(ServerReason(record.lastError()));
    if (!Exec(db, QStringLiteral("COMMIT"), &why)) return failed(why);
    return true;
}

namespace {

// The store's own text forms, so that ReadRow reads them as it reads the local file.
QString SiteRowColumns() {
    QStringList columns;
    for (Column column : StoredColumns()) {
        const QString name = QString::fromLatin1(DefinitionOf(column).name);
        switch (DefinitionOf(column).kind) {
            case ColumnKind::kUuid:
            case ColumnKind::kFiles:
                columns << name + QStringLiteral("::text");
                break;
            case ColumnKind::kTime:
                columns << QStringLiteral(
                               "to_char(%1 AT TIME ZONE 'UTC', "
                               "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')")
                               .arg(name);
                break;
            case ColumnKind::kBoolean:
                columns << QStringLiteral("CASE WHEN %1 THEN 1 ELSE 0 END").arg(name);
                break;
            default:
                columns << name;
        }
    }
    columns << QStringLiteral("station, laptop, pushed_by, taken_at AS at");
    return columns.join(QStringLiteral(", "));
}

// Keeps conditions and values in step: each condition has one ?, and the nth value belongs to the
// nth ?. Station and colour give " WHERE station = ? AND colour = ?"; with nothing added, the
// query has no WHERE and selects all rows.
struct Where {
    QString sql;
    QVariantList values;
    void Add(const char* condition, const QVariant& value) {
        sql += sql.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
        sql += QString::fromLatin1(condition);
        values << value;
    }
};

constexpr char kLocalDateFrom[] =
    "CAST((taken_at AT TIME ZONE 'UTC') + utc_offset * interval '1 second' AS date)"
    " >= CAST(? AS date)";
constexpr char kLocalDateTo[] =
    "CAST((taken_at AT TIME ZONE 'UTC') + utc_offset * interval '1 second' AS date)"
    " <= CAST(? AS date)";

// The local history's filters, as the server's types have them.
Where WhereOf(const SiteFilter& filter) {
    Where w;
    const Filter& f = filter.rows;
    if (!filter.station.isEmpty()) w.Add("station = ?", filter.station);
    if (!filter.laptop.isEmpty()) w.Add("laptop = ?", filter.laptop);
    // The date a row is shown with: its own local one, as in the local history.
    const auto midnight = [](const QDate& date) {
        return TimeText(QDateTime(date, QTime(0, 0), QTimeZone::utc()));
    };
    if (f.from.isValid()) {
        w.Add("taken_at >= CAST(? AS timestamptz)", midnight(f.from.addDays(-1)));
        w.Add(kLocalDateFrom, f.from.toString(Qt::ISODate));
    }
    if (f.to.isValid()) {
        w.Add("taken_at < CAST(? AS timestamptz)", midnight(f.to.addDays(2)));
        w.Add(kLocalDateTo, f.to.toString(Qt::ISODate));
    }
    // SQLite's LIKE, which the local history uses, ignores the case of ASCII letters.
    if (!f.text.isEmpty())
        w.Add("(plate || ' ' || sheeting) ILIKE CAST(? AS text) ESCAPE '\\'", LikePattern(f.text));
    if (!f.colour.isEmpty()) w.Add("colour = ?", f.colour);
    if (f.verdict) w.Add("verdict = ?", *f.verdict);
    if (f.sheeting) w.Add("sheeting = ?", f.sheeting->isNull() ? QStringLiteral("") : *f.sheeting);
    if (f.retrieved) w.Add("retrieved = CAST(? AS boolean)", *f.retrieved);
    if (f.state) w.Add("state = ?", QString::fromLatin1(StateName(*f.state)));
    return w;
}

}  // namespace

bool ReadSiteRows(QSqlDatabase& db, const SiteFilter& filter, std::vector<SiteRow>* rows,
                  QString* error) {
    const Where where = WhereOf(filter);
    QString sql =
        QStringLiteral("SELECT %1 FROM keltavo.results%2").arg(SiteRowColumns(), where.sql);
    if (filter.newest > 0)
        sql = QStringLiteral("SELECT * FROM (%1 ORDER BY %3 LIMIT %2) AS newest")
                  .arg(sql)
                  .arg(filter.newest)
                  .arg(QStringLiteral(
                      "taken_at DESC, listing_order DESC, station DESC, laptop DESC, id DESC"));
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // The id only between two laptops that share a name and a time and a number.
    query.prepare(sql + QStringLiteral(" ORDER BY at, listing_order, station, laptop, id"));
    for (const QVariant& value : where.values) query.addBindValue(value);
    if (!query.exec()) {
        *error = ServerReason(query.lastError());
        return false;
    }
    // The origin follows the stored columns.
    const int origin = static_cast<int>(StoredColumns().size());
    while (query.next())
        rows->push_back({ReadRow(query), query.value(origin).toString(),
                         query.value(origin + 1).toString(), query.value(origin + 2).toString()});
    return true;
}

// The first count takes in every verdict, the others only 1, 2 and 3: verdicts 1, 1, 3, 0 give 4,
// 2, 0, 1.
bool CountSiteRows(QSqlDatabase& db, const SiteFilter& filter, Counts* counts, QString* error) {
    const Where where = WhereOf(filter);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT COUNT(*), COUNT(*) FILTER (WHERE verdict = 1), "
                                 "COUNT(*) FILTER (WHERE verdict = 2), "
                                 "COUNT(*) FILTER (WHERE verdict = 3) FROM keltavo.results%1")
                      .arg(where.sql));
    for (const QVariant& value : where.values) query.addBindValue(value);
    // An aggregate without GROUP BY returns one row even when nothing matches, so an empty
    // selection gives zeros, not a failure.
    if (!query.exec() || !query.next()) {
        *error = ServerReason(query.lastError());
        return false;
    }
    *counts = {query.value(0).toLongLong(), query.value(1).toLongLong(),
               query.value(2).toLongLong(), query.value(3).toLongLong()};
    return true;
}

}  // namespace store
