#include "report/cell_text.h"

#include <cmath>
#include <vector>

#include "platform/gbk.h"

namespace report {

namespace {

// Measured exactly as the text rectangle measures its first line, so "fits" here means "drawn
// whole" there.
bool Fits(HPDF_Font font, const QByteArray& bytes, qsizetype length, float size, float width) {
    if (length == 0) return true;
    const auto* data = reinterpret_cast<const HPDF_BYTE*>(bytes.constData());
    const auto count = static_cast<HPDF_UINT>(length);
    return HPDF_Font_MeasureText(font, data, count, width, size, 0, 0, HPDF_TRUE, nullptr) == count;
}

// GBK: a byte 0x81..0xFE leads a two-byte character; all else stands alone.
std::vector<qsizetype> CharacterEnds(const QByteArray& bytes) {
    std::vector<qsizetype> ends;
    for (qsizetype i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        i += (b >= 0x81 && b <= 0xFE && i + 1 < bytes.size()) ? 2 : 1;
        ends.push_back(i);
    }
    return ends;
}

}  // namespace

QByteArray CellBytes(const QString& text) {
    QString clean = text;
    for (QChar& c : clean) {
        if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
    }
    while (!clean.isEmpty() && clean.back() == QLatin1Char(' ')) clean.chop(1);
    return gbk::Encode(clean);
}

FittedText FitCellText(HPDF_Font font, const QByteArray& bytes, float width) {
    const qsizetype all = bytes.size();
    if (Fits(font, bytes, all, kCellFontSize, width)) return {bytes, kCellFontSize};

    // Start near the size the measured width asks for, then step down until the rule agrees.
    const auto* data = reinterpret_cast<const HPDF_BYTE*>(bytes.constData());
    const HPDF_TextWidth natural = HPDF_Font_TextWidth(font, data, static_cast<HPDF_UINT>(all));
    float size = kCellFontSize - 0.5f;
    if (natural.width > 0) {
        const float wanted = std::floor(width * 1000 / natural.width * 2) / 2;
        if (wanted < size) size = wanted;
    }
    for (; size >= kMinCellFontSize; size -= 0.5f) {
        if (Fits(font, bytes, all, size, width)) return {bytes, size};
    }

    const std::vector<qsizetype> ends = CharacterEnds(bytes);
    qsizetype fitting = 0;
    size_t low = 0, high = ends.size();  // ends[i] fits for i < low; not for i >= high
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (Fits(font, bytes, ends[mid], kMinCellFontSize, width)) {
            fitting = ends[mid];
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return {bytes.left(fitting), kMinCellFontSize};
}

}  // namespace report
