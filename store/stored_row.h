#pragma once
// One result as the store keeps it: the listed row with what the list does not show (when it was
// taken, where it came from, its codes, and what became of it). The column names of the store and
// the keys of `keltavo-cli history --json` are the names used here.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <optional>

#include "report/result_row.h"

namespace store {

// detection and retrieval are the window's; cli rows come from keltavo-cli watch or export.
enum class Source { kDetection, kRetrieval, kCli };
// listed: in a result list, not yet saved; saved: written into files; cleared: taken off the
// list by "清空显示数据" or replaced by a retrieval. A row is never deleted.
enum class State { kListed, kSaved, kCleared };

const char* SourceName(Source source);  // "detection", "retrieval", "cli"
const char* StateName(State state);     // "listed", "saved", "cleared"
std::optional<Source> SourceFromName(const QString& name);
std::optional<State> StateFromName(const QString& name);

struct StoredRow {
    QUuid id;
    QUuid runId;        // the program run that listed it
    QDateTime takenAt;  // UTC, to the millisecond; a retrieved record: when it was retrieved
    int utcOffset = 0;  // seconds east of UTC of the local time then
    Source source = Source::kDetection;
    bool retrieved = false;  // a record read back from the instrument, not a measurement
    int sequence = 0;
    QString plate;        // the plate or road name, without its sheeting type
    QString sheeting;     // "反光标识", "尾板" or "" (none)
    QString colour;       // the colour code letter ("W" ...), "" when the byte was no letter
    int valueTenths = 0;  // as received: signed for a measurement, unsigned for a record
    int verdict = 0;      // the verdict code byte
    QString port;
    QString deviceNumber;  // "" when not read in this connection
    State state = State::kListed;
    QStringList files;         // the files a save wrote it into
    QDateTime stateChangedAt;  // UTC
    // Where it stands among the rows listed into this file, which its time alone cannot say:
    // larger is listed later. 0 until the store has kept it.
    qint64 listingOrder = 0;

    // The local time it was taken, with its offset.
    QDateTime LocalTakenAt() const;
    // "2024-05-03T14:07:09.123+08:00".
    QString TakenAtText() const;
    // The listed plate column: plate + ' ' + sheeting, or the plate alone without a type.
    QString ListedPlate() const;
    // As the result list shows it.
    results::ResultRow ToResultRow() const;
    bool operator==(const StoredRow&) const = default;
};

// The listed plate column split into name and sheeting type: a trailing " 反光标识" or " 尾板"
// is the type (the window appends it so), anything else is all name.
using results::PlateParts;
PlateParts SplitListedPlate(const QString& listed);

// The code letter of a colour byte as the store keeps it: printable ASCII as it is, else "".
QString ColourCode(uint8_t code);
// Back from the list's texts, where the codes were not kept: "白色" -> "W", "空" -> "".
QString ColourCodeOfName(const QString& name);
int VerdictCodeOfText(const QString& text);

// A new row with a fresh id, taken now (UTC and the local offset).
StoredRow NewRow(Source source, bool retrieved, int sequence, const QString& listedPlate,
                 const QString& colour, int valueTenths, int verdict);
// A measurement's five data bytes (new flag, colour, value high, low, verdict), as listed.
StoredRow MeasurementRow(Source source, const uint8_t* data, int sequence,
                         const QString& listedPlate);
// A listed row whose codes were not kept: they are read back from its texts.
StoredRow RowFromListed(Source source, bool retrieved, const results::ResultRow& row);

}  // namespace store
