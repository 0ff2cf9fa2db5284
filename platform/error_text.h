#pragma once
// Why a file could not be read or written, or a serial port opened, in the operator's words where
// there are some: one table for every window and box that names an errno.

#include <QString>

namespace platform {

// What failed: the same errno means another thing to a file than to a serial port being opened
// (ENOENT is a missing folder there, a missing device here).
enum class ErrorSubject { kFile, kPort };

// An errno value as a reason: "没有权限", "磁盘已满", ... or, for the rest, the system's own text
// with its number ("系统错误 N：..."; a port's in "无法打开端口（…）"). "" for 0.
QString ErrorText(int error, ErrorSubject subject);
inline QString FileErrorText(int error) {
    return ErrorText(error, ErrorSubject::kFile);
}
inline QString PortErrorText(int error) {
    return ErrorText(error, ErrorSubject::kPort);
}

}  // namespace platform
