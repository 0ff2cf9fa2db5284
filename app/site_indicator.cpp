// The station's server, when site.ini names one: the sync worker pushes what the window's store
// committed, and a short label left of the link indicator says how far it is. Without site.ini
// nothing here runs and nothing is shown.

#include <QFontMetrics>

#include <algorithm>
#include <cstdio>

#include "app/main_window.h"
#include "platform/font_color.h"
#include "store/result_store.h"
#include "store/site_config.h"
#include "store/site_sync.h"

namespace {

// "站点库：12345 条待上传" whole, and the start of a reason it cannot connect; the rest is in
// the tooltip. A refused password is said whole, as far as the status box reaches: the
// operator must read it to mend it, and nothing else will.
constexpr int kSiteWidth = 200;
constexpr int kSiteGap = 12;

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
    siteText_ = text;
    siteWhole_ = password;
    siteLabel->setToolTip(tip);
    platform::SetFontColor(siteLabel, SiteColour(status.kind));
    fitLinkText();
    placeStoreNotice();
}

// Left of the indicator's text the site's label may reach to where a retrieval's progress
// stands, or past it while it is shown (the label is placed again when it comes and goes).
int MainWindow::siteLeftBound() const {
    int left = retrievalProgressLabel->x();
    if (retrievalProgressLabel->isVisible())
        left = std::max(left, retrievalProgressLabel->geometry().right() + kSiteGap);
    return left;
}

int MainWindow::siteRoom() const {
    if (siteText_.isEmpty()) return 0;
    if (!siteWhole_) return kSiteWidth + kSiteGap;
    // What of the indicator's label the whole text needs beyond the room left of it.
    const int width = QFontMetrics(siteLabel->font()).horizontalAdvance(siteText_);
    return std::max(kSiteWidth, width - (linkLabel->x() - siteLeftBound())) + kSiteGap;
}

// Right against the indicator's text, which is right-aligned in its label.
void MainWindow::placeSiteLabel() {
    if (siteText_.isEmpty()) {
        siteLabel->hide();
        return;
    }
    const QFontMetrics metrics(siteLabel->font());
    const int linkText = QFontMetrics(linkLabel->font()).horizontalAdvance(linkLabel->text());
    const int right = linkLabel->geometry().right() - linkText - kSiteGap;
    const int widest = siteWhole_ ? std::max(0, right + 1 - siteLeftBound()) : kSiteWidth;
    const int width = std::min(widest, metrics.horizontalAdvance(siteText_));
    siteLabel->setGeometry(right - width + 1, linkLabel->y(), width, linkLabel->height());
    siteLabel->setText(metrics.elidedText(siteText_, Qt::ElideRight, width));
    siteLabel->show();
}
