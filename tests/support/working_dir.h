#pragma once
// A temporary folder made the working directory for a test (the portable layout saves beside
// the working folder) and the old one put back after. Enter() from SetUp, Leave() from
// TearDown, each under ASSERT_TRUE; a folder still entered is left when the object goes away.

#include <string>

#include "tests/support/temp_dir.h"

class WorkingDir {
  public:
    explicit WorkingDir(const std::string& prefix = "keltavo-cwd") : dir_(prefix) {}
    ~WorkingDir();
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

    // False when the old directory could not be read or the folder not entered.
    bool Enter();
    // False when the old directory could not be entered again.
    bool Leave();

    const std::string& Path() const { return dir_.Path(); }
    std::string File(const std::string& name) const { return dir_.File(name); }

  private:
    ScopedTempDir dir_;
    std::string old_;
};
