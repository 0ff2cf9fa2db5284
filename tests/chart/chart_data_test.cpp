// What the charts show: the points a plot keeps, the series by colour, the pass rate by day or
// week, and the layout's captions inside the picture.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <algorithm>
#include <random>
#include <set>

#include "chart/chart_data.h"
#include "chart/chart_geometry.h"
#include "chart/chart_paint.h"
#include "tests/support/test_output_qt.h"

namespace {

using chart::Sample;

constexpr qint64 kDay = 86'400'000;
// Midnight UTC, which is 08:00 on the same day at the +08:00 offset At gives its samples, so the
// next local day begins 16 hours after kStart.
const qint64 kStart = QDateTime(QDate(2024, 5, 3), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();

// The offset is fixed at +08:00, 28800 seconds, so local days do not depend on the zone the test
// runs in. A verdict of 1 is the pass that PassRate counts; 2 stands for a failure here.
Sample At(qint64 ms, double value, int verdict = 1, const char* colour = "W", int row = 0) {
    return {ms, 8 * 3600, QString::fromLatin1(colour), value, verdict, row};
}

// Per pixel column and verdict, the lowest and highest values, worked out the long way.
std::set<std::tuple<int, int, double>> Extremes(const std::vector<Sample>& samples, qint64 from,
                                                qint64 to, int columns) {
    // Keyed by column and verdict, so a lone verdict keeps its own extremes in a column full of
    // others.
    std::map<std::pair<int, int>, std::pair<double, double>> by;
    for (const Sample& s : samples) {
        // Going through double keeps the fraction that integer division would drop. The range must
        // not be empty, as it is the divisor.
        int c = static_cast<int>(static_cast<double>(s.atMs - from) / (to - from) * columns);
        // With 800 columns a sample exactly at `to` works out as column 800, one past the end, and
        // belongs in the last, 799.
        c = std::clamp(c, 0, columns - 1);
        auto [it, fresh] = by.try_emplace({c, s.verdict}, s.value, s.value);
        if (!fresh) {
            it->second.first = std::min(it->second.first, s.value);
            it->second.second = std::max(it->second.second, s.value);
        }
    }
    std::set<std::tuple<int, int, double>> out;
    for (const auto& [key, range] : by) {
        out.insert({key.first, key.second, range.first});
        out.insert({key.first, key.second, range.second});
    }
    return out;
}

TEST(ChartReduce, KeepsEachColumnsExtremesAndEveryVerdict) {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(300, 20);
    std::vector<Sample> samples;
    const int n = 100'000;
    for (int i = 0; i < n; ++i) samples.push_back(At(kStart + i * 1000LL, noise(random), 1));
    // What a reader must not miss: one spike, one dip, one lone failure inside a busy column.
    samples[40'000].value = 2000;
    samples[60'000].value = -5;
    samples[70'123].verdict = 2;
    const qint64 from = samples.front().atMs, to = samples.back().atMs;
    const int columns = 800;
    const std::vector<int> kept = chart::Reduce(samples, from, to, columns);

    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    // One verdict needs at most two points in each of 800 columns, 1600 in all; the lone failure
    // shares a column with passes and may add two more.
    EXPECT_LE(kept.size(), static_cast<size_t>(columns) * 2 + 2);
    for (int must : {40'000, 60'000, 70'123})
        EXPECT_TRUE(std::binary_search(kept.begin(), kept.end(), must)) << must;
    // Compared by value and not by index, so either of two samples with an equal extreme may be
    // the one kept. The column is worked out as in Extremes, or the two sets could not match.
    std::set<std::tuple<int, int, double>> got;
    for (int i : kept) {
        const Sample& s = samples[i];
        int c = static_cast<int>(static_cast<double>(s.atMs - from) / (to - from) * columns);
        got.insert({std::clamp(c, 0, columns - 1), s.verdict, s.value});
    }
    EXPECT_EQ(got, Extremes(samples, from, to, columns));
}

TEST(ChartReduce, FewSamplesAreAllKept) {
    // At 200 samples for 100 columns, samples 0 and 1 share column 0, 2 and 3 share column 1, and
    // so on: each is its column's lowest or highest. {2, 1} is the same in a single column, {0,
    // 100} an empty range.
    const struct { int samples, columns; } cases[] = {{0, 100}, {1, 100}, {200, 100}, {2, 1}};
    for (const auto& c : cases) {
        std::vector<Sample> samples;
        for (int i = 0; i < c.samples; ++i) samples.push_back(At(kStart + i, i));
        const std::vector<int> kept = chart::Reduce(samples, kStart, kStart + c.samples, c.columns);
        EXPECT_EQ(kept.size(), static_cast<size_t>(c.samples)) << c.samples << " " << c.columns;
    }
    // Every sample at one instant: one column, its extremes.
    std::vector<Sample> same;
    for (int i = 0; i < 50; ++i) same.push_back(At(kStart, i));
    // Start and end are equal here, so a column cannot be had by dividing by the range. Values
    // rise with the index, which makes 0 and 49 the lowest and highest.
    EXPECT_EQ(chart::Reduce(same, kStart, kStart, 10), (std::vector<int>{0, 49}));
}

TEST(ChartSeries, OneSeriesAColourInLegendOrderEachByTime) {
    const std::vector<Sample> samples = {At(kStart + 3, 1, 1, "Y", 0), At(kStart + 1, 2, 1, "W", 1),
                                         At(kStart + 2, 3, 2, "x", 2), At(kStart + 0, 4, 3, "Y", 3),
                                         At(kStart + 5, 5, 1, "", 4)};
    const std::vector<chart::Series> series = chart::SeriesOf(samples);
    ASSERT_EQ(series.size(), 3u);
    EXPECT_EQ(series[0].style.name, QStringLiteral("白色"));
    EXPECT_EQ(series[1].style.name, QStringLiteral("黄色"));
    ASSERT_EQ(series[1].samples.size(), 2u);
    // Row 3 was taken at +0 ms and row 0 at +3 ms, so time decides and not the order given.
    EXPECT_EQ(series[1].samples[0].row, 3);
    EXPECT_EQ(series[1].samples[1].row, 0);
    // A byte that is no colour letter and a row without one are both "空".
    EXPECT_EQ(series[2].style.name, QStringLiteral("空"));
    EXPECT_EQ(series[2].samples.size(), 2u);
    // Each colour its own marker shape.
    std::set<chart::Shape> shapes;
    for (const chart::ColourStyle& s : chart::ColourStyles()) shapes.insert(s.shape);
    // The set holds each shape once, so a shape used for two colours would make it the smaller.
    EXPECT_EQ(shapes.size(), chart::ColourStyles().size());
}

TEST(ChartPassRate, ByLocalDayThenByWeekOverLongRanges) {
    // 23:30 UTC is the next morning at +08:00.
    const std::vector<Sample> day = {At(kStart + 23 * 3'600'000LL + 1'800'000, 1, 1),
                                     At(kStart + 3'600'000, 1, 2), At(kStart + 7'200'000, 1, 1)};
    // At +08:00 the samples fall at 07:30 on 4 May, and at 09:00 and 10:00 on 3 May. The latest is
    // given first, so the buckets' date order is not the input's.
    const chart::PassRate daily = chart::PassRateOf(day);
    EXPECT_FALSE(daily.weekly);
    ASSERT_EQ(daily.buckets.size(), 2u);
    EXPECT_EQ(daily.buckets[0].first, QDate(2024, 5, 3));
    EXPECT_EQ(daily.buckets[0].rows, 2);
    // Verdicts 2 and 1: one pass in two rows.
    EXPECT_DOUBLE_EQ(daily.buckets[0].PassRate(), 0.5);
    EXPECT_EQ(daily.buckets[1].first, QDate(2024, 5, 4));

    const struct {
        // Days counted with both ends in: 1 puts both samples at one instant, and kDailyDays is
        // the last span still shown by day.
        int spanDays;
        bool weekly;
    } spans[] = {{1, false}, {chart::kDailyDays, false}, {chart::kDailyDays + 1, true}};
    for (const auto& s : spans) {
        const std::vector<Sample> two = {At(kStart + 3'600'000, 1),
                                         At(kStart + (s.spanDays - 1) * kDay + 3'600'000, 1, 2)};
        const chart::PassRate rate = chart::PassRateOf(two);
        EXPECT_EQ(rate.weekly, s.weekly) << s.spanDays;
        if (rate.weekly) {
            // 2024-05-03 was a Friday: its week began on Monday 04-29.
            EXPECT_EQ(rate.buckets.front().first, QDate(2024, 4, 29));
            for (const chart::Bucket& b : rate.buckets) EXPECT_EQ(b.first.dayOfWeek(), 1);
        }
    }
    EXPECT_TRUE(chart::PassRateOf({}).buckets.empty());
}

TEST(ChartData, LimitsOnlyForTheColoursDrawn) {
    // R is drawn but has no limits, G has limits but no sample, so only W is left. The later
    // sample comes first, and the range must still start at the earlier.
    const chart::ChartData data =
        chart::ChartDataOf({At(kStart + 5, 1, 1, "W"), At(kStart, 2, 1, "R")},
                           {{QStringLiteral("W"), {500, 300}}, {QStringLiteral("G"), {100, 50}}});
    EXPECT_EQ(data.rows, 2);
    EXPECT_EQ(data.fromMs, kStart);
    EXPECT_EQ(data.toMs, kStart + 5);
    ASSERT_EQ(data.limits.size(), 1u);
    EXPECT_EQ(data.limits.begin()->first, QStringLiteral("W"));
}

// Every caption inside the picture and none over another, at 100 % and 200 %, for a few days
// and for half a year (weekly bars, dates thinned).
TEST(ChartLayout, CaptionsInsideAndApart) {
    std::vector<Sample> days, months;
    const char* colours[] = {"W", "R", "Y", "L", "G", "H", "x"};
    // 300 samples 20 minutes apart reach just over four days; 52,000 seconds apart, about 180
    // days. Seven colours against three verdicts bring up each of the 21 pairs.
    for (int i = 0; i < 300; ++i) {
        days.push_back(At(kStart + i * 1'200'000LL, 100 + i % 50, 1 + i % 3, colours[i % 7], i));
        months.push_back(At(kStart + i * 52'000'000LL, 100 + i % 50, 1 + i % 3, colours[i % 7], i));
    }
    const char* names[] = {"days", "months"};
    for (const auto* samples : {&days, &months}) {
        const char* name = names[samples == &months];
        const chart::ChartData data = chart::ChartDataOf(
            *samples, {{QStringLiteral("W"), {1400, 1100}}, {QStringLiteral("R"), {400, 200}}});
        // The command line's default at 100 % and 200 %, and the report's page (points).
        const struct {
            QSizeF size;
            double scale;
        } pages[] = {{{1200, 700}, 1}, {{2400, 1400}, 2}, {{515, 720}, 0.75}};
        for (const auto& [size, scale] : pages) {
            const chart::Geometry g = chart::Layout(data, size, scale);
            const QRectF page(QPointF(0, 0), size);
            for (size_t i = 0; i < g.texts.size(); ++i) {
                const chart::TextItem& a = g.texts[i];
                EXPECT_TRUE(page.contains(a.box)) << a.text.toStdString() << " at " << scale;
                for (size_t j = i + 1; j < g.texts.size(); ++j) {
                    const chart::TextItem& b = g.texts[j];
                    // A limit's caption sits on its line inside the plot, not among the axes'.
                    if (a.box.intersects(b.box))
                        ADD_FAILURE() << a.text.toStdString() << " over " << b.text.toStdString()
                                      << " at " << scale;
                }
            }
            EXPECT_GT(g.valuePlot.height(), g.ratePlot.height());
            // The three widths differ, so with the two names each picture has a file of its own.
            QFile png(TestOutputQDir() +
                      QStringLiteral("/chart-%1-%2.png").arg(name).arg(size.width()));
            ASSERT_TRUE(png.open(QIODevice::WriteOnly));
            png.write(chart::Encode(g, chart::FileKind::kPng));
        }
    }
}

}  // namespace
