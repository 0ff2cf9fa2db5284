/*
 * Turns measured samples into the figures a chart draws. ChartDataOf ties the steps together: it
 * takes the pass rate and time range from the whole set, splits the samples into sorted colour
 * series, then keeps the limits that match those series. VerdictsOf reads the finished result,
 * while Reduce thins a time-ordered list for a given plot width. The one piece of shared state is
 * the style table, built on first use and constant afterwards; its order sets the order of the
 * series, and its last entry catches unknown colours.
 */
#include "chart/chart_data.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>

#include "device/measurement_words.h"
#include "platform/colors.h"

namespace chart {

namespace {

// Red sits in the low byte and blue in the third, so 0x0000FF becomes pure red.
QColor FromTColor(TColor c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QString Word(int letter) {
    return QString::fromUtf8(measurement_words::Colour(letter));
}

// Folds values outside 1 to 3 into slot 0, so the result can index a four-element array: 2 stays
// 2, while 7 and -1 give 0.
int VerdictSlot(int verdict) {
    return verdict >= 1 && verdict <= 3 ? verdict : 0;
}

}  // namespace

const std::vector<ColourStyle>& ColourStyles() {
    // White is drawn dark enough to be seen on white paper; the shape tells it apart anyway.
    static const std::vector<ColourStyle> styles = {
        {QStringLiteral("W"), Word('W'), QColor(110, 110, 110), Shape::kCircle},
        {QStringLiteral("R"), Word('R'), QColor(200, 30, 30), Shape::kSquare},
        {QStringLiteral("Y"), Word('Y'), QColor(215, 165, 0), Shape::kTriangle},
        {QStringLiteral("L"), Word('L'), QColor(30, 80, 200), Shape::kDiamond},
        {QStringLiteral("G"), Word('G'), QColor(20, 140, 60), Shape::kDownTriangle},
        {QStringLiteral("H"), Word('H'), QColor(130, 75, 30), Shape::kCross},
        {QString(), Word(0), QColor(150, 60, 170), Shape::kStar},
    };
    return styles;
}

// The reference points into the static table, and SeriesOf depends on that. An empty code matches
// the last entry, which is also the fallback.
const ColourStyle& StyleOf(const QString& code) {
    const auto& styles = ColourStyles();
    for (const ColourStyle& s : styles)
        if (s.code == code) return s;
    return styles.back();
}

QColor VerdictColour(int verdict) {
    switch (verdict) {
        case 1:
            return FromTColor(clGreen);
        case 2:
            return FromTColor(clRed);
        case 3:
            return FromTColor(clOlive);
        default:
            return FromTColor(clGray);
    }
}

QString VerdictName(int verdict) {
    return QString::fromUtf8(measurement_words::Verdict(verdict));
}

std::vector<Series> SeriesOf(const std::vector<Sample>& samples) {
    const auto& styles = ColourStyles();
    std::vector<std::vector<Sample>> by(styles.size());
    for (const Sample& s : samples) {
        // The distance from the table's start is the style's index, so "Y" gives 2. This holds
        // only while StyleOf returns an element of this same vector, not a copy.
        const size_t at = static_cast<size_t>(&StyleOf(s.colour) - styles.data());
        by[at].push_back(s);
    }
    std::vector<Series> out;
    for (size_t i = 0; i < styles.size(); ++i) {
        if (by[i].empty()) continue;
        std::stable_sort(by[i].begin(), by[i].end(),
                         [](const Sample& a, const Sample& b) { return a.atMs < b.atMs; });
        out.push_back({styles[i], std::move(by[i])});
    }
    return out;
}

std::vector<int> Reduce(const std::vector<Sample>& samples, qint64 fromMs, qint64 toMs,
                        int columns) {
    const int n = static_cast<int>(samples.size());
    columns = std::max(columns, 1);
    std::vector<int> kept;
    // With 300 columns, 600 samples come back whole and 601 are reduced.
    if (n <= 2 * columns) {
        kept.resize(n);
        for (int i = 0; i < n; ++i) kept[i] = i;
        return kept;
    }
    // At least 1, so a range with equal ends doesn't divide by zero.
    const double span = static_cast<double>(std::max<qint64>(toMs - fromMs, 1));
    constexpr int kSlots = 4;
    std::vector<int> low(static_cast<size_t>(columns) * kSlots, -1);
    std::vector<int> high(low.size(), -1);
    for (int i = 0; i < n; ++i) {
        const Sample& s = samples[i];
        // Over 0 to 1000 ms in 100 columns, 250 falls in column 25. The end, 1000, gives 100 and
        // is clamped to 99, as are later times; earlier ones go to column 0.
        int column = static_cast<int>((s.atMs - fromMs) / span * columns);
        column = std::clamp(column, 0, columns - 1);
        const size_t at = static_cast<size_t>(column) * kSlots + VerdictSlot(s.verdict);
        // Strict comparisons keep the earliest of equal values. A slot's first sample sets both
        // low and high, so testing low alone later shows whether the slot is empty.
        if (low[at] < 0 || s.value < samples[low[at]].value) low[at] = i;
        if (high[at] < 0 || s.value > samples[high[at]].value) high[at] = i;
    }
    for (size_t at = 0; at < low.size(); ++at) {
        if (low[at] < 0) continue;
        kept.push_back(low[at]);
        if (high[at] != low[at]) kept.push_back(high[at]);
    }
    // Indexes were gathered by column and verdict; sorting them restores time order, provided the
    // input was in time order.
    std::sort(kept.begin(), kept.end());
    return kept;
}

// The sample's own offset decides the day, not the machine's time zone: 17:00 UTC at 28800 seconds
// east is 01:00 on the next day.
QDate LocalDay(const Sample& sample) {
    return QDateTime::fromMSecsSinceEpoch(sample.atMs, QTimeZone(sample.utcOffset)).date();
}

PassRate PassRateOf(const std::vector<Sample>& samples) {
    PassRate out;
    if (samples.empty()) return out;
    std::map<QDate, Bucket> days;
    QDate first, last;
    for (const Sample& s : samples) {
        const QDate day = LocalDay(s);
        if (!first.isValid() || day < first) first = day;
        if (!last.isValid() || day > last) last = day;
        Bucket& b = days[day];
        b.first = day;
        ++b.rows;
        b.pass += s.verdict == 1;
    }
    // Counts calendar days from first to last, both included, even those without rows: 62 days
    // stay daily, 63 go weekly.
    out.weekly = first.daysTo(last) + 1 > kDailyDays;
    if (!out.weekly) {
        for (auto& [day, bucket] : days) out.buckets.push_back(bucket);
        return out;
    }
    std::map<QDate, Bucket> weeks;
    for (const auto& [day, bucket] : days) {
        // dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Monday moves by 0 and a Sunday
        // back by 6.
        const QDate monday = day.addDays(1 - day.dayOfWeek());
        Bucket& w = weeks[monday];
        w.first = monday;
        // Counts are summed, not daily rates averaged: 9 of 10 and 0 of 90 make 9 %, not 45 %.
        w.rows += bucket.rows;
        w.pass += bucket.pass;
    }
    for (auto& [monday, bucket] : weeks) out.buckets.push_back(bucket);
    return out;
}

std::vector<int> VerdictsOf(const ChartData& data) {
    bool seen[4] = {};
    for (const Series& s : data.series)
        for (const Sample& p : s.samples) seen[VerdictSlot(p.verdict)] = true;
    std::vector<int> out;
    for (int verdict : {1, 2, 3, 0})
        if (seen[verdict]) out.push_back(verdict);
    return out;
}

ChartData ChartDataOf(std::vector<Sample> samples, std::map<QString, Limits> limits) {
    ChartData data;
    data.rows = static_cast<int>(samples.size());
    data.passRate = PassRateOf(samples);
    // Without samples both ends of the time axis stay 0. The input may be unsorted, hence the
    // search for both extremes.
    if (!samples.empty()) {
        const auto [lo, hi] =
            std::minmax_element(samples.begin(), samples.end(),
                                [](const Sample& a, const Sample& b) { return a.atMs < b.atMs; });
        data.fromMs = lo->atMs;
        data.toMs = hi->atMs;
    }
    data.series = SeriesOf(samples);
    // Only the limits of colours the rows have: a line for a colour not drawn tells nothing.
    for (const Series& s : data.series)
        if (auto it = limits.find(s.style.code); it != limits.end())
            data.limits[s.style.code] = it->second;
    return data;
}

}  // namespace chart
