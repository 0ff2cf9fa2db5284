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
// The sheeting type a detection row keeps: the one chosen, or none when no name was typed (its
// plate column is empty, so the table shows none either).
QString DetectionSheeting(const QString& name, const QString& sheetingType);

inline constexpr char kMarkingType[] = "反光标识";
inline constexpr char kRearPlateType[] = "尾板";

// A plate column split into the name and the sheeting type it ends in: the text after the last
// space when that is "反光标识" or "尾板", else no type. A stored record carries its type only so.
struct PlateParts {
    QString plate;
    QString sheeting;
};
PlateParts SplitPlateText(const QString& listed);

struct ResultRow {
    int sequence = 0;  // given by the list the row joins
    QString plate;     // plate or road text
    QString colour;
    float value = 0;  // as shown: below 1.0 it is 0
    QString verdict;
    // "反光标识", "尾板" or "": a detection's own type, a record's from its plate text. The report
    // sorts rows by it; the text records carry only the plate column.
    QString sheeting;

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
Measurement DecodeMeasurement(const uint8_t* data, const QString& plate,
                              const QString& sheeting = {});

// A stored-record page as the result list shows it (see device/record_page.h): every row
// carries the page's name in its plate column.
struct RecordPage {
    QString name;
    std::vector<ResultRow> rows;  // sequence 0
};
RecordPage DecodeRecordPage(const uint8_t* page);

}  // namespace results
