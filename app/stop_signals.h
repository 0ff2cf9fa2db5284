#pragma once
// SIGTERM and SIGINT end the run as the close box does: the handler only writes a byte into a
// pipe, and the event loop turns it into stopRequested(), so the window closes, the port is
// released and the results store ends its run in order.

#include <QObject>
#include <memory>

class QSocketNotifier;

class StopSignals : public QObject {
    Q_OBJECT

  public:
    explicit StopSignals(QObject* parent = nullptr);
    // Puts the previous handlers back.
    ~StopSignals() override;
    bool ok() const { return notifier_ != nullptr; }

  signals:
    void stopRequested(int signal);

  private:
    void readSignal();

    QSocketNotifier* notifier_ = nullptr;
};
