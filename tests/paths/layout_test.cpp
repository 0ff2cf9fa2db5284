/*
 * Checks where the program looks for its settings, ports, password, reports and results, in a
 * portable folder and in an installed one. The pure functions come first: LayoutOf looks at a
 * folder on disk, LocationsFor turns that folder and a set of directories into paths, and
 * DocumentsDirFromUserDirs reads one text. The CurrentPaths tests then ask the functions that use
 * the real process environment, so they change variables through ScopedEnv and put a temporary
 * folder in the place of HOME. Environment variables and the program folder set for testing are
 * shared by the whole process, so a test must put back what it changes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "paths/layout.h"
#include "paths/user_dirs.h"
#include "tests/support/temp_dir.h"

namespace {

// Creates the file by opening and closing it; an existing file would be cut to nothing.
void Touch(const std::string& path) {
    std::ofstream(path) << "";
}

// Sets or unsets variables for one test and puts them back afterwards.
class ScopedEnv {
  public:
    // Saves the present value before changing it, as a copy, because the pointer from getenv may
    // not outlive the setenv below. A null value unsets the variable. Setting the same name again
    // saves another entry.
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Walks backwards so that the oldest entry for a name is applied last. With XDG_DATA_HOME set
    // to null, then to a path, then to "data", going forwards would end on the path instead of the
    // value from before the test.
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->had)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }

  private:
    // One variable as it was before a Set; had tells an unset variable from one set to an empty
    // value, which the string alone could not.
    struct Saved {
        std::string name;
        bool had;
        std::string value;
    };
    std::vector<Saved> saved_;
};

TEST(Layout, AnyOfTheThreeMarkersBesideTheExecutableMakesItPortable) {
    struct Case {
        const char* marker;
        bool folder;
        paths::Layout layout;
    } cases[] = {
        {nullptr, false, paths::Layout::kInstalled},
        {"Config.ini", false, paths::Layout::kPortable},
        {"ports", true, paths::Layout::kPortable},
        {"portable", false, paths::Layout::kPortable},
        // Names that only look alike do not count.
        {"config.ini", false, paths::Layout::kInstalled},
        {"Portable", false, paths::Layout::kInstalled},
        {"admin.key", false, paths::Layout::kInstalled},
    };
    // A new folder for each case, so a marker made for one cannot decide the next.
    for (const Case& c : cases) {
        ScopedTempDir dir("keltavo-layout");
        ASSERT_TRUE(dir.Valid());
        if (c.marker != nullptr) {
            if (c.folder)
                ASSERT_EQ(mkdir(dir.File(c.marker).c_str(), 0755), 0);
            else
                Touch(dir.File(c.marker));
        }
        EXPECT_EQ(paths::LayoutOf(dir.Path() + "/"), c.layout) << (c.marker ? c.marker : "none");
    }
}

// The link itself is the marker. A check that followed it to its target would find nothing and
// take the folder for an installed one.
TEST(Layout, APortsLinkLeadingNowhereStillMarksThePortableFolder) {
    ScopedTempDir dir("keltavo-layout");
    ASSERT_EQ(symlink("/nonexistent/ports", dir.File("ports").c_str()), 0);
    EXPECT_EQ(paths::LayoutOf(dir.Path() + "/"), paths::Layout::kPortable);
}

// The environment names a home, a config and a documents folder, yet none of them shows up in the
// results: the marker file decides for the program's own folder.
TEST(Layout, PortableKeepsEverythingBesideTheProgramAndReportsInTheCurrentFolder) {
    ScopedTempDir dir("keltavo-layout");
    Touch(dir.File("portable"));
    const std::string program = dir.Path() + "/";
    const paths::Locations at =
        paths::LocationsFor(program, {"/home/ann", "/home/ann/cfg", "/home/ann/Docs", ""});
    EXPECT_EQ(at.layout, paths::Layout::kPortable);
    EXPECT_EQ(at.configIni, program + "Config.ini");
    EXPECT_EQ(at.windowSettings, program + "window.ini");
    EXPECT_EQ(at.portsFolder, program + "ports");
    EXPECT_EQ(at.adminKey, program + "admin.key");
    EXPECT_EQ(at.reportDirectory, ".");
    EXPECT_EQ(at.resultsStore, program + "results.sqlite");
    EXPECT_EQ(at.siteIni, program + "site.ini");
}

// No marker is created, so the program folder plays no part in the paths. The first case gives
// only a home and gets the defaults below it; the second names its own folders, and /srv/cfg
// becomes /srv/cfg/keltavo with nothing taken from the home.
TEST(Layout, InstalledFollowsTheXdgDirectoriesAndKeepsThePasswordWithRoot) {
    ScopedTempDir dir("keltavo-layout");
    const std::string program = dir.Path() + "/";
    const struct {
        paths::Environment env;
        const char* config;
        const char* reports;
        const char* store;
    } cases[] = {
        {{"/home/ann", "", "", ""},
         "/home/ann/.config/keltavo",
         "/home/ann/Documents/Keltavo",
         "/home/ann/.local/share/keltavo/results.sqlite"},
        {{"/home/ann", "/srv/cfg", "/data/Dokumente", "/srv/data"},
         "/srv/cfg/keltavo",
         "/data/Dokumente/Keltavo",
         "/srv/data/keltavo/results.sqlite"},
    };
    for (const auto& c : cases) {
        const paths::Locations at = paths::LocationsFor(program, c.env);
        EXPECT_EQ(at.layout, paths::Layout::kInstalled);
        EXPECT_EQ(at.configIni, std::string(c.config) + "/Config.ini");
        EXPECT_EQ(at.windowSettings, std::string(c.config) + "/window.ini");
        EXPECT_EQ(at.portsFolder, std::string(c.config) + "/ports");
        EXPECT_EQ(at.siteIni, std::string(c.config) + "/site.ini");
        EXPECT_EQ(at.adminKey, "/etc/keltavo/admin.key");
        EXPECT_EQ(at.reportDirectory, c.reports);
        EXPECT_EQ(at.resultsStore, c.store);
    }
}

// The last assignment wins, so a line for a followed by one for b gives /home/ann/b. A slash at
// the end is dropped and \" becomes a plain quote. $HOME counts only as a whole name: $HOMEWORK/x
// must not turn into the home folder with WORK behind it.
TEST(UserDirs, TheDocumentsLineAsXdgUserDirsWritesIt) {
    const struct {
        const char* text;
        const char* documents;
    } cases[] = {
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
         "/home/ann/Dokumente"},
        {"XDG_DOCUMENTS_DIR=\"/data/docs/\"\n", "/data/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Files\\\"\"\n", "/home/ann/My \"Files\""},
        {"XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"\n", "/home/ann/b"},
        // Relative paths, other variables and other keys are not a documents folder.
        {"XDG_DOCUMENTS_DIR=\"docs\"\n", ""},
        {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", ""},
        {"XDG_DOCUMENTS_DIR=$HOME/unquoted\n", ""},
        {"#XDG_DOCUMENTS_DIR=\"$HOME/off\"\n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paths::DocumentsDirFromUserDirs(c.text, "/home/ann"), c.documents) << c.text;
}

// The test program's own folder in the build tree has none of the markers: installed layout.
TEST(CurrentPaths, FollowTheEnvironmentOfTheProcess) {
    // The expectations below hold only without markers beside the test program, so a stray one
    // stops the test here.
    ASSERT_EQ(paths::LayoutOf(paths::ExecutableDir()), paths::Layout::kInstalled);
    ScopedTempDir home("keltavo-home");
    ScopedEnv env;
    // The user's own variables are cleared too, since one left set would win over the defaults
    // below the temporary home.
    env.Set("HOME", home.Path().c_str());
    env.Set("XDG_CONFIG_HOME", nullptr);
    env.Set("XDG_DOCUMENTS_DIR", nullptr);
    env.Set("XDG_DATA_HOME", nullptr);
    env.Set("KELTAVO_PORTS_DIR", nullptr);

    EXPECT_EQ(paths::CurrentLayout(), paths::Layout::kInstalled);
    EXPECT_EQ(paths::ConfigIniPath(), home.Path() + "/.config/keltavo/Config.ini");
    EXPECT_EQ(paths::PortsFolder(), home.Path() + "/.config/keltavo/ports");
    EXPECT_EQ(paths::AdminKeyPath(), "/etc/keltavo/admin.key");
    EXPECT_EQ(paths::ReportDirectory(), home.Path() + "/Documents/Keltavo");
    EXPECT_EQ(paths::ResultsStorePath(), home.Path() + "/.local/share/keltavo/results.sqlite");
    // The same process asks again after a change, so the path has to follow the environment at the
    // time of the call and not a value kept from the first one.
    env.Set("XDG_DATA_HOME", home.File("data").c_str());
    EXPECT_EQ(paths::ResultsStorePath(), home.Path() + "/data/keltavo/results.sqlite");
    env.Set("XDG_DATA_HOME", "data");
    EXPECT_EQ(paths::ResultsStorePath(), home.Path() + "/.local/share/keltavo/results.sqlite");

    // The documents folder xdg-user-dirs recorded, in the config home the environment names.
    ASSERT_EQ(mkdir(home.File("cfg").c_str(), 0755), 0);
    // Written straight into cfg, not into its keltavo folder, and found only once XDG_CONFIG_HOME
    // points there. $HOME in the line stands for the temporary home.
    std::ofstream(home.File("cfg/user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n";
    env.Set("XDG_CONFIG_HOME", home.File("cfg").c_str());
    EXPECT_EQ(paths::ConfigIniPath(), home.Path() + "/cfg/keltavo/Config.ini");
    EXPECT_EQ(paths::ReportDirectory(), home.Path() + "/文档/Keltavo");

    // Set in the environment, it wins; relative values are ignored, as XDG asks.
    env.Set("XDG_DOCUMENTS_DIR", home.File("docs").c_str());
    EXPECT_EQ(paths::ReportDirectory(), home.Path() + "/docs/Keltavo");
    // Both variables are relative now. Ignoring the config home also leaves the recorded 文档 folder
    // out of reach, so the reports fall back to Documents.
    env.Set("XDG_DOCUMENTS_DIR", "docs");
    env.Set("XDG_CONFIG_HOME", "cfg");
    EXPECT_EQ(paths::ReportDirectory(), home.Path() + "/Documents/Keltavo");
    EXPECT_EQ(paths::ConfigIniPath(), home.Path() + "/.config/keltavo/Config.ini");

    // The ports folder of the environment wins in either layout.
    env.Set("KELTAVO_PORTS_DIR", "/run/keltavo-ports");
    EXPECT_EQ(paths::PortsFolder(), "/run/keltavo-ports");
}

// The folder has no marker, yet it counts as portable because it was set by hand. It is passed
// without a slash at the end and comes back with one.
TEST(CurrentPaths, AFolderSetForTestingIsPortable) {
    ScopedTempDir dir("keltavo-program");
    ScopedEnv env;
    env.Set("KELTAVO_PORTS_DIR", nullptr);
    paths::SetProgramDirForTesting(dir.Path());
    EXPECT_EQ(paths::ProgramDir(), dir.Path() + "/");
    EXPECT_EQ(paths::CurrentLayout(), paths::Layout::kPortable);
    EXPECT_EQ(paths::ConfigIniPath(), dir.File("Config.ini"));
    EXPECT_EQ(paths::PortsFolder(), dir.File("ports"));
    EXPECT_EQ(paths::AdminKeyPath(), dir.File("admin.key"));
    EXPECT_EQ(paths::ReportDirectory(), ".");
    // Takes the override back, or later tests in this process would still see the temporary
    // folder. The checks above are EXPECTs, so a failure there does not skip this line.
    paths::SetProgramDirForTesting("");
    EXPECT_EQ(paths::ProgramDir(), paths::ExecutableDir());
    EXPECT_EQ(paths::CurrentLayout(), paths::Layout::kInstalled);
}

}  // namespace
