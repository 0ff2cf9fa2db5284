// The main menu's two dialogs: connection settings beside the main window, the administrator
// password in front of it.

#include "app/dialog_set.h"
#include "app/main_window.h"
#include "dialogs/admin_password.h"
#include "dialogs/connection_settings.h"

void MainWindow::openConnectionSettings() {
    // Already open: show() is a no-op (its preparation does not run again), raise() brings it
    // forward.
    ConnectionSettingsDialog& dialog = dialogs_->connectionSettings();
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

void MainWindow::openAdminPassword() {
    dialogs_->adminPassword().exec();
}
