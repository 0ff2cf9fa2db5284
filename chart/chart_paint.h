#pragma once
// A laid-out chart painted: onto any QPainter (a picture, a PDF page, vector there), or written
// as SVG. The file a name's ending picks (.png or .svg), whole or nothing.

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include "chart/chart_geometry.h"

namespace chart {

// A marker's outline centred on `centre`, `size` across.
QPainterPath MarkerPath(Shape shape, QPointF centre, double size);
// The same filled and outlined as a picture `pixels` square, for the window's series.
QImage MarkerImage(Shape shape, const QColor& fill, const QColor& outline, int pixels);

// Paints `g` with its top left at the painter's origin.
void Paint(QPainter& painter, const Geometry& g);
QByteArray Svg(const Geometry& g);

enum class FileKind { kPng, kSvg, kNone };
// By the name's ending, case aside.
FileKind FileKindOf(const QString& path);

// The encoded file for `kind` (PNG or SVG); empty for kNone.
QByteArray Encode(const Geometry& g, FileKind kind);

}  // namespace chart
