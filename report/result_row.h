#pragma once
// One row of the result list, typed, and how the instrument's codes and values are written
// into it. The window's table, the saved files and keltavo-cli all take their rows from here.

#include <QString>

#include <cstdint>
#include <vector>

namespace results {

// "白色" .. "褐色" for W R Y L G H; "空" for anything else, B included.
QString ColourName(uint8_t code);
// "合格", "不合格", "临界状态"; "空" for anything else.
QString VerdictText(uint8_t code);
// Tenths × 0.1 kept as a float; below 1.0 it is shown (and saved) as 0.
float ShownValue(float value);
// A shown value printed "%.1f".
QString ValueText(float value);
// A measurement's value is signed (a stored record's is unsigned, see DecodeRecordPage).
QString MeasurementValueText(uint8_t high, uint8_t low);
// The plate column of a detection row: empty without a name, else name + ' ' + sheeting type.
QString PlateText(const QString& name, const QString& sheetingType);

struct ResultRow {
    int sequence = 0;  // given by the list the row joins
    QString plate;     // plate or road text
    QString colour;
    float value = 0;  // as shown: below 1.0 it is 0
    QString verdict;

    QString sequenceText() const { return QString::asprintf("%i", sequence); }
    QString valueText() const { return ValueText(value); }
    bool operator==(const ResultRow&) const = default;
};

// The five bytes of a measurement reply: new-value flag, colour, value (signed tenths, high
// byte first), verdict.
struct Measurement {
    bool isNew = false;
    ResultRow row;  // sequence 0
};
Measurement DecodeMeasurement(const uint8_t* data, const QString& plate);

// A stored-record page as the result list shows it (see device/record_page.h): every row
// carries the page's name in its plate column.
struct RecordPage {
    QString name;
    std::vector<ResultRow> rows;  // sequence 0
};
RecordPage DecodeRecordPage(const uint8_t* page);

}  // namespace results
