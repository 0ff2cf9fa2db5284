#pragma once
// Why a file could not be read or written, in the operator's words where there are some.

#include <QString>

namespace platform {

// An errno value as a reason: "没有权限", "磁盘已满", ... or, for the rest, the system's own text
// with its number. "" for 0.
QString FileErrorText(int error);

}  // namespace platform
