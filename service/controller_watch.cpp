#include "controller_watch.h"

#include "controller_feed.h"
#include "folder_lock.h"
#include "guard.h"
#include "session.h"

#include <QDateTime>
#include <QDir>
#include <QTimer>

namespace kpw {

namespace {

double nowSeconds() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Controllers started together would connect together, and their watchdogs would then send
// their echoes in the same instant every 10 s: a thousand replies at once can overflow the
// shared echo socket's receive queue and read as lost links. Each new watch starts in the next
// of these slots, so the echoes spread over the watchdog's period.
constexpr int StartSlots = 100;
constexpr int StartSlotMs = WatchdogPeriodMs / StartSlots;

int nextStartDelayMs() {
    static int started = 0;
    return (started++ % StartSlots) * StartSlotMs;
}

// One controller watched as the window with "Sprawdzaj co:" ticked would watch it, through a
// session of its own, with its folder locked and its snapshot in the metrics.
class SessionWatch final : public QObject, public ControllerWatch {
  public:
    SessionWatch(const ControllerConfig& config, MetricsRegistry& registry, int periodMs,
                 std::unique_ptr<FolderLock> lock, LogLine log, WatchEvents events)
        : config_(config), log_(std::move(log)), events_(std::move(events)), lock_(std::move(lock)),
          feed_(registry, config.name,
                periodMs > 0 ? (periodMs + 999) / 1000 : config.pollMinutes * 60, nowSeconds()),
          session_(settingsOf(config, periodMs), [this](const QString& m) { report(m); }) {
        if (periodMs > 0) session_.setPeriods(periodMs, WatchdogPeriodMs, LampLitMs);
        connect(&session_, &Session::lookChanged, this, [this] {
            feed_.setLinkUp(session_.look().connected, nowSeconds());
            if (events_.linkChanged) events_.linkChanged(config_.name, session_.look().connected);
        });
        connect(&session_, &Session::linkLost, this, [this](LinkLossKind kind) {
            feed_.linkLost();
            log_(QStringLiteral("Sterownik %1: %2").arg(config_.name, linkLossText(kind)));
        });
        connect(&session_, &Session::connectionFailed, this, [this](bool logged) {
            feed_.connectionFailed();
            if (!logged)
                log_(QStringLiteral("Sterownik %1: Nie można nawiązać połączenia #2#")
                         .arg(config_.name));
        });
        connect(&session_, &Session::frameAccepted, this, [this](const AcceptedFrame& frame) {
            feed_.frameAccepted(frame.fields, frame.verdict,
                                double(frame.clock.dateTime.toMSecsSinceEpoch()) / 1000.0);
            if (events_.frameAccepted) events_.frameAccepted(config_.name, frame);
        });
        connect(&session_, &Session::historyWriteFailed, this,
                [this](const QString&) { feed_.historyWriteFailed(); });
        // A status request right after each connection; the polling timer asks from then on.
        connect(&session_, &Session::connected, this, [this] {
            runGuarded([this](const QString& m) { report(m); },
                       [this] { session_.SendStatusRequest(); });
        });

        try {
            session_.openHistory();
        } catch (const AppError& e) {
            report(e.message());
        }
        // The session ticks polling on its first connection. Until one is made, the attempt
        // is repeated every period, as polling would repeat it.
        retry_.setInterval(periodMs > 0 ? periodMs : config.pollMinutes * 60000);
        connect(&retry_, &QTimer::timeout, this, [this] {
            if (session_.isPolling()) {
                retry_.stop();
                return;
            }
            if (session_.linkState() == TcpClientComponent::State::Idle) session_.start(true);
        });
        QTimer::singleShot(nextStartDelayMs(), this, [this] {
            retry_.start();
            session_.start(true);
        });
    }

  private:
    static SessionSettings settingsOf(const ControllerConfig& c, int periodMs) {
        SessionSettings s;
        s.address = c.address;
        s.port = c.port;
        s.serial = c.serial;
        // A period in milliseconds is one "minute" of that length.
        s.pollMinutes = periodMs > 0 ? QStringLiteral("1") : QString::number(c.pollMinutes);
        s.polling = false; // ticked by start(true) once connected
        s.dataFolder = c.folder;
        return s;
    }
    void report(const QString& message) {
        log_(QStringLiteral("Sterownik %1: błąd: %2").arg(config_.name, message));
    }

    ControllerConfig config_;
    LogLine log_;
    WatchEvents events_;
    std::unique_ptr<FolderLock> lock_;
    ControllerFeed feed_;
    Session session_;
    QTimer retry_;
};

} // namespace

std::unique_ptr<ControllerWatch> makeControllerWatch(const ControllerConfig& config,
                                                     MetricsRegistry& registry, int periodMs,
                                                     const LogLine& log, QString* problem,
                                                     const WatchEvents& events) {
    if (!QDir().mkpath(config.folder)) {
        *problem = QStringLiteral("nie można utworzyć folderu %1").arg(config.folder);
        return nullptr;
    }
    auto lock = std::make_unique<FolderLock>(FolderLock::tryAcquire(config.folder));
    switch (lock->state()) {
    case FolderLock::State::Acquired:
        break;
    case FolderLock::State::Busy:
        *problem = QStringLiteral("w folderze %1 pracuje już inny program").arg(config.folder);
        return nullptr;
    case FolderLock::State::Failed:
        *problem = QStringLiteral("folder %1: %2").arg(config.folder, lock->errorText());
        return nullptr;
    }
    return std::make_unique<SessionWatch>(config, registry, periodMs, std::move(lock), log, events);
}

} // namespace kpw
