// kpw58d: the monitor without a window. Watches every controller of one configuration file and
// serves their state to Prometheus.
#include "controller_watch.h"
#include "detached_work.h"
#include "metrics_server.h"
#include "service.h"
#include "service_config.h"
#include "service_options.h"
#include "systemd_notify.h"
#include "unix_signals.h"

#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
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

// Descriptors of one controller: its connection, its folder lock, and an echo socket while an
// echo waits (a datagram ICMP socket is one per echo).
constexpr qint64 DescriptorsPerController = 3;
// Descriptors kept for everything else: the metrics server and its clients, the signal pipe,
// a history file being written, the shared echo sockets, a configuration being read.
constexpr qint64 ReservedDescriptors = 64;

// Raises the soft limit of open files to the hard one and returns how many controllers it
// holds (at least one).
qint64 controllerCapacity() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 0;
    if (files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &files) != 0) getrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur == RLIM_INFINITY) return 0;
    return std::max<qint64>(1, (qint64(files.rlim_cur) - ReservedDescriptors) /
                                   DescriptorsPerController);
}

} // namespace

int main(int argc, char** argv) {
    // Every clock reading turns local time: without TZ the C library looks at /etc/localtime
    // again each time (a stat(2) per reading, several per frame). Named once, the zone is read
    // once; its own changes of summer time are in the file, a new zone needs a restart.
    if (!qEnvironmentVariableIsSet("TZ")) qputenv("TZ", ":/etc/localtime");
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

    const qint64 capacity = controllerCapacity();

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
    service.setControllerCapacity(capacity);
    MetricsServer metrics([&service] { return service.metrics().render(); });
    if (!metrics.listen(options.listenAddress, options.listenPort)) {
        logLine(QStringLiteral("kpw58d: nie można nasłuchiwać na %1:%2 (%3)")
                    .arg(options.listenAddress.toString())
                    .arg(options.listenPort)
                    .arg(metrics.errorText()));
        return ExitServiceFailed;
    }
    logLine(QStringLiteral("kpw58d: metryki na http://%1:%2/metrics")
                .arg(options.listenAddress.toString())
                .arg(metrics.port()));

    QObject::connect(&service, &Service::applied, &systemd, &SystemdNotifier::status);
    service.apply(config);
    systemd.ready(QStringLiteral("obserwowane sterowniki: %1").arg(service.watchCount()));
    systemd.startWatchdog();

    // The new file is read and checked on a thread of its own, so the controllers go on being
    // polled meanwhile; it is applied here, between two events. A SIGHUP while one is read
    // reads the file again once that one is done.
    DetachedWork reading;
    bool readAgain = false;
    std::function<void()> reload = [&] {
        const bool started = reading.start(
            &service,
            [path = options.configPath, root = options.dataRoot] {
                return readServiceConfig(path, root);
            },
            [&](const ServiceConfig& next) {
                service.apply(next);
                systemd.ready(
                    QStringLiteral("obserwowane sterowniki: %1").arg(service.watchCount()));
                if (std::exchange(readAgain, false)) reload();
            });
        if (!started) {
            service.apply(readServiceConfig(options.configPath, options.dataRoot));
            systemd.ready(QStringLiteral("obserwowane sterowniki: %1").arg(service.watchCount()));
        }
    };
    QObject::connect(&unixSignals, &UnixSignals::reloadRequested, &service, [&] {
        systemd.reloading();
        logLine(QStringLiteral("kpw58d: SIGHUP, czytam %1 ponownie").arg(options.configPath));
        if (reading.running())
            readAgain = true;
        else
            reload();
    });
    QObject::connect(&unixSignals, &UnixSignals::stopRequested, &app, [&](int number) {
        systemd.stopping();
        logLine(QStringLiteral("kpw58d: sygnał %1, kończę pracę").arg(number));
        service.stopAll();
        QCoreApplication::exit(0);
    });
    return QCoreApplication::exec();
}
