#pragma once
// How long the thread that runs it is kept from its own event loop: a precise timer of a few
// milliseconds records every gap between two of its beats.

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <vector>

class Heartbeat {
  public:
    explicit Heartbeat(int intervalMs) {
        timer_.setInterval(intervalMs);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            gapsNs_.push_back(now - lastNs_);
            lastNs_ = now;
        });
    }
    void Start() {
        gapsNs_.clear();
        clock_.start();
        lastNs_ = 0;
        timer_.start();
    }
    void Stop() { timer_.stop(); }

    double LongestMs() const {
        return gapsNs_.empty() ? 0 : *std::max_element(gapsNs_.begin(), gapsNs_.end()) / 1e6;
    }
    // The gap that `share` of all gaps are no longer than (0.99: the p99).
    double QuantileMs(double share) const {
        if (gapsNs_.empty()) return 0;
        std::vector<qint64> sorted = gapsNs_;
        const size_t at = std::min(sorted.size() - 1, static_cast<size_t>(share * sorted.size()));
        std::nth_element(sorted.begin(), sorted.begin() + at, sorted.end());
        return sorted[at] / 1e6;
    }
    size_t Beats() const { return gapsNs_.size(); }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    std::vector<qint64> gapsNs_;
};
