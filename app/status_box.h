#pragma once
// The status box along the window's foot: the status line (its font colour is the connection
// state), the link indicator right-aligned at the far end, and between them, as they come and
// go, a retrieval's progress, the store's notice and the station server's label. Laid out in one
// place: each of them moves the others.

#include <QGroupBox>
#include <QLabel>
#include <QString>

#include "app/window_growth.h"
#include "platform/colors.h"

class StatusBox : public QGroupBox {
    Q_OBJECT

  public:
    explicit StatusBox(QWidget* parent);

    // The status line: caption first, then the font colour.
    void setStatus(const QString& text, TColor colour);
    TColor statusColour() const;
    // The link's state, port and device, whole; the indicator shows what room it has.
    void showLink(const QString& text, TColor colour);
    // A retrieval's pages and rows so far; "" once it has ended.
    void showRetrievalProgress(const QString& text);
    // Why rows cannot be written into the results store ("" when they can), and its detail.
    void showStoreNotice(const QString& notice, const QString& detail);
    QString storeNotice() const { return storeNotice_; }
    // The sync with the station's server: `whole` when the operator must read all of it.
    void showSite(const QString& text, const QString& tip, TColor colour, bool whole);
    QString siteText() const { return siteText_; }

    // The box grows along the window's foot; the indicator keeps to its right end.
    void planGrowth(WindowGrowth& growth);
    // The labels placed for what they show now and where the indicator stands.
    void layOut();

  private:
    // What the sync's label may take left of the indicator's text (0 without site.ini).
    int siteRoom() const;
    int siteLeftBound() const;
    // The indicator's text (its tooltip whole) in what the sync's label leaves of it.
    void fitLinkText();
    void placeSiteLabel();
    void placeStoreNotice();

    QLabel* statusLabel_;
    QLabel* linkLabel_;
    QLabel* retrievalProgressLabel_;
    QLabel* storeLabel_;
    QLabel* siteLabel_;
    QString storeNotice_;
    QString siteText_;
    bool siteWhole_ = false;  // the site's text is shown whole (a refused password)
};
