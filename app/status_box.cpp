#include "app/status_box.h"

#include <QFontMetrics>

#include <algorithm>

#include "platform/font_color.h"
#include "platform/fonts.h"

namespace {

// "站点库：12345 条待上传" whole, and the start of a reason it cannot connect; the rest is in
// the tooltip. A refused password is said whole, as far as the status box reaches: the
// operator must read it to mend it, and nothing else will.
constexpr int kSiteWidth = 200;
constexpr int kGap = 12;

QLabel* StatusLabel(QWidget* box, const char* name) {
    auto* label = new QLabel(box);
    label->setObjectName(QLatin1String(name));
    label->setFont(platform::PixelFont("Tahoma", 12));
    return label;
}

}  // namespace

StatusBox::StatusBox(QWidget* parent) : QGroupBox(QStringLiteral("系统状态"), parent) {
    setObjectName(QStringLiteral("statusBox"));
    statusLabel_ = StatusLabel(this, "statusLabel");
    statusLabel_->setText(QStringLiteral("已连接"));
    statusLabel_->move(16, 21);
    platform::SetFontColor(statusLabel_, clGreen);
    statusLabel_->adjustSize();
    // Always in view beside the status line: the link's state (connected, the instrument not
    // answering, disconnected, connecting, reconnecting), the port name and its device.
    linkLabel_ = StatusLabel(this, "linkLabel");
    linkLabel_->setGeometry(360, 19, 500, 18);
    linkLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Clear of the longest status text (a checksum error, 168 px) and of the indicator; wide
    // enough for 100 pages and 500 rows.
    retrievalProgressLabel_ = StatusLabel(this, "retrievalProgressLabel");
    retrievalProgressLabel_->setGeometry(194, 19, 162, 18);
    retrievalProgressLabel_->hide();
    // Left of the indicator while rows cannot be written into the results store.
    storeLabel_ = StatusLabel(this, "storeLabel");
    platform::SetFontColor(storeLabel_, clRed);
    storeLabel_->hide();
    // Left of the indicator's text when site.ini is there, shortened to its room.
    siteLabel_ = StatusLabel(this, "siteLabel");
    siteLabel_->hide();
}

void StatusBox::setStatus(const QString& text, TColor colour) {
    statusLabel_->setText(text);
    statusLabel_->adjustSize();
    platform::SetFontColor(statusLabel_, colour);
}

TColor StatusBox::statusColour() const {
    return platform::FontColor(statusLabel_);
}

void StatusBox::showLink(const QString& text, TColor colour) {
    linkLabel_->setToolTip(text);
    platform::SetFontColor(linkLabel_, colour);
    layOut();
}

void StatusBox::showRetrievalProgress(const QString& text) {
    retrievalProgressLabel_->setText(text);
    retrievalProgressLabel_->setVisible(!text.isEmpty());
    layOut();
}

void StatusBox::showStoreNotice(const QString& notice, const QString& detail) {
    storeNotice_ = notice;
    storeLabel_->setToolTip(detail);
    layOut();
}

void StatusBox::showSite(const QString& text, const QString& tip, TColor colour, bool whole) {
    siteText_ = text;
    siteWhole_ = whole;
    siteLabel_->setToolTip(tip);
    platform::SetFontColor(siteLabel_, colour);
    layOut();
}

void StatusBox::planGrowth(WindowGrowth& growth) {
    growth.add(this, {0, 1, 1, 0});
    growth.add(linkLabel_, {1, 0, 0, 0});
}

// From the right: the indicator's text, the sync's label against it, the store's notice against
// that, as far left as the status line (and a retrieval's progress) leave room.
void StatusBox::layOut() {
    fitLinkText();
    placeSiteLabel();
    placeStoreNotice();
}

void StatusBox::fitLinkText() {
    const QString text = linkLabel_->toolTip();
    const QFontMetrics metrics(linkLabel_->font());
    // A long port name gives way to the sync's room, never the other way round.
    const int room = std::max(0, linkLabel_->width() - siteRoom());
    linkLabel_->setText(metrics.horizontalAdvance(text) <= room
                            ? text
                            : metrics.elidedText(text, Qt::ElideMiddle, room));
}

// Left of the indicator's text the site's label may reach to where a retrieval's progress
// stands, or past it while it is shown.
int StatusBox::siteLeftBound() const {
    int left = retrievalProgressLabel_->x();
    if (retrievalProgressLabel_->isVisible())
        left = std::max(left, retrievalProgressLabel_->geometry().right() + kGap);
    return left;
}

int StatusBox::siteRoom() const {
    if (siteText_.isEmpty()) return 0;
    if (!siteWhole_) return kSiteWidth + kGap;
    // What of the indicator's label the whole text needs beyond the room left of it.
    const int width = QFontMetrics(siteLabel_->font()).horizontalAdvance(siteText_);
    return std::max(kSiteWidth, width - (linkLabel_->x() - siteLeftBound())) + kGap;
}

// Right against the indicator's text, which is right-aligned in its label.
void StatusBox::placeSiteLabel() {
    if (siteText_.isEmpty()) {
        siteLabel_->hide();
        return;
    }
    const QFontMetrics metrics(siteLabel_->font());
    const int linkText = QFontMetrics(linkLabel_->font()).horizontalAdvance(linkLabel_->text());
    const int right = linkLabel_->geometry().right() - linkText - kGap;
    const int widest = siteWhole_ ? std::max(0, right + 1 - siteLeftBound()) : kSiteWidth;
    const int width = std::min(widest, metrics.horizontalAdvance(siteText_));
    siteLabel_->setGeometry(right - width + 1, linkLabel_->y(), width, linkLabel_->height());
    // Whole when it fits as measured: elidedText() counts fractions of a pixel and would cut a
    // text that was given exactly its own width.
    siteLabel_->setText(metrics.horizontalAdvance(siteText_) <= width
                            ? siteText_
                            : metrics.elidedText(siteText_, Qt::ElideRight, width));
    siteLabel_->show();
}

// Between the status line (and a retrieval's progress) and the indicator's text, or the sync's
// label while there is one.
void StatusBox::placeStoreNotice() {
    if (storeNotice_.isEmpty()) {
        storeLabel_->hide();
        storeLabel_->clear();
        return;
    }
    const QFontMetrics metrics(storeLabel_->font());
    const int linkText = QFontMetrics(linkLabel_->font()).horizontalAdvance(linkLabel_->text());
    const int right = !siteText_.isEmpty() ? siteLabel_->x() - kGap
                                           : linkLabel_->geometry().right() - linkText - kGap;
    // Where a retrieval's progress stands, clear of the longest status text; after the progress
    // while it is shown.
    const int left = siteLeftBound();
    const int width = std::max(0, right - left);
    storeLabel_->setGeometry(left, linkLabel_->y(), width, linkLabel_->height());
    storeLabel_->setText(metrics.elidedText(storeNotice_, Qt::ElideRight, width));
    storeLabel_->show();
}
