#pragma once
// A fresh directory under $TMPDIR (or /tmp), removed with everything in it when the object
// goes away.

#include <string>

class ScopedTempDir {
  public:
    explicit ScopedTempDir(const std::string& prefix = "keltavo");
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    bool Valid() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};
