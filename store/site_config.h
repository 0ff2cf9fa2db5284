#pragma once
// site.ini: where a station keeps its results together. [Site] connection= is a libpq
// connection string ("host=… dbname=… user=… sslmode=verify-full" or "service=…"), station= the
// station's name, laptop= this machine's (its host name when not set). The password is never
// here: libpq's ~/.pgpass or pg_service.conf holds it. No file, no syncing. The original never
// reads it, so it is UTF-8, as a station name typed in any editor here is.

#include <QString>
#include <optional>

namespace store {

struct SiteConfig {
    QString connection;
    QString station;
    QString laptop;
};

enum class SiteConfigState { kMissing, kIncomplete, kRead };

struct SiteConfigOutcome {
    SiteConfigState state = SiteConfigState::kMissing;
    SiteConfig config;
    QString reason;  // kIncomplete: what is missing, in the operator's words
};

SiteConfigOutcome ReadSiteConfig(const QString& path);

}  // namespace store
