#pragma once
// The documents folder as xdg-user-dirs records it in $XDG_CONFIG_HOME/user-dirs.dirs:
//
//   XDG_DOCUMENTS_DIR="$HOME/Dokumente"
//
// Only "$HOME/..." or an absolute path counts, as the format allows nothing else.

#include <string>

namespace paths {

// The documents folder named in a user-dirs.dirs text, "" when none is named.
std::string DocumentsDirFromUserDirs(const std::string& text, const std::string& home);

}  // namespace paths
