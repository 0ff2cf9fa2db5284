#pragma once
// --out DIR of export and watch: the folder is made when it is missing, one level as mkdir
// does, so that `--out reports` works in a fresh folder; a deeper path that is missing is
// refused with the command that makes it.

#include <string>

namespace cli {

// true when `dir` is a folder (made now if need be); else false with a one-line reason in *error.
bool PrepareOutFolder(const std::string& dir, std::string* error);

}  // namespace cli
