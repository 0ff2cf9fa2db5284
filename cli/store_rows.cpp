/*
 * Passes a command's rows and their saved files to the results store, and brings the store's
 * problems back to err. Problems arrive on the store's thread and wait in said_ under the mutex;
 * the command's own thread prints them at the next List or in the destructor. With --no-store
 * there is no store object and the calls do nothing.
 */
#include "cli/store_rows.h"

#include "paths/layout.h"
#include "store/result_store.h"

namespace cli {

namespace {

constexpr int kDurableWaitMs = 5000;

}  // namespace

std::string StorePathOf(const Options& options) {
    return options.storePath.empty() ? paths::ResultsStorePath() : options.storePath;
}

CliStore::CliStore(const Options& options, std::ostream& err) : err_(err), port_(options.port) {
    if (options.noStore) return;
    store_ = std::make_unique<store::ResultStore>(QString::fromStdString(StorePathOf(options)),
                                                  QStringLiteral("keltavo-cli"));
    const auto say = [this](const QString& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        said_.push_back(text.toStdString());
    };
    // Connected before Start so that an early problem is heard too. A direct connection runs say
    // on the emitting thread, so no event loop is needed here.
    QObject::connect(
        store_.get(), &store::ResultStore::writeFailed, store_.get(),
        [say](const store::Problem& problem) { say(store::ProblemText(problem)); },
        Qt::DirectConnection);
    QObject::connect(
        store_.get(), &store::ResultStore::movedAside, store_.get(),
        [say](const QString& damaged, const QString& fresh) {
            say(store::MovedAsideText(damaged, fresh));
        },
        Qt::DirectConnection);
    store_->Start();
}

CliStore::~CliStore() {
    if (!store_) return;
    // An empty change is queued just for its ticket, which stands behind the rows and marks queued
    // earlier.
    const store::Ticket last = store_->MarkCleared({});
    if (!store_->WaitDurable(last, kDurableWaitMs) && store_->Pending() > 0)
        err_ << "keltavo-cli: " << store_->Pending() << " changes did not reach the results store "
             << store_->Path().toStdString() << "\n";
    SayProblems();
}

void CliStore::SayProblems() {
    std::vector<std::string> said;
    {
        // The list is swapped out under the lock and printed after it, so the store's thread is
        // not held up by a slow err_.
        std::lock_guard<std::mutex> lock(mutex_);
        said.swap(said_);
    }
    for (const std::string& text : said) err_ << "keltavo-cli: " << text << "\n";
}

QUuid CliStore::List(store::StoredRow row) {
    SayProblems();
    if (!store_) return {};
    row.port = QString::fromStdString(port_);
    QUuid id;
    store_->List(std::move(row), &id);
    return id;
}

void CliStore::MarkSaved(const std::vector<QUuid>& ids, const QStringList& files) {
    if (!store_ || ids.empty() || files.isEmpty()) return;
    store_->MarkSaved(ids, files);
}

void CliStore::MarkSavedRows(const std::vector<QUuid>& ids,
                             const std::vector<QStringList>& filesOfRow) {
    if (!store_) return;
    std::vector<QUuid> saved;
    std::vector<QStringList> files;
    // With ids {a, null, c} and files {{x}, {y}, {}} only a with x is passed on, and the two new
    // lists stay in step.
    for (size_t i = 0; i < ids.size() && i < filesOfRow.size(); ++i) {
        if (ids[i].isNull() || filesOfRow[i].isEmpty()) continue;
        saved.push_back(ids[i]);
        files.push_back(filesOfRow[i]);
    }
    if (!saved.empty()) store_->MarkSavedRows(saved, files);
}

}  // namespace cli
