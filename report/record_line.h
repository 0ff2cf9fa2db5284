#pragma once
// Text records: one tab-separated GBK line per result row, appended to a file named by the local
// time of writing.

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <ctime>

namespace report {

// Shown by the caller when AppendRecordLine fails; that row is skipped and saving goes on.
inline constexpr char kRecordOpenFailedMessage[] = "打开/创建文件失败";
// The file opened but the line did not go in (a full disk, a size limit).
inline constexpr char kRecordWriteFailedMessage[] = "写入文件失败";

enum class RecordWrite { kWritten, kOpenFailed, kWriteFailed };
struct RecordWriteResult {
    RecordWrite outcome;
    int error;  // errno, 0 if written
};

// "%Y_%m_%d_%H-%M-%S.txt" of the local time of `now`; empty when `now` has no local time.
QString RecordFileName(std::time_t now);

// The line "%d\t%s\t%s\t%.1f\t%s\n" with the texts in GBK, "空" for an empty plate text and the
// value printed as a double with one decimal whatever the process locale.
QByteArray FormatRecordLine(int sequence, const QString& plate, const QString& colour,
                            const QString& verdict, float value);

// Appends one line to "<dir>/<RecordFileName(now)>", creating it if need be. The caller passes
// the time of this call, so rows written within one second share a file. A line that cannot be
// written whole is taken back: a file this call created is removed, an existing one is cut back
// to what it held before.
RecordWriteResult AppendRecordLine(int sequence, const QString& plate, const QString& colour,
                                   const QString& verdict, float value, std::time_t now,
                                   const QString& dir = QStringLiteral("."));

// Tests only: the write the lines go through, so that a test can make it fail as a full disk
// does; nullptr restores ::write.
using RecordWriteFunction = ssize_t (*)(int fd, const void* data, size_t size);
void SetRecordWriteForTesting(RecordWriteFunction write);

}  // namespace report
