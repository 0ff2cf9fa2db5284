#pragma once
// The program started without its timers in a working folder of its own (the portable layout
// saves beside it), with rows put straight into its results store and the history window opened
// from its menu, as the history, chart and report tests need.

#include <vector>

#include "app/history_window.h"
#include "store/stored_row.h"
#include "tests/app_support/app_fixture.h"
#include "tests/support/working_dir.h"

class FolderFixture : public AppFixture {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Every row listed in the store and on disk before this returns.
    void Keep(const std::vector<store::StoredRow>& rows, int timeoutMs = 240000);
    HistoryWindow& History();

    WorkingDir cwd_;
};
