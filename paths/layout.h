#pragma once
// Where the program keeps its files. Two layouts, decided from what stands beside the executable:
//
//   portable   a Config.ini, a ports/ folder or a file named "portable" beside the executable:
//              everything in that folder, reports in the current folder (as the program always
//              did; the folder scripts/demo makes is one)
//   installed  otherwise: Config.ini, window.ini and ports/ in $XDG_CONFIG_HOME/keltavo, the
//              administrator password setting in /etc/keltavo/admin.key (root's to write),
//              reports and text records in $XDG_DOCUMENTS_DIR/Keltavo, the results store in
//              $XDG_DATA_HOME/keltavo (~/.local/share/keltavo), site.ini (the station's server)
//              in $XDG_CONFIG_HOME/keltavo
//
// $KELTAVO_PORTS_DIR, when set, names the ports folder in either layout. Nothing else in the
// program computes a path of its own.

#include <string>

namespace paths {

enum class Layout { kPortable, kInstalled };

// What the installed layout reads from the environment; empty means unset.
struct Environment {
    std::string home;
    std::string xdgConfigHome;
    std::string xdgDocumentsDir;
    std::string xdgDataHome;
};

struct Locations {
    Layout layout = Layout::kPortable;
    std::string configIni;
    // How the operator left the window (the result table's column widths); never Config.ini,
    // which keeps the port alone.
    std::string windowSettings;
    std::string portsFolder;
    std::string adminKey;
    std::string reportDirectory;
    std::string resultsStore;  // results.sqlite: every row listed, from the moment it is listed
    // site.ini: the station's database server the store is synced to; none, no syncing
    std::string siteIni;
};

inline constexpr char kSystemConfigDir[] = "/etc/keltavo";

// The layout for an executable in programDir (with its trailing '/').
Layout LayoutOf(const std::string& programDir);

// Every location for that executable; the environment's ports folder is not applied here.
Locations LocationsFor(const std::string& programDir, const Environment& env);

// The process's own environment (HOME, XDG_CONFIG_HOME, XDG_DOCUMENTS_DIR or the user-dirs file).
Environment CurrentEnvironment();

// The directory of the running executable with its trailing '/', whatever the working directory;
// the folder set for testing while there is one.
std::string ProgramDir();
std::string ExecutableDir();

// Tests run many copies of one executable at once; each gives the program a portable folder of
// its own. An empty text goes back to the executable's directory.
void SetProgramDirForTesting(const std::string& dir);

Layout CurrentLayout();
std::string ConfigIniPath();
std::string WindowSettingsPath();
std::string PortsFolder();
std::string AdminKeyPath();
// "." (the current folder) when portable; the saver makes the installed one on first use.
std::string ReportDirectory();
// results.sqlite beside a portable executable, $XDG_DATA_HOME/keltavo/results.sqlite installed
// (the store makes the folder when it first writes).
std::string ResultsStorePath();
// site.ini beside a portable executable, $XDG_CONFIG_HOME/keltavo/site.ini installed.
std::string SiteIniPath();

}  // namespace paths
