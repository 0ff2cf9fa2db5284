/*
 * Records what a store signals and gives the tests small tools for building rows and looking at
 * the database from outside the store. Watch hooks one Signals to a store; the slots then fill its
 * fields under one mutex, and the accessors take the same mutex and return copies to the test
 * thread. Scalar and Execute open a connection of their own, so they see what is in the file
 * rather than what the store still holds in memory.
 */
#include "tests/store/store_fixture.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "store/database.h"

namespace store_test {

// Direct connections run the lambdas at once in the emitting thread, so a test that waits without
// an event loop still sees the signals. The lambdas keep `this`, so the Signals has to outlive the
// store: declare it first.
void Signals::Watch(store::ResultStore& store) {
    QObject::connect(
        &store, &store::ResultStore::writeFailed, &store,
        [this](const store::Problem& p) {
            std::lock_guard<std::mutex> lock(mutex);
            failures.push_back(p);
        },
        Qt::DirectConnection);
    QObject::connect(
        &store, &store::ResultStore::writeRecovered, &store,
        [this] {
            std::lock_guard<std::mutex> lock(mutex);
            ++recoveries;
        },
        Qt::DirectConnection);
    QObject::connect(
        &store, &store::ResultStore::opened, &store,
        [this](bool ok) {
            std::lock_guard<std::mutex> lock(mutex);
            ++opened;
            openedOk = ok;
        },
        Qt::DirectConnection);
    QObject::connect(
        &store, &store::ResultStore::movedAside, &store,
        [this](const QString& damaged, const QString&) {
            std::lock_guard<std::mutex> lock(mutex);
            movedAside.push_back(damaged);
        },
        Qt::DirectConnection);
}

size_t Signals::FailureCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return failures.size();
}

store::Problem Signals::LastFailure() {
    std::lock_guard<std::mutex> lock(mutex);
    return failures.empty() ? store::Problem{} : failures.back();
}

int Signals::Recoveries() {
    std::lock_guard<std::mutex> lock(mutex);
    return recoveries;
}

std::vector<QString> Signals::MovedAside() {
    std::lock_guard<std::mutex> lock(mutex);
    return movedAside;
}

store::StoredRow Row(int sequence, const QString& listedPlate, char colour, int tenths, int verdict,
                     bool retrieved, const QDateTime& local) {
    store::StoredRow row = store::NewRow(
        retrieved ? store::Source::kRetrieval : store::Source::kDetection, retrieved, sequence,
        listedPlate, store::ColourCode(static_cast<uint8_t>(colour)), tenths, verdict);
    // An invalid `local`, which is the default, leaves the times as NewRow returned them.
    // Otherwise 14:00 at UTC+8 is kept as 06:00 UTC with an offset of 28800 seconds.
    if (local.isValid()) {
        row.takenAt = local.toUTC();
        row.utcOffset = local.offsetFromUtc();
        row.stateChangedAt = row.takenAt;
    }
    row.port = QStringLiteral("COM1");
    return row;
}

QString Plates(const std::vector<store::StoredRow>& rows) {
    QStringList plates;
    for (const store::StoredRow& row : rows) plates << row.plate;
    return plates.join(u',');
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

QString Scalar(const QString& path, const QString& sql) {
    store::Connection connection;
    connection.Db().setDatabaseName(path);
    if (!connection.Db().open()) return QString();
    QSqlQuery query(connection.Db());
    // A statement that fails, one that gives no row and a NULL value all end as an empty string,
    // so a caller can't tell them apart.
    if (!query.exec(sql) || !query.next()) return QString();
    return query.value(0).toString();
}

bool Execute(const QString& path, const QString& sql) {
    store::Connection connection;
    connection.Db().setDatabaseName(path);
    if (!connection.Db().open()) return false;
    QSqlQuery query(connection.Db());
    return query.exec(sql);
}

}  // namespace store_test
