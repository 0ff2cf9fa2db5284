#pragma once
// 图表 in the history window: the charts over the rows the filter shows (this laptop's, or the
// site's in 全站), following the filter and the store as the table does. Hovering a point names
// its row; a click selects that row in the table.

#include <QWidget>
#include <map>
#include <vector>

#include "chart/chart_view.h"
#include "report/inspection_report.h"
#include "store/stored_row.h"

class HistoryWindow;

class HistoryChart : public QWidget {
  public:
    explicit HistoryChart(HistoryWindow& window, QWidget* parent = nullptr);

    // Reads the rows of the window's present filter again and draws them (when shown).
    void reload();
    // The rows drawn, oldest first.
    int rowCount() const { return static_cast<int>(ids_.size()); }
    // Selects the row drawn `row`th in the window's table, fetching until it is there.
    void selectInTable(int row);
    // What hovering that row shows (read from the store as it is hovered).
    QString describe(int row) const;

    chart::ChartView* view;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    HistoryWindow& window_;
    // The local rows are read whole only when hovered; the site's are held by its model.
    std::vector<QUuid> ids_;
    std::vector<store::StoredRow> siteRows_;
};

// The pass limits by colour code, from the report's by colour name.
std::map<QString, chart::Limits> ChartLimits(const std::map<QString, report::PassLimit>& byName);
