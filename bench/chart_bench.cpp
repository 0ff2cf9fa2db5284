// What the charts of many rows cost: the history window's 图表 redrawn (the rows' chart data
// made, the series reduced and handed to Qt Charts, the view painted) and keltavo-cli history
// --chart end to end (the store read, the layout, the PNG or SVG written), each the median of
// several runs.
//
//   chart_bench [ROWS]   100 000 rows unless given; the store is made in a fresh folder
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "chart/chart_geometry.h"
#include "chart/chart_paint.h"
#include "chart/chart_view.h"
#include "cli/run.h"
#include "store/history.h"
#include "store/history_export.h"
#include "store/result_store.h"

namespace {

constexpr int kRuns = 7;

// Three weeks of rows, every colour, mostly 合格 with now and then a failure or a spike.
store::StoredRow Row(int i, int rows) {
    const int verdict = i % 97 == 0 ? 2 : i % 31 == 0 ? 3 : 1;
    const int tenths = 1000 + (i * 37) % 400 + (i % 1013 == 0 ? 2500 : 0);
    store::StoredRow row = store::NewRow(
        store::Source::kDetection, false, i + 1, QStringLiteral("京A%1 尾板").arg(i % 1000),
        store::ColourCode(static_cast<uint8_t>("WRYLGH"[i % 6])), tenths, verdict);
    row.takenAt = row.takenAt.addSecs(-static_cast<qint64>(rows - i) * 18);
    return row;
}

double Median(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

double Time(const std::function<void()>& work) {
    std::vector<double> ms;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return Median(ms);
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("results.sqlite"));
    {
        store::ResultStore store(path, QStringLiteral("keltavo"));
        store.Start();
        store::Ticket last = 0;
        for (int i = 0; i < rows; ++i) last = store.List(Row(i, rows));
        if (!store.WaitDurable(last, 600000)) {
            std::fprintf(stderr, "chart_bench: the store did not take the rows\n");
            return 1;
        }
    }
    store::History history(path);
    const std::vector<store::StoredRow> stored =
        history.All({}, {store::SortColumn::kTakenAt, false});
    std::printf("%d rows, %d days\n", static_cast<int>(stored.size()), rows * 18 / 86400 + 1);

    const double read = Time([&] {
        std::vector<chart::Sample> samples;
        std::vector<QUuid> ids;
        history.ChartSamples({}, &samples, &ids);
    });
    const std::vector<chart::Sample> samples = store::ChartSamplesOf(stored);
    const double data = Time([&] { chart::ChartDataOf(samples); });

    chart::ChartView view;
    view.resize(1000, 600);
    view.show();
    QApplication::processEvents();
    int drawn = 0;
    // What a change of filter costs once the rows are read: the chart data, the series for the
    // plot's width, and the painting of both charts.
    const double redraw = Time([&] {
        view.setData(chart::ChartDataOf(samples), [](int) { return QString(); });
        view.valuesView->viewport()->repaint();
        view.ratesView->viewport()->repaint();
        drawn = view.drawnPoints();
    });
    const double series = Time([&] { view.redraw(); });
    const double paint = Time([&] {
        view.valuesView->viewport()->repaint();
        view.ratesView->viewport()->repaint();
    });
    std::printf("window: series handed to Qt Charts %.0f ms, painting both charts %.0f ms\n",
                series, paint);
    const double resize = Time([&] {
        view.redraw();
        view.valuesView->viewport()->repaint();
    });
    std::printf(
        "window: the rows' chart samples read %.0f ms; chart data %.0f ms; redraw with painting "
        "%.0f ms "
        "(%d of %d points drawn); series again for a new width %.0f ms\n",
        read, data, redraw, drawn, rows, resize);

    const chart::ChartData chartData = chart::ChartDataOf(samples);
    const double layout = Time([&] { chart::Layout(chartData, QSizeF(1200, 700)); });
    const chart::Geometry g = chart::Layout(chartData, QSizeF(1200, 700));
    const double png = Time([&] { chart::Encode(g, chart::FileKind::kPng); });
    const double svg = Time([&] { chart::Encode(g, chart::FileKind::kSvg); });
    std::printf("files: layout %.0f ms (%zu markers), PNG %.0f ms, SVG %.0f ms\n", layout,
                g.markers.size(), png, svg);

    for (const char* name : {"chart.png", "chart.svg"}) {
        const std::string out = dir.filePath(QString::fromLatin1(name)).toStdString();
        const std::string store = path.toStdString();
        int exit = 0;
        const double cli = Time([&] {
            std::ostringstream o, e;
            const char* words[] = {"keltavo-cli", "history", "--store",
                                   store.c_str(), "--chart", out.c_str()};
            exit = cli::Main(6, words, cli::Environment{o, e, false, nullptr});
        });
        std::printf("keltavo-cli history --chart %s: %.0f ms end to end, exit %d, %lld bytes\n",
                    name, cli, exit,
                    static_cast<long long>(QFileInfo(QString::fromStdString(out)).size()));
    }
    return 0;
}
