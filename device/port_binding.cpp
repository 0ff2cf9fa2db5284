/*
 * Points a COMn entry of the ports folder at a device, and picks a device when the configured name
 * leads nowhere. BindPort puts the link in place, LeadsToDevice resolves a name and checks what
 * stands behind it, and FirstStartDevice starts from that check. FirstStartDevice only returns its
 * choice; it binds nothing.
 */
#include "device/port_binding.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "device/port_names.h"

namespace ports {

namespace {

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int BindPort(const std::string& name, const std::string& target) {
    const long n = ComNumber(name);
    if (n <= 0 || target.empty() || target[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    const std::string folder = Folder();
    // Makes the last folder of the path only: a missing parent fails here with ENOENT.
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    // Rebuilt from the number, so both spellings of a name lead to the same entry.
    const std::string entry = folder + "/COM" + std::to_string(n);
    // A name of this process's own: two programs binding at once do not trip over each other.
    const std::string temporary = entry + ".new." + std::to_string(getpid());
    (void)unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0) return -1;
    if (rename(temporary.c_str(), entry.c_str()) != 0) {
        // The unlink below can change errno, so the error of the rename is kept for the caller.
        const int error = errno;
        (void)unlink(temporary.c_str());
        errno = error;
        return -1;
    }
    return 1;
}

int BindPort(const std::string& name, const SerialDevice& device) {
    return BindPort(name, device.StablePath());
}

bool LeadsToDevice(const std::string& name, const std::vector<SerialDevice>& present,
                   const std::string& root) {
    const std::string path = Resolve(name);
    if (path.empty()) return false;
    // The fallback /dev/ttyS<n-1> and /dev paths live in the (possibly fake) root; a ports
    // folder entry is a real file wherever the folder is.
    const bool inRoot = path.rfind("/dev/", 0) == 0 && root != "/" && !root.empty();
    const std::string at = inRoot ? root + path : path;
    struct stat st {};
    if (stat(at.c_str(), &st) != 0) return false;
    char real[PATH_MAX];
    // Links are followed to the node itself, so the ttyS test sees ttyS0 and not the COM1 that led
    // to it.
    const std::string device =
        realpath(at.c_str(), real) != nullptr ? BaseName(real) : BaseName(at);
    if (device.rfind("ttyS", 0) != 0) return true;
    for (const SerialDevice& d : present) {
        if (BaseName(d.path) == device) return true;
    }
    return false;
}

std::optional<SerialDevice> FirstStartDevice(const std::string& name,
                                             const std::vector<SerialDevice>& present,
                                             const std::string& root) {
    if (LeadsToDevice(name, present, root)) return std::nullopt;
    std::optional<SerialDevice> only;
    for (const SerialDevice& d : present) {
        // Other devices do not count: one USB adapter beside two UARTs is still the single
        // candidate.
        if (!d.IsUsb()) continue;
        if (only) return std::nullopt;
        only = d;
    }
    return only;
}

}  // namespace ports
