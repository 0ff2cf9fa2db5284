/*
 * Works out the path of each file the program uses, from what stands beside the executable and
 * from the environment. The path functions at the end go through Current, which takes the folder
 * set for testing if there is one and otherwise feeds ExecutableDir and CurrentEnvironment to
 * LocationsFor. No path is cached, so a marker that appears beside the executable changes the
 * answers from the next call on. The testing folder is the only shared state, and it is read and
 * written under its mutex.
 */
#include "paths/layout.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "paths/user_dirs.h"

namespace paths {

namespace {

std::mutex& TestingMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& TestingDir() {
    static std::string dir;
    return dir;
}

// lstat does not follow links, so a dangling link named ports still marks the folder as portable.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// XDG asks to ignore relative values.
std::string AbsoluteOrEmpty(std::string path) {
    return !path.empty() && path[0] == '/' ? path : std::string();
}

std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::string();
    std::string text;
    text.reserve(4096);
    std::istreambuf_iterator<char> it(in), end;
    // The cap of 65536 characters bounds the read whatever the path leads to; a longer file is cut
    // there, without an error.
    for (; it != end && text.size() < 65536; ++it) text += *it;
    return text;
}

std::string ConfigHome(const Environment& env) {
    if (!env.xdgConfigHome.empty()) return env.xdgConfigHome;
    return env.home + "/.config";
}

Locations PortableLocations(const std::string& programDir) {
    Locations at;
    at.layout = Layout::kPortable;
    at.configIni = programDir + "Config.ini";
    at.windowSettings = programDir + "window.ini";
    at.portsFolder = programDir + "ports";
    at.adminKey = programDir + "admin.key";
    at.reportDirectory = ".";
    at.resultsStore = programDir + "results.sqlite";
    at.siteIni = programDir + "site.ini";
    return at;
}

}  // namespace

// The folder and the marker are simply joined, so the trailing '/' is needed: "/opt/k" would look
// for "/opt/kports".
Layout LayoutOf(const std::string& programDir) {
    for (const char* marker : {"Config.ini", "ports", "portable"}) {
        if (Exists(programDir + marker)) return Layout::kPortable;
    }
    return Layout::kInstalled;
}

Locations LocationsFor(const std::string& programDir, const Environment& env) {
    if (LayoutOf(programDir) == Layout::kPortable) return PortableLocations(programDir);
    Locations at;
    at.layout = Layout::kInstalled;
    // With home "/home/a" and the rest empty this gives "/home/a/.config/keltavo/Config.ini", and
    // further down "/home/a/Documents/Keltavo" and "/home/a/.local/share/keltavo/results.sqlite".
    const std::string config = ConfigHome(env) + "/keltavo";
    at.configIni = config + "/Config.ini";
    at.windowSettings = config + "/window.ini";
    at.portsFolder = config + "/ports";
    at.siteIni = config + "/site.ini";
    at.adminKey = std::string(kSystemConfigDir) + "/admin.key";
    const std::string documents =
        !env.xdgDocumentsDir.empty() ? env.xdgDocumentsDir : env.home + "/Documents";
    at.reportDirectory = documents + "/Keltavo";
    const std::string data =
        !env.xdgDataHome.empty() ? env.xdgDataHome : env.home + "/.local/share";
    at.resultsStore = data + "/keltavo/results.sqlite";
    return at;
}

// The order matters: the home comes first because ConfigHome falls back on it, and XDG_CONFIG_HOME
// comes before the user-dirs file, which is looked for there.
Environment CurrentEnvironment() {
    Environment env;
    env.home = AbsoluteOrEmpty(Env("HOME"));
    if (env.home.empty()) {
        // A service or sudo -H may leave HOME out; the account still has a home.
        if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
            env.home = AbsoluteOrEmpty(pw->pw_dir);
    }
    // The loop that follows turns "/home/a//" into "/home/a" but leaves a lone "/", so the home is
    // never empty.
    if (env.home.empty()) env.home = "/";
    while (env.home.size() > 1 && env.home.back() == '/') env.home.pop_back();
    env.xdgConfigHome = AbsoluteOrEmpty(Env("XDG_CONFIG_HOME"));
    env.xdgDocumentsDir = AbsoluteOrEmpty(Env("XDG_DOCUMENTS_DIR"));
    env.xdgDataHome = AbsoluteOrEmpty(Env("XDG_DATA_HOME"));
    if (env.xdgDocumentsDir.empty()) {
        env.xdgDocumentsDir =
            DocumentsDirFromUserDirs(ReadSmallFile(ConfigHome(env) + "/user-dirs.dirs"), env.home);
    }
    return env;
}

std::string ExecutableDir() {
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the count; "/opt/k/keltavo"
    // then becomes "/opt/k/" after the cut.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return "./";
    const std::string exe(path, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

void SetProgramDirForTesting(const std::string& dir) {
    std::lock_guard<std::mutex> lock(TestingMutex());
    TestingDir() = dir.empty() || dir.back() == '/' ? dir : dir + '/';
}

std::string ProgramDir() {
    {
        std::lock_guard<std::mutex> lock(TestingMutex());
        if (!TestingDir().empty()) return TestingDir();
    }
    return ExecutableDir();
}

namespace {

Locations Current() {
    std::string testing;
    {
        // Copied out so that the lock is not held while files and the environment are read.
        std::lock_guard<std::mutex> lock(TestingMutex());
        testing = TestingDir();
    }
    if (!testing.empty()) {
        // A test's folder is portable even before anything is written into it.
        return PortableLocations(testing);
    }
    return LocationsFor(ExecutableDir(), CurrentEnvironment());
}

}  // namespace

Layout CurrentLayout() {
    return Current().layout;
}

std::string ConfigIniPath() {
    return Current().configIni;
}

std::string WindowSettingsPath() {
    return Current().windowSettings;
}

std::string PortsFolder() {
    // Taken as it stands, relative or not, and ahead of the testing folder too.
    const std::string env = Env("KELTAVO_PORTS_DIR");
    if (!env.empty()) return env;
    return Current().portsFolder;
}

std::string AdminKeyPath() {
    return Current().adminKey;
}

std::string ReportDirectory() {
    return Current().reportDirectory;
}

std::string ResultsStorePath() {
    return Current().resultsStore;
}

std::string SiteIniPath() {
    return Current().siteIni;
}

}  // namespace paths
