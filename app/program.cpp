#include "app/program.h"

#include <cerrno>

#include "app/main_window.h"
#include "dialogs/admin_password.h"
#include "dialogs/connection_settings.h"
#include "dialogs/pass_limits.h"
#include "dialogs/pass_limits_readback.h"
#include "dialogs/single_point_calibration.h"
#include "dialogs/three_point_calibration.h"

Program::Program(const QString& tracePath)
    : session_(std::make_unique<InstrumentSession>(tracePath)),
      window_(std::make_unique<MainWindow>(*session_, state_)) {
    const DialogContext context = window_->dialogContext();
    connectionSettings_ = std::make_unique<ConnectionSettingsDialog>(context);
    singlePointCalibration_ = std::make_unique<SinglePointCalibrationDialog>(context);
    passLimits_ = std::make_unique<PassLimitsDialog>(context);
    adminPassword_ = std::make_unique<AdminPasswordDialog>(context);
    threePointCalibration_ = std::make_unique<ThreePointCalibrationDialog>(context);
    passLimitsReadback_ = std::make_unique<PassLimitsReadbackDialog>(context);
    QObject::connect(adminPassword_.get(), &AdminPasswordDialog::adminModeEntered, window_.get(),
                     &MainWindow::enterAdminMode);
    QObject::connect(adminPassword_.get(), &AdminPasswordDialog::adminModeEntered,
                     connectionSettings_.get(), &ConnectionSettingsDialog::showWriteButton);
    window_->setDialogs({connectionSettings_.get(), singlePointCalibration_.get(),
                         passLimits_.get(), adminPassword_.get(), threePointCalibration_.get(),
                         passLimitsReadback_.get()});
}

// The dialogs in reverse order of creation, then the main window, then the session, whose end
// stops the exchange in flight and closes the port.
Program::~Program() {
    passLimitsReadback_.reset();
    threePointCalibration_.reset();
    adminPassword_.reset();
    passLimits_.reset();
    singlePointCalibration_.reset();
    connectionSettings_.reset();
    window_.reset();
    session_.reset();
}
