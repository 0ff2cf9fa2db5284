#pragma once
// Rows and stores for the store's tests: a store in a fresh folder, what its signals said, and
// rows made to order.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "store/history.h"
#include "store/result_store.h"

inline std::ostream& operator<<(std::ostream& out, const QString& text) {
    return out << '"' << text.toStdString() << '"';
}

namespace store_test {

// What a store's signals said, gathered on the store's own thread.
struct Signals {
    std::mutex mutex;
    std::vector<store::Problem> failures;
    int recoveries = 0;
    int opened = 0;
    bool openedOk = false;
    std::vector<QString> movedAside;

    void Watch(store::ResultStore& store);
    size_t FailureCount();
    store::Problem LastFailure();
    int Recoveries();
    std::vector<QString> MovedAside();
};

// A detection row (a retrieved record with `retrieved`) taken at the local time `local`.
store::StoredRow Row(int sequence, const QString& listedPlate, char colour, int tenths, int verdict,
                     bool retrieved = false, const QDateTime& local = {});

// The rows' plates, in order, joined by ','.
QString Plates(const std::vector<store::StoredRow>& rows);

QByteArray ReadFile(const QString& path);
void WriteFile(const QString& path, const QByteArray& bytes);

// The SQLite result of `sql` on a connection of the test's own ("" when it failed).
QString Scalar(const QString& path, const QString& sql);
// Runs `sql` on a connection of the test's own; false when it failed.
bool Execute(const QString& path, const QString& sql);

}  // namespace store_test
