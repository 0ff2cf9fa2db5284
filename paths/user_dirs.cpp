/*
 * Scans the text line by line for the documents entry, strips the quoting, puts the real home in
 * place of $HOME and trims trailing slashes, though a lone "/" stays.
 */
#include "paths/user_dirs.h"

#include <sstream>

namespace paths {

std::string DocumentsDirFromUserDirs(const std::string& text, const std::string& home) {
    std::istringstream lines(text);
    std::string line;
    std::string found;
    static const std::string kKey = "XDG_DOCUMENTS_DIR=\"";
    while (std::getline(lines, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, kKey.size(), kKey) != 0) continue;
        const size_t open = start + kKey.size();
        // Searching from the end hits the opening quote itself when no closing one follows; that
        // is the close < open case.
        const size_t close = line.rfind('"');
        if (close == std::string::npos || close < open) continue;
        std::string value;
        for (size_t i = open; i < close; ++i) {
            if (line[i] == '\\' && i + 1 < close) ++i;
            value += line[i];
        }
        // "$HOMER/x" must not match; it falls to the next branch and is skipped, as it does not
        // start with '/'.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            if (home.empty()) continue;
            value = home + value.substr(5);
        } else if (value.empty() || value[0] != '/') {
            continue;
        }
        // The last assignment wins, as when the file is sourced by a shell.
        found = value;
    }
    while (found.size() > 1 && found.back() == '/') found.pop_back();
    return found;
}

}  // namespace paths
