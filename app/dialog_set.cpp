/*
 * Hands out six dialogs from one stored context, building each at its first request and returning
 * the same object from then on. The two visibility queries look at the pointer only, so asking
 * never builds a dialog. The password dialog has wiring of its own: its signal runs the caller's
 * callback, then passes the new mode on to the connection settings dialog if that one exists.
 */
#include "app/dialog_set.h"

#include "dialogs/admin_password.h"
#include "dialogs/connection_settings.h"
#include "dialogs/pass_limits.h"
#include "dialogs/pass_limits_readback.h"
#include "dialogs/single_point_calibration.h"
#include "dialogs/three_point_calibration.h"

namespace {

// Built the first time it is asked for, with what the link and the mode are then.
template <typename Dialog>
Dialog& BuiltOnFirstUse(std::unique_ptr<Dialog>& dialog, const DialogContext& context) {
    if (!dialog) dialog = std::make_unique<Dialog>(context);
    return *dialog;
}

}  // namespace

DialogSet::DialogSet(const DialogContext& context, std::function<void()> adminModeEntered)
    : context_(context), adminModeEntered_(std::move(adminModeEntered)) {}

// Whatever was built, the reverse of the order the program once built them all in.
DialogSet::~DialogSet() {
    // This destructor has to be defined where the dialog types are complete, as deleting through
    // unique_ptr needs; the header only declares them.
    passLimitsReadback_.reset();
    threePointCalibration_.reset();
    adminPassword_.reset();
    passLimits_.reset();
    singlePointCalibration_.reset();
    connectionSettings_.reset();
}

ConnectionSettingsDialog& DialogSet::connectionSettings() {
    return BuiltOnFirstUse(connectionSettings_, context_);
}

SinglePointCalibrationDialog& DialogSet::singlePointCalibration() {
    return BuiltOnFirstUse(singlePointCalibration_, context_);
}

PassLimitsDialog& DialogSet::passLimits() {
    return BuiltOnFirstUse(passLimits_, context_);
}

AdminPasswordDialog& DialogSet::adminPassword() {
    // Not built through the template because the signal must be connected once, together with the
    // building; connecting at each request would run the callback several times for one signal.
    if (!adminPassword_) {
        adminPassword_ = std::make_unique<AdminPasswordDialog>(context_);
        QObject::connect(adminPassword_.get(), &AdminPasswordDialog::adminModeEntered,
                         adminPassword_.get(), [this] {
                             if (adminModeEntered_) adminModeEntered_();
                             // Tests the pointer instead of calling connectionSettings(), which
                             // would build the dialog.
                             if (connectionSettings_) connectionSettings_->followAdminMode();
                         });
    }
    return *adminPassword_;
}

ThreePointCalibrationDialog& DialogSet::threePointCalibration() {
    return BuiltOnFirstUse(threePointCalibration_, context_);
}

PassLimitsReadbackDialog& DialogSet::passLimitsReadback() {
    return BuiltOnFirstUse(passLimitsReadback_, context_);
}

bool DialogSet::singlePointCalibrationVisible() const {
    return singlePointCalibration_ && singlePointCalibration_->isVisible();
}

bool DialogSet::threePointCalibrationVisible() const {
    return threePointCalibration_ && threePointCalibration_->isVisible();
}
