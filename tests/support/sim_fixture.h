#pragma once
// Tests against the instrument simulator on a real pseudo-terminal.
//
// SetUp: a fresh instrument model, its link on a new pty (unpaced unless constructed with
// paced = true), a temporary ports folder holding COM1 -> the pty, and KELTAVO_PORTS_DIR set to
// that folder so the program's port name "COM1" opens the simulator. TearDown undoes all of it
// and restores KELTAVO_PORTS_DIR.
//
//   class MeterTest : public SimFixture {};
//   TEST_F(MeterTest, ...) { Model().Measure('W', 886); ... Model().AnsweredRequests() ... }
//   class PacedTest : public SimFixture { protected: PacedTest() : SimFixture(true) {} };

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/instrument.h"
#include "sim/pty_link.h"
#include "tests/support/temp_dir.h"

class SimFixture : public ::testing::Test {
  protected:
    explicit SimFixture(bool paced = false) : paced_(paced) {}

    void SetUp() override;
    void TearDown() override;

    sim::Instrument& Model() { return model_; }
    sim::PtyLink& Link() { return *link_; }
    void SetFault(const sim::Fault& fault) { model_.SetFault(fault); }
    void ClearFault() { model_.ClearFault(); }

    std::string SlavePath() const { return link_->SlavePath(); }
    const std::string& PortsDir() const { return ports_->Path(); }
    // The results store keltavo-cli writes while the test runs: in a data home of the test's
    // own ($XDG_DATA_HOME), never the user's.
    std::string StorePath() const { return dataHome_->Path() + "/keltavo/results.sqlite"; }
    std::string PortPath(const std::string& name = "COM1") const { return PortsDir() + "/" + name; }

    // Another ports-folder entry (e.g. "COM2"), pointing at the simulator unless a target is
    // given. Entries that point at the simulator follow it through Restart().
    bool AddPort(const std::string& name, const std::string& target = {});
    // A new pty after a hang-up (or any time): COM1 and the added entries re-pointed.
    bool Restart();

  private:
    bool paced_;
    sim::Instrument model_;
    std::unique_ptr<sim::PtyLink> link_;
    std::unique_ptr<ScopedTempDir> ports_;
    std::optional<std::string> savedPortsEnv_;
    std::unique_ptr<ScopedTempDir> dataHome_;
    std::optional<std::string> savedDataHome_;
    std::vector<std::string> followers_;
};
