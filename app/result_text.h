#pragma once
// How the instrument's codes and values are written into the result list.

#include <QString>

#include <cstdint>
#include <vector>

namespace results {

// "白色" .. "褐色" for W R Y L G H; "空" for anything else, B included.
QString ColourName(uint8_t code);
// "合格", "不合格", "临界状态"; "空" for anything else.
QString VerdictText(uint8_t code);
// Tenths × 0.1 kept as a float, below 1.0 shown as 0, printed "%.1f".
QString ValueText(float value);
// A measurement's value is signed (a stored record's is unsigned, see DecodeRecordPage).
QString MeasurementValueText(uint8_t high, uint8_t low);
// The plate column of a detection row: empty without a name, else name + ' ' + sheeting type.
QString PlateText(const QString& name, const QString& sheetingType);

// One row of a stored-record page, as listed.
struct RecordRow {
    QString colour;
    QString value;
    QString verdict;
};

// A stored-record page as the result list shows it (see device/record_page.h).
struct RecordPage {
    QString name;
    std::vector<RecordRow> rows;
};
RecordPage DecodeRecordPage(const uint8_t* page);

}  // namespace results
