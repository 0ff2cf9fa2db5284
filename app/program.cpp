#include "app/program.h"

#include "app/main_window.h"

Program::Program(const QString& tracePath)
    : session_(std::make_unique<InstrumentSession>(tracePath)),
      window_(std::make_unique<MainWindow>(*session_, state_)),
      dialogs_(std::make_unique<DialogSet>(window_->dialogContext(),
                                           [this] { window_->enterAdminMode(); })) {
    window_->setDialogs(dialogs_.get());
}

// The dialogs, then the main window, then the session, whose end stops the exchange in flight
// and closes the port.
Program::~Program() {
    dialogs_.reset();
    window_.reset();
    session_.reset();
}
