#include "controller_watch.h"

#include "controller_feed.h"
#include "convert.h"
#include "folder_lock.h"
#include "guard.h"
#include "session.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>

namespace kpw {

namespace {

// The first reconnection comes this long after a loss; each failure doubles the wait, up to
// MaxReconnectMs or the polling period, whichever is shorter; each wait is cut by up to a
// fifth at random, so controllers lost together do not come back in one burst.
constexpr int FirstReconnectMs = 1000;
constexpr int MaxReconnectMs = 10000;
// A request not answered by a status frame within this time ends the connection: a path that
// drops TCP alone (the echo still answered) or a controller that hangs is found out.
constexpr int AnswerLimitMs = 5000;
// Each connection attempt of the service gives up after this: a controller on the local network
// answers in milliseconds, and a shorter attempt brings readings back sooner after an outage.
constexpr int ServiceConnectLimitMs = 5000;
// After this many connections in a row that the controller closed before any frame, it is
// told that the controller closes every connection.
constexpr int ClosesTold = 3;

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

// "31 °C" for a number the field shows, the field's text otherwise.
QString degrees(const FieldValue& field) {
    if (const auto v = fieldNumber(field.text)) return QStringLiteral("%1 °C").arg(*v);
    return field.text.trimmed();
}

// One controller watched as the window with "Sprawdzaj co:" ticked would watch it, through a
// session of its own, with its folder locked and its snapshot in the metrics. On top of the
// window's behaviour it reconnects within seconds after a loss, gives up a request that stays
// unanswered, and tells each change once on the log.
class SessionWatch final : public QObject, public ControllerWatch {
  public:
    SessionWatch(const ControllerConfig& config, MetricsRegistry& registry, int periodMs,
                 std::unique_ptr<FolderLock> lock, LogLine log, WatchEvents events)
        : config_(config), log_(std::move(log)), events_(std::move(events)), lock_(std::move(lock)),
          feed_(registry, config.name,
                periodMs > 0 ? (periodMs + 999) / 1000 : config.pollMinutes * 60, nowSeconds()),
          session_(settingsOf(config, periodMs), [this](const QString& m) { report(m); }) {
        const int period = periodMs > 0 ? periodMs : config.pollMinutes * 60000;
        reconnectCapMs_ = std::min(MaxReconnectMs, period);
        if (periodMs > 0) {
            session_.setPeriods(periodMs, WatchdogPeriodMs, LampLitMs);
            feed_.setStaleAfterMs(3 * qint64(periodMs));
        }
        session_.setLampShown(false);
        session_.setConnectTimeLimit(ServiceConnectLimitMs);
        wire();
        try {
            session_.openHistory();
        } catch (const AppError& e) {
            report(e.message());
        }
        // What a restart must not forget: when the controller last answered.
        if (const auto last = lastTemperatureRecordTime(config.folder))
            feed_.restoreLastFrame(double(last->toMSecsSinceEpoch()) / 1000.0);
        QTimer::singleShot(nextStartDelayMs(), this, [this] { session_.start(true); });
    }

    void tick(qint64 nowMs) override {
        feed_.checkStale(nowMs);
        if (historyCheckPending_) {
            historyCheckPending_ = false;
            if (historyFailing_ && !historyFrameFailed_) {
                historyFailing_ = false;
                say(QStringLiteral("zapis historii znów działa"));
            }
        }
        if (waiting_ && nowMs - waitingSinceMs_ >= AnswerLimitMs) giveUpRequest();
        if (reconnectAtMs_ != 0 && nowMs >= reconnectAtMs_) reconnect();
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

    void wire() {
        connect(&session_, &Session::lookChanged, this, [this] {
            feed_.setLinkUp(session_.look().connected, nowSeconds());
            if (events_.linkChanged) events_.linkChanged(config_.name, session_.look().connected);
        });
        connect(&session_, &Session::connected, this, [this] { onConnected(); });
        connect(&session_, &Session::disconnected, this, [this] { onDisconnected(); });
        connect(&session_, &Session::linkLost, this, [this](LinkLossKind kind) {
            feed_.linkLost();
            pendingLoss_.clear();
            lose(linkLossText(kind));
            dropAndReconnect();
        });
        connect(&session_, &Session::connectionFailed, this, [this](bool) {
            feed_.connectionFailed();
            tellPendingLoss();
            attemptFailed_ = true;
            scheduleReconnect();
        });
        // Comes right after connectionFailed, with the reason.
        connect(&session_, &Session::linkError, this, [this](const QString& message) {
            if (!std::exchange(attemptFailed_, false) || std::exchange(failureTold_, true)) return;
            say(QStringLiteral("nie można nawiązać połączenia (%1); próbuję dalej").arg(message));
        });
        connect(&session_, &Session::statusRequested, this, [this] { onRequest(); });
        connect(&session_, &Session::dataReceived, this, [this](qsizetype bytes) {
            if (bytes > 0) gotBytes_ = true;
        });
        connect(&session_, &Session::frameAccepted, this, [this](const AcceptedFrame& frame) {
            onFrame(frame);
            if (events_.frameAccepted) events_.frameAccepted(config_.name, frame);
        });
        connect(&session_, &Session::historyWriteFailed, this,
                [this](const QString& message) { onHistoryFailed(message); });
    }

    void onConnected() {
        failureTold_ = false;
        framesOnConnection_ = 0;
        // Polling is ticked on the first connection; a reconnection of the service's own
        // finds it ticked but stopped, as a lost connection leaves it.
        runGuarded([this](const QString& m) { report(m); },
                   [this] {
                       if (!session_.isPolling()) {
                           session_.setPolling(false);
                           session_.setPolling(true);
                       }
                       // A status request right after each connection; the polling timer asks from
                       // then on.
                       session_.SendStatusRequest();
                   });
    }

    void onDisconnected() {
        judgeAnswer();
        waiting_ = false;
        if (std::exchange(droppedByUs_, false)) return;
        // The controller closed the connection (or it broke): a lost link, as the help says.
        feed_.linkLost();
        if (framesOnConnection_ == 0) {
            tellPendingLoss();
            if (++closesWithoutFrame_ == ClosesTold)
                say(QStringLiteral("zamyka każde połączenie bez odpowiedzi"));
        }
        // Told only if the reconnection brings no frame: a controller that closes after each
        // answer is counted, not told every second.
        if (up_) pendingLoss_ = QStringLiteral("sterownik zamknął połączenie");
        scheduleReconnect();
    }

    void onRequest() {
        judgeAnswer();
        requestOpen_ = true;
        answered_ = false;
        gotBytes_ = false;
        if (!waiting_) {
            waiting_ = true;
            waitingSinceMs_ = monotonicNowMs();
        }
    }

    // The answer to the latest request is judged once the next one goes out or the
    // connection ends: a status frame, something else (rejected), or nothing at all.
    void judgeAnswer() {
        if (!std::exchange(requestOpen_, false) || answered_) return;
        if (gotBytes_)
            feed_.answerRejected();
        else
            feed_.requestUnanswered();
        if (gotBytes_) notAFrame_ = true;
    }

    // The request has waited AnswerLimitMs: the connection is given up and made again.
    void giveUpRequest() {
        waiting_ = false;
        if (!silenceTold_) {
            silenceTold_ = true;
            say(gotBytes_ || notAFrame_
                    ? QStringLiteral("odpowiada, ale nie ramką stanu; łączę ponownie")
                    : QStringLiteral("nie odpowiada na zapytania; łączę ponownie"));
        }
        judgeAnswer();
        feed_.linkLost();
        tellPendingLoss();
        lose(QStringLiteral("brak odpowiedzi"));
        dropAndReconnect();
    }

    void onFrame(const AcceptedFrame& frame) {
        feed_.frameAccepted(frame.fields, frame.verdict,
                            double(frame.clock.dateTime.toMSecsSinceEpoch()) / 1000.0,
                            monotonicNowMs(), frame.text);
        answered_ = true;
        waiting_ = false;
        notAFrame_ = false;
        silenceTold_ = false;
        closesWithoutFrame_ = 0;
        ++framesOnConnection_;
        reconnectDelayMs_ = FirstReconnectMs;
        historyCheckPending_ = true;
        historyFrameFailed_ = false;
        pendingLoss_.clear();
        if (!up_) {
            up_ = true;
            say(QStringLiteral("połączono, odpowiada"));
        }
        tellOverTemperature(frame);
    }

    void tellOverTemperature(const AcceptedFrame& frame) {
        for (size_t n = 0; n < size_t(ChannelCount); ++n) {
            const bool over = frame.verdict.overTemperature[n];
            if (over == overTemperature_[n]) continue;
            overTemperature_[n] = over;
            const FieldValue& measured = frame.fields.eot[n];
            say(over ? QStringLiteral("K%1: przekroczenie temperatury (%2, próg %3)")
                           .arg(n + 1)
                           .arg(degrees(measured), degrees(frame.fields.etg[n]))
                     : QStringLiteral("K%1: koniec przekroczenia temperatury (%2)")
                           .arg(n + 1)
                           .arg(degrees(measured)));
        }
    }

    // Lines not written are counted; the failure is told when it starts and when it ends, not
    // at every period.
    void onHistoryFailed(const QString& message) {
        lastHistoryMessage_ = message;
        const QStringList lines = message.split(u'\n', Qt::SkipEmptyParts);
        feed_.historyWriteFailed(int(std::max<qsizetype>(1, lines.size())));
        historyFrameFailed_ = true;
        if (historyFailing_) return;
        historyFailing_ = true;
        for (const QString& line : lines)
            say(QStringLiteral("zapis historii: %1").arg(line));
    }

    void tellPendingLoss() {
        if (!pendingLoss_.isEmpty()) lose(std::exchange(pendingLoss_, QString()));
    }

    // The link as the log tells it: down from the first loss to the next frame.
    void lose(const QString& why) {
        if (!up_) return;
        up_ = false;
        say(why);
    }

    void dropAndReconnect() {
        if (session_.linkState() != TcpClientComponent::State::Idle) {
            droppedByUs_ = session_.isConnected() ||
                           session_.linkState() == TcpClientComponent::State::Closing;
            session_.dropConnection();
            droppedByUs_ = false;
        }
        scheduleReconnect();
    }

    void scheduleReconnect() {
        if (reconnectAtMs_ != 0) return;
        const int wait =
            reconnectDelayMs_ -
            int(QRandomGenerator::global()->bounded(std::max(1, reconnectDelayMs_ / 5)));
        reconnectAtMs_ = monotonicNowMs() + wait;
        reconnectDelayMs_ = std::min(reconnectDelayMs_ * 2, reconnectCapMs_);
    }

    void reconnect() {
        switch (session_.linkState()) {
        case TcpClientComponent::State::Idle:
            reconnectAtMs_ = 0;
            runGuarded([this](const QString& m) { report(m); },
                       [this] { session_.reconnectNow(); });
            return;
        case TcpClientComponent::State::Connected:
            reconnectAtMs_ = 0; // polling has reconnected meanwhile
            return;
        default:
            return; // an attempt is under way; its failure schedules the next
        }
    }

    void say(const QString& what) {
        log_(QStringLiteral("Sterownik %1: %2").arg(config_.name, what));
    }

    // Every line of an error names the controller; a history failure is told by its own.
    void report(const QString& message) {
        if (message == lastHistoryMessage_) return;
        for (const QString& line : message.split(u'\n', Qt::SkipEmptyParts))
            say(QStringLiteral("błąd: %1").arg(line));
    }

    ControllerConfig config_;
    LogLine log_;
    WatchEvents events_;
    std::unique_ptr<FolderLock> lock_;
    ControllerFeed feed_;
    Session session_;
    int reconnectCapMs_ = MaxReconnectMs;
    int reconnectDelayMs_ = FirstReconnectMs;
    qint64 reconnectAtMs_ = 0; // when the next attempt of our own is due; 0: none
    bool droppedByUs_ = false;
    // The request under way and its answer.
    bool requestOpen_ = false;
    bool answered_ = false;
    bool gotBytes_ = false;
    bool waiting_ = false; // a request has gone out and no frame has come since
    qint64 waitingSinceMs_ = 0;
    // What the log has told.
    bool up_ = false;
    bool failureTold_ = false;
    bool silenceTold_ = false;
    bool notAFrame_ = false;
    int closesWithoutFrame_ = 0;
    int framesOnConnection_ = 0;
    std::array<bool, ChannelCount> overTemperature_{};
    bool attemptFailed_ = false;
    QString pendingLoss_; // a close not yet told
    QString lastHistoryMessage_;
    bool historyFailing_ = false;
    bool historyFrameFailed_ = false;
    bool historyCheckPending_ = false;
};

} // namespace

qint64 monotonicNowMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed() + 1; // never 0: 0 means "none" to the deadlines
}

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
