// kpw58d: the monitor without a window. Watches every controller of one configuration file and
// serves their state to Prometheus.
#include "console_routes.h"
#include "controller_watch.h"
#include "http_router.h"
#include "metrics_server.h"
#include "service.h"
#include "service_config.h"
#include "service_options.h"
#include "systemd_notify.h"
#include "unix_signals.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <sys/resource.h>

using namespace kpw;

namespace {

void printLine(FILE* stream, const QString& text) {
    const QByteArray bytes = (text + u'\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void logLine(const QString& text) {
    printLine(stderr, text);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const ServiceOptions options = parseServiceOptions(QCoreApplication::arguments());
    switch (options.outcome) {
    case ServiceOptions::Outcome::Help:
        printLine(stdout, serviceHelpText());
        return 0;
    case ServiceOptions::Outcome::Error:
        printLine(stderr, QStringLiteral("kpw58d: %1").arg(options.message));
        return ExitServiceBadInput;
    case ServiceOptions::Outcome::Run:
    case ServiceOptions::Outcome::Check:
        break;
    }

    // A bad file starts nothing and writes nothing.
    const ServiceConfig config = readServiceConfig(options.configPath, options.dataRoot);
    if (!config.isGood()) {
        for (const QString& problem : config.problems)
            logLine(problem);
        return ExitServiceBadInput;
    }
    if (options.outcome == ServiceOptions::Outcome::Check) {
        printLine(stdout, QStringLiteral("%1: poprawny, sterowników: %2")
                              .arg(options.configPath)
                              .arg(config.controllers.size()));
        return 0;
    }

    // Each controller keeps a connection open, and its echoes and history writes open more for
    // a moment: the soft limit of open files goes up to the hard one.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    UnixSignals unixSignals;
    if (!unixSignals.isReady()) {
        logLine(QStringLiteral("kpw58d: nie można obsłużyć sygnałów"));
        return ExitServiceFailed;
    }
    SystemdNotifier systemd;
    Service service(
        [periodMs = options.periodMs](const ControllerConfig& c, MetricsRegistry& registry,
                                      QString* problem) {
            return makeControllerWatch(c, registry, periodMs, &logLine, problem);
        },
        &logLine);
    // A controller that cannot start yet is tried again once a polling period.
    if (options.periodMs > 0) service.setRetryIntervalMs(options.periodMs);
    MetricsServer metrics([&service] { return service.metrics().render(); });
    HttpRouter router;
    Console console(service, {options.viewWithoutLogin});
    console.addRoutes(router);
    metrics.setRouter(&router);
    if (!metrics.listen(options.listenAddress, options.listenPort)) {
        logLine(QStringLiteral("kpw58d: nie można nasłuchiwać na %1:%2 (%3)")
                    .arg(options.listenAddress.toString())
                    .arg(options.listenPort)
                    .arg(metrics.errorText()));
        return ExitServiceFailed;
    }
    const QString origin =
        QStringLiteral("http://%1:%2").arg(options.listenAddress.toString()).arg(metrics.port());
    logLine(QStringLiteral("kpw58d: konsola na %1/, metryki na %1/metrics").arg(origin));

    QObject::connect(&service, &Service::applied, &systemd, &SystemdNotifier::status);
    service.apply(config);
    systemd.ready(QStringLiteral("obserwowane sterowniki: %1").arg(service.watchCount()));
    systemd.startWatchdog();

    QObject::connect(&unixSignals, &UnixSignals::reloadRequested, &service, [&] {
        systemd.reloading();
        logLine(QStringLiteral("kpw58d: SIGHUP, czytam %1 ponownie").arg(options.configPath));
        service.apply(readServiceConfig(options.configPath, options.dataRoot));
        systemd.ready(QStringLiteral("obserwowane sterowniki: %1").arg(service.watchCount()));
    });
    QObject::connect(&unixSignals, &UnixSignals::stopRequested, &app, [&](int number) {
        systemd.stopping();
        logLine(QStringLiteral("kpw58d: sygnał %1, kończę pracę").arg(number));
        service.stopAll();
        QCoreApplication::exit(0);
    });
    return QCoreApplication::exec();
}
