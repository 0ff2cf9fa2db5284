#pragma once
// 图表 in the history window: the charts over the rows the filter shows (this laptop's, or the
// site's in 全站), following the filter and the store as the table does. Hovering a point names
// its row; a click selects that row in the table.

#include <QWidget>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "chart/chart_view.h"
#include "platform/worker.h"
#include "report/inspection_report.h"
#include "store/stored_row.h"

namespace store {
class History;
}

class HistoryWindow;

class HistoryChart : public QWidget {
    Q_OBJECT

  public:
    explicit HistoryChart(HistoryWindow& window, QWidget* parent = nullptr);
    // Waits for a read under way; one not begun is dropped.
    ~HistoryChart() override;

    // Reads the rows of the window's present filter again and draws them (when shown). This
    // laptop's rows are read off the UI thread and drawn when the answer comes; a newer call
    // drops an older one's answer.
    void reload();
    // A read of this laptop's rows is under way: what is drawn is of an earlier filter.
    bool reading() const { return awaited_ != 0; }
    // The answers drawn so far (the site's rows count as one each).
    int drawings() const { return drawings_; }
    // The rows drawn, oldest first.
    int rowCount() const { return static_cast<int>(ids_.size()); }
    // Selects the row drawn `row`th in the window's table, fetching until it is there.
    void selectInTable(int row);
    // What hovering that row shows (read from the store as it is hovered).
    QString describe(int row) const;
    chart::ChartView* view() const { return view_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    struct Read {
        bool ok = false;
        chart::ChartData data;
        std::vector<QUuid> ids;
    };
    void draw(chart::ChartData data);

    HistoryWindow& window_;
    chart::ChartView* view_;
    // The local rows are read whole only when hovered; the site's are held by its model.
    std::vector<QUuid> ids_;
    std::vector<store::StoredRow> siteRows_;
    int drawings_ = 0;
    // The read whose answer is wanted (0: none); a job or answer of another is dropped.
    quint64 awaited_ = 0;
    quint64 lastRead_ = 0;
    std::atomic<quint64> wanted_{0};
    // The chart's own connection, made, used and closed on the reader's thread only.
    std::unique_ptr<store::History> history_;
    QString path_;
    platform::Worker reader_;
};

// The pass limits by colour code, from the report's by colour name.
std::map<QString, chart::Limits> ChartLimits(const std::map<QString, report::PassLimit>& byName);
