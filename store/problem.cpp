/*
 * Sorts SQLite result codes and errno values into a few kinds of problem and turns those into
 * sentences for the operator. The kind also steers the store's writer, which reopens, splits or
 * keeps its work by it, so moving a code to another kind changes behaviour as well as wording.
 * Writers and readers have separate sentences over a shared set of reasons.
 */
#include "store/problem.h"

#include <QSqlError>
#include <cerrno>

#include "store/schema.h"

namespace store {

// The driver gives the code as text, possibly an extended one that carries detail above the low
// byte. SQLITE_IOERR_WRITE, 778, is 3 * 256 + 10 and comes out as 10, SQLITE_IOERR. Text that is
// no number gives 0.
int SqliteCode(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xFF : 0;
}

// Expects a primary code as SqliteCode returns it; an extended code, or 0, falls through to
// kOther.
Problem::Kind KindOfSqliteCode(int code) {
    switch (code) {
        case 13:  // SQLITE_FULL
            return Problem::Kind::kFull;
        case 8:   // SQLITE_READONLY
        case 3:   // SQLITE_PERM
        case 14:  // SQLITE_CANTOPEN
        case 23:  // SQLITE_AUTH
            return Problem::Kind::kReadOnly;
        case 11:  // SQLITE_CORRUPT
        case 26:  // SQLITE_NOTADB
            return Problem::Kind::kCorrupt;
        case 5:  // SQLITE_BUSY
        case 6:  // SQLITE_LOCKED
            return Problem::Kind::kBusy;
        case 18:  // SQLITE_TOOBIG
        case 19:  // SQLITE_CONSTRAINT
        case 20:  // SQLITE_MISMATCH
        case 25:  // SQLITE_RANGE
            return Problem::Kind::kRefused;
        case 10:  // SQLITE_IOERR
        case 15:  // SQLITE_PROTOCOL
            return Problem::Kind::kIo;
        default:
            return Problem::Kind::kOther;
    }
}

Problem::Kind KindOfErrno(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return Problem::Kind::kFull;
        case EROFS:
        case EACCES:
        case EPERM:
            return Problem::Kind::kReadOnly;
        case EIO:
            return Problem::Kind::kIo;
        default:
            return Problem::Kind::kOther;
    }
}

QString ProblemReason(const Problem& problem) {
    QString reason;
    switch (problem.kind) {
        case Problem::Kind::kNone:
            return QString();
        case Problem::Kind::kFull:
            reason = QStringLiteral("磁盘已满");
            break;
        case Problem::Kind::kReadOnly:
            reason = QStringLiteral("只读或没有写入权限");
            break;
        case Problem::Kind::kCorrupt:
            reason = QStringLiteral("文件已损坏，且无法移开");
            break;
        case Problem::Kind::kNewerSchema:
            reason = QStringLiteral(
                         "由更新版本的程序建立（结构版本 %1，本程序只认识到 %2），本程序不改动它")
                         .arg(problem.schemaVersion)
                         .arg(kSchemaVersion);
            break;
        case Problem::Kind::kBusy:
            reason = QStringLiteral("被其他程序占用");
            break;
        case Problem::Kind::kIo:
            reason = QStringLiteral("读写错误");
            break;
        // These two have no fixed cause to name, so the driver's own words are shown when there
        // are some.
        case Problem::Kind::kRefused:
        case Problem::Kind::kOther:
            reason = problem.detail.isEmpty() ? QStringLiteral("未知错误") : problem.detail;
            break;
    }
    return reason;
}

QString ProblemText(const Problem& problem) {
    if (problem.kind == Problem::Kind::kNone) return QString();
    // Both texts go in with a single arg call, so a percent sign and digit inside the path or the
    // reason are not taken for a marker.
    return QStringLiteral(
               "检测结果未能保存到结果库（%1）：%"
               "2。测量照常进行，列表中的结果不受影响，下一条结果时再试。")
        .arg(ProblemReason(problem), problem.path);
}

// Only the kinds whose usual wording speaks of writing or of moving the file aside are reworded;
// the others read the same for a reader.
QString ReadProblemReason(const Problem& problem) {
    switch (problem.kind) {
        case Problem::Kind::kCorrupt:
            return QStringLiteral("文件已损坏，或不是结果库");
        case Problem::Kind::kReadOnly:
            return QStringLiteral("无法打开，或没有读取权限");
        default:
            return ProblemReason(problem);
    }
}

QString ReadProblemText(const Problem& problem) {
    if (problem.kind == Problem::Kind::kNone) return QString();
    return QStringLiteral("结果库无法读取（%1）：%2。未读出任何记录。")
        .arg(ReadProblemReason(problem), problem.path);
}

QString MovedAsideText(const QString& damagedPath, const QString& newPath) {
    return QStringLiteral("结果库文件已损坏，已移到 %1；已新建结果库 %2。")
        .arg(damagedPath, newPath);
}

}  // namespace store
