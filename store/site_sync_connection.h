#pragma once
// The sync's own connection to the station's server, in libpq itself and never blocking: every
// wait (the connect, TLS, the password, a statement) is a poll() that the sync's stop cuts short
// at once. Qt's driver connects and runs its statements in libpq's blocking calls, which hold the
// worker, and with it the program's end, until the server answers or the connect timeout passes.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <chrono>
#include <functional>

struct pg_conn;
struct pg_result;

namespace store {

class SyncConnection {
  public:
    // `stop` turns readable once `stopping` is true; it is only polled, never read.
    SyncConnection(int stop, std::function<bool()> stopping);
    ~SyncConnection();
    SyncConnection(const SyncConnection&) = delete;
    SyncConnection& operator=(const SyncConnection&) = delete;

    // As SiteConnection::Open: the same route, options, connect timeout and texts; false with
    // the reason in Error() (nothing when it was the stop).
    bool Open(const QString& connection, bool insecure);
    bool IsOpen() const;
    bool PlainText() const { return plainText_; }
    bool PasswordRefused() const { return passwordRefused_; }
    const QString& Error() const { return error_; }

    // `sql` with $1… bound to `values` (as text; a null is NULL); the first value of its first
    // row to *first when asked. False with the reason in Error().
    bool Exec(const QString& sql, const QVariantList& values = {}, QVariant* first = nullptr);
    // COMMIT, which the server may answer with a rollback.
    bool Commit();

  private:
    enum class Wait { kReady, kTimedOut, kStopped, kFailed };
    using Clock = std::chrono::steady_clock;
    // Until the socket is ready as asked, the deadline (none when it is max()) or the stop.
    Wait WaitFor(bool read, bool write, Clock::time_point deadline = Clock::time_point::max());
    // The whole answer to what was sent; null when it did not come.
    pg_result* Answer();
    bool Failed(const QString& message);
    void Close();

    const int stop_;
    const std::function<bool()> stopping_;
    pg_conn* conn_ = nullptr;
    QString error_;
    bool plainText_ = false;
    bool passwordRefused_ = false;
};

}  // namespace store
