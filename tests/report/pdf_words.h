#pragma once
// The words of a written PDF as poppler sees them, with their boxes in PDF coordinates (points
// from the lower-left corner), so tests check what a reader of the report gets.

#include <QString>
#include <vector>

namespace report_test {

struct Word {
    int page;  // from 1
    QString text;
    double left, bottom, right, top;
};

struct PdfText {
    bool ok = false;
    QString error;
    std::vector<double> pageHeights;
    std::vector<Word> words;

    int PageCount() const { return static_cast<int>(pageHeights.size()); }
    // The words whose centre lies inside the rectangle, left to right.
    std::vector<Word> WordsIn(int page, double x, double y, double width, double height) const;
    // Those words joined by single spaces.
    QString TextIn(int page, double x, double y, double width, double height) const;
};

// Runs `pdftotext -bbox`; full-width Latin forms come back as ASCII.
PdfText ReadPdfText(const QString& path);

QString NormaliseWidth(const QString& text);

}  // namespace report_test
