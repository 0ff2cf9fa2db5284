/*
 * Builds stored rows and converts them to and from the texts and codes around them. A row starts
 * either from a measurement's raw bytes or from a listed row whose codes are looked up from its
 * texts; both paths end in NewRow, which stamps id and time. ToResultRow goes the other way, from
 * codes to display texts. The enum names are matched back through the same functions that produce
 * them.
 */
#include "store/stored_row.h"

#include <cmath>

namespace store {

const char* SourceName(Source source) {
    switch (source) {
        case Source::kDetection:
            return "detection";
        case Source::kRetrieval:
            return "retrieval";
        case Source::kCli:
            return "cli";
    }
    return "";
}

const char* StateName(State state) {
    switch (state) {
        case State::kListed:
            return "listed";
        case State::kSaved:
            return "saved";
        case State::kCleared:
            return "cleared";
    }
    return "";
}

// Exact, case-sensitive match; an unknown or empty name gives nullopt. A new enumerator must join
// this list too, or its own name will not read back.
std::optional<Source> SourceFromName(const QString& name) {
    for (Source s : {Source::kDetection, Source::kRetrieval, Source::kCli})
        if (name == QLatin1String(SourceName(s))) return s;
    return std::nullopt;
}

std::optional<State> StateFromName(const QString& name) {
    for (State s : {State::kListed, State::kSaved, State::kCleared})
        if (name == QLatin1String(StateName(s))) return s;
    return std::nullopt;
}

// Uses the offset kept with the row, not this machine's zone: 06:07:09 UTC with 28800 gives
// 14:07:09+08:00 anywhere.
QDateTime StoredRow::LocalTakenAt() const {
    return takenAt.toOffsetFromUtc(utcOffset);
}

QString StoredRow::TakenAtText() const {
    return LocalTakenAt().toString(Qt::ISODateWithMs);
}

QString StoredRow::ListedPlate() const {
    return sheeting.isEmpty() ? plate : plate + QLatin1Char(' ') + sheeting;
}

results::ResultRow StoredRow::ToResultRow() const {
    // Anything but a single character, such as the empty colour of a non-letter byte, becomes code
    // 0.
    const uint8_t code = colour.size() == 1 ? static_cast<uint8_t>(colour[0].unicode()) : 0;
    // The same arithmetic as the list's: tenths × 0.1 kept as a float, below 1.0 shown as 0.
    const float value = results::ShownValue(static_cast<float>(valueTenths * 0.1));
    return {sequence,
            ListedPlate(),
            results::ColourName(code),
            value,
            results::VerdictText(static_cast<uint8_t>(verdict)),
            sheeting};
}

PlateParts SplitListedPlate(const QString& listed) {
    return results::SplitPlateText(listed);
}

// A space (0x20) and DEL (0x7F) count as no letter as well.
QString ColourCode(uint8_t code) {
    return code > 0x20 && code < 0x7F ? QString(QLatin1Char(static_cast<char>(code))) : QString();
}

QString ColourCodeOfName(const QString& name) {
    for (char code : {'W', 'R', 'Y', 'L', 'G', 'H'})
        if (results::ColourName(static_cast<uint8_t>(code)) == name)
            return QString(QLatin1Char(code));
    return QString();
}

// 0 stands for a text that matches none of the codes 1 to 3.
int VerdictCodeOfText(const QString& text) {
    for (int code = 1; code <= 3; ++code)
        if (results::VerdictText(static_cast<uint8_t>(code)) == text) return code;
    return 0;
}

StoredRow NewRow(Source source, bool retrieved, int sequence, const QString& listedPlate,
                 const QString& colour, int valueTenths, int verdict) {
    StoredRow row;
    row.id = QUuid::createUuid();
    // One clock reading serves both the UTC time and the offset, so they cannot disagree across a
    // clock change.
    const QDateTime now = QDateTime::currentDateTime();
    row.takenAt = now.toUTC();
    row.utcOffset = now.offsetFromUtc();
    row.source = source;
    row.retrieved = retrieved;
    row.sequence = sequence;
    const PlateParts parts = SplitListedPlate(listedPlate);
    row.plate = parts.plate;
    row.sheeting = parts.sheeting;
    row.colour = colour;
    row.valueTenths = valueTenths;
    row.verdict = verdict;
    row.stateChangedAt = row.takenAt;
    return row;
}

StoredRow MeasurementRow(Source source, const uint8_t* data, int sequence,
                         const QString& listedPlate) {
    // The cast to 16 bits restores the sign: FF F6 is 65526 as an int, but -10 here, that is -1.0.
    const int tenths = static_cast<int16_t>((data[2] << 8) | data[3]);
    return NewRow(source, false, sequence, listedPlate, ColourCode(data[1]), tenths, data[4]);
}

StoredRow RowFromListed(Source source, bool retrieved, const results::ResultRow& row) {
    // Rounded, not truncated: 2.3 as a float is slightly less, so times 10 it is 22.9999995, which
    // truncation would make 22.
    const int tenths = static_cast<int>(std::lround(static_cast<double>(row.value) * 10));
    return NewRow(source, retrieved, row.sequence, row.plate, ColourCodeOfName(row.colour), tenths,
                  VerdictCodeOfText(row.verdict));
}

}  // namespace store
