/*
 * Makes the folder with mkdtemp; an empty path marks failure, and nothing is removed then.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

ScopedTempDir::ScopedTempDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
}

ScopedTempDir::~ScopedTempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}
