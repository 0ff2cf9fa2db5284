#pragma once
// The two result charts laid out as shapes on a page of a given size: the values over time by
// colour with each point's verdict and the known pass limits, and the pass rate by day or week
// with the count of rows. Painted onto anything QPainter draws on (a picture, a PDF page) or
// written as SVG, so every route draws the same chart.

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <vector>

#include "chart/chart_data.h"

namespace chart {

struct TextItem {
    QRectF box;  // wide and tall enough for the text in its font
    QString text;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    double pixels = 12;
    bool bold = false;
    QColor colour = Qt::black;
    QColor background = {};  // invalid: none; a caption over points stays readable
};

struct LineItem {
    QPointF a, b;
    QColor colour;
    double width = 1;
    bool dashed = false;
};

struct PolylineItem {
    std::vector<QPointF> points;
    QColor colour;
    double width = 1;
};

struct RectItem {
    QRectF box;
    QColor fill;  // invalid: none
    QColor outline;
};

struct MarkerItem {
    QPointF at;
    Shape shape = Shape::kCircle;
    double size = 7;  // across
    QColor fill, outline;
    int row = -1;  // the caller's row, -1 for a legend's sample
};

struct Geometry {
    QSizeF size;
    QRectF valuePlot, ratePlot;
    // Painted in this order: frames, lines (the grid), bars, series, markers, texts.
    std::vector<RectItem> rects;
    std::vector<LineItem> lines;
    std::vector<RectItem> bars;
    std::vector<PolylineItem> polylines;
    std::vector<MarkerItem> markers;
    std::vector<TextItem> texts;
};

// The face the charts' captions are in: whichever CJK face the machine has.
QFont ChartFont(double pixels, bool bold = false);

// `scale` 1 for 100 %, 2 for 200 %: everything but the page grows with it. Needs a
// QGuiApplication (the captions are measured in their font).
Geometry Layout(const ChartData& data, QSizeF size, double scale = 1);

// Nice axis steps.
double NiceStep(double roughStep);

// The value axis every drawing of `data` uses: from a multiple of `step` at or below the lowest
// value (or 0) to one a little above the highest value or limit.
struct ValueRange {
    double low, high, step;
};
ValueRange ValueAxis(const ChartData& data);
// The time axis: the rows' span, an hour at least, with the first and last point inside it.
struct TimeRange {
    qint64 fromMs, toMs;
};
TimeRange TimeAxis(const ChartData& data);

}  // namespace chart
