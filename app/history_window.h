#pragma once
// 历史记录: every row the results store keeps, filtered (dates, plate or road text, colour,
// verdict, sheeting type, detection or retrieved), with the counts and pass rate of what the
// filter shows. The selected rows can be exported as CSV, saved as "数据保存" saves, put back into
// the result list, or written into the inspection report. The table fetches as it scrolls, so
// a store of 100 000 rows opens at once.

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

#include "store/history_model.h"

namespace store {
class ResultStore;
}

class Saver;

class HistoryWindow : public QWidget {
  public:
    using ListRows = std::function<void(const std::vector<store::StoredRow>&)>;

    // `listRows` puts rows back into the main window's list; `saver` is the main window's, so
    // that there is one save at a time.
    HistoryWindow(store::ResultStore& store, Saver& saver, ListRows listRows,
                  QWidget* parent = nullptr);

    store::HistoryModel& model() { return *model_; }
    // Reads the filter controls and asks the store again.
    void applyFilter();
    void refresh();
    std::vector<store::StoredRow> selectedRows() const;

    // What the buttons do once a file has been chosen; false (with a box) when it failed.
    bool exportCsv(const QString& path);
    bool writeReport(const QString& path);
    void saveSelected();
    void listSelected();

    QCheckBox* fromCheck;
    QDateEdit* fromEdit;
    QCheckBox* toCheck;
    QDateEdit* toEdit;
    QLineEdit* textEdit;
    QComboBox* colourCombo;
    QComboBox* verdictCombo;
    QComboBox* sheetingCombo;
    QComboBox* kindCombo;
    QLabel* countsLabel;
    QTableView* table;
    QPushButton* csvButton;
    QPushButton* saveButton;
    QPushButton* listButton;
    QPushButton* reportButton;
    QPushButton* refreshButton;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void build();
    void showCounts(const store::Counts& counts);
    void chooseCsv();
    void chooseReport();
    // true when rows are selected; otherwise says so.
    bool haveSelection();

    store::ResultStore& store_;
    Saver& saver_;
    ListRows listRows_;
    store::HistoryModel* model_;
    // The text box filters once typing pauses, not at every key.
    QTimer textPause_;
};
