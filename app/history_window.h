#pragma once
// 历史记录: every row the results store keeps, filtered (dates, plate or road text, colour,
// verdict, sheeting type, detection or retrieved), with the counts and pass rate of what the
// filter shows. The selected rows can be exported as CSV, saved as "数据保存" saves, put back into
// the result list, or written into the inspection report. The table fetches as it scrolls, so
// a store of 100 000 rows opens at once. With a station's server (site.ini), 全站 shows every
// laptop's rows from it, with the station and the laptop; only this laptop's are saved or listed.

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "report/inspection_report.h"
#include "store/history_export.h"
#include "store/history_model.h"
#include "store/site_config.h"

namespace store {
class ResultStore;
class SiteHistoryModel;
}  // namespace store

class Saver;
class HistoryChart;

class HistoryWindow : public QWidget {
    Q_OBJECT

  public:
    using ListRows = std::function<void(const std::vector<store::StoredRow>&)>;
    // The pass limits known in this run, by colour name, for the inspection report.
    using KnownPassLimits = std::function<std::map<QString, report::PassLimit>()>;

    // `listRows` puts rows back into the main window's list; `saver` is the main window's, so
    // that there is one save at a time; `site`, when set, is the station's server.
    HistoryWindow(store::ResultStore& store, Saver& saver, ListRows listRows,
                  QWidget* parent = nullptr, const store::SiteConfig* site = nullptr);

    store::HistoryModel& model() { return *model_; }
    // The station's rows (null without a site).
    store::SiteHistoryModel* siteModel() { return siteModel_; }
    bool showingSite() const;
    // Reads the filter controls and asks the store again.
    void applyFilter();
    void refresh();
    // Every row the selection covers, fetched or not (select-all: every row of the filter), in
    // the order the table shows them. Rows not fetched yet are read off the UI thread.
    std::vector<store::StoredRow> selectedRows();
    void setKnownPassLimits(KnownPassLimits known) { knownPassLimits_ = std::move(known); }
    std::map<QString, report::PassLimit> passLimitsKnown() const {
        return knownPassLimits_ ? knownPassLimits_() : std::map<QString, report::PassLimit>{};
    }
    // Select-all is in force: the selection is every row of the filter.
    bool everyRowSelected() const { return allSelected_; }

    // What the buttons do once a file has been chosen; false (with a box) when it failed.
    bool exportCsv(const QString& path);
    bool writeReport(const QString& path);
    void saveSelected();
    void listSelected();
    // Makes the row `id` the table's current and only selected row, fetching until it is there.
    void selectRow(const QUuid& id);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // The controls (tests find them by their object names, "history…").
    QCheckBox* fromCheck_;
    QDateEdit* fromEdit_;
    QCheckBox* toCheck_;
    QDateEdit* toEdit_;
    QLineEdit* textEdit_;
    QComboBox* colourCombo_;
    QComboBox* verdictCombo_;
    QComboBox* sheetingCombo_;
    QComboBox* kindCombo_;
    QLabel* countsLabel_;
    QTableView* table_;
    QPushButton* csvButton_;
    QPushButton* saveButton_;
    QPushButton* listButton_;
    QPushButton* reportButton_;
    QPushButton* refreshButton_;
    // 图表: the charts under the table, hidden until asked for.
    QPushButton* chartButton_;
    HistoryChart* chart_;
    // Only with a site: 本机 / 全站, and the site view's own filters.
    QComboBox* scopeCombo_ = nullptr;
    QLineEdit* stationEdit_ = nullptr;
    QLineEdit* laptopEdit_ = nullptr;

    void build();
    void showCounts(const store::Counts& counts);
    void chooseCsv();
    void chooseReport();
    // true when rows are selected; otherwise says so.
    bool haveSelection();
    void setColumnWidths();
    void fitDeviceColumn();
    void buildSiteControls(QVBoxLayout* layout);
    void showScope();
    // false (with a box saying why) when the selection holds another laptop's rows.
    bool onlyOwnRowsSelected();
    void siteFailed(const QString& reason);

    // What a selection stands for: every row of a filter (read from the store when needed), or
    // the rows picked, with their origins in the site's view.
    struct Selection {
        bool everyRow = false;
        store::Filter filter;
        store::Order order;
        std::vector<store::StoredRow> rows;
        std::vector<store::RowOrigin> origins;
    };
    Selection selection() const;
    void watchSelection();
    void selectedAll();
    void selectFetched(int first, int last);
    // Runs `work` on a thread of its own and returns when it has ended; meanwhile the window
    // keeps answering, with the buttons that would start more work off.
    void runAside(const std::function<void()>& work);
    void setActionsEnabled(bool enabled);
    // After another program or the main window committed: the rows read again, the selection,
    // the current row and the scroll kept.
    void followStore();
    void refreshKeepingSelection();

    store::ResultStore& store_;
    Saver& saver_;
    ListRows listRows_;
    store::HistoryModel* model_;
    store::SiteHistoryModel* siteModel_ = nullptr;
    KnownPassLimits knownPassLimits_;
    // The text box filters once typing pauses, not at every key.
    QTimer textPause_;
    QTimer follow_;
    qint64 seenVersion_ = -1;
    bool allSelected_ = false;
    bool selecting_ = false;  // the window's own changes to the selection
    bool aside_ = false;      // work under way on its own thread
};
