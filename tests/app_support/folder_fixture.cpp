/*
 * Enters the working folder before the program starts and leaves it only after the program has
 * ended.
 */
#include "tests/app_support/folder_fixture.h"

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/program.h"
#include "store/result_store.h"
#include "tests/app_support/controls.h"

void FolderFixture::SetUp() {
    AppFixture::SetUp();
    ASSERT_TRUE(cwd_.Enter());
    StartProgramWithoutTimers();
}

void FolderFixture::TearDown() {
    AppFixture::TearDown();
    ASSERT_TRUE(cwd_.Leave());
}

void FolderFixture::Keep(const std::vector<store::StoredRow>& rows, int timeoutMs) {
    store::ResultStore& s = App().resultStore();
    store::Ticket last = 0;
    // Only the last row's ticket is waited on, standing for the rows listed before it; with no
    // rows it stays 0.
    for (const store::StoredRow& row : rows) last = s.List(row);
    ASSERT_TRUE(s.WaitDurable(last, timeoutMs));
}

HistoryWindow& FolderFixture::History() {
    Trigger(Window(), "historyAction");
    return *Find<HistoryWindow>(Window(), "historyWindow");
}
