#pragma once
// The program's parts for the whole run, built here and nowhere else: the instrument session
// and its link, the shared state, the results store, the sync with the station's server (with
// site.ini), the saver, the six dialogs (each built on first use) and the main window, which
// works with all of them and opens the port as it is created.
//
// The run ends in this order (end(), which the destructor calls):
//   1. the timers of detection and of the live value stop, and the dialogs go: nothing new is
//      asked;
//   2. the session ends: the exchange in flight is finished at its next wait, the jobs not begun
//      are dropped, the port is closed;
//   3. a save under way is finished, and its rows are marked in the store and the list;
//   4. the store makes its last commit, marks the run ended and closes;
//   5. the sync is given at most kSyncEndMs to take that commit to the server, then stops at
//      once, whatever it waits for there (a connection being made, a statement);
//   6. the main window (and the history window) go, last: the store and the sync post to it
//      from their threads.

#include <QString>

#include <memory>

#include "app/dialog_set.h"
#include "dialogs/dialog_context.h"
#include "session/instrument_session.h"
#include "store/site_config.h"

class MainWindow;
class Saver;

namespace store {
class ResultStore;
class SiteSync;
}  // namespace store

class Program : private StatusLine {
  public:
    // How long the end waits for the station's server to take the last rows.
    static constexpr int kSyncEndMs = 2000;

    // `tracePath`: where the session writes its serial trace ("" for none).
    explicit Program(const QString& tracePath = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    // Ends the run in the order above; after it the program is only destroyed.
    void end();

    // false when a trace was asked for and its file could not be opened; then the errno why.
    bool tracing() const { return session_->tracing(); }
    int traceError() const { return session_->traceError(); }

    InstrumentSession& session() { return *session_; }
    ProgramState& state() { return state_; }
    MainWindow& window() { return *window_; }
    store::ResultStore& resultStore() { return *store_; }
    Saver& saver() { return *saver_; }
    // site.ini read whole (null when it was not): the history window may show the station's rows.
    const store::SiteConfig* siteConfig() const { return site_.usable(); }
    // Built here if not yet.
    ConnectionSettingsDialog& connectionSettings() { return dialogs_->connectionSettings(); }
    SinglePointCalibrationDialog& singlePointCalibration() {
        return dialogs_->singlePointCalibration();
    }
    PassLimitsDialog& passLimits() { return dialogs_->passLimits(); }
    AdminPasswordDialog& adminPassword() { return dialogs_->adminPassword(); }
    ThreePointCalibrationDialog& threePointCalibration() {
        return dialogs_->threePointCalibration();
    }
    PassLimitsReadbackDialog& passLimitsReadback() { return dialogs_->passLimitsReadback(); }

  private:
    // The dialogs' status line is the main window's: they are set up before it and built after.
    void setStatus(const QString& text, TColor colour) override;
    TColor statusColour() const override;
    void endSync();

    std::unique_ptr<InstrumentSession> session_;
    ProgramState state_;
    std::unique_ptr<store::ResultStore> store_;
    store::SiteConfigOutcome site_;
    std::unique_ptr<store::SiteSync> siteSync_;
    std::unique_ptr<Saver> saver_;
    std::unique_ptr<DialogSet> dialogs_;
    std::unique_ptr<MainWindow> window_;
    bool ended_ = false;
};
