#pragma once
// The on-site detection panel: plate and sheeting, the result table, and its four buttons.
// Start and stop and each detection tick's poll are its own; what becomes of a listed row
// (the store), clearing, retrieval and saving are the window's, asked for by signals.

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QUuid>

#include <cstdint>
#include <memory>

#include "app/result_table_columns.h"
#include "app/result_table_model.h"
#include "app/window_growth.h"

class InstrumentSession;

class DetectionPanel : public QGroupBox {
    Q_OBJECT

  public:
    // `timerPollOut` is shared with the live value's timer: at most one timer poll is out.
    DetectionPanel(InstrumentSession& session, bool& timerPollOut, QWidget* parent);
    ~DetectionPanel() override;

    ResultTableModel& model() { return *model_; }
    ResultTableColumns& columns() { return *columns_; }
    QString plate() const { return plateEdit_->text(); }
    // Detection resumed after a restore: under the plate and type it was measuring.
    void resume(const QString& plate, const QString& sheeting);
    void showLastRow() { resultTable_->scrollToBottom(); }
    // The program is ending: no tick asks for a measurement any more.
    void stopPolling() { detectionTimer_->stop(); }
    // Detection polls that failed in a row; the third stops detection.
    int failedPolls() const { return failedPolls_; }

    // The list must not change under a retrieval: no clearing, saving or detection meanwhile,
    // and a second press of 数据导出 (now 停止) stops it.
    void setRetrieving(bool retrieving);
    void setRetrievalStopping();
    bool retrieving() const { return retrieving_; }
    // The rows being saved stay the list's first rows: no clearing or retrieval meanwhile.
    void setSaving(bool saving);

    void planGrowth(WindowGrowth& growth);

  signals:
    // A new row listed from a detection poll, with the bytes it came from.
    void measured(const uint8_t* data, const results::ResultRow& row, const QUuid& id);
    void clearAsked();
    void retrieveAsked();
    void saveAsked();

  private:
    bool detecting() const;
    void toggleDetection();
    void pollMeasurement();
    void measurementPolled(int result, const uint8_t* data);
    void linkRecovered();

    InstrumentSession& session_;
    bool& timerPollOut_;
    int failedPolls_ = 0;
    bool retrieving_ = false;
    QLineEdit* plateEdit_;
    QComboBox* sheetingCombo_;
    ResultTableModel* model_;
    QTableView* resultTable_;
    std::unique_ptr<ResultTableColumns> columns_;
    QPushButton* startStopButton_;
    QPushButton* clearButton_;
    QPushButton* retrieveButton_;
    QPushButton* saveButton_;
    QTimer* detectionTimer_;
};
