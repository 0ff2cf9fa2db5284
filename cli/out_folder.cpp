#include "cli/out_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace cli {

namespace {

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool PrepareOutFolder(const std::string& dir, std::string* error) {
    if (IsFolder(dir)) return true;
    if (::mkdir(dir.c_str(), 0777) == 0) return true;
    const int made = errno;
    if (made == EEXIST) {
        // Something else stands there (a file, a link to nothing), or a race made the folder.
        if (IsFolder(dir)) return true;
        *error = "--out: '" + dir + "' is no folder";
        return false;
    }
    *error = "--out: cannot make the folder '" + dir + "': " + std::strerror(made);
    if (made == ENOENT) *error += " (its parent is missing too: mkdir -p '" + dir + "' makes both)";
    return false;
}

}  // namespace cli
