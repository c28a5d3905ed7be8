/*
 * Keeps one running watch per configured controller and brings that set in line with each newly
 * read configuration. apply() compares the new configuration with config_, destroys the watches
 * that go or change, then starts others through the factory. A failed start is only logged, so
 * config_ may list a controller that watches_ lacks.
 */
#include "service.h"

namespace kpw {

Service::Service(WatchFactory factory, std::function<void(const QString&)> log, QObject* parent)
    : QObject(parent), factory_(std::move(factory)), log_(std::move(log)) {}

Service::~Service() {
    stopAll();
}

bool Service::apply(const ServiceConfig& next) {
    if (!next.isGood()) {
        log_(QStringLiteral("Błędy w pliku konfiguracji; sterowniki pracują dalej według "
                            "poprzedniego:"));
        for (const QString& problem : next.problems)
            log_(problem);
        return false;
    }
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
    // Replaced before the starts, because the retry below looks unchanged names up in config_ and
    // dereferences the result.
    config_ = next;
    for (const ControllerConfig& c : diff.changed)
        startWatch(c);
    for (const ControllerConfig& c : diff.added)
        startWatch(c);
    // A controller that could not start before (its folder was busy) is tried again.
    for (const QString& name : diff.unchanged)
        if (!watches_.count(name)) startWatch(*config_.find(name));
    // The first number counts running watches, not configured controllers: with three configured
    // and one that failed to start it is 2.
    const QString summary = QStringLiteral("%1 sterowników; dodane %2, usunięte %3, zmienione %4")
                                .arg(watches_.size())
                                .arg(diff.added.size())
                                .arg(diff.removed.size())
                                .arg(diff.changed.size());
    log_(summary);
    Q_EMIT applied(summary);
    return true;
}

// A failure leaves no entry in watches_, which is how the next apply() knows to try again.
void Service::startWatch(const ControllerConfig& config) {
    QString problem;
    std::unique_ptr<ControllerWatch> watch = factory_(config, metrics_, &problem);
    if (!watch) {
        log_(QStringLiteral("Sterownik %1: nie uruchomiony: %2").arg(config.name, problem));
        return;
    }
    watches_[config.name] = std::move(watch);
    log_(QStringLiteral("Sterownik %1: %2:%3, co %4 min, folder %5")
             .arg(config.name, config.address, config.port)
             .arg(config.pollMinutes)
             .arg(config.folder));
}

void Service::stopAll() {
    // config_ stays, so applying the same configuration later finds its controllers unchanged but
    // unwatched and starts them.
    watches_.clear();
}

} // namespace kpw
