#pragma once
// Comma-separated values as RFC 4180 has them: a field with a comma, a quote or a line break is
// quoted, its quotes doubled; records end with CRLF.

#include <string>
#include <vector>

namespace report {

std::string CsvField(const std::string& text);
std::string CsvRecord(const std::vector<std::string>& fields);

// Put before the header so Excel reads the file as UTF-8.
inline constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

}  // namespace report
