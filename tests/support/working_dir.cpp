/*
 * Switches the process's working directory and back; a non-empty old_ means a return is due.
 */
#include "tests/support/working_dir.h"

#include <unistd.h>

#include <climits>
#include <utility>

WorkingDir::~WorkingDir() {
    // Runs before dir_'s destructor removes the folder.
    if (!old_.empty()) Leave();
}

bool WorkingDir::Enter() {
    char old[PATH_MAX];
    if (getcwd(old, sizeof old) == nullptr) return false;
    if (chdir(dir_.Path().c_str()) != 0) return false;
    old_ = old;
    return true;
}

bool WorkingDir::Leave() {
    // Emptied before chdir, so a failed return isn't retried.
    const std::string old = std::move(old_);
    old_.clear();
    return !old.empty() && chdir(old.c_str()) == 0;
}
