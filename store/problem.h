#pragma once
// Why the store could not keep rows, and the words the operator reads about it. Measuring goes
// on whatever this says: the rows stay in the list and are written once the store can be.

#include <QString>

class QSqlError;

namespace store {

struct Problem {
    enum class Kind {
        kNone,
        kFull,         // no space left on the device
        kReadOnly,     // a read-only medium, or no right to write there
        kCorrupt,      // the file is damaged and could not be moved aside
        kNewerSchema,  // made by a newer program: left as it is
        kBusy,         // another program kept it locked
        kIo,           // any other failure of the medium
        kRefused,      // the work itself was refused (a constraint): retrying cannot help
        kOther,
    };
    Kind kind = Kind::kNone;
    QString path;
    QString detail;         // the driver's own words, for the log and the tests
    int schemaVersion = 0;  // kNewerSchema: the file's version
};

// SQLite's result code in a Qt SQL error (its low byte), 0 when there is none.
int SqliteCode(const QSqlError& error);
Problem::Kind KindOfSqliteCode(int code);
// The kind of an errno from the file system (making the folder, moving a file).
Problem::Kind KindOfErrno(int error);

// Why, in a few words ("磁盘已满"); "" for kNone.
QString ProblemReason(const Problem& problem);
// One sentence, shown once beside the link indicator while rows are not being kept.
QString ProblemText(const Problem& problem);

// The same for a reader (the history, keltavo-cli history), which neither saves nor moves a
// damaged file aside: why the store could not be read, and where it is.
QString ReadProblemReason(const Problem& problem);
QString ReadProblemText(const Problem& problem);

// Shown once when a damaged store was moved aside and a new one started.
QString MovedAsideText(const QString& damagedPath, const QString& newPath);

}  // namespace store
