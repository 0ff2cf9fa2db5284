#include "chart/chart_view.h"

#include <QHBoxLayout>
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
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

#include "chart/chart_geometry.h"
#include "chart/chart_paint.h"

namespace chart {

namespace {

constexpr int kMarkerPixels = 9;

QChart* NewChart(const QString& title) {
    auto* chart = new QChart;
    chart->setTitle(title);
    QFont font = chart->titleFont();
    font.setBold(true);
    chart->setTitleFont(font);
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setBackgroundRoundness(0);
    return chart;
}

QChartView* NewView(QChart* chart, QWidget* parent) {
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(120);
    return view;
}

// The time labels as the span reads best.
QString TimeFormat(qint64 spanMs) {
    if (spanMs <= 86'400'000LL) return QStringLiteral("HH:mm");
    if (spanMs <= 7 * 86'400'000LL) return QStringLiteral("MM-dd HH:mm");
    return QStringLiteral("yyyy-MM-dd");
}

}  // namespace

ChartView::ChartView(QWidget* parent) : QWidget(parent) {
    legend = new QLabel(this);
    valuesView = NewView(NewChart(QString()), this);
    ratesView = NewView(NewChart(QString()), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(legend);
    layout->addWidget(valuesView, 3);
    layout->addWidget(ratesView, 2);
    auto* time = new QDateTimeAxis(this);
    auto* value = new QValueAxis(this);
    valuesView->chart()->addAxis(time, Qt::AlignBottom);
    valuesView->chart()->addAxis(value, Qt::AlignLeft);
    auto* day = new QBarCategoryAxis(this);
    auto* rate = new QValueAxis(this);
    rate->setRange(0, 100);
    rate->setTickType(QValueAxis::TicksDynamic);
    rate->setTickAnchor(0);
    rate->setTickInterval(25);
    rate->setLabelFormat(QStringLiteral("%.0f%%"));
    ratesView->chart()->addAxis(day, Qt::AlignBottom);
    ratesView->chart()->addAxis(rate, Qt::AlignLeft);
    timeAxis_ = time, valueAxis_ = value, dayAxis_ = day, rateAxis_ = rate;
    resized_.setSingleShot(true);
    resized_.setInterval(60);
    connect(&resized_, &QTimer::timeout, this, [this] {
        if (valuesView->chart()->plotArea().width() != drawnWidth_) redraw();
    });
}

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
    const int px = static_cast<int>(std::lround(marker * ratio));
    for (const Series& s : data_.series)
        entries.push_back({MarkerImage(s.style.shape, Qt::white, s.style.hue, px), s.style.name});
    for (int verdict : VerdictsOf(data_))
        entries.push_back(
            {MarkerImage(Shape::kCircle, VerdictColour(verdict), VerdictColour(verdict), px),
             VerdictName(verdict)});
    const QString limits = QStringLiteral("合格限值（上限、下限）");
    int w = 4;
    for (const Entry& e : entries) w += marker + 4 + metrics.horizontalAdvance(e.text) + gap;
    if (!data_.limits.empty()) w += 26 + metrics.horizontalAdvance(limits) + gap;
    QPixmap pixmap(QSize(w, h) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font);
    int x = 4;
    for (size_t i = 0; i < entries.size(); ++i) {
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
    p.end();
    legend->setPixmap(pixmap);
    legend->setMinimumWidth(0);
}

void ChartView::redraw() {
    QChart* chart = valuesView->chart();
    chart->removeAllSeries();
    drawnSeries_.clear();
    drawn_ = 0;
    chart->setTitle(QStringLiteral("检测值随时间变化（共 %1 条）").arg(data_.rows));
    if (data_.series.empty()) return;

    qint64 from = data_.fromMs, to = data_.toMs;
    if (to - from < 60'000) from -= 30 * 60'000, to += 30 * 60'000;
    const qint64 pad = std::max<qint64>((to - from) / 40, 1);
    from -= pad, to += pad;
    double low = 0, high = 0;
    for (const Series& s : data_.series)
        for (const Sample& p : s.samples)
            low = std::min(low, p.value), high = std::max(high, p.value);
    for (const auto& [code, l] : data_.limits)
        high = std::max({high, l.upperTenths / 10.0, l.lowerTenths / 10.0});
    if (high <= low) high = low + 10;
    const double step = NiceStep((high - low) / 5);
    double top = std::ceil(high / step) * step;
    if (top - high < step * 0.2) top += step;
    low = std::floor(low / step) * step;

    auto* x = static_cast<QDateTimeAxis*>(timeAxis_);
    x->setFormat(TimeFormat(to - from));
    x->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
    x->setTickCount(std::clamp(valuesView->width() / 130, 2, 10));
    auto* y = static_cast<QValueAxis*>(valueAxis_);
    y->setRange(low, top);
    y->setTickCount(static_cast<int>(std::lround((top - low) / step)) + 1);
    y->setLabelFormat(step >= 1 ? QStringLiteral("%.0f") : QStringLiteral("%.1f"));
    // The plot's width in pixels before it is laid out: the view's less the value axis.
    const int width = chart->plotArea().width() > 10 ? static_cast<int>(chart->plotArea().width())
                                                     : std::max(100, valuesView->width() - 80);
    drawnWidth_ = static_cast<int>(chart->plotArea().width());

    for (const auto& [code, limit] : data_.limits) {
        const ColourStyle& style = StyleOf(code);
        for (int tenths : {limit.upperTenths, limit.lowerTenths}) {
            auto* line = new QLineSeries;
            line->setPen(QPen(style.hue, 1.2, Qt::DashLine));
            line->append(static_cast<qreal>(from), tenths / 10.0);
            line->append(static_cast<qreal>(to), tenths / 10.0);
            chart->addSeries(line);
            line->attachAxis(x);
            line->attachAxis(y);
        }
    }
    const qreal ratio = devicePixelRatioF();
    const int markerPx = static_cast<int>(std::lround(kMarkerPixels * ratio));
    for (const Series& series : data_.series) {
        const std::vector<int> kept = Reduce(series.samples, from, to, width);
        QList<QPointF> line;
        line.reserve(static_cast<qsizetype>(kept.size()));
        Drawn byVerdict[4];
        for (int i : kept) {
            const Sample& p = series.samples[i];
            line.append(QPointF(static_cast<qreal>(p.atMs), p.value));
            Drawn& d = byVerdict[p.verdict >= 1 && p.verdict <= 3 ? p.verdict : 0];
            d.ms.push_back(p.atMs);
            d.values.push_back(p.value);
            d.rows.push_back(p.row);
        }
        auto* path = new QLineSeries;
        QColor hue = series.style.hue;
        hue.setAlpha(140);
        path->setPen(QPen(hue, 1));
        path->replace(line);
        chart->addSeries(path);
        path->attachAxis(x);
        path->attachAxis(y);
        for (int verdict = 0; verdict < 4; ++verdict) {
            Drawn& d = byVerdict[verdict];
            if (d.rows.empty()) continue;
            d.colour = series.style.code;
            d.verdict = verdict;
            auto* points = new QScatterSeries;
            points->setName(series.style.name + u' ' + VerdictName(verdict));
            points->setMarkerSize(kMarkerPixels);
            points->setLightMarker(MarkerImage(series.style.shape, VerdictColour(verdict),
                                               series.style.hue, markerPx));
            QList<QPointF> at;
            at.reserve(static_cast<qsizetype>(d.rows.size()));
            for (size_t i = 0; i < d.rows.size(); ++i)
                at.append(QPointF(static_cast<qreal>(d.ms[i]), d.values[i]));
            points->replace(at);
            chart->addSeries(points);
            points->attachAxis(x);
            points->attachAxis(y);
            drawn_ += static_cast<int>(d.rows.size());
            const size_t index = drawnSeries_.size();
            drawnSeries_.push_back(std::move(d));
            connect(points, &QXYSeries::hovered, this, [this, index](const QPointF& p, bool on) {
                if (!on) {
                    QToolTip::hideText();
                    return;
                }
                const int row = rowAt(drawnSeries_[index], p);
                if (row >= 0 && describe_) QToolTip::showText(QCursor::pos(), describe_(row), this);
            });
            connect(points, &QXYSeries::clicked, this, [this, index](const QPointF& p) {
                const int row = rowAt(drawnSeries_[index], p);
                if (row >= 0 && onPick) onPick(row);
            });
        }
    }
}

int ChartView::rowAt(const Drawn& d, QPointF point) const {
    if (d.ms.empty()) return -1;
    // The point Qt hands back is one of ours: the nearest in time, then in value among ties.
    const qint64 ms = std::llround(point.x());
    auto it = std::lower_bound(d.ms.begin(), d.ms.end(), ms);
    size_t best = it == d.ms.end() ? d.ms.size() - 1 : static_cast<size_t>(it - d.ms.begin());
    if (best > 0 &&
        (it == d.ms.end() || std::llabs(d.ms[best - 1] - ms) < std::llabs(d.ms[best] - ms)))
        --best;
    for (size_t i = best; i < d.ms.size() && d.ms[i] == d.ms[best]; ++i)
        if (std::abs(d.values[i] - point.y()) < std::abs(d.values[best] - point.y())) best = i;
    return d.rows[best];
}

const ChartView::Drawn* ChartView::drawnOf(const QString& colour, int verdict) const {
    for (const Drawn& d : drawnSeries_)
        if (d.colour == colour && d.verdict == verdict) return &d;
    return nullptr;
}

QString ChartView::describePointAt(const QString& colour, int verdict, qint64 ms,
                                   double value) const {
    const Drawn* d = drawnOf(colour, verdict);
    const int row = d ? rowAt(*d, QPointF(static_cast<qreal>(ms), value)) : -1;
    return row >= 0 && describe_ ? describe_(row) : QString();
}

bool ChartView::pickPointAt(const QString& colour, int verdict, qint64 ms, double value) {
    const Drawn* d = drawnOf(colour, verdict);
    const int row = d ? rowAt(*d, QPointF(static_cast<qreal>(ms), value)) : -1;
    if (row < 0 || !onPick) return false;
    onPick(row);
    return true;
}

void ChartView::drawRates() {
    QChart* chart = ratesView->chart();
    chart->removeAllSeries();
    auto* x = static_cast<QBarCategoryAxis*>(dayAxis_);
    x->clear();
    const PassRate& rate = data_.passRate;
    chart->setTitle(rate.weekly ? QStringLiteral("每周合格率（括号内为检测条数）")
                                : QStringLiteral("每日合格率（括号内为检测条数）"));
    if (rate.buckets.empty()) return;
    auto* set = new QBarSet(QStringLiteral("合格率"));
    set->setColor(QColor(70, 130, 180));
    set->setBorderColor(QColor(70, 130, 180));
    QStringList categories;
    const QString format = rate.weekly ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("MM-dd");
    for (const Bucket& b : rate.buckets) {
        set->append(b.PassRate() * 100);
        categories << b.first.toString(format) + QStringLiteral("（%1 条）").arg(b.rows);
    }
    auto* series = new QBarSeries;
    series->append(set);
    chart->addSeries(series);
    x->append(categories);
    // Many days turn their dates on end rather than cut them.
    x->setLabelsAngle(static_cast<int>(rate.buckets.size()) * 70 > ratesView->width() ? -90 : 0);
    series->attachAxis(x);
    series->attachAxis(rateAxis_);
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
