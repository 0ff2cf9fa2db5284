/*
 * Turns the instrument's reply bytes and stored pages into ResultRows, and splits or joins the
 * plate column. DecodeMeasurement and DecodeRecordPage both pass values through ShownValue and
 * leave the sequence at 0 for the list to set.
 */
#include "report/result_row.h"

#include "device/measurement_words.h"
#include "device/record_page.h"

namespace results {

QString ColourName(uint8_t code) {
    return QString::fromUtf8(measurement_words::Colour(code));
}

QString VerdictText(uint8_t code) {
    return QString::fromUtf8(measurement_words::Verdict(code));
}

// Cut before rounding: 0.96 becomes 0 and prints "0.0", where "%.1f" alone would give "1.0".
float ShownValue(float value) {
    return value < 1.0f ? 0.0f : value;
}

QString ValueText(float value) {
    return QString::asprintf("%.1f", static_cast<double>(ShownValue(value)));
}

namespace {

float MeasurementValue(uint8_t high, uint8_t low) {
    // The cast makes the sign count: FF F6 is -10 tenths, so -1.0, which ShownValue turns into 0;
    // without it the value would be 6552.6. 01 2C is 300 tenths, 30.0.
    const auto tenths = static_cast<int16_t>((high << 8) | low);
    return ShownValue(static_cast<float>(tenths * 0.1));
}

}  // namespace

QString MeasurementValueText(uint8_t high, uint8_t low) {
    return ValueText(MeasurementValue(high, low));
}

// Reads data[0] to data[4] unchecked, and fills the row even when isNew is false.
Measurement DecodeMeasurement(const uint8_t* data, const QString& plate, const QString& sheeting) {
    Measurement m;
    m.isNew = data[0] != 0;
    m.row = {0,
             plate,
             ColourName(data[1]),
             MeasurementValue(data[2], data[3]),
             VerdictText(data[4]),
             sheeting};
    return m;
}

QString PlateText(const QString& name, const QString& sheetingType) {
    if (name.isEmpty()) return QString();
    return name + QLatin1Char(' ') + sheetingType;
}

QString DetectionSheeting(const QString& name, const QString& sheetingType) {
    return name.isEmpty() ? QString() : sheetingType;
}

PlateParts SplitPlateText(const QString& listed) {
    for (const char* type : {kMarkingType, kRearPlateType}) {
        // The space is part of the match: "A1 尾板" splits into "A1" and "尾板", while "尾板" alone
        // stays a plate with no type.
        const QString suffix = QLatin1Char(' ') + QString::fromUtf8(type);
        if (listed.endsWith(suffix))
            return {listed.chopped(suffix.size()), QString::fromUtf8(type)};
    }
    return {listed, QString()};
}

RecordPage DecodeRecordPage(const uint8_t* page) {
    const record_page::Page decoded = record_page::Decode(page);
    RecordPage out;
    out.name = QString::fromUtf16(decoded.name.data(), static_cast<qsizetype>(decoded.name.size()));
    const QString sheeting = SplitPlateText(out.name).sheeting;
    for (const record_page::Record& r : decoded.records) {
        out.rows.push_back({0, out.name, ColourName(r.colour),
                            ShownValue(static_cast<float>(r.tenths * 0.1)), VerdictText(r.verdict),
                            sheeting});
    }
    return out;
}

}  // namespace results
