/*
 * Runs the commands that talk to the station's server, each from reading site.ini to an exit
 * status or a bool. Init, grant and history take the same path: Connect reads site.ini and opens
 * the server, then store calls do the work on that connection, which the command owns and drops on
 * return. Sync differs: it hands the config and the store's path to a worker and polls its status.
 * Messages go to err, history's rows to the caller's vector.
 */
#include "cli/site.h"

#include <chrono>
#include <thread>

#include "cli/store_rows.h"
#include "paths/layout.h"
#include "store/site_config.h"
#include "store/site_sync.h"

namespace cli {

namespace {

// The server site.ini names, connected; false with the reason said.
bool Connect(const Options& o, const Environment& env, store::SiteConnection* connection) {
    const QString path = SiteIniPathOf(o);
    const store::SiteConfigOutcome config = store::ReadSiteConfig(path);
    if (config.state == store::SiteConfigState::kMissing) {
        env.err << "keltavo-cli: no " << path.toStdString()
                << ": no station server is set (see the README, 站点库)\n";
        return false;
    }
    // States other than kMissing and kRead end here with the reader's own reason, since only kRead
    // lets config.config be used.
    if (config.state != store::SiteConfigState::kRead) {
        env.err << "keltavo-cli: " << config.reason.toStdString() << "\n";
        return false;
    }
    // The connection is the caller's, so it stays open after this function returns. A refused
    // password gets its own wording so that it is not taken for an unreachable server.
    if (!connection->Open(config.config.connection, config.config.insecure)) {
        env.err << "keltavo-cli: "
                << (connection->PasswordRefused() ? "站点库：密码被拒绝（" : "站点库无法连接（")
                << connection->Error().toStdString() << "）\n";
        return false;
    }
    return true;
}

}  // namespace

QString SiteIniPathOf(const Options& o) {
    return QString::fromStdString(o.siteIniPath.empty() ? paths::SiteIniPath() : o.siteIniPath);
}

int RunSiteInit(const Options& o, const Environment& env) {
    store::SiteConnection connection;
    if (!Connect(o, env, &connection)) return 1;
    int from = 0;
    const store::SiteSchema schema = store::InitSiteSchema(connection.Db(), &from);
    if (schema.state != store::SiteSchema::State::kCurrent) {
        env.err << "keltavo-cli: site init: " << schema.reason.toStdString() << "\n";
        return 1;
    }
    // The version found before the call is in from, and equality is tested first: with the schema
    // at 3, from 3 means nothing was done, 0 a schema just made, 2 a migration from 2 to 3.
    if (from == schema.version)
        env.err << "keltavo-cli: the schema keltavo is at version " << schema.version
                << " already\n";
    else if (from == 0)
        env.err << "keltavo-cli: made the schema keltavo, version " << schema.version << "\n";
    else
        env.err << "keltavo-cli: migrated the schema keltavo from version " << from << " to "
                << schema.version << "\n";
    // The server refuses their rows until they have a station.
    for (const QString& role : store::UngrantedClients(connection.Db()))
        env.err << "keltavo-cli: " << role.toStdString()
                << " may add rows but has no station, so the server refuses them: keltavo-cli "
                   "site grant "
                << role.toStdString() << " --station NAME\n";
    // Clients without a station are only warned about: the schema itself is current, so the exit
    // status stays 0.
    return 0;
}

int RunSiteGrant(const Options& o, const Environment& env) {
    store::SiteConnection connection;
    if (!Connect(o, env, &connection)) return 1;
    const store::SiteGrant grant{QString::fromStdString(o.grantRole),
                                 QString::fromStdString(o.stationFilter),
                                 QString::fromStdString(o.laptopFilter)};
    QString error;
    if (!store::GrantSiteClient(connection.Db(), grant, &error)) {
        env.err << "keltavo-cli: site grant: " << error.toStdString() << "\n";
        return 1;
    }
    env.err << "keltavo-cli: " << o.grantRole << " may push the rows of station " << o.stationFilter
            << ", "
            << (o.laptopFilter.empty() ? std::string("any laptop") : "laptop " + o.laptopFilter)
            << "\n";
    return 0;
}

int RunSiteSync(const Options& o, const Environment& env) {
    const QString path = SiteIniPathOf(o);
    // Connect is not used here because the worker takes the config, not an open connection.
    // Without a usable config the command ends before the worker exists.
    const store::SiteConfigOutcome config = store::ReadSiteConfig(path);
    if (config.state != store::SiteConfigState::kRead) {
        env.err << "keltavo-cli: "
                << (config.state == store::SiteConfigState::kMissing
                        ? "no " + path.toStdString() + ": no station server is set"
                        : config.reason.toStdString())
                << "\n";
        return 1;
    }
    store::SiteSync sync(QString::fromStdString(StorePathOf(o)), config.config);
    sync.Start();
    // How long this runs is up to the worker: synced ends it with 0, unreachable or a refused
    // password with 1, and any other state is polled again after 20 ms.
    for (;;) {
        // Status is taken once per pass, so the kind tested and the text and pending count printed
        // belong to the same moment.
        const store::SiteStatus status = sync.Status();
        if (status.kind == store::SiteStatus::Kind::kSynced) {
            env.err << "keltavo-cli: " << store::SiteStatusText(status).toStdString() << "\n";
            return 0;
        }
        if (status.kind == store::SiteStatus::Kind::kUnreachable ||
            status.kind == store::SiteStatus::Kind::kPasswordRefused) {
            env.err << "keltavo-cli: " << store::SiteStatusText(status).toStdString() << "; "
                    << status.pending << " rows wait in the results store for the next time\n";
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool ReadSiteHistory(const Options& o, const store::Filter& filter, const Environment& env,
                     std::vector<store::SiteRow>* rows) {
    store::SiteConnection connection;
    if (!Connect(o, env, &connection)) return false;
    // History only checks the schema, leaving creation and migration to site init; a schema that
    // is not current ends the command before any row is read.
    const store::SiteSchema schema = store::CheckSiteSchema(connection.Db());
    if (schema.state != store::SiteSchema::State::kCurrent) {
        env.err << "keltavo-cli: " << schema.reason.toStdString() << "\n";
        return false;
    }
    store::SiteFilter site{QString::fromStdString(o.stationFilter),
                           QString::fromStdString(o.laptopFilter), filter};
    QString error;
    if (!store::ReadSiteRows(connection.Db(), site, rows, &error)) {
        env.err << "keltavo-cli: reading the station's server failed: " << error.toStdString()
                << "\n";
        return false;
    }
    return true;
}

}  // namespace cli
