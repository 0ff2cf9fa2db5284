#pragma once
// The result charts on screen (Qt Charts): the values over time by colour, each point filled
// with its verdict's colour, the known pass limits as dashed lines, and the pass rate by day or
// week with the count of rows. Hovering a point shows its row; a click hands the row on. The
// points are reduced to what the plot's width can show (chart_data.h), so 100 000 rows draw at
// once.

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QChartView>
#include <QtCharts/QXYSeries>
#include <functional>
#include <vector>

#include "chart/chart_data.h"

namespace chart {

class ChartView : public QWidget {
  public:
    explicit ChartView(QWidget* parent = nullptr);

    // `describe` says what a row is (for the hover), by the samples' `row`.
    void setData(ChartData data, std::function<QString(int row)> describe);
    const ChartData& data() const { return data_; }
    // Called with the sample's `row` when a point is clicked.
    std::function<void(int row)> onPick;

    // Draws the series again for the plot's present width; setData and resizing call it.
    void redraw();
    // The points drawn now, and where the series of one colour and verdict is.
    int drawnPoints() const { return drawn_; }
    // What hovering and clicking a drawn point at (ms, value) of `colour` does.
    QString describePointAt(const QString& colour, int verdict, qint64 ms, double value) const;
    bool pickPointAt(const QString& colour, int verdict, qint64 ms, double value);

    QChartView* valuesView;
    QChartView* ratesView;
    QLabel* legend;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Drawn {
        QString colour;
        int verdict;
        std::vector<qint64> ms;  // by time, the points' x
        std::vector<double> values;
        std::vector<int> rows;
    };
    int rowAt(const Drawn& drawn, QPointF point) const;
    const Drawn* drawnOf(const QString& colour, int verdict) const;
    void drawRates();
    void drawLegend();

    // Kept from one drawing to the next: Qt Charts leaves an axis it is given anew drawn over
    // the old one until the next layout.
    QAbstractAxis* timeAxis_;
    QAbstractAxis* valueAxis_;
    QAbstractAxis* dayAxis_;
    QAbstractAxis* rateAxis_;
    ChartData data_;
    std::function<QString(int)> describe_;
    // The markers are painted over the chart by the view itself: Qt Charts makes a graphics
    // item of every scatter point, which takes longer than the whole drawing may. The lines are
    // made once and given new points at each drawing, which Qt Charts does quickly.
    struct Slot {
        QImage marker;
        Drawn drawn;
    };
    friend class MarkerView;
    void paintMarkers(QPainter& painter);
    // The drawn point nearest `scene` within a marker's reach: its slot and index, or -1.
    std::pair<int, int> pointNear(QPointF scene) const;
    std::vector<Slot> slots_;     // colour × verdict (0 none, 1, 2, 3)
    std::vector<QPointF> where_;  // the scene position of each drawn point, slot by slot
    std::vector<std::pair<int, int>> whereOf_;
    std::vector<QXYSeries*> paths_;       // a colour's points joined
    std::vector<QXYSeries*> limitLines_;  // a colour's upper and lower limit
    int drawn_ = 0;
    int drawnWidth_ = -1;
    QTimer resized_;
};

}  // namespace chart
