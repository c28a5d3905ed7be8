// kpw58d: the monitor without a window. Watches every controller of one configuration file and
// serves their state to Prometheus.
#include "controller_watch.h"
#include "landing_page.h"
#include "process_metrics.h"
#include "service.h"
#include "service_config.h"
#include "service_options.h"
#include "systemd_notify.h"
#include "unix_signals.h"
#include "web_config.h"
#include "web_server.h"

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

// The service's own paths: the metrics, the health checks and the landing page.
void addRoutes(WebServer& web, Service& service, const bool& ready) {
    web.route("GET", QStringLiteral("/metrics"), [&service](const HttpRequest&) {
        HttpResponse r;
        r.contentType = MetricsContentType;
        r.body = service.metrics().render() + processMetricsText();
        return r;
    });
    web.route("GET", QStringLiteral("/-/healthy"), [](const HttpRequest&) {
        return HttpResponse::text(200, QStringLiteral("Healthy\n"));
    });
    web.route("GET", QStringLiteral("/-/ready"), [&ready](const HttpRequest&) {
        return ready ? HttpResponse::text(200, QStringLiteral("Ready\n"))
                     : HttpResponse::text(503, QStringLiteral("Not ready\n"));
    });
    web.route("GET", QStringLiteral("/"), [&service](const HttpRequest&) {
        QStringList names;
        for (const ControllerConfig& c : service.config().controllers)
            names << c.name;
        return landingPage(serviceVersion(), names);
    });
}

// Listens on every address of --listen; false after logging the one that failed.
bool listenAll(WebServer& web, const ServiceOptions& options, bool tls) {
    for (const ListenAddress& listen : options.listen) {
        for (const QHostAddress& host : listen.hosts) {
            if (!web.listen(host, listen.port)) {
                logLine(QStringLiteral("kpw58d: nie można nasłuchiwać na %1 (%2: %3)")
                            .arg(listen.text, host.toString(), web.errorText()));
                return false;
            }
        }
    }
    int n = 0;
    for (const ListenAddress& listen : options.listen)
        for (const QHostAddress& host : listen.hosts) {
            const QString shown = host.protocol() == QAbstractSocket::IPv6Protocol
                                      ? u'[' + host.toString() + u']'
                                      : host.toString();
            logLine(QStringLiteral("kpw58d: metryki na %1://%2:%3/metrics")
                        .arg(tls ? u"https"_qs : u"http"_qs, shown)
                        .arg(web.port(n++)));
        }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const ServiceOptions options = parseServiceOptions(QCoreApplication::arguments());
    switch (options.outcome) {
    case ServiceOptions::Outcome::Help:
        printLine(stdout, serviceHelpText());
        return 0;
    case ServiceOptions::Outcome::Version:
        printLine(stdout, serviceVersionLine());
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
    WebConfig webConfig;
    if (!options.webConfigPath.isEmpty()) {
        QString problem;
        const std::optional<WebConfig> read = readWebConfig(options.webConfigPath, &problem);
        if (!read) {
            logLine(QStringLiteral("kpw58d: --web.config.file: %1").arg(problem));
            return ExitServiceBadInput;
        }
        webConfig = *read;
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
    bool ready = false;
    WebServer web;
    web.setWebConfig(webConfig);
    addRoutes(web, service, ready);
    QObject::connect(&web, &WebServer::acceptFailing, &web, [](const QString& reason) {
        logLine(QStringLiteral("kpw58d: nie można przyjąć połączenia HTTP (%1); ponawiam z "
                               "przerwami")
                    .arg(reason));
    });
    QObject::connect(&web, &WebServer::acceptRecovered, &web,
                     [] { logLine(QStringLiteral("kpw58d: połączenia HTTP znów przyjmowane")); });
    if (!listenAll(web, options, webConfig.tls.has_value())) return ExitServiceFailed;

    QObject::connect(&service, &Service::applied, &systemd, &SystemdNotifier::status);
    service.apply(config);
    ready = true;
    systemd.ready(QStringLiteral("obserwowane sterowniki: %1").arg(service.watchCount()));
    systemd.startWatchdog();

    QObject::connect(&unixSignals, &UnixSignals::reloadRequested, &service, [&] {
        systemd.reloading();
        logLine(QStringLiteral("kpw58d: SIGHUP, czytam %1 ponownie").arg(options.configPath));
        service.apply(readServiceConfig(options.configPath, options.dataRoot));
        systemd.ready(QStringLiteral("obserwowane sterowniki: %1").arg(service.watchCount()));
    });
    // The web configuration is read again too (a renewed certificate, changed users), for the
    // connections from then on; a bad file, or one that turns TLS on or off, keeps the old one.
    QObject::connect(&unixSignals, &UnixSignals::reloadRequested, &web, [&] {
        if (options.webConfigPath.isEmpty()) return;
        QString problem;
        const std::optional<WebConfig> read = readWebConfig(options.webConfigPath, &problem);
        if (!read) {
            logLine(
                QStringLiteral("kpw58d: --web.config.file: %1; obowiązuje poprzedni").arg(problem));
        } else if (read->tls.has_value() != webConfig.tls.has_value()) {
            logLine(QStringLiteral("kpw58d: --web.config.file: TLS włącza i wyłącza tylko ponowne "
                                   "uruchomienie; obowiązuje poprzedni"));
        } else {
            webConfig = *read;
            web.setWebConfig(webConfig);
        }
    });
    QObject::connect(&unixSignals, &UnixSignals::stopRequested, &app, [&](int number) {
        systemd.stopping();
        logLine(QStringLiteral("kpw58d: sygnał %1, kończę pracę").arg(number));
        service.stopAll();
        QCoreApplication::exit(0);
    });
    return QCoreApplication::exec();
}
