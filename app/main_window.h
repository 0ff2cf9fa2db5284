#pragma once
// The main window: the three panels (calibration, pass limits, on-site detection) with their
// switches, the menu, and the status box whose status line's font colour is the connection
// state. Every exchange goes through the instrument session; the window only asks and shows the
// answers. Its controls are found by their object names.

#include <QMainWindow>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <memory>

#include "app/result_table_model.h"
#include "app/window_growth.h"
#include "dialogs/dialog_context.h"
#include "platform/colors.h"
#include "platform/worker.h"
#include "session/instrument_session.h"

namespace store {
class ResultStore;
class SiteSync;
struct Problem;
struct SiteConfig;
struct SiteConfigOutcome;
struct SiteStatus;
struct StoredRow;
}  // namespace store

class HistoryWindow;
class Saver;

namespace records {
struct RetrievedPage;
struct RetrievalSummary;
}  // namespace records

class DialogSet;
class DetectionPanel;
class ColourPanel;
class StatusBox;
struct ColourEntry;

// What the window works with, owned by the program (app/program.h) and outliving the window.
struct WindowServices {
    InstrumentSession& session;
    ProgramState& state;
    store::ResultStore& store;
    const store::SiteConfigOutcome& site;  // site.ini as read
    store::SiteSync* siteSync;             // with a usable site.ini only
    Saver& saver;
    DialogSet& dialogs;
};

class MainWindow : public QMainWindow, public StatusLine {
  public:
    // Reads the port from Config.ini, opens it and sends the handshake (answered later).
    explicit MainWindow(const WindowServices& services, QWidget* parent = nullptr);
    ~MainWindow() override;
    // The end of the run: no more polls, of detection or of the live value.
    void stopPolling();

    // The status line: caption first, then the font colour.
    void setStatus(const QString& text, TColor colour) override;
    TColor statusColour() const override;

    // The administrator's password was accepted: the title says so.
    void enterAdminMode();
    // Whether the start has looked for rows the last run left unsaved (and asked about them).
    bool restoreChecked() const { return restoreChecked_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // The client area resized: the controls follow it (see WindowGrowth).
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The retrieval under way: its stop switch is read by the worker between pages.
    struct Retrieval {
        std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
        bool listCleared = false;
        int pagesListed = 0;
    };

    void buildControls();
    void buildMenu();
    void fitToClient();
    void showPanels(bool calibration, bool passLimits, bool detection);
    void openConnectionSettings();
    void openAdminPassword();
    // One handler for every colour of both panels.
    void openColourDialog(const ColourEntry& colour);
    // The calibration dialogs' live AD value, each tick of its timer.
    void pollLiveValue();
    void showLiveValue(int result, const uint8_t* data);
    bool retrieving() const { return retrieval_ != nullptr; }
    bool saving() const;
    // Rows from the store put back into the table with their own numbers, and into this run.
    void listStoredRows(const std::vector<store::StoredRow>& rows);
    // 载入列表: rows from the history appended in the order given, numbered on after the list's
    // last number; a row already listed is not listed again, and the operator hears of it.
    void loadStoredRows(std::vector<store::StoredRow> rows);
    void clearResults();
    // Stored records: starts a retrieval, or (while one runs) stops it after the page in flight.
    void retrieveRecords();
    // "数据保存": the rows as they are are written off the UI thread; the boxes come at its end.
    void saveResults();
    void openHistory();
    void showRetrievalProgress();
    void followStore();
    void offerRestore(const std::vector<store::StoredRow>& left);
    void keepMeasurement(const uint8_t* data, const results::ResultRow& row, const QUuid& id);
    std::vector<QUuid> keepRecords(const results::RecordPage& page, int firstSequence);
    // Rows that leave the list unsaved are marked cleared in the store.
    void clearUnsavedInStore();
    // false (with a box) when unsaved rows would leave the list while the store cannot keep them.
    bool unsavedRowsMayLeave();
    void storeFailed(const store::Problem& problem);
    void storeRecovered();
    void followSite(const store::SiteConfigOutcome& site);
    void showSite(const store::SiteStatus& status);
    void openConfiguredPort();
    void linkChanged(LinkState state, const QByteArray& name, const QString& device);
    void showLink(LinkState state, const QByteArray& name, const QString& device);
    void listRecordPage(const records::RetrievedPage& page);
    void retrievalEnded(const records::RetrievalSummary& summary);
    // A save (this window's or the history window's) started or ended.
    void savingChanged(bool running);

    InstrumentSession& session_;
    ProgramState& state_;
    DialogSet* const dialogs_;
    DetectionPanel* detection_;
    ColourPanel* calibration_;
    ColourPanel* passLimits_;
    StatusBox* statusBox_;
    QTimer* liveValueTimer_ = nullptr;
    // The detection panel's.
    ResultTableModel* resultModel_;
    WindowGrowth growth_;
    // A timer poll (of either timer) asked for and not yet answered or skipped: at most one.
    bool timerPollOut_ = false;
    std::unique_ptr<Retrieval> retrieval_;
    store::ResultStore* const store_;
    std::unique_ptr<platform::Worker> leftListedReader_;
    bool restoreChecked_ = false;
    const store::SiteConfig* const siteConfig_;
    store::SiteSync* const siteSync_;
    QString siteReason_;
    std::unique_ptr<HistoryWindow> history_;
    Saver* const saver_;
};
