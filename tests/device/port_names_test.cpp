/*
 * Follows a typed port name through three conversions: to its number, to the name a device is
 * opened under and back to what the operator typed, and to a path on this system. The first two
 * are plain tables over pure functions. Resolving also depends on the KELTAVO_PORTS_DIR variable,
 * so those tests run on a fixture that points it at a temporary folder and takes it away
 * afterwards.
 */
#include "device/port_names.h"
#include "paths/layout.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// The first three characters are skipped unread, so XYZ7 gives 7. Reading stops at the first
// non-digit: COM+4x gives 4, and the long form gives 0 because its fourth character is a
// backslash. Overflow saturates at LONG_MAX.
TEST(PortNumber, ReadsLikeAtolFromTheFourthCharacter) {
    const struct {
        const char* name;
        long number;
    } cases[] = {
        {"COM1", 1},
        {"COM9", 9},
        {"COM10", 10},
        {"com12", 12},
        {"COM", 0},
        {"CO", 0},
        {"", 0},
        {"XYZ7", 7},
        {"COM 5", 5},
        {"COM-3", -3},
        {"COM+4x", 4},
        {"COMx4", 0},
        {"\\\\.\\COM12", 0},
        {"COM007", 7},
        {"COM99999999999999999999999", LONG_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(ports::PortNumber(c.name), c.number) << c.name;
}

// The limit applies to the result: the prefix adds four characters, so COM99 becomes exactly nine,
// while COM100 would need ten and is refused.
TEST(DeviceNameFor, LongFormFromPortTenAndLimitsOfNineCharacters) {
    const struct {
        const char* name;
        bool accepted;
        const char* device;
    } cases[] = {
        {"COM9", true, "COM9"},
        {"COM10", true, "\\\\.\\COM10"},
        {"com12", true, "\\\\.\\com12"},
        {"COM99", true, "\\\\.\\COM99"},
        {"", true, ""},
        {"COM100", false, ""},
        {"COM1234567", false, ""},
        {"/dev/ttyUSB0", false, ""},
    };
    for (const auto& c : cases) {
        std::string device = "untouched";
        EXPECT_EQ(ports::DeviceNameFor(c.name, &device), c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(device, c.device) << c.name;
            // Shown as the operator typed it.
            EXPECT_EQ(ports::ChosenName(device), c.name) << c.name;
        }
    }
    // Only the long form DeviceNameFor makes loses its prefix: anything else is shown as it is.
    for (const char* kept : {"\\\\.\\COM9", "\\\\.\\", "\\\\.COM12", "/dev/ttyUSB0", "COM1"})
        EXPECT_EQ(ports::ChosenName(kept), kept);
}

class ResolveTest : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/keltavo-ports-XXXXXX";
        folder_ = mkdtemp(pattern);
        // The variable is process-wide, so TearDown must unset it or later tests would resolve
        // names through a deleted folder.
        setenv("KELTAVO_PORTS_DIR", folder_.c_str(), 1);
        fs::create_symlink("/dev/null", folder_ / "COM3");
        fs::create_symlink("/nowhere/at/all", folder_ / "COM12");
    }
    void TearDown() override {
        unsetenv("KELTAVO_PORTS_DIR");
        fs::remove_all(folder_);
    }
    fs::path folder_;
};

TEST_F(ResolveTest, ComNamesGoThroughThePortsFolderThenTtyS) {
    const std::string f = folder_.string();
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"COM3", f + "/COM3"},
        {"com3", f + "/COM3"},
        {"\\\\.\\COM12", f + "/COM12"},  // a dangling link still names the device to report
        {"COM1", "/dev/ttyS0"},
        {"COM20", "/dev/ttyS19"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"COM0", ""},
        {"COM", ""},
        {"ttyUSB0", ""},
        {"../COM3", ""},
        {"COM3/../../etc/passwd", ""},
    };
    // Without a link in the folder, the number less one picks the ttyS device: COM20 gives ttyS19.
    // A readable number is not enough, since the fourth character of COM3/../../etc/passwd also
    // starts a 3, yet it resolves to nothing.
    for (const auto& c : cases) EXPECT_EQ(ports::Resolve(c.name), c.path) << c.name;
}

TEST_F(ResolveTest, FolderFollowsTheEnvironmentElseTheProgramsLayout) {
    EXPECT_EQ(ports::Folder(), folder_.string());
    unsetenv("KELTAVO_PORTS_DIR");
    EXPECT_EQ(ports::Folder(), paths::PortsFolder());
    EXPECT_EQ(ports::ExecutableDir().back(), '/');
}

}  // namespace
