#pragma once
// The main window: the three panels (calibration, pass limits, on-site detection), the menu,
// the result table, and the status line whose font colour is the connection state. Every
// exchange goes through the instrument session; the window only asks and shows the answers.

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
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

class ResultTableColumns;
class DialogSet;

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

    // The panel switches and the menu.
    void showCalibrationPanel();
    void showPassLimitPanel();
    void showDetectionPanel();
    void openConnectionSettings();
    void openAdminPassword();
    void enterAdminMode();

    // On-site detection.
    void toggleDetection();
    void pollMeasurement();  // each detection timer tick
    void clearResults();
    // Stored records: starts a retrieval, or (while one runs) stops it after the page in flight.
    void retrieveRecords();
    bool retrieving() const { return retrieval_ != nullptr; }
    // "数据保存": the rows as they are are written off the UI thread; the boxes come at its end.
    void saveResults();
    bool saving() const;
    Saver& saver() { return *saver_; }
    // 历史记录: the history window over the results store (made on first use).
    void openHistory();
    HistoryWindow* historyWindow() { return history_.get(); }
    // Rows from the store put back into the table with their own numbers, and into this run.
    void listStoredRows(const std::vector<store::StoredRow>& rows);
    // 载入列表: rows from the history appended in the order given, numbered on after the list's
    // last number; a row already listed is not listed again, and the operator hears of it.
    void loadStoredRows(std::vector<store::StoredRow> rows);
    store::ResultStore& resultStore() { return *store_; }
    // The notice beside the link indicator while the store cannot be written ("" when it can).
    QString storeNotice() const { return storeNotice_; }
    // The station's server as the indicator shows it in full ("" without site.ini).
    QString siteIndicator() const { return siteText_; }
    // site.ini read whole: the history window may show the station's rows.
    const store::SiteConfig* siteConfig() const { return siteConfig_; }
    // Whether the start has looked for rows the last run left unsaved (and asked about them).
    bool restoreChecked() const { return restoreChecked_; }
    const results::ResultList& results() const { return resultModel_->list(); }
    // The table's column widths, as dragged and kept.
    ResultTableColumns& resultColumns() { return *columns_; }

    // Calibration panel, and the live AD value each tick of its timer.
    void calibrateWhite();
    void calibrateBlack();
    void calibrateRed();
    void calibrateYellow();
    void calibrateBlue();
    void calibrateGreen();
    void pollLiveValue();

    // Pass-limit panel.
    void setWhitePassLimits();
    void setRedPassLimits();
    void setYellowPassLimits();
    void setBluePassLimits();
    void setBrownPassLimits();
    void setGreenPassLimits();

    // Detection polls that failed in a row; the third stops detection.
    int failedPolls = 0;

    QPushButton* calibrationPanelButton;
    QPushButton* passLimitPanelButton;
    QPushButton* detectionPanelButton;
    QGroupBox* calibrationPanel;
    QGroupBox* passLimitPanel;
    QGroupBox* detectionPanel;
    QGroupBox* statusBox;
    QLabel* statusLabel;
    // Always in view beside the status line: the link's state (connected, the instrument not
    // answering, disconnected, connecting, reconnecting), the port name and its device.
    QLabel* linkLabel;
    // Between the two while a retrieval runs: the pages and rows it has listed so far.
    QLabel* retrievalProgressLabel;
    // Left of the indicator while rows cannot be written into the results store.
    QLabel* storeLabel;
    // Left of the indicator's text when site.ini is there: the sync with the station's server,
    // shortened to its room, whole in its tooltip.
    QLabel* siteLabel;

    QMenu* settingsMenu;
    QAction* connectionSettingsAction;
    QMenu* recordsMenu;
    QAction* historyAction;
    QMenu* helpMenu;
    QAction* aboutAction;
    QAction* adminAction;

    QTimer* liveValueTimer;
    QTimer* detectionTimer;

    // Detection panel.
    QLabel* plateLabel;
    QLineEdit* plateEdit;
    QLabel* sheetingLabel;
    QComboBox* sheetingCombo;
    QTableView* resultTable;
    QPushButton* startStopButton;
    QPushButton* clearButton;
    QPushButton* retrieveButton;
    QPushButton* saveButton;

    // Calibration panel.
    QLabel* calibrationStepsLabel;
    QPushButton* calibrateWhiteButton;
    QPushButton* calibrateBlackButton;
    QPushButton* calibrateRedButton;
    QPushButton* calibrateBlueButton;
    QPushButton* calibrateYellowButton;
    QPushButton* calibrateGreenButton;

    // Pass-limit panel.
    QPushButton* whitePassLimitsButton;
    QPushButton* brownPassLimitsButton;
    QPushButton* redPassLimitsButton;
    QPushButton* bluePassLimitsButton;
    QPushButton* yellowPassLimitsButton;
    QPushButton* greenPassLimitsButton;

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
    void buildDetectionPanel();
    void buildCalibrationPanel();
    void buildPassLimitPanel();
    void buildMenu();
    // Which controls follow an enlarged window, and how.
    void planGrowth();
    void fitToClient();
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
    void placeStoreNotice();
    void followSite(const store::SiteConfigOutcome& site);
    void showSite(const store::SiteStatus& status);
    // What the sync's label may take left of the indicator's text (0 without site.ini).
    int siteRoom() const;
    int siteLeftBound() const;
    void placeSiteLabel();
    // The indicator's text (its tooltip whole) in what the sync's label leaves of it.
    void fitLinkText();
    void openConfiguredPort();
    void linkChanged(LinkState state, const QByteArray& name, const QString& device);
    void showLink(LinkState state, const QByteArray& name, const QString& device);
    void linkRecovered();
    void showPanels(bool calibration, bool passLimits, bool detection);
    void measurementPolled(int result, const uint8_t* data);
    void showLiveValue(int result, const uint8_t* data);
    void listRecordPage(const records::RetrievedPage& page);
    void retrievalEnded(const records::RetrievalSummary& summary);
    // A save (this window's or the history window's) started or ended.
    void savingChanged(bool running);
    void openCalibrationDialog(char colour, const QString& caption);
    void openHiddenCalibrationDialog(char colour);
    void openPassLimitDialog(char colour, const QString& caption);
    void openHiddenPassLimitDialog(char colour);

    InstrumentSession& session_;
    ProgramState& state_;
    DialogSet* const dialogs_;
    ResultTableModel* resultModel_;
    std::unique_ptr<ResultTableColumns> columns_;
    WindowGrowth growth_;
    // A timer poll (of either timer) asked for and not yet answered or skipped: at most one.
    bool timerPollOut_ = false;
    std::unique_ptr<Retrieval> retrieval_;
    store::ResultStore* const store_;
    std::unique_ptr<platform::Worker> leftListedReader_;
    bool restoreChecked_ = false;
    QString storeNotice_;
    const store::SiteConfig* const siteConfig_;
    store::SiteSync* const siteSync_;
    QString siteText_;
    QString siteReason_;
    bool siteWhole_ = false;  // the site's text is shown whole (a refused password)
    std::unique_ptr<HistoryWindow> history_;
    Saver* const saver_;
};
