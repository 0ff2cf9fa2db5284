/*
 * Fixes the cell grid of the one-page form: a three-row header table and a formula for the data
 * cells beneath it.
 */
#include "report/pdf_layout.h"

namespace report {

namespace {

constexpr Face B = Face::kBold;
constexpr Face R = Face::kRegular;
constexpr HPDF_TextAlignment C = HPDF_TALIGN_CENTER;
constexpr HPDF_TextAlignment L = HPDF_TALIGN_LEFT;

}  // namespace

// Edit text and date cells have no text here; the drawing code supplies it.
const std::array<HeaderCell, 10> kHeaderCells = {{
    {{100, 780, 70, 20, B, C}, HeaderText::kFixed, "车牌号"},
    {{170, 780, 135, 20, R, L}, HeaderText::kEditText, nullptr},
    {{305, 780, 70, 20, B, C}, HeaderText::kFixed, "日期"},
    {{375, 780, 135, 20, R, L}, HeaderText::kDate, nullptr},
    {{100, 760, 205, 20, B, C}, HeaderText::kFixed, "反光标识"},
    {{305, 760, 205, 20, B, C}, HeaderText::kFixed, "尾板"},
    {{100, 740, 70, 20, B, C}, HeaderText::kFixed, "序号"},
    {{170, 740, 135, 20, B, C}, HeaderText::kFixed, "结果"},
    {{305, 740, 70, 20, B, C}, HeaderText::kFixed, "序号"},
    {{375, 740, 135, 20, B, C}, HeaderText::kFixed, "结果"},
}};

Cell DataCell(Pair pair, Column column, int rowOnPage) {
    const float left = pair == Pair::kMarking ? 100 : 305;
    // Row 1 gets y = 720, so its top meets the header's lower edge at 740; row 37 gets y = 0.
    const float y = 740 - 20.0f * rowOnPage;
    if (column == Column::kNumber) return {left, y, 70, 20, B, C};
    return {left + 70, y, 135, 20, R, L};
}

}  // namespace report
