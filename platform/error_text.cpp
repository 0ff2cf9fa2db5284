/*
 * Turns an errno, and the kind of thing it happened to, into a reason for the operator. ErrorText
 * looks the number up in kWords and takes the file or the port column; a number not listed, or a
 * null cell, falls through to the system's text.
 */
#include "platform/error_text.h"

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// An errno's words for a file and for a port being opened; null: the system's own text.
struct Words {
    int error;
    const char* file;
    const char* port;
};

constexpr Words kWords[] = {
    {EACCES, "没有权限", "没有权限（请把用户加入 dialout 组）"},
    {EPERM, "没有权限", "没有权限（请把用户加入 dialout 组）"},
    {ENOSPC, "磁盘已满", "磁盘已满"},
    {EDQUOT, "磁盘已满", "磁盘已满"},
    {EROFS, "只读文件系统", "只读文件系统"},
    {ENOENT, "文件夹不存在", "设备不存在"},
    {ENOTDIR, "文件夹不存在", nullptr},
    {ENXIO, nullptr, "设备不存在"},
    {ENODEV, nullptr, "设备不存在"},
    {EISDIR, "是一个文件夹，不是文件", "不是串口设备"},
    {ENOTTY, nullptr, "不是串口设备"},
    {EINVAL, nullptr, "不是串口设备"},
    {EFBIG, "文件过大", "文件过大"},
    {EIO, "磁盘读写错误", "设备读写错误（请检查连接线）"},
    {EBUSY, nullptr, "端口被其他程序占用"},
    {ELOOP, nullptr, "端口链接循环指向自身"},
    {EMFILE, "打开的文件过多", "打开的文件过多"},
    {ENFILE, "打开的文件过多", "打开的文件过多"},
    {ENAMETOOLONG, nullptr, "端口名称过长"},
};

}  // namespace

QString ErrorText(int error, ErrorSubject subject) {
    if (error == 0) return {};
    for (const Words& words : kWords) {
        if (words.error != error) continue;
        const char* text = subject == ErrorSubject::kFile ? words.file : words.port;
        if (text) return QString::fromUtf8(text);
        // A listed number without words for this subject ends the search as well: ENOTDIR has a
        // text for a file but none for a port.
        break;
    }
    const QString system = QStringLiteral("系统错误 %1：%2")
                               .arg(error)
                               .arg(QString::fromLocal8Bit(std::strerror(error)));
    // On Linux ENOTDIR is 20, so a port gives "无法打开端口（系统错误 20：…）".
    return subject == ErrorSubject::kFile ? system
                                          : QStringLiteral("无法打开端口（%1）").arg(system);
}

}  // namespace platform
