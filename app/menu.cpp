// The main menu's two dialogs: connection settings beside the main window, the administrator
// password in front of it.

#include "app/main_window.h"
#include "dialogs/admin_password.h"
#include "dialogs/connection_settings.h"

void TForm1::N3Click(QObject*) {
    // Already open: show() is a no-op (FormShow does not run again), raise() brings it forward.
    Form2->show();
    Form2->raise();
    Form2->activateWindow();
}

void TForm1::N4Click(QObject*) {
    Form5->exec();
}
