// Who else has a port open: a child process holding a pty's device, found through /proc.

#include "device/port_holders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

class HolderTest : public testing::Test {
  protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        path_ = ptsname(master_);
    }
    void TearDown() override {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        close(master_);
    }
    // A process named `name` with the pty's device open until killed.
    void StartHolder(const char* name) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        child_ = fork();
        if (child_ == 0) {
            prctl(PR_SET_NAME, name);
            const int fd = open(path_.c_str(), O_RDWR | O_NOCTTY);
            const char ok = fd >= 0 ? 'y' : 'n';
            (void)!write(ready[1], &ok, 1);
            pause();
            _exit(0);
        }
        char ok = 0;
        ASSERT_EQ(read(ready[0], &ok, 1), 1);
        ASSERT_EQ(ok, 'y');
        close(ready[0]);
        close(ready[1]);
    }

    int master_ = -1;
    std::string path_;
    pid_t child_ = -1;
};

TEST_F(HolderTest, AnotherProcessWithTheDeviceOpenIsNamed) {
    // Our own descriptors do not count: the port we opened ourselves is not "someone else".
    const int own = open(path_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(own, 0);
    EXPECT_TRUE(ports::ListPortHolders(path_).empty());

    StartHolder("term-left-open");
    auto holders = ports::ListPortHolders(path_);
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, child_);
    EXPECT_EQ(holders[0].command, "term-left-open");
    EXPECT_EQ(ports::DescribeHolders(holders),
              "term-left-open (pid " + std::to_string(child_) + ")");

    // Through a ports/COMn style link the same device is found.
    ScopedTempDir dir("keltavo-holders");
    const std::string link = dir.File("COM1");
    std::filesystem::create_symlink(path_, link);
    EXPECT_EQ(ports::ListPortHolders(link).size(), 1u);

    // The master side is another device: holding it is not holding the port.
    const int other = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    EXPECT_TRUE(ports::ListPortHolders(ptsname(other)).empty());
    close(other);
    close(own);
}

TEST_F(HolderTest, NothingForAPortNobodyHoldsOrAPathThatLeadsNowhere) {
    EXPECT_TRUE(ports::ListPortHolders(path_).empty());
    EXPECT_TRUE(ports::ListPortHolders("/dev/keltavo-no-such-port").empty());
    EXPECT_TRUE(ports::ListPortHolders("").empty());
    EXPECT_EQ(ports::DescribeHolders({}), "");
}

}  // namespace
