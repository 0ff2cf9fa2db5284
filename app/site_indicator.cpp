// The station's server, when site.ini names one: the sync worker pushes what the window's store
// committed, and a short label left of the link indicator says how far it is. Without site.ini
// nothing here runs and nothing is shown.

#include <cstdio>

#include "app/main_window.h"
#include "app/status_box.h"
#include "store/result_store.h"
#include "store/site_config.h"
#include "store/site_sync.h"

namespace {

TColor SiteColour(store::SiteStatus::Kind kind) {
    switch (kind) {
        case store::SiteStatus::Kind::kSynced:
            return clGreen;
        case store::SiteStatus::Kind::kPending:
            return clOlive;
        case store::SiteStatus::Kind::kUnreachable:
        case store::SiteStatus::Kind::kPasswordRefused:
            return clRed;
        case store::SiteStatus::Kind::kStarting:
            break;
    }
    return clGray;
}

}  // namespace

void MainWindow::followSite(const store::SiteConfigOutcome& read) {
    switch (read.state) {
        case store::SiteConfigState::kMissing:
            return;
        case store::SiteConfigState::kIncomplete:
        case store::SiteConfigState::kRefused:
            // Nothing to connect to: said once, beside the indicator, as any other refusal.
            showSite({store::SiteStatus::Kind::kUnreachable, 0, read.reason});
            return;
        case store::SiteConfigState::kRead:
            break;
    }
    // From the worker's thread.
    connect(
        siteSync_, &store::SiteSync::statusChanged, this,
        [this] {
            if (siteSync_) showSite(siteSync_->Status());
        },
        Qt::QueuedConnection);
    showSite(siteSync_->Status());
}

void MainWindow::showSite(const store::SiteStatus& status) {
    QString text = store::SiteStatusText(status);
    QString tip = text;
    // Rows waiting while the server is away: how many first, then why.
    if (status.kind == store::SiteStatus::Kind::kUnreachable && status.pending > 0)
        tip = text =
            store::SiteStatusText({store::SiteStatus::Kind::kPending, status.pending, {}}) +
            QStringLiteral("，") + text.mid(QStringLiteral("站点库：").size());
    const bool password = status.kind == store::SiteStatus::Kind::kPasswordRefused;
    if (password && status.pending > 0) tip += QStringLiteral("；%1 条待上传").arg(status.pending);
    // Once a reason, not at every retry.
    const QString reason = status.kind == store::SiteStatus::Kind::kUnreachable || password
                               ? status.reason
                               : QString();
    if (!reason.isEmpty() && reason != siteReason_)
        std::fprintf(stderr, "keltavo: the station's server: %s\n",
                     (password ? QStringLiteral("the password was refused: ") + reason : reason)
                         .toLocal8Bit()
                         .constData());
    siteReason_ = reason;
    statusBox_->showSite(text, tip, SiteColour(status.kind), password);
}
