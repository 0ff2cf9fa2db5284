/*
 * Runs pdftotext on a PDF and turns its XML output into page heights and a flat list of words,
 * which the queries then filter by page and rectangle. Reading makes one pass in which each page
 * element sets the height and number used by the words after it. Word text is normalised while
 * reading, so lookups compare plain ASCII forms.
 */
#include "tests/report/pdf_words.h"

#include <QProcess>
#include <QXmlStreamReader>
#include <algorithm>

namespace report_test {

QString NormaliseWidth(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        // The full-width forms sit 0xFEE0 above their ASCII counterparts: 0xFF21 becomes 0x41,
        // 'A'. The ideographic space lies outside that run and needs its own case.
        if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E)
            c = QChar(c.unicode() - 0xFEE0);
        else if (c.unicode() == 0x3000)
            c = QLatin1Char(' ');
    }
    return out;
}

std::vector<Word> PdfText::WordsIn(int page, double x, double y, double width,
                                   double height) const {
    std::vector<Word> found;
    for (const Word& w : words) {
        const double cx = (w.left + w.right) / 2, cy = (w.bottom + w.top) / 2;
        // The comparisons are strict, so a word centred exactly on an edge belongs to neither of
        // two adjoining rectangles.
        if (w.page == page && cx > x && cx < x + width && cy > y && cy < y + height) {
            found.push_back(w);
        }
    }
    // Order depends on the left edge alone: a rectangle spanning two lines of text gives their
    // words interleaved.
    std::sort(found.begin(), found.end(),
              [](const Word& a, const Word& b) { return a.left < b.left; });
    return found;
}

QString PdfText::TextIn(int page, double x, double y, double width, double height) const {
    QStringList parts;
    for (const Word& w : WordsIn(page, x, y, width, height)) parts << w.text;
    return parts.join(QLatin1Char(' '));
}

PdfText ReadPdfText(const QString& path) {
    PdfText result;
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        result.error = QStringLiteral("pdftotext failed: ") + process.errorString() +
                       QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }
    const QByteArray stderrText = process.readAllStandardError();
    // Messages from a successful run are kept without failing it; ok, not an empty error, tells
    // success.
    if (!stderrText.isEmpty()) result.error = QString::fromLocal8Bit(stderrText);

    QXmlStreamReader xml(process.readAllStandardOutput());
    double height = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == QLatin1String("page")) {
            height = a.value(QLatin1String("height")).toDouble();
            result.pageHeights.push_back(height);
        } else if (xml.name() == QLatin1String("word")) {
            Word w;
            // The page's height is already pushed, so the count is the current page's number, from
            // 1.
            w.page = result.PageCount();
            w.left = a.value(QLatin1String("xMin")).toDouble();
            w.right = a.value(QLatin1String("xMax")).toDouble();
            // The tool measures y down from the page top. On a page 842 high, yMin 100 and yMax
            // 112 become top 742 and bottom 730.
            w.top = height - a.value(QLatin1String("yMin")).toDouble();
            w.bottom = height - a.value(QLatin1String("yMax")).toDouble();
            w.text = NormaliseWidth(xml.readElementText());
            result.words.push_back(w);
        }
    }
    if (xml.hasError()) {
        result.error += xml.errorString();
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace report_test
