#pragma once
// The places an export can be pointed at, made in a folder of the test's own: a new name, an
// earlier file, a symlink to one, /dev/null, a device that is always full, a FIFO with a reader
// and one without, a folder, a read-only folder, a full disk. After each export, Check() says
// whether what stands there is what must: a device stays a device, a FIFO a FIFO, an earlier file
// is as it was unless the export succeeded, no partial or temporary file is left.
//
// Root gets its own full device (mknod) and small tmpfs mounts; an ordinary user gets the
// system's /dev/full (which it cannot replace) and a folder without write permission, and no
// full disk, which needs a mount.

#include <memory>
#include <string>
#include <thread>
#include <vector>

struct ExportTarget {
    std::string what;  // for the failure messages
    std::string path;
    bool succeeds = false;
};

class ExportTargets {
  public:
    explicit ExportTargets(const std::string& folder);
    ~ExportTargets();
    ExportTargets(const ExportTargets&) = delete;
    ExportTargets& operator=(const ExportTargets&) = delete;

    const std::vector<ExportTarget>& All() const { return targets_; }
    // Cases left out here and why ("no full disk: not root").
    const std::vector<std::string>& Skipped() const { return skipped_; }

    // Expects what must stand at the target after an export that said `succeeded`, with gtest
    // assertions; `minimumBytes` is the least a successful export wrote.
    void Check(const ExportTarget& target, bool succeeded, size_t minimumBytes = 1);

  private:
    struct Reader;

    void Add(std::string what, std::string path, bool succeeds) {
        targets_.push_back({std::move(what), std::move(path), succeeds});
    }

    std::string folder_;
    std::vector<ExportTarget> targets_;
    std::vector<std::string> skipped_;
    std::vector<std::string> mounts_;
    std::string readOnlyFolder_;
    std::unique_ptr<Reader> reader_;
};

// The system's /dev/full and /dev/null are still character devices.
void ExpectSystemDevicesIntact();

// The bytes of a file, "" when it cannot be read.
std::string FileBytes(const std::string& path);
