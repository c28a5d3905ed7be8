#pragma once

#include "metrics.h"
#include "service_config.h"

#include <QObject>
#include <QString>
#include <QTextStream>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

namespace kpw {

// What watches one controller while it is configured; destroying it stops the watching and
// releases its folder.
class ControllerWatch {
  public:
    virtual ~ControllerWatch() = default;
    // The service's sweep, every SweepMs: deadlines that are checked now and then rather than
    // each kept by a timer of its own (a timer restarted at every frame costs every other
    // controller's timers a search). nowMs on a monotonic clock.
    virtual void tick(qint64 nowMs) { (void)nowMs; }
};

// The sweep's period.
inline constexpr int SweepMs = 250;
// The monotonic clock of the sweep, in milliseconds.
qint64 monotonicNowMs();

// Makes the watch of one controller; returns null with a Polish reason when the controller
// cannot be watched now (its folder held by another program, say).
using WatchFactory = std::function<std::unique_ptr<ControllerWatch>(
    const ControllerConfig& config, MetricsRegistry& registry, QString* problem)>;

// The controllers of one configuration file, each watched on its own, and what the re-read
// file changes.
class Service final : public QObject {
    Q_OBJECT
  public:
    // Messages (one line each) go to log.
    Service(WatchFactory factory, std::function<void(const QString&)> log,
            QObject* parent = nullptr);
    ~Service() override;

    // Watches the controllers of a good configuration; a bad one changes nothing and its
    // problems are logged. True when the configuration was good.
    bool apply(const ServiceConfig& config);
    // Stops every controller; the folders are released.
    void stopAll();
    // A controller that cannot start (its folder held by a window, say) is tried again at this
    // interval until it starts; a problem is logged once, not at every try. 60 s by default.
    void setRetryIntervalMs(int ms) { retry_.setInterval(ms); }
    // The most controllers the service can hold open at once (its descriptors); 0: no limit.
    void setControllerCapacity(qint64 capacity) { capacity_ = capacity; }

    const ServiceConfig& config() const { return config_; }
    MetricsRegistry& metrics() { return metrics_; }
    bool isWatching(const QString& name) const { return watches_.count(name) != 0; }
    int watchCount() const { return int(watches_.size()); }

  Q_SIGNALS:
    void applied(const QString& summary);

  private:
    void startWatch(const ControllerConfig& config);
    // Starts the configured controllers that are not watched; the retry runs while any is left.
    void startMissing();

    void setInfo(const ControllerConfig& config);
    void sweep();

    WatchFactory factory_;
    std::function<void(const QString&)> log_;
    ServiceConfig config_;
    MetricsRegistry metrics_;
    std::map<QString, std::unique_ptr<ControllerWatch>> watches_;
    std::map<QString, QString> problems_; // the last problem logged for a controller not started
    QTimer retry_;
    QTimer sweep_;
    qint64 capacity_ = 0;
};

} // namespace kpw
