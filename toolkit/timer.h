#pragma once

#include <QObject>
#include <QTimer>

// A periodic timer whose period is its only setting. A negative period counts as 0; setting the
// period it already has changes nothing; any other period stops the timer and, when above 0,
// starts it again with the new period. A period of 0 leaves it stopped.
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);

    void setPeriod(int milliseconds);
    int period() const { return period_; }
    bool isRunning() const { return timer_.isActive(); }
    // Milliseconds until the next tick; -1 when stopped.
    int remainingTime() const { return timer_.remainingTime(); }

Q_SIGNALS:
    void elapsed();

private:
    QTimer timer_;
    int period_ = 0;
};
