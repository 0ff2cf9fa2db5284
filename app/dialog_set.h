#pragma once
// The six dialogs, each built the first time it is asked for: the first frame needs none of
// them. One built late shows what one built at start would: it takes up the link's state and
// administrator mode as it is made.

#include <QObject>

#include <functional>
#include <memory>

#include "dialogs/dialog_context.h"

class ConnectionSettingsDialog;
class SinglePointCalibrationDialog;
class PassLimitsDialog;
class AdminPasswordDialog;
class ThreePointCalibrationDialog;
class PassLimitsReadbackDialog;

class DialogSet {
  public:
    // `adminModeEntered`: called when the password dialog has switched to administrator mode.
    DialogSet(const DialogContext& context, std::function<void()> adminModeEntered);
    ~DialogSet();
    DialogSet(const DialogSet&) = delete;
    DialogSet& operator=(const DialogSet&) = delete;

    ConnectionSettingsDialog& connectionSettings();
    SinglePointCalibrationDialog& singlePointCalibration();
    PassLimitsDialog& passLimits();
    AdminPasswordDialog& adminPassword();
    ThreePointCalibrationDialog& threePointCalibration();
    PassLimitsReadbackDialog& passLimitsReadback();

    // Whether the dialog is up, without building it.
    bool singlePointCalibrationVisible() const;
    bool threePointCalibrationVisible() const;

  private:
    DialogContext context_;
    std::function<void()> adminModeEntered_;
    std::unique_ptr<ConnectionSettingsDialog> connectionSettings_;
    std::unique_ptr<SinglePointCalibrationDialog> singlePointCalibration_;
    std::unique_ptr<PassLimitsDialog> passLimits_;
    std::unique_ptr<AdminPasswordDialog> adminPassword_;
    std::unique_ptr<ThreePointCalibrationDialog> threePointCalibration_;
    std::unique_ptr<PassLimitsReadbackDialog> passLimitsReadback_;
};
