#pragma once
// The rows keltavo-cli lists (watch, export) committed to the results store as the window's
// are, marked as coming from the command line; --no-store leaves the store alone. A store that
// cannot be written is said once on stderr and never stops the command.

#include <QStringList>
#include <QUuid>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "store/stored_row.h"

namespace store {
class ResultStore;
}

namespace cli {

// --store, or where the layout keeps it.
std::string StorePathOf(const Options& options);

class CliStore {
  public:
    CliStore(const Options& options, std::ostream& err);
    // Waits (a few seconds at most) for the rows to be on disk.
    ~CliStore();
    CliStore(const CliStore&) = delete;
    CliStore& operator=(const CliStore&) = delete;

    // A null id when the store is not used.
    QUuid List(store::StoredRow row);
    void MarkSaved(const std::vector<QUuid>& ids, const QStringList& files);
    // Each row with the files it is in; a row in none stays as it was.
    void MarkSavedRows(const std::vector<QUuid>& ids, const std::vector<QStringList>& filesOfRow);

  private:
    void SayProblems();

    std::ostream& err_;
    std::string port_;
    std::unique_ptr<store::ResultStore> store_;
    std::mutex mutex_;
    std::vector<std::string> said_;  // from the store's thread, printed on this one
};

}  // namespace cli
