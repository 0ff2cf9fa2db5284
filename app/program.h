#pragma once
// The program's parts for the whole run: the instrument session, the shared state, the main
// window (which opens the port and sends the handshake as it is created) and the six dialogs
// (each built on first use). Destroyed in reverse: the dialogs, the main window, then the
// session, which ends the worker.

#include <memory>

#include "app/dialog_set.h"
#include "dialogs/dialog_context.h"
#include "session/instrument_session.h"

class MainWindow;

class Program {
  public:
    // `tracePath`: where the session writes its serial trace ("" for none).
    explicit Program(const QString& tracePath = {});
    ~Program();
    // false when a trace was asked for and its file could not be opened; then the errno why.
    bool tracing() const { return session_->tracing(); }
    int traceError() const { return session_->traceError(); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    InstrumentSession& session() { return *session_; }
    ProgramState& state() { return state_; }
    MainWindow& window() { return *window_; }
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
    std::unique_ptr<InstrumentSession> session_;
    ProgramState state_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<DialogSet> dialogs_;
};
