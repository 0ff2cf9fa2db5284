/*
 * Builds the JSON objects and text lines that the commands print. Nothing here writes to a stream:
 * callers may add keys to an object, then pass it to JsonLine and print the result.
 */
#include "cli/json_output.h"

#include "cli/connection.h"

namespace cli {

Json StatusJson(const char* command, int result, const Connection& connection) {
    Json json;
    json["command"] = command;
    json["result"] = result;
    json["status"] = connection.Status();
    json["colour"] = connection.StatusColour();
    return json;
}

double TenthsNumber(int tenths) {
    // Division is rounded correctly, so this is the double nearest the one-decimal text.
    return tenths / 10.0;
}

Json RowJson(const results::ResultRow& row) {
    Json json;
    json["sequence"] = row.sequence;
    json["name"] = row.plate.toStdString();
    json["measured_colour"] = row.colour.toStdString();
    json["value"] = row.valueText().toDouble();
    json["verdict"] = row.verdict.toStdString();
    return json;
}

std::string RowLine(const results::ResultRow& row) {
    return (row.sequenceText() + '\t' + row.plate + '\t' + row.colour + '\t' + row.valueText() +
            '\t' + row.verdict + '\n')
        .toStdString();
}

std::string JsonLine(const Json& json) {
    // An indent of -1 keeps the object on one line. The replace handler puts U+FFFD in place of
    // invalid bytes, where the default handler would throw.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace cli
