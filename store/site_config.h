#pragma once
// site.ini: where a station keeps its results together. [Site] connection= is a libpq
// connection string ("host=… dbname=… user=… sslmode=verify-full" or "service=…"), station= the
// station's name, laptop= this machine's (its host name when not set), insecure=yes lets the
// connection to another machine go without a verified TLS certificate. The password is never
// here: libpq's ~/.pgpass or pg_service.conf holds it. No file, no syncing. The original never
// reads it, so it is UTF-8, as a station name typed in any editor here is.
//
// The file decides where the station's password is sent, so it is trusted only as admin.key
// is: nobody but its user (or root) may be able to write it.

#include <QString>
#include <optional>

namespace store {

struct SiteConfig {
    QString connection;
    QString station;
    QString laptop;
    bool insecure = false;
};

enum class SiteConfigState {
    kMissing,
    kIncomplete,  // something needed is not there
    kRefused,     // there, but not to be used: who may write it, a password in it
    kRead,
};

struct SiteConfigOutcome {
    SiteConfigState state = SiteConfigState::kMissing;
    SiteConfig config;
    QString reason;  // kIncomplete, kRefused: one line naming the file and the fix

    // The settings to sync with: null unless site.ini was read whole.
    const SiteConfig* usable() const { return state == SiteConfigState::kRead ? &config : nullptr; }
};

SiteConfigOutcome ReadSiteConfig(const QString& path);

// How a connection string reaches its server, decided before anything is sent. A Unix socket,
// localhost and the loopback addresses are this machine; any other host (or a hostaddr= that is
// not loopback, whatever host= says) is another, and is reached only over TLS that checks the
// server's certificate: verify-full when nothing names a mode, verify-ca or verify-full when
// named; disable, allow, prefer and require only with insecure=yes. What libpq would take from
// a service file or the environment counts as named.
struct SiteRoute {
    bool refused = false;
    QString reason;          // when refused, in the operator's words
    bool plainText = false;  // another machine without a checked certificate (insecure=yes)
    QString connection;      // what goes to libpq
};
SiteRoute RouteOf(const QString& connection, bool insecure);

// As Qt's driver hands a connection string to libpq: ';' is read as a blank.
QByteArray AsLibpqReads(const QString& connection);

}  // namespace store
