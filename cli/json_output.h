#pragma once
// What keltavo-cli prints, in JSON or as lines. JSON objects are nlohmann's ordered ones: keys
// keep the order they are set in and one key cannot appear twice. Every command's object starts
// with "command", "result", "status" and "colour" (the status line's "green" or "red").

#include <nlohmann/json.hpp>
#include <string>

#include "report/result_row.h"
#include "store/row_columns.h"
#include "store/stored_row.h"

namespace cli {

class Connection;
using Json = nlohmann::ordered_json;

// {"command", "result", "status", "colour"} of a command that has run on `connection`.
Json StatusJson(const char* command, int result, const Connection& connection);

// A value in tenths as a JSON number with one decimal (123.4, not 123.40000000000001).
double TenthsNumber(int tenths);

// {"sequence", "name", "measured_colour", "value", "verdict"} of a listed row.
Json RowJson(const results::ResultRow& row);
// A stored row as `history --json` prints it, its keys the history CSV's columns; with `origin`
// (a site's row), station, laptop and pushed_by follow the id.
Json StoredRowJson(const store::StoredRow& row, const store::RowOrigin* origin = nullptr);
// The row's five texts, tab-separated, UTF-8, with a newline.
std::string RowLine(const results::ResultRow& row);

// One line of JSON (no indentation), never throwing on bytes that are not UTF-8.
std::string JsonLine(const Json& json);

}  // namespace cli
