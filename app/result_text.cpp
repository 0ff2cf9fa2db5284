/*
 * Turns the instrument's codes and tenths into the texts of the result list. Live measurements and
 * stored records both end in ValueText(), so they are rounded alike, and an unknown code gets a
 * placeholder text instead of an error.
 */
#include "app/result_text.h"

#include "device/record_page.h"

namespace results {

QString ColourName(uint8_t code) {
    switch (code) {
        case 'W':
            return QStringLiteral("白色");
        case 'R':
            return QStringLiteral("红色");
        case 'Y':
            return QStringLiteral("黄色");
        case 'L':
            return QStringLiteral("蓝色");
        case 'G':
            return QStringLiteral("绿色");
        case 'H':
            return QStringLiteral("褐色");
        default:
            return QStringLiteral("空");
    }
}

QString VerdictText(uint8_t code) {
    switch (code) {
        case 1:
            return QStringLiteral("合格");
        case 2:
            return QStringLiteral("不合格");
        case 3:
            return QStringLiteral("临界状态");
        default:
            return QStringLiteral("空");
    }
}

QString ValueText(float value) {
    // Negative values become 0 here too: 9 tenths and -10 tenths both print "0.0", while 10 tenths
    // print "1.0".
    if (value < 1.0f) value = 0.0f;
    return QString::asprintf("%.1f", static_cast<double>(value));
}

QString MeasurementValueText(uint8_t high, uint8_t low) {
    // The high byte comes first: 0x04, 0xD2 is 1234, shown as "123.4". The cast makes 0xFF, 0xF6
    // count as -10 rather than 65526.
    const auto tenths = static_cast<int16_t>((high << 8) | low);
    return ValueText(static_cast<float>(tenths * 0.1));
}

QString PlateText(const QString& name, const QString& sheetingType) {
    if (name.isEmpty()) return QString();
    return name + QLatin1Char(' ') + sheetingType;
}

RecordPage DecodeRecordPage(const uint8_t* page) {
    const record_page::Page decoded = record_page::Decode(page);
    RecordPage out;
    // The length is passed along, so the name needs no terminating zero.
    out.name = QString::fromUtf16(decoded.name.data(), static_cast<qsizetype>(decoded.name.size()));
    for (const record_page::Record& r : decoded.records) {
        out.rows.push_back({ColourName(r.colour), ValueText(static_cast<float>(r.tenths * 0.1)),
                            VerdictText(r.verdict)});
    }
    return out;
}

}  // namespace results
