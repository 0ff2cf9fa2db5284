#pragma once
// A laid-out chart painted: onto any QPainter (a picture, a PDF page, vector there), or written
// as SVG. The file a name's ending picks (.png or .svg), whole or nothing.

#include <QPainter>
#include <QString>

#include "chart/chart_geometry.h"

namespace chart {

// Paints `g` with its top left at the painter's origin.
void Paint(QPainter& painter, const Geometry& g);
QByteArray Svg(const Geometry& g);

enum class FileKind { kPng, kSvg, kNone };
// By the name's ending, case aside.
FileKind FileKindOf(const QString& path);

// The encoded file for `kind` (PNG or SVG); empty for kNone.
QByteArray Encode(const Geometry& g, FileKind kind);

}  // namespace chart
