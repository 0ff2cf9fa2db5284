// The one writer of every export: each kind of target it can be pointed at, what is told before
// the work, a descriptor's name, and a reader that goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <cstdio>
#include <map>

#include "report/export_file.h"
#include "tests/support/export_targets.h"
#include "tests/support/temp_dir.h"

namespace {

using report::ExportFile;

// More than a pipe holds, so a FIFO's reader must keep up while it is written.
QByteArray Contents() {
    QByteArray bytes;
    for (int i = 0; bytes.size() < 300000; ++i)
        bytes += "row " + QByteArray::number(i) + ",合格\r\n";
    return bytes;
}

TEST(ExportFile, EveryTargetIsWrittenWholeOrLeftAsItWas) {
    ScopedTempDir dir("keltavo-export");
    ExportTargets targets(dir.Path());
    for (const std::string& skipped : targets.Skipped())
        std::printf("[ skipped ] %s\n", skipped.c_str());
    const bool root = geteuid() == 0;
    const std::map<std::string, QString> reasons = {
        {"a full device", QStringLiteral("磁盘已满")},
        {"a FIFO nobody reads", QStringLiteral("没有程序在读取这个管道")},
        {"a folder", QStringLiteral("是一个文件夹，不是文件")},
        {"an earlier file in a read-only folder",
         root ? QStringLiteral("只读文件系统") : QStringLiteral("没有权限")},
        {"a new name on a full disk", QStringLiteral("磁盘已满")},
        {"an earlier file on a full disk", QStringLiteral("磁盘已满")},
    };
    const QByteArray contents = Contents();
    // Twice: the second export replaces what the first one wrote.
    for (int round = 0; round < 2; ++round) {
        for (const ExportTarget& target : targets.All()) {
            ExportFile file(QString::fromStdString(target.path));
            const bool written = file.WriteWhole(contents);
            targets.Check(target, written, static_cast<size_t>(contents.size()));
            if (!written) {
                const auto reason = reasons.find(target.what);
                ASSERT_NE(reason, reasons.end()) << target.what;
                EXPECT_EQ(file.Reason().toStdString(), reason->second.toStdString()) << target.what;
                EXPECT_FALSE(file.ReasonInEnglish().empty());
            } else if (target.what == "a new name") {
                EXPECT_EQ(FileBytes(target.path), contents.toStdString());
            }
        }
    }
    ExpectSystemDevicesIntact();
}

TEST(ExportFile, WhatCannotBeWrittenIsToldBeforeTheWorkAndNothingShowsUntilTheCommit) {
    ScopedTempDir dir("keltavo-export");
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    QElapsedTimer clock;
    clock.start();
    ExportFile unread(QString::fromStdString(fifo));
    EXPECT_FALSE(unread.Open());
    EXPECT_EQ(unread.Error(), ENXIO);
    EXPECT_LT(clock.elapsed(), 20000) << "a FIFO without a reader is refused, not waited on";

    ExportFile missing(QString::fromStdString(dir.File("no-such-folder/a.csv")));
    EXPECT_FALSE(missing.Open());
    EXPECT_EQ(missing.Reason(), QStringLiteral("文件夹不存在"));

    const std::string name = dir.File("later.csv");
    {
        ExportFile file(QString::fromStdString(name));
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("half", 4));
        EXPECT_NE(access(name.c_str(), F_OK), 0) << "a half-written export has no name yet";
        // Gone without a commit: nothing is left, not even the temporary file.
    }
    EXPECT_NE(access(name.c_str(), F_OK), 0);
    ExportFile file(QString::fromStdString(name));
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write("whole", 5));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(FileBytes(name), "whole");

    // A symlink that leads back to itself, and (root only) a block device: refused, untouched.
    ASSERT_EQ(symlink("loop", dir.File("loop").c_str()), 0);
    ExportFile loop(QString::fromStdString(dir.File("loop")));
    EXPECT_FALSE(loop.WriteWhole("x"));
    EXPECT_EQ(loop.Error(), ELOOP);
    if (geteuid() == 0) {
        const std::string disk = dir.File("disk");
        // A loop device number that is never set up: even a wrong open could write nothing.
        ASSERT_EQ(mknod(disk.c_str(), S_IFBLK | 0600, makedev(7, 255)), 0);
        ExportFile block(QString::fromStdString(disk));
        EXPECT_FALSE(block.WriteWhole("x"));
        EXPECT_EQ(block.Reason(), QStringLiteral("是磁盘设备，不能导出到这里"));
        struct stat info {};
        ASSERT_EQ(lstat(disk.c_str(), &info), 0);
        EXPECT_TRUE(S_ISBLK(info.st_mode));
    }
}

// A name the program chose (the original report's) is used only where nothing stands yet.
TEST(ExportFile, ANewNameOnlyIsNeverPutOverAnything) {
    ScopedTempDir dir("keltavo-export");
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0666), 0);
    ASSERT_EQ(symlink("nowhere", dir.File("dangling").c_str()), 0);
    {
        std::FILE* file = std::fopen(dir.File("earlier").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("earlier", file);
        std::fclose(file);
    }
    for (const char* taken : {"fifo", "dangling", "earlier"}) {
        ExportFile file(QString::fromStdString(dir.File(taken)), ExportFile::Mode::kNewNameOnly);
        EXPECT_FALSE(file.WriteWhole("new")) << taken;
        EXPECT_EQ(file.Error(), EEXIST) << taken;
    }
    struct stat info {};
    ASSERT_EQ(lstat(dir.File("fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ASSERT_EQ(lstat(dir.File("dangling").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_NE(access(dir.File("nowhere").c_str(), F_OK), 0);
    EXPECT_EQ(FileBytes(dir.File("earlier")), "earlier");
    ExportFile free(QString::fromStdString(dir.File("free")), ExportFile::Mode::kNewNameOnly);
    EXPECT_TRUE(free.WriteWhole("new"));
    EXPECT_EQ(FileBytes(dir.File("free")), "new");
}

TEST(ExportFile, ADescriptorsNameIsWrittenIntoAndAReaderThatLeavesIsAFailedWrite) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ExportFile piped(QStringLiteral("/dev/fd/%1").arg(ends[1]));
    ASSERT_TRUE(piped.WriteWhole("through the pipe")) << piped.ReasonInEnglish();
    EXPECT_TRUE(piped.Streams());
    char got[64] = {};
    EXPECT_EQ(read(ends[0], got, sizeof got), 16);
    EXPECT_STREQ(got, "through the pipe");

    // The reader gone after the open: the write fails with EPIPE, and SIGPIPE (not ignored
    // here) ends nothing.
    ExportFile broken(QStringLiteral("/proc/self/fd/%1").arg(ends[1]));
    ASSERT_TRUE(broken.Open());
    close(ends[0]);
    EXPECT_FALSE(broken.WriteWhole("nobody reads this"));
    EXPECT_EQ(broken.Error(), EPIPE);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    close(ends[1]);

    // A file behind a descriptor (`> out.csv`, `>> log`) is added to in place, not replaced.
    ScopedTempDir dir("keltavo-export");
    const std::string log = dir.File("log");
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "before\n", 7), 7);
    struct stat was {};
    ASSERT_EQ(fstat(fd, &was), 0);
    ExportFile appended(QStringLiteral("/dev/fd/%1").arg(fd));
    ASSERT_TRUE(appended.WriteWhole("after\n")) << appended.ReasonInEnglish();
    close(fd);
    EXPECT_EQ(FileBytes(log), "before\nafter\n");
    struct stat now {};
    ASSERT_EQ(stat(log.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino);
}

}  // namespace
