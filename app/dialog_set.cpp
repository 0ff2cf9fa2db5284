#include "app/dialog_set.h"

#include "dialogs/admin_password.h"
#include "dialogs/connection_settings.h"
#include "dialogs/pass_limits.h"
#include "dialogs/pass_limits_readback.h"
#include "dialogs/single_point_calibration.h"
#include "dialogs/three_point_calibration.h"

DialogSet::DialogSet(const DialogContext& context, std::function<void()> adminModeEntered)
    : context_(context), adminModeEntered_(std::move(adminModeEntered)) {}

// Whatever was built, the reverse of the order the program once built them all in.
DialogSet::~DialogSet() {
    passLimitsReadback_.reset();
    threePointCalibration_.reset();
    adminPassword_.reset();
    passLimits_.reset();
    singlePointCalibration_.reset();
    connectionSettings_.reset();
}

ConnectionSettingsDialog& DialogSet::connectionSettings() {
    if (!connectionSettings_)
        connectionSettings_ = std::make_unique<ConnectionSettingsDialog>(context_);
    return *connectionSettings_;
}

SinglePointCalibrationDialog& DialogSet::singlePointCalibration() {
    if (!singlePointCalibration_)
        singlePointCalibration_ = std::make_unique<SinglePointCalibrationDialog>(context_);
    return *singlePointCalibration_;
}

PassLimitsDialog& DialogSet::passLimits() {
    if (!passLimits_) passLimits_ = std::make_unique<PassLimitsDialog>(context_);
    return *passLimits_;
}

AdminPasswordDialog& DialogSet::adminPassword() {
    if (!adminPassword_) {
        adminPassword_ = std::make_unique<AdminPasswordDialog>(context_);
        QObject::connect(adminPassword_.get(), &AdminPasswordDialog::adminModeEntered,
                         adminPassword_.get(), [this] {
                             if (adminModeEntered_) adminModeEntered_();
                             if (connectionSettings_) connectionSettings_->showWriteButton();
                         });
    }
    return *adminPassword_;
}

ThreePointCalibrationDialog& DialogSet::threePointCalibration() {
    if (!threePointCalibration_)
        threePointCalibration_ = std::make_unique<ThreePointCalibrationDialog>(context_);
    return *threePointCalibration_;
}

PassLimitsReadbackDialog& DialogSet::passLimitsReadback() {
    if (!passLimitsReadback_)
        passLimitsReadback_ = std::make_unique<PassLimitsReadbackDialog>(context_);
    return *passLimitsReadback_;
}

bool DialogSet::singlePointCalibrationVisible() const {
    return singlePointCalibration_ && singlePointCalibration_->isVisible();
}

bool DialogSet::threePointCalibrationVisible() const {
    return threePointCalibration_ && threePointCalibration_->isVisible();
}
