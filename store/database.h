#pragma once
// A connection of the calling thread to the store's file, and how it is opened: for writing (WAL,
// synchronous=FULL, the schema brought up to date, a damaged file moved aside and a new one
// started) or for reading alongside a writer.

#include <QSqlDatabase>
#include <QString>

#include "store/problem.h"

namespace store {

// How long a statement waits for another program's write lock (the window and keltavo-cli may
// write at once; a commit holds it for milliseconds).
inline constexpr int kBusyTimeoutMs = 5000;

// Owns one QSqlDatabase connection; Qt SQL wants it used and removed on the thread that made it.
class Connection {
  public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QSqlDatabase& Db() { return db_; }
    bool IsOpen() const { return db_.isOpen(); }
    void Close();

  private:
    QString name_;
    QSqlDatabase db_;
};

struct OpenOutcome {
    bool ok = false;
    Problem problem;       // when not ok
    QString movedAsideTo;  // a damaged file was moved here and a new one started
    bool empty = false;    // reading: no file or no tables yet, so no rows
};

OpenOutcome OpenForWriting(Connection& connection, const QString& path);
// Never creates the file and never writes to it.
OpenOutcome OpenForReading(Connection& connection, const QString& path);

// "<path>.damaged-<yyyy-MM-dd>", with "-2", "-3" … when that is taken; the WAL goes along under
// its matching name. Empty, with errno set, when the move failed.
QString MoveAside(const QString& path);

}  // namespace store
