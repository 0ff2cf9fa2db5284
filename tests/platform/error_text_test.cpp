// Every errno the program names, as a file's reason and as a port's that would not open.

#include <gtest/gtest.h>

#include <QString>
#include <cerrno>
#include <cstring>

#include "platform/error_text.h"

namespace {

using platform::FileErrorText;
using platform::PortErrorText;

// Comparing std::string rather than QString lets a failed check print the words as readable text.
std::string Utf8(const QString& text) {
    return text.toStdString();
}

TEST(ErrorText, EachErrnoHasItsWordsForAFileAndForAPort) {
    // A marker no real message equals. A row can't hold the fallback itself, because that text
    // depends on the row's errno and on strerror, so the loop builds it.
    const QString system = QStringLiteral("\x01");  // the system's own text with its number
    const struct {
        int error;
        const char* name;
        QString file, port;
    } cases[] = {
        {EACCES, "EACCES", "没有权限", "没有权限（请把用户加入 dialout 组）"},
        {EPERM, "EPERM", "没有权限", "没有权限（请把用户加入 dialout 组）"},
        {ENOENT, "ENOENT", "文件夹不存在", "设备不存在"},
        {EIO, "EIO", "磁盘读写错误", "设备读写错误（请检查连接线）"},
        {ENOSPC, "ENOSPC", "磁盘已满", "磁盘已满"},
        {EDQUOT, "EDQUOT", "磁盘已满", "磁盘已满"},
        {EROFS, "EROFS", "只读文件系统", "只读文件系统"},
        {EFBIG, "EFBIG", "文件过大", "文件过大"},
        {EMFILE, "EMFILE", "打开的文件过多", "打开的文件过多"},
        {ENFILE, "ENFILE", "打开的文件过多", "打开的文件过多"},
        {ENOTDIR, "ENOTDIR", "文件夹不存在", system},
        {EISDIR, "EISDIR", "是一个文件夹，不是文件", "不是串口设备"},
        {ENXIO, "ENXIO", system, "设备不存在"},
        {ENODEV, "ENODEV", system, "设备不存在"},
        {ENOTTY, "ENOTTY", system, "不是串口设备"},
        {EINVAL, "EINVAL", system, "不是串口设备"},
        {EBUSY, "EBUSY", system, "端口被其他程序占用"},
        {ELOOP, "ELOOP", system, "端口链接循环指向自身"},
        {ENAMETOOLONG, "ENAMETOOLONG", system, "端口名称过长"},
        {ETIMEDOUT, "ETIMEDOUT", system, system},
    };
    for (const auto& c : cases) {
        // Taken from strerror at run time, so the expectation follows the C library and locale in
        // use instead of fixed words.
        const QString own = QStringLiteral("系统错误 %1：%2")
                                .arg(c.error)
                                .arg(QString::fromLocal8Bit(std::strerror(c.error)));
        // ENOTDIR has fixed words as a file's reason, while ENXIO falls back to the bare system
        // text here.
        EXPECT_EQ(Utf8(FileErrorText(c.error)), Utf8(c.file == system ? own : c.file)) << c.name;
        // A port's fallback wraps the same system text in a sentence saying the port would not
        // open, so ENOTDIR expects 无法打开端口 with the number and text in brackets.
        EXPECT_EQ(Utf8(PortErrorText(c.error)),
                  Utf8(c.port == system ? QStringLiteral("无法打开端口（%1）").arg(own) : c.port))
            << c.name;
    }
    // Zero means no error and gives no words. QString compares null and empty as equal, so either
    // passes.
    EXPECT_EQ(FileErrorText(0), QString());
    EXPECT_EQ(PortErrorText(0), QString());
}

}  // namespace
