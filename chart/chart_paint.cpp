/*
 * Draws a finished Geometry in two ways: Paint sends it to a QPainter and Svg writes it as text.
 * Both walk the lists in the same order and take marker outlines from MarkerPath, so a change to
 * one normally needs its match in the other. Encode picks between them by file kind and paints
 * PNGs through Paint. MarkerImage uses the same outlines for small pictures, which the window
 * draws as its points and legend samples.
 */
#include "chart/chart_paint.h"

#include <QBuffer>
#include <QImage>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace chart {

// The factors on r differ by shape, and some tips pass `size` a little: the diamond reaches 1.2 r
// and the star 1.15 r from the centre. Callers with a tight frame must leave room for that.
QPainterPath MarkerPath(Shape shape, QPointF c, double size) {
    const double r = size / 2;
    QPainterPath path;
    switch (shape) {
        case Shape::kCircle:
            path.addEllipse(c, r, r);
            break;
        case Shape::kSquare:
            path.addRect(QRectF(c.x() - r * 0.9, c.y() - r * 0.9, r * 1.8, r * 1.8));
            break;
        case Shape::kTriangle:
            // Smaller y is higher on the page, so this one points up. Closing the subpath joins
            // the last corner to the first, without which the outline would lack a side.
            path.addPolygon(QPolygonF({{c.x(), c.y() - r * 1.1},
                                       {c.x() + r, c.y() + r * 0.8},
                                       {c.x() - r, c.y() + r * 0.8}}));
            path.closeSubpath();
            break;
        case Shape::kDownTriangle:
            path.addPolygon(QPolygonF({{c.x(), c.y() + r * 1.1},
                                       {c.x() + r, c.y() - r * 0.8},
                                       {c.x() - r, c.y() - r * 0.8}}));
            path.closeSubpath();
            break;
        case Shape::kDiamond:
            path.addPolygon(QPolygonF({{c.x(), c.y() - r * 1.2},
                                       {c.x() + r, c.y()},
                                       {c.x(), c.y() + r * 1.2},
                                       {c.x() - r, c.y()}}));
            path.closeSubpath();
            break;
        case Shape::kCross: {
            // A plus of some width, so it can be filled.
            const double t = r * 0.4;
            // The twelve corners go clockwise from the top left of the upper arm; t is half an
            // arm's width.
            path.addPolygon(QPolygonF({{c.x() - t, c.y() - r},
                                       {c.x() + t, c.y() - r},
                                       {c.x() + t, c.y() - t},
                                       {c.x() + r, c.y() - t},
                                       {c.x() + r, c.y() + t},
                                       {c.x() + t, c.y() + t},
                                       {c.x() + t, c.y() + r},
                                       {c.x() - t, c.y() + r},
                                       {c.x() - t, c.y() + t},
                                       {c.x() - r, c.y() + t},
                                       {c.x() - r, c.y() - t},
                                       {c.x() - t, c.y() - t}}));
            path.closeSubpath();
            break;
        }
        case Shape::kStar: {
            QPolygonF star;
            for (int i = 0; i < 10; ++i) {
                // Ten corners 36 degrees apart, starting straight up. Even ones are the tips at
                // 1.15 r and odd ones the notches at 0.45 r.
                const double a = -M_PI / 2 + i * M_PI / 5;
                const double rr = i % 2 ? r * 0.45 : r * 1.15;
                star << QPointF(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
            }
            path.addPolygon(star);
            path.closeSubpath();
            break;
        }
    }
    return path;
}

QImage MarkerImage(Shape shape, const QColor& fill, const QColor& outline, int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before anything is drawn around
    // the marker's edges.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // At 18 pixels the line is 2.25 wide and the path about 11.6 across. A diamond's tip then
    // reaches about 7 from the centre, and half the line still fits within the 9 available.
    const double line = std::max(1.0, pixels / 8.0);
    p.setPen(QPen(outline, line));
    p.setBrush(fill);
    // Room for the outline and the star's points inside the picture.
    p.drawPath(MarkerPath(shape, QPointF(pixels / 2.0, pixels / 2.0), pixels / 1.3 - line));
    return image;
}

namespace {

QString Colour(const QColor& c) {
    // The hex form drops transparency, so any opacity has to be written as an attribute of its
    // own.
    return c.isValid() ? c.name(QColor::HexRgb) : QStringLiteral("none");
}

QString Num(double v) {
    // This conversion writes a point as decimal mark whatever the locale, as SVG requires.
    return QString::number(v, 'f', 2);
}

QString Escaped(const QString& text) {
    // Captions carry style names, and a `<` or `&` in one would break the XML.
    return text.toHtmlEscaped();
}

// Qt stores a cubic curve as three elements, the first marked as a curve and two holding data.
// Only the first gets a letter, so `C` is followed by its three points. The closing `Z` suits
// paths of one closed outline, which is what MarkerPath makes.
QString PathData(const QPainterPath& path) {
    QString d;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo())
            d += u'M';
        else if (e.isLineTo())
            d += u'L';
        else if (e.type == QPainterPath::CurveToElement)
            d += u'C';
        else
            d += u' ';
        d += Num(e.x) + u' ' + Num(e.y) + u' ';
    }
    return d + u'Z';
}

}  // namespace

void Paint(QPainter& p, const Geometry& g) {
    // Saved and restored at the end, so the caller's pen, brush, font and hints come back
    // unchanged.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const RectItem& r : g.rects) {
        // An invalid colour means no outline, and has to become an explicit NoPen because a pen
        // made from an invalid colour could still draw.
        p.setPen(r.outline.isValid() ? QPen(r.outline, 1) : QPen(Qt::NoPen));
        p.setBrush(r.fill.isValid() ? QBrush(r.fill) : QBrush(Qt::NoBrush));
        p.drawRect(r.box);
    }
    p.setBrush(Qt::NoBrush);
    for (const LineItem& l : g.lines) {
        QPen pen(l.colour, l.width);
        if (l.dashed) pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        p.drawLine(l.a, l.b);
    }
    for (const RectItem& r : g.bars) {
        p.setPen(QPen(r.outline, 1));
        p.setBrush(r.fill);
        p.drawRect(r.box);
    }
    p.setBrush(Qt::NoBrush);
    for (const PolylineItem& l : g.polylines) {
        QColor c = l.colour;
        // 140 of 255 is 0.55, the stroke opacity the SVG writes for the same line.
        c.setAlpha(140);
        p.setPen(QPen(c, l.width));
        p.drawPolyline(l.points.data(), static_cast<int>(l.points.size()));
    }
    for (const MarkerItem& m : g.markers) {
        // The outline grows with the marker: 1 at size 7, 2 at size 14, and never thinner than 1.
        p.setPen(QPen(m.outline, std::max(1.0, m.size / 7)));
        p.setBrush(m.fill);
        p.drawPath(MarkerPath(m.shape, m.at, m.size));
    }
    for (const TextItem& t : g.texts) {
        if (t.background.isValid()) p.fillRect(t.box, t.background);
        // Must be the font the box was measured with, or the text may not fit it.
        p.setFont(ChartFont(t.pixels, t.bold));
        p.setPen(t.colour);
        // Only the horizontal part of the alignment is kept. The vertical part said where the box
        // hangs from its anchor, which is already settled, and the box is just as high as the
        // text.
        p.drawText(t.box, static_cast<int>(t.align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter,
                   t.text);
    }
    p.restore();
}

// Builds the whole document in memory, appending in the order the shapes must cover each other,
// since SVG paints later elements on top.
QByteArray Svg(const Geometry& g) {
    QString out;
    out += QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
               "viewBox=\"0 0 %1 %2\" font-family=\"'Noto Sans CJK SC', 'WenQuanYi Zen Hei', "
               "SimSun, sans-serif\">\n")
               .arg(Num(g.size.width()), Num(g.size.height()));
    const auto rect = [&](const RectItem& r) {
        out += QStringLiteral(
                   "<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\" "
                   "stroke=\"%6\"/>\n")
                   .arg(Num(r.box.x()), Num(r.box.y()), Num(r.box.width()), Num(r.box.height()),
                        Colour(r.fill), Colour(r.outline));
    };
    for (const RectItem& r : g.rects) rect(r);
    for (const LineItem& l : g.lines)
        out +=
            QStringLiteral(
                "<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" stroke=\"%5\" "
                "stroke-width=\"%6\"%7/>\n")
                .arg(Num(l.a.x()), Num(l.a.y()), Num(l.b.x()), Num(l.b.y()), Colour(l.colour),
                     Num(l.width),
                     l.dashed ? QStringLiteral(" stroke-dasharray=\"%1 %1\"").arg(Num(4 * l.width))
                              : QString());
    for (const RectItem& r : g.bars) rect(r);
    for (const PolylineItem& l : g.polylines) {
        QString points;
        // About 14 characters a point is only an estimate to save regrowing the string; longer
        // coordinates still fit.
        points.reserve(static_cast<qsizetype>(l.points.size()) * 14);
        for (const QPointF& pt : l.points) points += Num(pt.x()) + u',' + Num(pt.y()) + u' ';
        out += QStringLiteral(
                   "<polyline fill=\"none\" stroke=\"%1\" stroke-opacity=\"0.55\" "
                   "stroke-width=\"%2\" points=\"%3\"/>\n")
                   .arg(Colour(l.colour), Num(l.width), points);
    }
    // Only markers with a row get the data-row attribute, so legend samples with -1 can be told
    // from real points.
    for (const MarkerItem& m : g.markers)
        out += QStringLiteral("<path d=\"%1\" fill=\"%2\" stroke=\"%3\" stroke-width=\"%4\"%5/>\n")
                   .arg(PathData(MarkerPath(m.shape, m.at, m.size)), Colour(m.fill),
                        Colour(m.outline), Num(std::max(1.0, m.size / 7)),
                        m.row >= 0 ? QStringLiteral(" data-row=\"%1\"").arg(m.row) : QString());
    for (const TextItem& t : g.texts) {
        // Only the opacity is taken from the background; the fill is written as white, the colour
        // Layout gives it.
        if (t.background.isValid())
            out += QStringLiteral(
                       "<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" "
                       "fill=\"#ffffff\" fill-opacity=\"%5\"/>\n")
                       .arg(Num(t.box.x()), Num(t.box.y()), Num(t.box.width()), Num(t.box.height()),
                            Num(t.background.alphaF()));
        QString anchor = QStringLiteral("start");
        // SVG text has no box, only an anchor. It is fixed at the side the text is aligned to, so
        // if a viewer's font is wider than the measured one, the text grows away from the axis or
        // line it belongs to.
        double x = t.box.left() + 1;
        if (t.align & Qt::AlignRight) anchor = QStringLiteral("end"), x = t.box.right() - 1;
        if (t.align & Qt::AlignHCenter) anchor = QStringLiteral("middle"), x = t.box.center().x();
        // The values are filled in with a single call, so a percent sign followed by a digit
        // inside a caption is not taken for a placeholder.
        out +=
            QStringLiteral(
                "<text x=\"%1\" y=\"%2\" font-size=\"%3\" fill=\"%4\" "
                "text-anchor=\"%5\" dominant-baseline=\"central\"%6>%7</text>\n")
                .arg(Num(x), Num(t.box.center().y()), Num(t.pixels), Colour(t.colour), anchor,
                     t.bold ? QStringLiteral(" font-weight=\"bold\"") : QString(), Escaped(t.text));
    }
    out += QStringLiteral("</svg>\n");
    return out.toUtf8();
}

FileKind FileKindOf(const QString& path) {
    if (path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) return FileKind::kPng;
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) return FileKind::kSvg;
    return FileKind::kNone;
}

QByteArray Encode(const Geometry& g, FileKind kind) {
    if (kind == FileKind::kSvg) return Svg(g);
    if (kind != FileKind::kPng) return {};
    // The picture is as large as the page rounded to whole pixels, with no alpha channel, and is
    // filled first because its pixels start undefined.
    QImage image(g.size.toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is encoded, so that everything drawn
        // has reached it.
        QPainter painter(&image);
        Paint(painter, g);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

}  // namespace chart
