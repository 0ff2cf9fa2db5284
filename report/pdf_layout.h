#pragma once
// Where the report's cells are: PDF points from the lower-left corner of an A4 page.

#include <hpdf.h>

#include <array>

namespace report {

enum class Face { kBold, kRegular };

struct Cell {
    float x, y, width, height;  // the stroked rectangle; y is its bottom edge
    Face face;
    HPDF_TextAlignment align;

    // The text sits 5 points below the cell's top; left-aligned text keeps 3 points off the edge.
    float TextLeft() const { return align == HPDF_TALIGN_LEFT ? x + 3 : x; }
    float TextTop() const { return y + height - 5; }
    float TextRight() const { return x + width; }
    float TextBottom() const { return y; }
};

enum class HeaderText { kFixed, kEditText, kDate };

struct HeaderCell {
    Cell cell;
    HeaderText source;
    const char* text;  // UTF-8, for kFixed
};

// In drawing order; every page repeats them.
extern const std::array<HeaderCell, 10> kHeaderCells;

enum class Pair { kMarking, kRearPlate };  // left "反光标识", right "尾板"
enum class Column { kNumber, kResult };

// Rows a page holds per pair: row 37 ends at the page's lower edge.
inline constexpr int kRowsPerPage = 37;

// The cell of the row at `rowOnPage` (1 .. kRowsPerPage) of a pair.
Cell DataCell(Pair pair, Column column, int rowOnPage);

}  // namespace report
