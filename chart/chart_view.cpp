/*
 * Shows chart data in a window as a legend picture, a view of values over time and a view of pass
 * rates. Axes, limit lines and paths are made once in the constructor, and redraw only refills
 * them, on new data or after the plot's width changes. The points are not chart series: redraw
 * sorts them into slots by colour and verdict, and MarkerView has paintMarkers draw them over the
 * chart. That painting also records where each point landed, which hovering and clicking look up,
 * so they find nothing until a painting has taken place.
 */
#include "chart/chart_view.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

#include "chart/chart_geometry.h"
#include "chart/chart_paint.h"

namespace chart {

namespace {

// In logical pixels. It sets the drawn size, the legend's samples and how near the mouse must come
// to a point.
constexpr int kMarkerPixels = 9;

QChart* NewChart(const QString& title) {
    auto* chart = new QChart;
    chart->setTitle(title);
    QFont font = chart->titleFont();
    font.setBold(true);
    chart->setTitleFont(font);
    // The built-in legend would list each limit line and path as a series; drawLegend makes one
    // that explains shapes and fills instead.
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setBackgroundRoundness(0);
    return chart;
}

}  // namespace

// The values' view: paints the markers over the chart, and hovers and picks them.
class MarkerView : public QChartView {
  public:
    MarkerView(QChart* chart, ChartView* owner) : QChartView(chart, owner), owner_(owner) {
        // Tips appear on hovering, so moves must be reported with no button held.
        setMouseTracking(true);
    }

  protected:
    // The foreground comes after the scene's items, so the markers lie over the grid, limits and
    // paths.
    void drawForeground(QPainter* painter, const QRectF& rect) override {
        QChartView::drawForeground(painter, rect);
        owner_->paintMarkers(*painter);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        QChartView::mouseMoveEvent(event);
        // The mouse position is turned into scene coordinates because that is how paintMarkers
        // stores the points.
        const auto [slot, index] = owner_->pointNear(mapToScene(event->position().toPoint()));
        if (slot < 0 || !owner_->describe_) {
            QToolTip::hideText();
            return;
        }
        // The slot and index name a point among those drawn; the slot's rows turn that into the
        // caller's row, which is what describe_ expects.
        QToolTip::showText(event->globalPosition().toPoint(),
                           owner_->describe_(owner_->slots_[slot].drawn.rows[index]), this);
    }
    void mousePressEvent(QMouseEvent* event) override {
        QChartView::mousePressEvent(event);
        const auto [slot, index] = owner_->pointNear(mapToScene(event->position().toPoint()));
        if (slot >= 0 && owner_->onPick) owner_->onPick(owner_->slots_[slot].drawn.rows[index]);
    }

  private:
    // Not owned: the owner is also this view's parent widget.
    ChartView* owner_;
};

namespace {

QChartView* NewView(QChart* chart, QWidget* parent) {
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(120);
    return view;
}

// The time labels as the span reads best.
QString TimeFormat(qint64 spanMs) {
    // The span measured here includes TimeAxis's padding, so rows spread over exactly a day make
    // 25.2 hours and already get the date with the time.
    if (spanMs <= 86'400'000LL) return QStringLiteral("HH:mm");
    if (spanMs <= 7 * 86'400'000LL) return QStringLiteral("MM-dd HH:mm");
    return QStringLiteral("yyyy-MM-dd");
}

}  // namespace

// The order of creation counts. Axes must be in the chart before a series can be attached to them,
// and the limit lines are added ahead of the paths. The fixed order of colours then gives the
// indices redraw relies on.
ChartView::ChartView(QWidget* parent) : QWidget(parent) {
    legend = new QLabel(this);
    valuesView = new MarkerView(NewChart(QString()), this);
    valuesView->setRenderHint(QPainter::Antialiasing);
    valuesView->setMinimumHeight(120);
    ratesView = NewView(NewChart(QString()), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(legend);
    // Stretch factors 3 and 2 give the values three fifths of the height, about the share they
    // have in the files.
    layout->addWidget(valuesView, 3);
    layout->addWidget(ratesView, 2);
    auto* time = new QDateTimeAxis(this);
    auto* value = new QValueAxis(this);
    valuesView->chart()->addAxis(time, Qt::AlignBottom);
    valuesView->chart()->addAxis(value, Qt::AlignLeft);
    auto* day = new QBarCategoryAxis(this);
    auto* rate = new QValueAxis(this);
    rate->setRange(0, 100);
    // Dynamic ticks counted from an anchor of 0 in steps of 25 give 0, 25, 50, 75 and 100 %.
    rate->setTickType(QValueAxis::TicksDynamic);
    rate->setTickAnchor(0);
    rate->setTickInterval(25);
    rate->setLabelFormat(QStringLiteral("%.0f%%"));
    ratesView->chart()->addAxis(day, Qt::AlignBottom);
    ratesView->chart()->addAxis(rate, Qt::AlignLeft);
    timeAxis_ = time, valueAxis_ = value, dayAxis_ = day, rateAxis_ = rate;
    QChart* values = valuesView->chart();
    // A series can be attached to an axis only once both belong to the same chart, so adding comes
    // first.
    const auto add = [&](QXYSeries* series) {
        values->addSeries(series);
        series->attachAxis(time);
        series->attachAxis(value);
    };
    // Position in this list is the key to everything below: limit lines are at 2 * colour + end,
    // paths at colour and slots at 4 * colour + verdict. Changing a loop means changing the
    // lookups in redraw.
    const auto& styles = ColourStyles();
    for (const ColourStyle& style : styles) {
        // End 0 is the upper limit and end 1 the lower, as redraw fills them.
        for (int end = 0; end < 2; ++end) {
            auto* line = new QLineSeries;
            line->setPen(QPen(style.hue, 1.2, Qt::DashLine));
            limitLines_.push_back(line);
            add(line);
        }
    }
    for (const ColourStyle& style : styles) {
        auto* path = new QLineSeries;
        QColor hue = style.hue;
        hue.setAlpha(140);
        path->setPen(QPen(hue, 1));
        paths_.push_back(path);
        add(path);
    }
    // Drawn at twice the size and scaled down: sharp at 200 % as well.
    for (const ColourStyle& style : styles)
        for (int verdict = 0; verdict < 4; ++verdict)
            slots_.push_back(
                {MarkerImage(style.shape, VerdictColour(verdict), style.hue, 2 * kMarkerPixels),
                 {style.code, verdict, {}, {}, {}}});
    // Each resize restarts the 60 ms wait, so dragging the window's edge leads to one redraw after
    // it pauses, not one per event.
    resized_.setSingleShot(true);
    resized_.setInterval(60);
    connect(&resized_, &QTimer::timeout, this, [this] {
        // Only the width decides how the samples are reduced. A change of height needs no new
        // points, as paintMarkers finds their places afresh.
        if (valuesView->chart()->plotArea().width() != drawnWidth_) redraw();
    });
}

// Data and callback are stored first because the three drawing methods read them from the members.
// The callback gets the caller's row number.
void ChartView::setData(ChartData data, std::function<QString(int)> describe) {
    data_ = std::move(data);
    describe_ = std::move(describe);
    drawLegend();
    drawRates();
    redraw();
}

void ChartView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    resized_.start();
}

void ChartView::drawLegend() {
    // Drawn as the files draw it, so the window and the files read alike.
    const qreal ratio = devicePixelRatioF();
    const QFont font = this->font();
    const QFontMetrics metrics(font);
    const int marker = kMarkerPixels, gap = 14, h = std::max(metrics.height(), marker) + 4;
    struct Entry {
        QImage image;
        QString text;
    };
    std::vector<Entry> entries;
    // The samples are made in device pixels: at a ratio of 1.5, 9 becomes 13.5 and is rounded to
    // 14.
    const int px = static_cast<int>(std::lround(marker * ratio));
    for (const Series& s : data_.series)
        entries.push_back({MarkerImage(s.style.shape, Qt::white, s.style.hue, px), s.style.name});
    for (int verdict : VerdictsOf(data_))
        entries.push_back(
            {MarkerImage(Shape::kCircle, VerdictColour(verdict), VerdictColour(verdict), px),
             VerdictName(verdict)});
    const QString limits = QStringLiteral("合格限值（上限、下限）");
    // The width is summed with the same advances the drawing below uses, and the two must change
    // together. The gap counted after the last entry makes up for the extra one drawn between
    // series and verdicts.
    int w = 4;
    for (const Entry& e : entries) w += marker + 4 + metrics.horizontalAdvance(e.text) + gap;
    if (!data_.limits.empty()) w += 26 + metrics.horizontalAdvance(limits) + gap;
    QPixmap pixmap(QSize(w, h) * ratio);
    // With the ratio set, the painter works in logical pixels, so the positions below need no
    // scaling.
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font);
    int x = 4;
    for (size_t i = 0; i < entries.size(); ++i) {
        // The first verdict follows the last series, and a second gap here parts the two groups.
        if (i == data_.series.size()) x += gap;
        p.drawImage(QRectF(x, (h - marker) / 2.0, marker, marker), entries[i].image);
        x += marker + 4;
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(x, 0, w - x, h), Qt::AlignLeft | Qt::AlignVCenter, entries[i].text);
        x += metrics.horizontalAdvance(entries[i].text) + gap;
    }
    if (!data_.limits.empty()) {
        QPen dashed(QColor(90, 90, 90), 1.2, Qt::DashLine);
        p.setPen(dashed);
        p.drawLine(QPointF(x, h / 2.0), QPointF(x + 22, h / 2.0));
        x += 26;
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(x, 0, w - x, h), Qt::AlignLeft | Qt::AlignVCenter, limits);
    }
    // The pixmap may be handed on only once nothing is painting on it.
    p.end();
    legend->setPixmap(pixmap);
    legend->setMinimumWidth(0);
}

// Empties everything first, then sets the axes, then refills lines and slots. Clearing comes
// before the early return so that data without series leaves no old points or limits behind.
void ChartView::redraw() {
    QChart* chart = valuesView->chart();
    drawn_ = 0;
    chart->setTitle(QStringLiteral("检测值随时间变化（共 %1 条）").arg(data_.rows));
    // Only the points go; each slot keeps its colour and verdict, which drawnOf searches by.
    for (Slot& slot : slots_)
        slot.drawn.ms.clear(), slot.drawn.values.clear(), slot.drawn.rows.clear();
    // These hold indices into the slots just emptied. Left in place, a mouse move before the next
    // painting would read past the end of a slot's rows.
    where_.clear(), whereOf_.clear();
    valuesView->viewport()->update();
    for (QXYSeries* series : paths_)
        if (series->count() > 0) series->clear();
    for (QXYSeries* series : limitLines_)
        if (series->count() > 0) series->clear();
    if (data_.series.empty()) return;

    // The ranges come from the functions the file layout uses, so window and files show the same
    // stretch of time and values.
    const TimeRange span = TimeAxis(data_);
    const qint64 from = span.fromMs, to = span.toMs;
    const ValueRange values = ValueAxis(data_);

    auto* x = static_cast<QDateTimeAxis*>(timeAxis_);
    x->setFormat(TimeFormat(to - from));
    x->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
    // About one label per 130 pixels, from 2 to 10: a view 800 wide gets 6.
    x->setTickCount(std::clamp(valuesView->width() / 130, 2, 10));
    auto* y = static_cast<QValueAxis*>(valueAxis_);
    y->setRange(values.low, values.high);
    // Ticks count both ends, so 0 to 120 in steps of 20 makes 7. Rounding absorbs the division's
    // small error.
    y->setTickCount(static_cast<int>(std::lround((values.high - values.low) / values.step)) + 1);
    y->setLabelFormat(values.step >= 1 ? QStringLiteral("%.0f") : QStringLiteral("%.1f"));

    // The plot's width in pixels before it is laid out: the view's less the value axis.
    const int width = chart->plotArea().width() > 10 ? static_cast<int>(chart->plotArea().width())
                                                     : std::max(100, valuesView->width() - 80);
    // Remembered for the timer's comparison. Before the chart is laid out this is 10 or less while
    // the points use the estimated width, so the check after a resize sees the difference and
    // redraws.
    drawnWidth_ = static_cast<int>(chart->plotArea().width());

    const auto& styles = ColourStyles();
    const auto colourIndex = [&](const QString& code) {
        // The distance from the list's start is the index, which holds only as long as StyleOf
        // returns a reference to an element of that same list.
        return static_cast<size_t>(&StyleOf(code) - styles.data());
    };
    for (const auto& [code, limit] : data_.limits) {
        const size_t c = colourIndex(code);
        // Upper first, then lower, matching the order in which the constructor made the lines.
        const int ends[] = {limit.upperTenths, limit.lowerTenths};
        for (int end = 0; end < 2; ++end)
            limitLines_[2 * c + end]->replace({QPointF(static_cast<qreal>(from), ends[end] / 10.0),
                                               QPointF(static_cast<qreal>(to), ends[end] / 10.0)});
    }
    for (const Series& series : data_.series) {
        const size_t c = colourIndex(series.style.code);
        const std::vector<int> kept = Reduce(series.samples, from, to, width);
        QList<QPointF> line;
        line.reserve(static_cast<qsizetype>(kept.size()));
        int at[4] = {};
        for (int i : kept) {
            const Sample& p = series.samples[i];
            const QPointF point(static_cast<qreal>(p.atMs), p.value);
            line.append(point);
            // Verdicts other than 1, 2 and 3 share slot 0, so an unexpected number cannot reach
            // into the next colour's slots.
            const int verdict = p.verdict >= 1 && p.verdict <= 3 ? p.verdict : 0;
            // The third colour (c = 2) with verdict 1 goes to slot 9. The three vectors grow
            // together, so one index means the same point in each.
            Drawn& d = slots_[4 * c + verdict].drawn;
            d.ms.push_back(p.atMs);
            d.values.push_back(p.value);
            d.rows.push_back(p.row);
            ++at[verdict];
        }
        // Handing over the whole list at once updates the chart once instead of once per point.
        paths_[c]->replace(line);
        for (int verdict = 0; verdict < 4; ++verdict) drawn_ += at[verdict];
    }
    // The markers belong to no series, so the chart does not know they changed and the view has to
    // be told to repaint.
    valuesView->viewport()->update();
}

// Called at each painting of the foreground. It rebuilds where_ and whereOf_ as parallel lists, an
// entry in one belonging to the same entry in the other.
void ChartView::paintMarkers(QPainter& painter) {
    QChart* chart = valuesView->chart();
    if (drawn_ == 0 || paths_.empty()) return;
    // Where the points are is known only once the chart is laid out: found at each painting.
    where_.clear(), whereOf_.clear();
    where_.reserve(static_cast<size_t>(drawn_)), whereOf_.reserve(static_cast<size_t>(drawn_));
    const QRectF plot = chart->mapToScene(chart->plotArea()).boundingRect();
    const double half = kMarkerPixels / 2.0;
    painter.save();
    // Half a marker more on each side keeps points on the plot's edge whole, while those further
    // out are cut.
    painter.setClipRect(plot.adjusted(-half, -half, half, half));
    // The pictures hold twice the pixels they are drawn at and would look ragged if scaled down
    // without smoothing.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (size_t s = 0; s < slots_.size(); ++s) {
        const Drawn& d = slots_[s].drawn;
        for (size_t i = 0; i < d.rows.size(); ++i) {
            const QPointF at = chart->mapToScene(
                chart->mapToPosition(QPointF(static_cast<qreal>(d.ms[i]), d.values[i]), paths_[0]));
            // Recorded in painting order, slot by slot, so where points overlap, later slots lie
            // on top. The position is computed through the first path, which serves for every slot
            // because the series share both axes.
            where_.push_back(at);
            whereOf_.push_back({static_cast<int>(s), static_cast<int>(i)});
            painter.drawImage(QRectF(at.x() - half, at.y() - half, kMarkerPixels, kMarkerPixels),
                              slots_[s].marker);
        }
    }
    painter.restore();
}

std::pair<int, int> ChartView::pointNear(QPointF scene) const {
    // Distances are compared squared, so the limit is 81: a point counts when it is less than 9
    // pixels away, and {-1, -1} means none was.
    double best = kMarkerPixels * kMarkerPixels;
    std::pair<int, int> found{-1, -1};
    for (size_t i = 0; i < where_.size(); ++i) {
        const QPointF d = where_[i] - scene;
        const double distance = d.x() * d.x() + d.y() * d.y();
        if (distance < best) best = distance, found = whereOf_[i];
    }
    return found;
}

// Finds a point by its data rather than its place on screen. The times must be in ascending order,
// as both binary searches depend on it.
int ChartView::rowAt(const Drawn& d, QPointF point) const {
    if (d.ms.empty()) return -1;
    // The nearest in time, then among the points of that time the nearest in value.
    const qint64 ms = std::llround(point.x());
    const auto it = std::lower_bound(d.ms.begin(), d.ms.end(), ms);
    // Stands when the time asked for is later than every point: the last one is then nearest.
    size_t best = d.ms.size() - 1;
    if (it != d.ms.end()) {
        best = static_cast<size_t>(it - d.ms.begin());
        // The search gives the first time not before ms, so the one before it may be closer. For
        // times 100 and 200, 140 steps back to 100, while 150 is a tie and stays at 200.
        if (best > 0 && std::llabs(d.ms[best - 1] - ms) < std::llabs(d.ms[best] - ms)) --best;
    }
    // Several points may share that time, so the scan starts from the first of them and compares
    // values.
    const auto first = std::lower_bound(d.ms.begin(), d.ms.end(), d.ms[best]);
    for (size_t i = static_cast<size_t>(first - d.ms.begin());
         i < d.ms.size() && d.ms[i] == d.ms[best]; ++i)
        if (std::abs(d.values[i] - point.y()) < std::abs(d.values[best] - point.y())) best = i;
    return d.rows[best];
}

// Gives null for a slot without points as well as for an unknown colour or verdict, so callers
// have one case to handle. The pointer is into slots_, whose contents the next redraw replaces.
const ChartView::Drawn* ChartView::drawnOf(const QString& colour, int verdict) const {
    for (const Slot& slot : slots_)
        if (slot.drawn.colour == colour && slot.drawn.verdict == verdict &&
            !slot.drawn.rows.empty())
            return &slot.drawn;
    return nullptr;
}

// Works from the data alone, with no painting needed first, and gives an empty string when there
// is no such point or no callback.
QString ChartView::describePointAt(const QString& colour, int verdict, qint64 ms,
                                   double value) const {
    const Drawn* d = drawnOf(colour, verdict);
    const int row = d ? rowAt(*d, QPointF(static_cast<qreal>(ms), value)) : -1;
    return row >= 0 && describe_ ? describe_(row) : QString();
}

// The result tells whether onPick was called; there is no limit on distance, so any point in the
// slot leads to a pick.
bool ChartView::pickPointAt(const QString& colour, int verdict, qint64 ms, double value) {
    const Drawn* d = drawnOf(colour, verdict);
    const int row = d ? rowAt(*d, QPointF(static_cast<qreal>(ms), value)) : -1;
    if (row < 0 || !onPick) return false;
    onPick(row);
    return true;
}

void ChartView::drawRates() {
    QChart* chart = ratesView->chart();
    // Removing the series also deletes them with their bar sets, so new ones are made each time.
    // The axes stay.
    chart->removeAllSeries();
    auto* x = static_cast<QBarCategoryAxis*>(dayAxis_);
    x->clear();
    const PassRate& rate = data_.passRate;
    chart->setTitle(rate.weekly ? QStringLiteral("每周合格率（括号内为检测条数）")
                                : QStringLiteral("每日合格率（括号内为检测条数）"));
    // The old bars and categories are already gone by now, so empty data leaves just the title and
    // axes.
    if (rate.buckets.empty()) return;
    auto* set = new QBarSet(QStringLiteral("合格率"));
    set->setColor(QColor(70, 130, 180));
    set->setBorderColor(QColor(70, 130, 180));
    QStringList categories;
    const QString format = rate.weekly ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("MM-dd");
    for (const Bucket& b : rate.buckets) {
        // PassRate is a fraction, while the axis runs from 0 to 100.
        set->append(b.PassRate() * 100);
        categories << b.first.toString(format) + QStringLiteral("（%1 条）").arg(b.rows);
    }
    auto* series = new QBarSeries;
    series->append(set);
    chart->addSeries(series);
    x->append(categories);
    // Many days turn their dates on end rather than cut them.
    x->setLabelsAngle(static_cast<int>(rate.buckets.size()) * 70 > ratesView->width() ? -90 : 0);
    // Attached only after the series has joined the chart and the categories are set, so that each
    // bar finds its own category.
    series->attachAxis(x);
    series->attachAxis(rateAxis_);
    // The handler reads the buckets at the moment of hovering rather than keeping a copy, so the
    // index is checked against the data held then. Leaving a bar arrives as `on` being false and
    // hides the tip.
    connect(series, &QBarSeries::hovered, this, [this](bool on, int index, QBarSet*) {
        const auto& buckets = data_.passRate.buckets;
        if (!on || index < 0 || index >= static_cast<int>(buckets.size())) {
            QToolTip::hideText();
            return;
        }
        const Bucket& b = buckets[index];
        QToolTip::showText(QCursor::pos(),
                           QStringLiteral("%1%2：共 %3 条，合格 %4，合格率 %5%")
                               .arg(data_.passRate.weekly ? QStringLiteral("自 ") : QString(),
                                    b.first.toString(Qt::ISODate))
                               .arg(b.rows)
                               .arg(b.pass)
                               .arg(QString::number(b.PassRate() * 100, 'f', 1)),
                           this);
    });
}

}  // namespace chart
