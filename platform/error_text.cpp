/*
 * Maps an errno value to a short Chinese reason, with one wording for codes that mean the same to
 * the operator.
 */
#include "platform/error_text.h"

#include <cerrno>
#include <cstring>

namespace platform {

QString FileErrorText(int error) {
    switch (error) {
        case 0:
            return {};
        case EACCES:
        case EPERM:
            return QStringLiteral("没有权限");
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral("磁盘已满");
        case EROFS:
            return QStringLiteral("只读文件系统");
        case ENOENT:
        case ENOTDIR:
            return QStringLiteral("文件夹不存在");
        case EISDIR:
            return QStringLiteral("是一个文件夹，不是文件");
        case EFBIG:
            return QStringLiteral("文件过大");
        case EIO:
            return QStringLiteral("磁盘读写错误");
        default:
            // The number goes in first and the system's text last, so a percent sign in that text
            // is never taken for a marker.
            return QStringLiteral("系统错误 %1：%2")
                .arg(error)
                .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

}  // namespace platform
