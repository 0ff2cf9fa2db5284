#pragma once
// Pushes the results store's rows to the station's server, on a thread and a connection of its
// own, so that neither the window nor the store ever waits on the network. Every row is in the
// local file first; the worker sends what the server has not confirmed yet in batches
// (INSERT … ON CONFLICT (id) DO NOTHING, then the state of rows saved or cleared since), and
// records per row what the server confirmed. While the server cannot be reached rows simply stay
// unconfirmed in the file, however many; retries back off from 1 s, doubling to 10 s, with
// jitter, and go on by themselves. A password the server refuses is tried again once a minute:
// waiting does not mend it, and every try is a failed login in the server's log.

#include <QObject>
#include <QString>
#include <condition_variable>
#include <mutex>

#include "platform/worker.h"
#include "store/site_config.h"

namespace store {

struct SiteStatus {
    enum class Kind {
        kStarting,         // not connected yet
        kSynced,           // the server has every row
        kPending,          // rows are being pushed
        kUnreachable,      // the server cannot be reached or refuses us: reason says why
        kPasswordRefused,  // the server refused the password: reason in its words
    } kind = Kind::kStarting;
    qint64 pending = 0;  // rows (or state changes) the server has not confirmed
    QString reason;
    bool plainText = false;  // connected without a checked certificate (insecure=yes)
    bool operator==(const SiteStatus&) const = default;
};

// "站点库：已同步", "站点库：N 条待上传", "站点库：无法连接（原因）", "站点库：密码被拒绝（原因）",
// with "（未加密）" after it over a connection insecure=yes let go unchecked.
QString SiteStatusText(const SiteStatus& status);

class SiteSync : public QObject {
    Q_OBJECT

  public:
    // Rows go this many to a statement: see the README for the figures behind it.
    static constexpr int kBatchRows = 500;
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLastRetryMs = 10000;
    static constexpr int kPasswordRetryMs = 60000;

    SiteSync(const QString& storePath, const SiteConfig& config, QObject* parent = nullptr);
    // The bench compares batch sizes.
    void SetBatchRowsForBenchmark(int rows) { batchRows_ = rows; }
    // Connect the signal first.
    void Start();
    // Stops at once, whatever the worker waits for on the server: a connection being made, its
    // TLS or password, a statement under way (its rows stay unconfirmed for the next time).
    ~SiteSync() override;

    SiteStatus Status() const;
    // New work in the store: look now rather than at the next poll.
    void Nudge();
    // Looks now and waits, at most `ms`, for the answer: true when the server had every row the
    // store held at the call, false when it cannot be reached or the time ran out (Status()
    // says which). A status read just after a commit may still be the one from before it.
    bool SyncedNow(int ms);

  signals:
    // On the worker's thread, whenever the status changes; Status() says what it is. It carries
    // no copy: one made on the worker's thread and read on the window's would be ordered only by
    // Qt's event queue, which ThreadSanitizer cannot see into.
    void statusChanged();

  private:
    class Worker;
    void Run();
    void Publish(const SiteStatus& status);
    // The pass that began with `round` has come to synced or unreachable.
    void Answer(quint64 round);
    // Until stopping, nudged or `ms` passed; false when stopping.
    bool Sleep(int ms);
    bool Stopping() const;

    const QString storePath_;
    const SiteConfig config_;
    int batchRows_ = kBatchRows;  // set before Start()
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool nudged_ = false;
    // Rounds asked for by SyncedNow, and the last one a pass that began after it has answered.
    quint64 asked_ = 0;
    quint64 answered_ = 0;
    std::condition_variable answer_;
    // Readable from the stop on: the worker's waits on the server poll it.
    const int stop_;
    SiteStatus status_;
    bool started_ = false;
    platform::Worker thread_;
};

}  // namespace store
