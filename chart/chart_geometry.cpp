/*
 * Turns chart data into positioned shapes and captions without drawing anything. Layout works down
 * the page with a running height: title and legend first, since their wrapping decides where the
 * value plot starts, then the value plot, then the pass rate plot under it with the same left edge
 * and width. ValueAxis and TimeAxis fix the ranges, and the small helpers measure text in the font
 * the painter uses, so boxes fit what is painted. Shapes go into one list per kind, so the order
 * of pushes matters only within a list.
 */
#include "chart/chart_geometry.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace chart {

namespace {

const QColor kAxis(90, 90, 90);
const QColor kGrid(225, 225, 225);
const QColor kBar(70, 130, 180);

double Width(const QString& text, double pixels, bool bold = false) {
    return QFontMetricsF(ChartFont(pixels, bold)).horizontalAdvance(text);
}

double Height(double pixels) {
    return QFontMetricsF(ChartFont(pixels)).height();
}

// A text box that fits the text, anchored at `at` by `align`.
TextItem Text(const QString& text, QPointF at, Qt::Alignment align, double pixels,
              bool bold = false, QColor colour = Qt::black) {
    // Rounding up and the 2 extra pixels leave a pixel of slack at either side, which the SVG
    // writer uses when it sets its anchor 1 inside the box.
    const double w = std::ceil(Width(text, pixels, bold)) + 2;
    const double h = std::ceil(Height(pixels));
    double x = at.x(), y = at.y();
    // Left and top need no shift, as `at` is then already the box's corner. With w = 42 and at.x()
    // = 100, right alignment gives a box from 58 to 100 and centring one from 79 to 121.
    if (align & Qt::AlignRight) x -= w;
    if (align & Qt::AlignHCenter) x -= w / 2;
    if (align & Qt::AlignBottom) y -= h;
    if (align & Qt::AlignVCenter) y -= h / 2;
    return {QRectF(x, y, w, h), text, align, pixels, bold, colour};
}

// The decimals come from the step, not the value, so labels on one axis are written alike: step 20
// gives none, 0.5 gives 1 (-log10 is 0.30, rounded up) and 0.05 gives 2.
QString Number(double v, double step) {
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
    return QString::number(v, 'f', decimals);
}

}  // namespace

ValueRange ValueAxis(const ChartData& data) {
    // Both ends start at 0, so the axis takes in zero even when every value lies well above it.
    double low = 0, high = 0;
    for (const Series& s : data.series)
        for (const Sample& p : s.samples)
            low = std::min(low, p.value), high = std::max(high, p.value);
    // Limits are stored in tenths, 255 being 25.5. They count towards the top so that a limit
    // above the highest value still has its line inside the frame.
    for (const auto& [code, l] : data.limits)
        high = std::max({high, l.upperTenths / 10.0, l.lowerTenths / 10.0});
    // Since low is at most 0 and high at least 0, this happens only when both are 0. The axis then
    // runs from 0 to 12 in steps of 2: high becomes 10, and the headroom rule below adds a step.
    if (high <= low) high = low + 10;
    // Aims at about five intervals. A high of 87 over 0 asks for 17.4, which becomes 20, and the
    // top is then 100.
    const double step = NiceStep((high - low) / 5);
    // The highest point a little below the frame, not on it.
    double top = std::ceil(high / step) * step;
    // Less than a fifth of a step of headroom earns another step. With step 20, a high of 98
    // leaves 2, under 4, so the top goes from 100 to 120; a high of 87 leaves 13 and keeps 100.
    if (top - high < step * 0.2) top += step;
    return {std::floor(low / step) * step, top, step};
}

TimeRange TimeAxis(const ChartData& data) {
    qint64 from = data.fromMs, to = data.toMs;
    // Rows within less than a minute get half an hour on either side, which also keeps the span
    // from being zero when Layout divides by it. A span of a minute or more is kept as it is.
    if (to - from < 60'000) from -= 30 * 60'000, to += 30 * 60'000;
    // The first and last points whole inside the frame.
    const qint64 pad = std::max<qint64>((to - from) / 40, 1);
    return {from - pad, to + pad};
}

namespace {

// Layout takes the first entry whose labels fit, so the table must run from the shortest step to
// the longest. The last entry is the fallback when none fits.
struct TimeStep {
    qint64 ms;
    // Besides formatting the label, this text is itself measured as the estimate of a label's
    // width.
    const char* format;
};

// Steps from a minute to a quarter, with the label each reads best in.
const TimeStep kTimeSteps[] = {{60'000, "HH:mm"},
                               {300'000, "HH:mm"},
                               {900'000, "HH:mm"},
                               {1'800'000, "HH:mm"},
                               {3'600'000, "MM-dd HH:mm"},
                               {3 * 3'600'000, "MM-dd HH:mm"},
                               {6 * 3'600'000, "MM-dd HH:mm"},
                               {12 * 3'600'000, "MM-dd HH:mm"},
                               {86'400'000, "MM-dd"},
                               {2 * 86'400'000LL, "MM-dd"},
                               {7 * 86'400'000LL, "MM-dd"},
                               {14 * 86'400'000LL, "yyyy-MM-dd"},
                               {28 * 86'400'000LL, "yyyy-MM-dd"},
                               {91 * 86'400'000LL, "yyyy-MM-dd"},
                               {364 * 86'400'000LL, "yyyy-MM-dd"}};

}  // namespace

// Measuring and painting both go through here. A change of family or rounding in only one of them
// would make text overflow its box.
QFont ChartFont(double pixels, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei"),
                      QStringLiteral("SimSun"), QStringLiteral("DejaVu Sans")});
    // Qt takes whole pixels and refuses sizes below 1, so 13.2 becomes 13 and anything smaller
    // than 1 becomes 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    font.setBold(bold);
    return font;
}

double NiceStep(double rough) {
    // The logarithm below has no usable result for zero or a negative number.
    if (rough <= 0) return 1;
    // Splits the step into a power of ten and a factor from 1 up to 10. For 0.034 the magnitude is
    // 0.01 and the factor 3.4, so the result is 0.05.
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    const double f = rough / magnitude;
    // Takes the next nice factor at or above f, never a smaller one, so the axis gets no more
    // intervals than were asked for, apart from rounding its ends outwards.
    const double nice = f <= 1 ? 1 : f <= 2 ? 2 : f <= 2.5 ? 2.5 : f <= 5 ? 5 : 10;
    return nice * magnitude;
}

// Each block needs the ones before it: the legend sets the plot's top, the axis labels set its
// left edge, and the value plot's frame must be final before yOf and xOf are used.
Geometry Layout(const ChartData& data, QSizeF size, double scale) {
    Geometry g;
    g.size = size;
    const double s = scale;
    const double m = 14 * s;
    const double titlePx = 16 * s, labelPx = 12 * s, smallPx = 11 * s;
    const double titleH = std::ceil(Height(titlePx)) + 6 * s;
    const double labelH = std::ceil(Height(labelPx));
    g.rects.push_back({QRectF(QPointF(0, 0), size), Qt::white, QColor()});

    // Titles and legend.
    double y = m;
    g.texts.push_back(Text(QStringLiteral("检测值随时间变化（共 %1 条）").arg(data.rows),
                           QPointF(m, y), Qt::AlignLeft | Qt::AlignTop, titlePx, true));
    y += titleH;
    double x = m;
    const double marker = 8 * s;
    const double legendGap = 14 * s;
    // On as many lines as the width takes: a narrow page must not cut an entry off.
    const auto room = [&](double needed) {
        // Wraps only when the line already holds something, so an entry wider than the page stays
        // where it is rather than leaving an empty line. It moves y as well, which pushes both
        // plots down.
        if (x > m && x + needed > size.width() - m) x = m, y += labelH + 4 * s;
    };
    auto legendEntry = [&](const QString& text, MarkerItem item) {
        // The width asked for must match what Text makes of the same caption, rounding and 2
        // pixels included, or an entry could pass the test and still cross the margin.
        room(marker + 4 * s + std::ceil(Width(text, labelPx)) + 2);
        item.at = QPointF(x + marker / 2, y + labelH / 2);
        item.size = marker;
        g.markers.push_back(item);
        x += marker + 4 * s;
        g.texts.push_back(Text(text, QPointF(x, y), Qt::AlignLeft | Qt::AlignTop, labelPx));
        x += g.texts.back().box.width() + legendGap;
    };
    // A series sample is white inside because shape and outline tell the colour, while the fill
    // tells the verdict; the verdict samples below are therefore plain filled circles.
    for (const Series& series : data.series)
        legendEntry(series.style.name,
                    {{}, series.style.shape, marker, Qt::white, series.style.hue, -1});
    x += legendGap;
    for (int verdict : VerdictsOf(data))
        legendEntry(
            VerdictName(verdict),
            {{}, Shape::kCircle, marker, VerdictColour(verdict), VerdictColour(verdict), -1});
    if (!data.limits.empty()) {
        const QString caption = QStringLiteral("合格限值（上限、下限）");
        // The 26 is the dashed sample's length of 22 and a gap of 4, the same advance as below.
        room(26 * s + std::ceil(Width(caption, labelPx)) + 2);
        g.lines.push_back({QPointF(x, y + labelH / 2), QPointF(x + 22 * s, y + labelH / 2), kAxis,
                           1.2 * s, true});
        x += 26 * s;
        g.texts.push_back(Text(caption, QPointF(x, y), Qt::AlignLeft | Qt::AlignTop, labelPx));
    }
    y += labelH + 8 * s;

    // The plots: values over about three fifths, the pass rate below.
    const ValueRange va = ValueAxis(data);
    double axisW = 0;
    // Repeated adding of a fraction drifts, so the last value may land just over va.high. Half a
    // step of tolerance keeps the top label without letting in one more.
    for (double v = va.low; v <= va.high + va.step / 2; v += va.step)
        axisW = std::max(axisW, Width(Number(v, va.step), smallPx));
    // Both plots share one left edge, so the pass rate's widest label has a say in it too.
    axisW = std::max(axisW, Width(QStringLiteral("100%"), smallPx));
    const double left = m + std::ceil(axisW) + 8 * s;
    const double right = size.width() - m;
    // Height kept for the lower block's text: its title and the lines for counts, dates and the
    // date range. What is left is divided between the plots.
    const double bottomBlock = titleH + labelH * 2 + 2 * labelH + 12 * s;
    const double usable = size.height() - y - m - labelH - 8 * s - bottomBlock;
    // Of 500 usable pixels the values get 300. The lower bounds here and on the width keep the
    // plot's size positive on a very small page.
    const double valueH = std::max(40.0 * s, usable * 0.6);
    g.valuePlot = QRectF(left, y, std::max(right - left, 10.0), valueH);
    const QRectF vp = g.valuePlot;

    // Value axis, grid and labels.
    const auto yOf = [&](double v) {
        // Page coordinates grow downwards, so values are measured up from the bottom. On an axis
        // from 0 to 100 and a plot 300 high, 87 lies 261 above it. ValueAxis keeps the divisor
        // above zero.
        return vp.bottom() - (v - va.low) / (va.high - va.low) * vp.height();
    };
    for (double v = va.low; v <= va.high + va.step / 2; v += va.step) {
        const double py = yOf(v);
        g.lines.push_back({QPointF(vp.left(), py), QPointF(vp.right(), py), kGrid, 1 * s, false});
        g.texts.push_back(Text(Number(v, va.step), QPointF(vp.left() - 4 * s, py),
                               Qt::AlignRight | Qt::AlignVCenter, smallPx, false, kAxis));
    }
    g.rects.push_back({vp, QColor(), kAxis});

    // Time axis: as many ticks as their labels leave room for, at whole local steps.
    const TimeRange span = TimeAxis(data);
    const qint64 from = span.fromMs, to = span.toMs;
    // One offset, in seconds, serves the whole axis: that of the first sample of the first series.
    // A series in the data must therefore hold at least one sample.
    const int offset = data.series.empty() ? 0 : data.series.front().samples.front().utcOffset;
    const QTimeZone zone = QTimeZone(offset);
    const auto xOf = [&](qint64 ms) {
        // Both differences become doubles before the division; whole-number division would put
        // nearly every point on the left edge.
        return vp.left() +
               static_cast<double>(ms - from) / static_cast<double>(to - from) * vp.width();
    };
    const TimeStep* step = &kTimeSteps[std::size(kTimeSteps) - 1];
    for (const TimeStep& t : kTimeSteps) {
        const double labelW = Width(QString::fromLatin1(t.format), smallPx) + 16 * s;
        const double ticks = static_cast<double>(to - from) / static_cast<double>(t.ms);
        // A day of rows spans 25.2 hours with its padding. If a label and its gap take 96 pixels
        // of a 700 pixel plot, 3-hour steps need 8.4 x 96 = 806 and fail, while 6-hour steps need
        // 403 and are taken.
        if (ticks * labelW <= vp.width()) {
            step = &t;
            break;
        }
    }
    const qint64 local0 = from + offset * 1000LL;
    // Rounding is done in local time and then shifted back, so that at UTC+8 a daily tick falls on
    // local midnight, 16:00 UTC. The + 1 gives the first step after the left edge.
    qint64 tick = (local0 / step->ms + 1) * step->ms - offset * 1000LL;
    if (step->ms >= 7 * 86'400'000LL) {
        // Weeks and longer begin on a Monday (1970-01-05 was one).
        const qint64 week = 7 * 86'400'000LL, monday = 4 * 86'400'000LL;
        // Counts weeks from a Monday, 4 days after the epoch. Ten days in, (10 - 4) / 7 is 0, so
        // the tick goes to day 1 x 7 + 4 = 11, again a Monday.
        tick = ((local0 - monday) / week + 1) * week + monday - offset * 1000LL;
    }
    // The right edge of the last label placed, far enough left that the first one passes.
    double lastTick = -1e9;
    for (; tick <= to; tick += step->ms) {
        const double px = xOf(tick);
        // The grid line is drawn even when the label below is left out. The zone is a fixed offset
        // with no clock changes, so equal steps keep the same local time.
        g.lines.push_back({QPointF(px, vp.top()), QPointF(px, vp.bottom()), kGrid, 1 * s, false});
        g.lines.push_back(
            {QPointF(px, vp.bottom()), QPointF(px, vp.bottom() + 4 * s), kAxis, 1 * s, false});
        const QString label =
            QDateTime::fromMSecsSinceEpoch(tick, zone).toString(QString::fromLatin1(step->format));
        TextItem t = Text(label, QPointF(px, vp.bottom() + 5 * s), Qt::AlignHCenter | Qt::AlignTop,
                          smallPx, false, kAxis);
        // Near an end it moves inwards rather than over the value axis or off the page.
        t.box.moveLeft(std::clamp(t.box.left(), vp.left(), size.width() - 2 - t.box.width()));
        // Tested after the move inwards, since that shift can push a label into its neighbour.
        if (t.box.left() < lastTick + 4 * s) continue;
        lastTick = t.box.right();
        g.texts.push_back(t);
    }

    // Limits, then the series: a line in the colour's hue, each point its verdict's fill.
    for (const auto& [code, limit] : data.limits) {
        const ColourStyle& style = StyleOf(code);
        const struct {
            int tenths;
            const char* word;
        } ends[] = {{limit.upperTenths, "上限"}, {limit.lowerTenths, "下限"}};
        for (const auto& e : ends) {
            const double py = yOf(e.tenths / 10.0);
            g.lines.push_back(
                {QPointF(vp.left(), py), QPointF(vp.right(), py), style.hue, 1.2 * s, true});
            // The caption's bottom right corner sits just above the line's right end, so limits
            // close to each other may share space there.
            TextItem caption = Text(style.name + QString::fromUtf8(e.word) + u' ' +
                                        QString::number(e.tenths / 10.0, 'f', 1),
                                    QPointF(vp.right() - 4 * s, py - 1 * s),
                                    Qt::AlignRight | Qt::AlignBottom, smallPx, false, style.hue);
            caption.background = QColor(255, 255, 255, 210);
            g.texts.push_back(caption);
        }
    }
    const int columns = std::max(1, static_cast<int>(vp.width()));
    const double pointSize = 7 * s;
    for (const Series& series : data.series) {
        // Reduce answers with indices into the samples for this span and pixel width; line and
        // markers are both built from them, so they meet at the same points.
        const std::vector<int> kept = Reduce(series.samples, from, to, columns);
        PolylineItem line{{}, series.style.hue, 1 * s};
        line.points.reserve(kept.size());
        for (int i : kept) {
            const Sample& p = series.samples[i];
            const QPointF at(xOf(p.atMs), yOf(p.value));
            line.points.push_back(at);
            // The row travels with the marker, so the SVG can name the caller's row for each
            // point.
            g.markers.push_back({at, series.style.shape, pointSize, VerdictColour(p.verdict),
                                 series.style.hue, p.row});
        }
        // A single point makes no line and is shown by its marker alone.
        if (line.points.size() > 1) g.polylines.push_back(std::move(line));
    }

    // The pass rate.
    y = vp.bottom() + labelH + 14 * s;
    const PassRate& rate = data.passRate;
    g.texts.push_back(Text(rate.weekly ? QStringLiteral("每周合格率（柱上为检测条数）")
                                       : QStringLiteral("每日合格率（柱上为检测条数）"),
                           QPointF(m, y), Qt::AlignLeft | Qt::AlignTop, titlePx, true));
    y += titleH;
    const double rateTop = y + labelH + 4 * s;  // room for the counts over a full bar
    // Leaves the line of dates and the line of the date range under the plot.
    const double rateBottom = size.height() - m - labelH * 2 - 8 * s;
    g.ratePlot = QRectF(left, rateTop, vp.width(), std::max(20.0 * s, rateBottom - rateTop));
    const QRectF rp = g.ratePlot;
    for (int pct = 0; pct <= 100; pct += 25) {
        const double py = rp.bottom() - pct / 100.0 * rp.height();
        g.lines.push_back({QPointF(rp.left(), py), QPointF(rp.right(), py), kGrid, 1 * s, false});
        g.texts.push_back(Text(QString::number(pct) + u'%', QPointF(rp.left() - 4 * s, py),
                               Qt::AlignRight | Qt::AlignVCenter, smallPx, false, kAxis));
    }
    const int n = static_cast<int>(rate.buckets.size());
    // No buckets would mean a division by zero below; the empty frame and its percent grid are
    // still drawn.
    if (n > 0) {
        const double slot = rp.width() / n;
        // With 7 buckets over 700 pixels a slot is 100 and the bar stops at 60 at scale 1; with
        // 100 buckets the slot is 7 and the bar 4.9.
        const double barW = std::max(1.0, std::min(slot * 0.7, 60 * s));
        const QString dateFormat =
            rate.weekly ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("MM-dd");
        // Every k-th date where they would overlap; counts only where they fit over their bar.
        const double dateW = Width(QStringLiteral("0000-00-00"), smallPx) + 8 * s;
        // Dates 70 wide over slots of 20 give 4, so buckets 0, 4, 8 and so on are dated.
        const int every = std::max(1, static_cast<int>(std::ceil(dateW / slot)));
        double lastDate = -1e9;
        for (int i = 0; i < n; ++i) {
            const Bucket& b = rate.buckets[i];
            const double cx = rp.left() + slot * (i + 0.5);
            const double h = b.PassRate() * rp.height();
            g.bars.push_back({QRectF(cx - barW / 2, rp.bottom() - h, barW, h), kBar, kBar});
            const QString count = QString::number(b.rows);
            if (Width(count, smallPx) + 2 * s <= slot)
                g.texts.push_back(Text(count, QPointF(cx, rp.bottom() - h - 1 * s),
                                       Qt::AlignHCenter | Qt::AlignBottom, smallPx));
            if (i % every != 0) continue;
            TextItem date = Text(b.first.toString(dateFormat), QPointF(cx, rp.bottom() + 5 * s),
                                 Qt::AlignHCenter | Qt::AlignTop, smallPx, false, kAxis);
            // Under a narrow first or last bar it would reach over the axis or off the page.
            date.box.moveLeft(
                std::clamp(date.box.left(), rp.left(), rp.right() - date.box.width()));
            // The first and last dates may have been moved inwards, so even spacing alone does not
            // rule out an overlap.
            if (date.box.left() < lastDate + 4 * s) continue;
            lastDate = date.box.right();
            g.texts.push_back(date);
        }
    }
    g.rects.push_back({rp, QColor(), kAxis});
    const QString range = rate.buckets.empty()
                              ? QString()
                              : (rate.weekly ? QStringLiteral("每周自周一起　") : QString()) +
                                    QStringLiteral("%1 至 %2")
                                        .arg(rate.buckets.front().first.toString(Qt::ISODate),
                                             rate.buckets.back().first.toString(Qt::ISODate));
    if (!range.isEmpty())
        g.texts.push_back(Text(range, QPointF(rp.right(), rp.bottom() + 6 * s + labelH),
                               Qt::AlignRight | Qt::AlignTop, smallPx, false, kAxis));
    return g;
}

}  // namespace chart
