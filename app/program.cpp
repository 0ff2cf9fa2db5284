#include "app/program.h"

#include "app/main_window.h"
#include "app/saving.h"
#include "paths/layout.h"
#include "store/result_store.h"
#include "store/site_sync.h"

namespace {

const QString kProgram = QStringLiteral("keltavo");

}  // namespace

Program::Program(const QString& tracePath)
    : session_(std::make_unique<InstrumentSession>(tracePath)),
      store_(std::make_unique<store::ResultStore>(QString::fromStdString(paths::ResultsStorePath()),
                                                  kProgram)),
      site_(store::ReadSiteConfig(QString::fromStdString(paths::SiteIniPath()))),
      siteSync_(site_.usable() ? std::make_unique<store::SiteSync>(store_->Path(), site_.config)
                               : nullptr),
      saver_(std::make_unique<Saver>()),
      dialogs_(std::make_unique<DialogSet>(DialogContext{session_.get(), this, &state_},
                                           [this] { window_->enterAdminMode(); })),
      window_(std::make_unique<MainWindow>(
          WindowServices{*session_, state_, *store_, site_, siteSync_.get(), *saver_, *dialogs_})) {
    // Both report through signals the window has connected by now.
    store_->Start();
    if (siteSync_) siteSync_->Start();
}

Program::~Program() {
    end();
}

void Program::end() {
    if (ended_) return;
    ended_ = true;
    window_->stopPolling();
    dialogs_.reset();
    session_.reset();
    saver_.reset();
    store_.reset();
    endSync();
    window_.reset();
}

// The wait ends as soon as the server has every row or cannot be reached; a server that refused
// the password will not take them within the time, so it gets none.
void Program::endSync() {
    if (!siteSync_) return;
    if (siteSync_->Status().kind != store::SiteStatus::Kind::kPasswordRefused)
        siteSync_->SyncedNow(kSyncEndMs);
    siteSync_.reset();
}

void Program::setStatus(const QString& text, TColor colour) {
    window_->setStatus(text, colour);
}

TColor Program::statusColour() const {
    return window_->statusColour();
}
