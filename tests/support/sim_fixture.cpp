/*
 * Puts the simulator's pseudo-terminal behind the program's port names, which are symlinks in a
 * temporary folder. SetUp redirects the environment before starting the link, and TearDown stops
 * the link before removing the folder that its COM1 path lies in. Added ports that follow the
 * simulator are remembered by name for Restart.
 */
#include "tests/support/sim_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr char kPortsEnv[] = "KELTAVO_PORTS_DIR";
constexpr char kDataHomeEnv[] = "XDG_DATA_HOME";

// rename() swaps the link in one step, so the name never goes missing. symlink() refuses an
// existing name, hence the unlink() of a leftover.
bool Repoint(const std::string& link, const std::string& target) {
    const std::string temp = link + ".new";
    unlink(temp.c_str());
    return symlink(target.c_str(), temp.c_str()) == 0 && rename(temp.c_str(), link.c_str()) == 0;
}

}  // namespace

void SimFixture::SetUp() {
    ports_ = std::make_unique<ScopedTempDir>("keltavo-ports");
    ASSERT_TRUE(ports_->Valid()) << "cannot make a temporary ports folder";
    // An unset variable leaves the optional empty, and TearDown then unsets it again.
    if (const char* old = std::getenv(kPortsEnv)) savedPortsEnv_ = old;
    setenv(kPortsEnv, ports_->Path().c_str(), 1);
    dataHome_ = std::make_unique<ScopedTempDir>("keltavo-data");
    ASSERT_TRUE(dataHome_->Valid()) << "cannot make a temporary data home";
    if (const char* old = std::getenv(kDataHomeEnv)) savedDataHome_ = old;
    setenv(kDataHomeEnv, dataHome_->Path().c_str(), 1);

    link_ = std::make_unique<sim::PtyLink>(model_);
    sim::PtyLink::Options options;
    options.pace = paced_;
    options.linkPath = PortPath("COM1");
    ASSERT_TRUE(link_->Start(options)) << link_->Error();
}

void SimFixture::TearDown() {
    if (link_) link_->Stop();
    link_.reset();
    ports_.reset();
    if (savedPortsEnv_)
        setenv(kPortsEnv, savedPortsEnv_->c_str(), 1);
    else
        unsetenv(kPortsEnv);
    if (savedDataHome_)
        setenv(kDataHomeEnv, savedDataHome_->c_str(), 1);
    else
        unsetenv(kDataHomeEnv);
    dataHome_.reset();
}

bool SimFixture::AddPort(const std::string& name, const std::string& target) {
    if (!Repoint(PortPath(name), target.empty() ? SlavePath() : target)) return false;
    // AddPort("COM2") is remembered; an entry with its own target stays put on Restart.
    if (target.empty()) followers_.push_back(name);
    return true;
}

bool SimFixture::Restart() {
    if (!link_->Restart()) return false;
    for (const std::string& name : followers_)
        if (!Repoint(PortPath(name), SlavePath())) return false;
    return true;
}
