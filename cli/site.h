#pragma once
// keltavo-cli and the station's server that site.ini names: `site init` creates or migrates
// its schema and `site grant` gives a client role its rights and its station (both run as the
// schema's owner), `site sync` pushes the store's rows once, and history --site reads every
// laptop's rows from it.

#include <QString>
#include <vector>

#include "cli/options.h"
#include "cli/run.h"
#include "store/site_server.h"

namespace cli {

// --site-ini, or where the layout keeps it.
QString SiteIniPathOf(const Options& options);

// 0 when the schema is current; 1 with the reason on stderr.
int RunSiteInit(const Options& options, const Environment& env);

// As the schema's owner: the clients' rights for a role and the station (and laptop) whose rows
// the server takes from it; 0 when granted, 1 with the reason.
int RunSiteGrant(const Options& options, const Environment& env);

// Pushes what the server lacks with the window's sync worker: 0 once the server has every row,
// 1 with the reason when it cannot be reached (the rows stay in the store for the next time).
int RunSiteSync(const Options& options, const Environment& env);

// The site's rows the options select, oldest first; false with the reason said on stderr.
bool ReadSiteHistory(const Options& options, const store::Filter& filter, const Environment& env,
                     std::vector<store::SiteRow>* rows);

}  // namespace cli
