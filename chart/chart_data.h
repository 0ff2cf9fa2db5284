#pragma once
// What the result charts show, worked out without drawing anything: the samples by colour, the
// points a plot of a given width needs, and the pass rate by day or by week. Qt Core and GUI
// (colours) only, so the report and the command line draw the same charts as the window.

#include <QColor>
#include <QDate>
#include <QString>
#include <QtGlobal>
#include <map>
#include <vector>

namespace chart {

// One result as the charts take it.
struct Sample {
    qint64 atMs = 0;    // UTC, milliseconds since the epoch
    int utcOffset = 0;  // seconds east of UTC where it was taken: its local day
    QString colour;     // the colour code letter ("W" ...), "" when none
    double value = 0;
    int verdict = 0;  // 1 合格, 2 不合格, 3 临界状态, anything else none
    int row = 0;      // where it stands among the caller's rows
};

// Pass limits in tenths, as the instrument holds them.
struct Limits {
    int upperTenths = 0;
    int lowerTenths = 0;
};

enum class Shape { kCircle, kSquare, kTriangle, kDiamond, kDownTriangle, kCross, kStar };

struct ColourStyle {
    QString code;
    QString name;  // "白色" ...; "空" for a row without a colour letter
    QColor hue;    // the line and the marker's outline
    Shape shape;   // told apart without the hue as well
};

// The colours in the order the legend names them; anything else is the last, "空".
const std::vector<ColourStyle>& ColourStyles();
const ColourStyle& StyleOf(const QString& code);
// The window's verdict colours: 合格 green, 不合格 red, 临界状态 olive; grey for none.
QColor VerdictColour(int verdict);
QString VerdictName(int verdict);

struct Series {
    ColourStyle style;
    std::vector<Sample> samples;  // by time
};

// One series for each colour present, in ColourStyles() order, each by time (ties kept in the
// order given).
std::vector<Series> SeriesOf(const std::vector<Sample>& samples);

// The samples (indexes into `samples`, which are by time) a plot `columns` pixels wide over
// [fromMs, toMs] needs: in each pixel column, for each verdict, the lowest and the highest value,
// so no outlier and no lone failure is lost; the rest would be drawn over them anyway. In time
// order. Everything when there are no more samples than that.
std::vector<int> Reduce(const std::vector<Sample>& samples, qint64 fromMs, qint64 toMs,
                        int columns);

struct Bucket {
    QDate first;  // the day, or the Monday of the week
    int rows = 0;
    int pass = 0;
    double PassRate() const { return rows > 0 ? static_cast<double>(pass) / rows : 0.0; }
};

struct PassRate {
    bool weekly = false;
    std::vector<Bucket> buckets;  // by date, only those with rows
};

// Over more than this many days the pass rate goes by week.
inline constexpr int kDailyDays = 62;
PassRate PassRateOf(const std::vector<Sample>& samples);
QDate LocalDay(const Sample& sample);

// Everything one chart picture needs.
struct ChartData {
    std::vector<Series> series;
    PassRate passRate;
    qint64 fromMs = 0, toMs = 0;       // the time axis
    std::map<QString, Limits> limits;  // by colour code, those known
    int rows = 0;
};

// The verdicts the rows have, as the legend names them: 合格, 不合格, 临界状态, then none (空).
std::vector<int> VerdictsOf(const ChartData& data);

// `samples` in any order; `limits` by colour code.
ChartData ChartDataOf(std::vector<Sample> samples, std::map<QString, Limits> limits = {});

}  // namespace chart
