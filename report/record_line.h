#pragma once
// Text records: one tab-separated GBK line per result row, appended to a file named by the local
// time of writing.

#include <QByteArray>
#include <QString>
#include <ctime>

namespace report {

// Shown by the caller when AppendRecordLine fails; that row is skipped and saving goes on.
inline constexpr char kRecordOpenFailedMessage[] = "打开/创建文件失败";

// "%Y_%m_%d_%H-%M-%S.txt" of the local time of `now`; empty when `now` has no local time.
QString RecordFileName(std::time_t now);

// The line "%d\t%s\t%s\t%.1f\t%s\n" with the texts in GBK, "空" for an empty plate text and the
// value printed as a double with one decimal whatever the process locale.
QByteArray FormatRecordLine(int sequence, const QString& plate, const QString& colour,
                            const QString& verdict, float value);

// Appends one line to "<dir>/<RecordFileName(now)>" (mode "a+"). The caller passes the time of
// this call, so rows written within one second share a file. False when the file could not be
// opened or created, or the line could not be written.
bool AppendRecordLine(int sequence, const QString& plate, const QString& colour,
                      const QString& verdict, float value, std::time_t now,
                      const QString& dir = QStringLiteral("."));

}  // namespace report
