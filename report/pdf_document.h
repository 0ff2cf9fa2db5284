#pragma once
// How the report gets its libHaru document; replaceable so that a failing allocation can be shown.

#include <hpdf.h>

#include <QString>
#include <ctime>
#include <vector>

#include "report/pdf_report.h"

namespace report {

using NewDocument = HPDF_Doc (*)();

PdfOutcome WritePdfReport(NewDocument newDocument, const QString& editText,
                          const std::vector<Row>& rows, std::time_t now, const QString& dir,
                          QString* writtenPath, int* leftOut = nullptr,
                          std::vector<bool>* drawn = nullptr);

}  // namespace report
