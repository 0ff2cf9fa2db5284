/*
 * Builds the JSON objects and text lines the commands print. A stored row is driven by the store's
 * column table, so its keys and their order come from there, and each column's kind picks the JSON
 * type. JsonLine then turns any of these objects into one line of output.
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
    // Taken from the listed text, so the number agrees with what a plain line shows.
    json["value"] = row.valueText().toDouble();
    json["verdict"] = row.verdict.toStdString();
    return json;
}

Json StoredRowJson(const store::StoredRow& row, const store::RowOrigin* origin) {
    const results::ResultRow listed = row.ToResultRow();
    Json json;
    for (store::Column column : store::HistoryColumns(origin != nullptr)) {
        const QVariant value = store::HistoryValue(row, listed, origin, column);
        // Creates the key and refers to its value; a later insertion may move the values, so the
        // reference is kept for this column only.
        Json& field = json[store::DefinitionOf(column).name];
        switch (store::DefinitionOf(column).kind) {
            case store::ColumnKind::kBoolean:
                field = value.toBool();
                break;
            case store::ColumnKind::kInteger:
            case store::ColumnKind::kBigInteger:
                field = value.toLongLong();
                break;
            case store::ColumnKind::kDecimal:
                field = value.toString().toDouble();
                break;
            case store::ColumnKind::kFiles:
                // Set before the loop so that a row without files gives [] and not null.
                field = Json::array();
                for (const QString& file : value.toStringList())
                    field.push_back(file.toStdString());
                break;
            default:
                field = value.toString().toStdString();
        }
    }
    return json;
}

std::string RowLine(const results::ResultRow& row) {
    return (row.sequenceText() + '\t' + row.plate + '\t' + row.colour + '\t' + row.valueText() +
            '\t' + row.verdict + '\n')
        .toStdString();
}

std::string JsonLine(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace cli
