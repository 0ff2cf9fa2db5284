#pragma once
// The program's parts for the whole run: the instrument session, the shared state, the main
// window (which opens the port and sends the handshake as it is created) and the six dialogs.
// Destroyed in reverse: the dialogs, the main window, then the session, which ends the worker.

#include <memory>

#include "dialogs/dialog_context.h"
#include "session/instrument_session.h"

class MainWindow;
class ConnectionSettingsDialog;
class SinglePointCalibrationDialog;
class PassLimitsDialog;
class AdminPasswordDialog;
class ThreePointCalibrationDialog;
class PassLimitsReadbackDialog;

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
    ConnectionSettingsDialog& connectionSettings() { return *connectionSettings_; }
    SinglePointCalibrationDialog& singlePointCalibration() { return *singlePointCalibration_; }
    PassLimitsDialog& passLimits() { return *passLimits_; }
    AdminPasswordDialog& adminPassword() { return *adminPassword_; }
    ThreePointCalibrationDialog& threePointCalibration() { return *threePointCalibration_; }
    PassLimitsReadbackDialog& passLimitsReadback() { return *passLimitsReadback_; }

  private:
    std::unique_ptr<InstrumentSession> session_;
    ProgramState state_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<ConnectionSettingsDialog> connectionSettings_;
    std::unique_ptr<SinglePointCalibrationDialog> singlePointCalibration_;
    std::unique_ptr<PassLimitsDialog> passLimits_;
    std::unique_ptr<AdminPasswordDialog> adminPassword_;
    std::unique_ptr<ThreePointCalibrationDialog> threePointCalibration_;
    std::unique_ptr<PassLimitsReadbackDialog> passLimitsReadback_;
};
