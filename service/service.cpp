/*
 * Turns successive configurations into running watches, one per controller name. apply() compares
 * a good configuration with the one in force, drops the watches that go or change, and starts the
 * new ones. Starts go through startWatch(), which fills watches_ or notes the reason in problems_;
 * startMissing() repeats it for the gaps, from apply() and from the retry timer. A second timer
 * ticks the running watches.
 */
#include "service.h"

#include "counted_text.h"

#include <QDateTime>

namespace kpw {

constexpr int DefaultRetryMs = 60'000;

Service::Service(WatchFactory factory, std::function<void(const QString&)> log, QObject* parent)
    : QObject(parent), factory_(std::move(factory)), log_(std::move(log)) {
    // Only the interval is set here; startMissing() starts this timer when some configured
    // controller is left without a watch.
    retry_.setInterval(DefaultRetryMs);
    connect(&retry_, &QTimer::timeout, this, &Service::startMissing);
    sweep_.setInterval(SweepMs);
    connect(&sweep_, &QTimer::timeout, this, &Service::sweep);
    sweep_.start();
}

// One clock reading serves the whole pass, so the watches see the same time. tick() must not add
// or remove watches, because the loop is walking the map.
void Service::sweep() {
    const qint64 now = monotonicNowMs();
    for (auto& [name, watch] : watches_)
        watch->tick(now);
}

void Service::setInfo(const ControllerConfig& c) {
    ControllerInfo info{c.address.toUtf8(), c.port.toUtf8(), c.serial.toUtf8(), {}};
    for (const ControllerLabel& label : c.labels)
        info.labels.append({label.name.toUtf8(), label.value});
    metrics_.setInfo(c.name, info);
}

// Clearing here ends the watches while the timers, metrics_ and log_ still exist; left to member
// destruction, the timers would go first.
Service::~Service() {
    stopAll();
}

bool Service::apply(const ServiceConfig& next) {
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // Returning before the diff leaves config_, watches_ and problems_ as they were; only the log
    // and the reload metric record the attempt.
    if (!next.isGood()) {
        log_(QStringLiteral("Błędy w pliku konfiguracji; sterowniki pracują dalej według "
                            "poprzedniego:"));
        for (const QString& problem : next.problems)
            log_(problem);
        metrics_.setReloadOutcome(false, now);
        return false;
    }
    metrics_.setReloadOutcome(true, now);
    if (next.controllers.isEmpty())
        log_(QStringLiteral("Ostrzeżenie: plik konfiguracji nie opisuje żadnego sterownika"));
    // This only warns: the configuration is still applied, and startWatch() enforces the limit.
    if (capacity_ > 0 && next.controllers.size() > capacity_)
        log_(QStringLiteral("Ostrzeżenie: limit otwartych plików (RLIMIT_NOFILE) wystarcza na "
                            "%1, a plik opisuje %2; nadmiarowe nie będą obserwowane, dopóki "
                            "limit (LimitNOFILE=) nie wzrośnie")
                 .arg(countedText(capacity_, "sterownik", "sterowniki", "sterowników"),
                      countedText(next.controllers.size(), "sterownik", "sterowniki",
                                  "sterowników")));
    const ConfigDiff diff = diffConfigs(config_, next);
    // Every controller that goes or changes lets its folder go before any other starts: two
    // controllers may exchange folders in one reload.
    for (const QString& name : diff.removed) {
        watches_.erase(name);
        log_(QStringLiteral("Sterownik %1: zatrzymany (usunięty z konfiguracji)").arg(name));
    }
    for (const ControllerConfig& c : diff.changed) {
        watches_.erase(c.name);
        log_(QStringLiteral("Sterownik %1: zatrzymany (zmienione ustawienia)").arg(c.name));
    }
    // This must follow the diff, which needs the old configuration, and precede startMissing(),
    // which walks the new one.
    config_ = next;
    problems_.clear(); // a reload tells every problem again, once
    for (const ControllerConfig& c : diff.changed)
        startWatch(c);
    for (const ControllerConfig& c : diff.added)
        startWatch(c);
    // Labels reach the metrics without a restart. find() cannot return null here, since relabelled
    // names come from the configuration just stored. An unwatched controller gets its labels when
    // startWatch() succeeds.
    for (const QString& name : diff.relabelled)
        if (watches_.count(name)) setInfo(*config_.find(name));
    // A controller that could not start before (its folder was busy) is tried again.
    startMissing();
    const QString summary =
        QStringLiteral("%1; dodane %2, usunięte %3, zmienione %4")
            .arg(countedText(qint64(watches_.size()), "sterownik", "sterowniki", "sterowników"))
            .arg(diff.added.size())
            .arg(diff.removed.size())
            .arg(diff.changed.size());
    log_(summary);
    Q_EMIT applied(summary);
    return true;
}

void Service::startMissing() {
    for (const ControllerConfig& c : config_.controllers)
        if (!watches_.count(c.name)) startWatch(c);
    if (qsizetype(watches_.size()) < config_.controllers.size()) {
        if (!retry_.isActive()) retry_.start();
    } else {
        retry_.stop();
    }
}

void Service::startWatch(const ControllerConfig& config) {
    // Beyond the descriptors' capacity nothing starts; apply() has said so once for all.
    if (capacity_ > 0 && qint64(watches_.size()) >= capacity_) return;
    QString problem;
    std::unique_ptr<ControllerWatch> watch = factory_(config, metrics_, &problem);
    if (!watch) {
        // A reason is logged when it is new or differs from the last: "busy", "busy", "denied"
        // over three tries gives two lines.
        auto [known, added] = problems_.try_emplace(config.name, problem);
        if (added || known->second != problem) {
            known->second = problem;
            log_(QStringLiteral("Sterownik %1: nie uruchomiony: %2").arg(config.name, problem));
        }
        return;
    }
    // Forgetting the old reason lets a later failure be logged again, even with the same text.
    problems_.erase(config.name);
    watches_[config.name] = std::move(watch);
    setInfo(config);
    log_(QStringLiteral("Sterownik %1: %2:%3, co %4 min, folder %5")
             .arg(config.name, config.address, config.port)
             .arg(config.pollMinutes)
             .arg(config.folder));
}

void Service::stopAll() {
    watches_.clear();
}

} // namespace kpw
