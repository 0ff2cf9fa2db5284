/*
 * Sets up places an export can be told to write to, from a new name to a full disk, and checks
 * what an export left at each. The constructor builds them under one folder and records for each
 * whether the export must succeed; several that cannot be set up go into skipped_ with the reason.
 * Check chooses its checks by the target's descriptive text, so the texts in the two must stay the
 * same. One FIFO is drained by a Reader on its own thread, which the destructor stops before it
 * unmounts anything.
 */
#include "tests/support/export_targets.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <dirent.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

// Compared with a file's bytes after an export to tell whether the file was replaced or left
// alone.
constexpr char kEarlier[] = "earlier contents\n";
// Take cuts at the first place this text occurs, so an export must not contain it.
constexpr char kEndMark[] = "\n--end of what the export wrote--\n";
// Differs from 0644 and 0600, which new files commonly get, so a replacement that did not take
// over the mode is noticed.
constexpr mode_t kEarlierMode = 0640;

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    // Closed before the check, because buffered bytes may fail to be written as late as here. The
    // chmod then sets the exact mode, whatever the umask is.
    file.close();
    return !file.fail() && ::chmod(path.c_str(), kEarlierMode) == 0;
}

// Uses lstat, so a symlink counts as a link and not as what it points to. 0 stands for a name that
// is not there or cannot be looked at.
mode_t TypeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// Names left in `folder` and the folders under it by a writer that did not finish.
std::vector<std::string> LeftOvers(const std::string& folder) {
    std::vector<std::string> found;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        if (name.rfind(".keltavo", 0) == 0 || name.find(".tmp") != std::string::npos)
            found.push_back(path);
        // A symlink to a folder is not S_IFDIR here, so the search does not follow links and
        // cannot run in circles.
        if (TypeOf(path) == S_IFDIR) {
            const std::vector<std::string> below = LeftOvers(path);
            found.insert(found.end(), below.begin(), below.end());
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace

// Follows symlinks. A file that cannot be opened gives an empty text, which falls short of any
// minimum size above zero.
std::string FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Reads the FIFO the whole time, so an export into it never waits on a full pipe. It holds a
// write end of its own: between exports the FIFO has no writer, and the mark it writes after
// an export shows where that export's bytes end.
struct ExportTargets::Reader {
    explicit Reader(const std::string& path) {
        // The order matters: opening a FIFO for reading would wait for a writer, so it is done
        // with O_NONBLOCK; the write end then opens at once because a reader exists. After that
        // the flag is cleared, so that read waits for bytes instead of failing with EAGAIN.
        readFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writeFd = readFd < 0 ? -1 : ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (readFd < 0 || writeFd < 0) return;
        ::fcntl(readFd, F_SETFL, ::fcntl(readFd, F_GETFL) & ~O_NONBLOCK);
        thread = std::thread([this] {
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::read(readFd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                // read gives 0 once the last write end is closed, which is how the destructor ends
                // this loop.
                if (n <= 0) break;
                std::lock_guard<std::mutex> lock(mutex);
                got.append(buffer, static_cast<size_t>(n));
                arrived.notify_all();
            }
            std::lock_guard<std::mutex> lock(mutex);
            // Wakes a Take that is still waiting, so it need not sit out its 30 seconds.
            ended = true;
            arrived.notify_all();
        });
    }
    ~Reader() {
        // Closing the write end lets the thread's read return 0; then the thread can be joined,
        // and after that the read end is no longer in use and can be closed.
        if (writeFd >= 0) ::close(writeFd);
        if (thread.joinable()) thread.join();
        if (readFd >= 0) ::close(readFd);
    }
    bool Ok() const { return thread.joinable(); }

    // What arrived since the last call.
    std::string Take() {
        // A FIFO keeps its order, so the mark comes after the bytes of an export that has
        // finished. Call this after the export, not during it.
        if (::write(writeFd, kEndMark, std::strlen(kEndMark)) < 0) return {};
        std::unique_lock<std::mutex> lock(mutex);
        arrived.wait_for(lock, std::chrono::seconds(30),
                         [this] { return ended || got.find(kEndMark) != std::string::npos; });
        const size_t end = got.find(kEndMark);
        if (end == std::string::npos) return {};
        // With "abc" and the mark in got, this returns "abc" and leaves got empty for the next
        // export. After a timeout got stays as it is and the result is empty.
        std::string bytes = got.substr(0, end);
        got.erase(0, end + std::strlen(kEndMark));
        return bytes;
    }

    int readFd = -1, writeFd = -1;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable arrived;
    std::string got;
    bool ended = false;
};

ExportTargets::ExportTargets(const std::string& folder) : folder_(folder) {
    const bool root = ::geteuid() == 0;
    Add("a new name", folder + "/new.out", true);
    if (WriteFile(folder + "/old.out", kEarlier)) Add("an earlier file", folder + "/old.out", true);
    // The link's target is relative, so it is looked up in the link's own folder.
    if (WriteFile(folder + "/linked.out", kEarlier) &&
        ::symlink("linked.out", (folder + "/link.out").c_str()) == 0)
        Add("a symlink to an earlier file", folder + "/link.out", true);
    Add("/dev/null", "/dev/null", true);
    if (!root) {
        // An ordinary user cannot replace the system's node, whatever the writer did.
        Add("a full device", "/dev/full", false);
    } else if (::mknod((folder + "/full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
        // Root could replace the system's node, so it gets one of its own with the same device
        // numbers as /dev/full, 1 and 7.
        Add("a full device", folder + "/full", false);
    } else {
        skipped_.push_back(std::string("a full device: mknod: ") + std::strerror(errno));
    }
    if (::mkfifo((folder + "/fifo-nobody").c_str(), 0666) == 0)
        Add("a FIFO nobody reads", folder + "/fifo-nobody", false);
    if (::mkfifo((folder + "/fifo").c_str(), 0666) == 0) {
        // Listed as a target only if the Reader runs; without it an export could wait for a
        // reader.
        reader_ = std::make_unique<Reader>(folder + "/fifo");
        if (reader_->Ok()) Add("a FIFO with a reader", folder + "/fifo", true);
    }
    if (::mkdir((folder + "/folder.out").c_str(), 0777) == 0)
        Add("a folder", folder + "/folder.out", false);

    // Root writes into a folder without write permission: it gets a read-only mount instead.
    readOnlyFolder_ = folder + "/read-only";
    if (::mkdir(readOnlyFolder_.c_str(), 0777) == 0) {
        if (root) {
            if (::mount("tmpfs", readOnlyFolder_.c_str(), "tmpfs", 0, "size=1m") == 0) {
                // Noted right after the mount, so that the destructor unmounts it even if a later
                // step fails.
                mounts_.push_back(readOnlyFolder_);
                // The earlier file has to be written before the remount makes the folder
                // read-only.
                if (WriteFile(readOnlyFolder_ + "/old.out", kEarlier) &&
                    ::mount("tmpfs", readOnlyFolder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                            "size=1m") == 0)
                    Add("an earlier file in a read-only folder", readOnlyFolder_ + "/old.out",
                        false);
            } else {
                skipped_.push_back(std::string("a read-only folder: mount: ") +
                                   std::strerror(errno));
            }
        } else if (WriteFile(readOnlyFolder_ + "/old.out", kEarlier) &&
                   ::chmod(readOnlyFolder_.c_str(), 0555) == 0) {
            Add("an earlier file in a read-only folder", readOnlyFolder_ + "/old.out", false);
        }
    }

    const std::string small = folder + "/full-disk";
    if (!root) {
        skipped_.push_back("a full disk: mounting one needs root");
    } else if (::mkdir(small.c_str(), 0777) == 0 &&
               ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") == 0) {
        mounts_.push_back(small);
        // Written before the filler takes all the space.
        const bool earlier = WriteFile(small + "/old.out", kEarlier);
        // Filled to the last byte: a file can still be made there, but nothing written into it.
        const int filler = ::open((small + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string block(4096, 'x');
        while (filler >= 0 && ::write(filler, block.data(), block.size()) > 0) {
        }
        // Blocks of 4096 bytes stop when no more can be written; single bytes then use up whatever
        // is left.
        while (filler >= 0 && ::write(filler, block.data(), 1) > 0) {
        }
        if (filler >= 0) ::close(filler);
        Add("a new name on a full disk", small + "/day.csv", false);
        if (earlier) Add("an earlier file on a full disk", small + "/old.out", false);
    } else {
        skipped_.push_back(std::string("a full disk: mount: ") + std::strerror(errno));
    }
}

ExportTargets::~ExportTargets() {
    reader_.reset();
    for (const std::string& mount : mounts_) ::umount2(mount.c_str(), MNT_DETACH);
    // Once the mounts are gone this reaches the folder itself. An ordinary user needs the write
    // permission back to delete the file in it.
    if (!readOnlyFolder_.empty()) ::chmod(readOnlyFolder_.c_str(), 0755);
}

// Call it once after each export and before the next: the files show just the latest state, and
// Take hands out the FIFO's bytes a single time.
void ExportTargets::Check(const ExportTarget& target, bool succeeded, size_t minimumBytes) {
    SCOPED_TRACE(target.what + " (" + target.path + ")");
    EXPECT_EQ(succeeded, target.succeeds);
    EXPECT_EQ(LeftOvers(folder_), std::vector<std::string>{});
    const std::string& path = target.path;
    if (target.what == "a new name") {
        EXPECT_EQ(TypeOf(path), S_IFREG);
        EXPECT_GE(FileBytes(path).size(), minimumBytes);
    } else if (target.what == "an earlier file") {
        EXPECT_EQ(TypeOf(path), S_IFREG);
        EXPECT_NE(FileBytes(path), kEarlier);
        EXPECT_GE(FileBytes(path).size(), minimumBytes);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, kEarlierMode) << "the replaced file's mode is kept";
    } else if (target.what == "a symlink to an earlier file") {
        EXPECT_EQ(TypeOf(path), S_IFLNK) << "the link stays a link";
        EXPECT_EQ(TypeOf(folder_ + "/linked.out"), S_IFREG);
        EXPECT_GE(FileBytes(folder_ + "/linked.out").size(), minimumBytes);
        EXPECT_NE(FileBytes(folder_ + "/linked.out"), kEarlier);
    } else if (target.what == "/dev/null" || target.what == "a full device") {
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode));
        // On Linux the numbers 1, 3 belong to /dev/null and 1, 7 to /dev/full; an unchanged pair
        // shows that the node was not swapped for another device.
        EXPECT_EQ(info.st_rdev, target.what == "/dev/null" ? makedev(1, 3) : makedev(1, 7));
    } else if (target.what == "a FIFO nobody reads") {
        EXPECT_EQ(TypeOf(path), S_IFIFO);
    } else if (target.what == "a FIFO with a reader") {
        EXPECT_EQ(TypeOf(path), S_IFIFO);
        EXPECT_GE(reader_->Take().size(), minimumBytes);
    } else if (target.what == "a folder") {
        EXPECT_EQ(TypeOf(path), S_IFDIR);
        EXPECT_EQ(LeftOvers(path), std::vector<std::string>{});
    } else if (target.what.find("earlier file") != std::string::npos) {
        // The replaced file and the symlink were handled further up, so this branch gets the
        // earlier files in the read-only folder and on the full disk.
        EXPECT_EQ(TypeOf(path), S_IFREG);
        EXPECT_EQ(FileBytes(path), kEarlier) << "the earlier file stays as it was";
    } else {
        // TypeOf gives 0 when there is no entry, so even an empty file left on the full disk fails
        // here.
        EXPECT_EQ(TypeOf(path), 0u) << "nothing is left at a new name that failed";
    }
}

// Looks at the system's own nodes with lstat, so a regular file or a link put in their place is
// noticed.
void ExpectSystemDevicesIntact() {
    for (const char* device : {"/dev/full", "/dev/null"}) {
        struct stat info {};
        ASSERT_EQ(::lstat(device, &info), 0) << device;
        EXPECT_TRUE(S_ISCHR(info.st_mode)) << device << " is no longer a character device";
    }
}
