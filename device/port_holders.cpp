/*
 * Scans /proc for processes that hold a given device open. The device is stat'ed once; each
 * numeric entry's fd folder is then searched for a descriptor leading to the same file, and a
 * match is named from its comm. Nothing is locked or kept between calls, so the list is a
 * snapshot: a process may open or close the device during the scan.
 */
#include "device/port_holders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

namespace ports {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    // A device node may have several names (a by-id link, another devtmpfs): the device counts.
    if (S_ISCHR(a.st_mode) || S_ISBLK(a.st_mode))
        return (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) && a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string CommandOf(const std::string& pidDir) {
    std::ifstream in(pidDir + "/comm");
    std::string name;
    std::getline(in, name);
    std::string clean;
    for (const char c : name) {
        // Control bytes go, bytes from 0x80 up stay, so UTF-8 names survive. Without the cast a
        // signed char 0xC3 would be negative and dropped.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
    }
    return clean.empty() ? "?" : clean;
}

bool HasOpen(const std::string& pidDir, const struct stat& device) {
    const std::string fdDir = pidDir + "/fd";
    DIR* d = opendir(fdDir.c_str());
    if (d == nullptr) return false;  // not ours to look at, or gone
    bool found = false;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        struct stat st {};
        // stat follows the fd link to the opened file itself; a descriptor closed since readdir
        // fails here and is passed over.
        if (stat((fdDir + "/" + e->d_name).c_str(), &st) == 0 && SameFile(st, device)) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

}  // namespace

std::vector<PortHolder> ListPortHolders(const std::string& devicePath) {
    std::vector<PortHolder> holders;
    struct stat device {};
    if (devicePath.empty() || stat(devicePath.c_str(), &device) != 0) return holders;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return holders;
    const pid_t self = getpid();
    while (const dirent* e = readdir(proc)) {
        // /proc also lists entries that are no process, such as "meminfo".
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        const pid_t pid = static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10));
        if (pid == self) continue;
        const std::string dir = std::string("/proc/") + e->d_name;
        if (HasOpen(dir, device)) holders.push_back({pid, CommandOf(dir)});
    }
    closedir(proc);
    // readdir promises no order.
    std::sort(holders.begin(), holders.end(),
              [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return holders;
}

std::string DescribeHolders(const std::vector<PortHolder>& holders) {
    std::string text;
    for (const PortHolder& h : holders) {
        if (!text.empty()) text += ", ";
        text += h.command + " (pid " + std::to_string(h.pid) + ")";
    }
    return text;
}

}  // namespace ports
