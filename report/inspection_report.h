#pragma once
// The full inspection report (检测报告): every row given, grouped by plate or road with a summary
// of each (rows, pass, fail), on as many A4 pages as it takes, numbered. Drawn with QPdfWriter
// and QPainter, so the fonts go in as subsets and the text can be searched and copied. Needs a
// QGuiApplication (fonts); the original one-page report (pdf_report.h) is another matter.

#include <QDateTime>
#include <QString>
#include <map>
#include <vector>

#include "report/export_file.h"

namespace report {

struct InspectionRow {
    QDateTime takenAt;  // local time, as the operator read it
    int sequence = 0;
    QString plate;     // without its sheeting type
    QString sheeting;  // "" when none
    QString colour;    // the colour name
    QString value;     // one decimal, as listed
    QString verdict;   // "合格", "不合格", "临界状态", "空"
    QString deviceNumber;
};

// Pass limits in tenths, as the instrument holds them.
struct PassLimit {
    int upperTenths = 0;
    int lowerTenths = 0;
};

struct InspectionReport {
    QDateTime madeAt;  // local time
    std::vector<InspectionRow> rows;
    // The pass limits known in the run that makes the report (set, or read back in
    // administrator mode), by colour name. The report states them for each colour of its rows
    // and of this map, and says "未读取" for a colour without them.
    std::map<QString, PassLimit> passLimits;
};

// What the report says where rows carry no device number: it is read only by 读取 there.
inline constexpr char kDeviceNumberUnread[] = "未读取（设置 → 连接设置 → 读取）";

// The unit of every value, as the report prints it.
inline constexpr char kValueUnit[] = "cd·lx⁻¹·m⁻²";

// Writes the report through `file` (see export_file.h): whole, or nothing. False with the reason
// in *error (the operator's words) when it could not be written.
bool WriteInspectionReport(const InspectionReport& report, ExportFile& file, QString* error);
bool WriteInspectionReport(const InspectionReport& report, const QString& path, QString* error);

}  // namespace report
