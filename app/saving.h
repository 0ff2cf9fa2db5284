#pragma once
// Saving rows as "数据保存" does (text records, then the PDF report, into the report folder of
// the layout in use), with the boxes that say where the files went or why they did not. The main
// window and the history window save through here.

#include <QString>
#include <QStringList>
#include <vector>

#include "report/result_row.h"

struct SavedRows {
    bool allRecordsWritten = false;  // every row's text record is on disk
    QStringList files;               // absolute paths: the text records, then the report
};

SavedRows SaveRowsAndTell(const std::vector<results::ResultRow>& rows, const QString& plateText);
