// SPDX-License-Identifier: GPL-3.0-or-later
// kpw58d: the monitor without a window. Watches every controller of one configuration file and
// serves their state to Prometheus.
#include "alertmanager_push.h"
#include "console_routes.h"
#include "controller_watch.h"
#include "desk_api.h"
#include "desk_glue.h"
#include "detached_work.h"
#include "epoll_dispatcher.h"
#include "process_metrics.h"
#include "report_api.h"
#include "service.h"
#include "service_config.h"
#include "service_options.h"
#include "session.h"
#include "systemd_notify.h"
#include "unix_signals.h"
#include "web_config.h"
#include "web_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <sys/resource.h>

using namespace kpw;

namespace {

void printLine(FILE* stream, const QString& text) {
    // The text goes out in the locale's encoding. The flush matters for stdout, which is
    // block-buffered when it is not a terminal.
    const QByteArray bytes = (text + u'\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void logLine(const QString& text) {
    printLine(stderr, text);
}

// The service's own paths: the metrics and the health checks (the web console has "/").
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
}

// The desk's API: every path under /api/ and the event stream.
void addDeskRoutes(WebServer& web, DeskApi& api) {
    const HttpHandler handler = [&api](const HttpRequest& r) { return api.handle(r); };
    for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH"})
        web.routePrefix(method, QStringLiteral("/api/"), handler);
    web.routeStream(QStringLiteral("/api/events"),
                    [&api](const HttpRequest& r, HttpEventStream* s) { api.openEvents(r, s); });
}

// A controller's report, made by kpw58-raport beside this program, for anyone the desk lets
// read; the controllers' folders from the configuration in force, the desk's own file.
void addReportRoute(WebServer& web, ReportRunner& reports) {
    web.routeDeferred(
        "GET", QStringLiteral("/api/controllers/"),
        [&reports](const HttpRequest& r, HttpDeferredReply* reply) { reports.handle(r, reply); });
}

// kpw58d --dodaj-uzytkownika NAME --rola ROLE: the password is the first line of stdin.
int addUser(const ServiceOptions& options) {
    const auto role = roleFromName(options.newUserRole);
    if (!role) {
        logLine(QStringLiteral("kpw58d: --rola: podglad, operator albo administrator"));
        return ExitServiceBadInput;
    }
    std::string line;
    std::getline(std::cin, line);
    QString password = QString::fromUtf8(line.data(), qsizetype(line.size()));
    if (password.endsWith(u'\r')) password.chop(1);
    DeskDatabase db;
    if (!db.open(options.deskPath)) {
        logLine(QStringLiteral("kpw58d: %1").arg(db.errorText()));
        return ExitServiceFailed;
    }
    AuditTrail audit(db, &QDateTime::currentDateTimeUtc);
    UserStore users(db, audit);
    if (const QString bad = users.setUser(options.newUser, *role, password, {}); !bad.isEmpty()) {
        logLine(QStringLiteral("kpw58d: %1").arg(bad));
        return ExitServiceBadInput;
    }
    printLine(stdout, QStringLiteral("%1: użytkownik %2, rola %3")
                          .arg(options.deskPath, options.newUser, options.newUserRole));
    return 0;
}

// kpw58d --sprawdz-dziennik: 0 when the chain holds, else the first bad row is named.
int checkAudit(const ServiceOptions& options) {
    QString error;
    const AuditCheck check = checkAuditFile(options.deskPath, &error);
    if (!error.isEmpty()) {
        logLine(QStringLiteral("kpw58d: %1").arg(error));
        return ExitServiceFailed;
    }
    if (!check.ok) {
        printLine(stdout, QStringLiteral("%1: dziennik naruszony, pierwszy zły wiersz %2: %3")
                              .arg(options.deskPath)
                              .arg(check.badRow)
                              .arg(check.reason));
        return ExitAuditBroken;
    }
    printLine(
        stdout,
        QStringLiteral("%1: dziennik spójny, wierszy: %2").arg(options.deskPath).arg(check.rows));
    return 0;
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

// Set (to 1) in the environment, kpw58d runs on Qt's own event dispatcher: for comparison.
constexpr char QtDispatcherVariable[] = "KPW58D_QT_DISPATCHER";

// The main thread on the epoll dispatcher, unless asked not to or its descriptors cannot be
// had (then Qt's own, said on stderr). Before the application object, which takes the one set.
void installEventDispatcher() {
    if (qEnvironmentVariableIntValue(QtDispatcherVariable) != 0) return;
    QString problem;
    std::unique_ptr<EpollDispatcher> dispatcher = EpollDispatcher::create(&problem);
    if (!dispatcher) {
        logLine(QStringLiteral("kpw58d: pętla zdarzeń na epoll niedostępna (%1); pracuję na "
                               "pętli Qt")
                    .arg(problem));
        return;
    }
    QCoreApplication::setEventDispatcher(dispatcher.release());
}

} // namespace

int main(int argc, char** argv) {
    // Every clock reading turns local time: without TZ the C library looks at /etc/localtime
    // again each time (a stat(2) per reading, several per frame). Named once, the zone is read
    // once; its own changes of summer time are in the file, a new zone needs a restart.
    if (!qEnvironmentVariableIsSet("TZ")) qputenv("TZ", ":/etc/localtime");
    installEventDispatcher();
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
    case ServiceOptions::Outcome::AddUser:
        return addUser(options);
    case ServiceOptions::Outcome::CheckAudit:
        return checkAudit(options);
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

    const qint64 capacity = controllerCapacity();

    UnixSignals unixSignals;
    if (!unixSignals.isReady()) {
        logLine(QStringLiteral("kpw58d: nie można obsłużyć sygnałów"));
        return ExitServiceFailed;
    }
    SystemdNotifier systemd;
    // The desk's file goes beside the controllers' folders; the state directory itself is
    // systemd's to make. A file that cannot be opened leaves the desk in memory: the metrics
    // and the history files go on, and the alarms' state is kept until the service stops.
    DeskDatabase deskDb;
    if (options.deskPath != QLatin1StringView(DefaultDeskDatabase))
        QDir().mkpath(QFileInfo(options.deskPath).absolutePath());
    if (!deskDb.open(options.deskPath)) {
        logLine(QStringLiteral("kpw58d: baza pulpitu alarmów: %1; stan alarmów tylko w pamięci, "
                               "do końca pracy (--baza PLIK wybiera inny plik)")
                    .arg(deskDb.errorText()));
        if (!deskDb.open(QStringLiteral(":memory:"))) {
            logLine(QStringLiteral("kpw58d: %1").arg(deskDb.errorText()));
            return ExitServiceFailed;
        }
    }
    AlarmDesk desk(deskDb);
    QObject::connect(&desk, &AlarmDesk::storageFailed, &desk, [](const QString& problem) {
        logLine(QStringLiteral("kpw58d: baza pulpitu alarmów: %1").arg(problem));
    });
    UserStore users(deskDb, desk.audit());
    WebSessions sessions(&QDateTime::currentDateTimeUtc, options.sessionMinutes);
    LoginThrottle throttle(&QDateTime::currentDateTimeUtc);
    // --podglad-bez-logowania: the wall screen reads the desk's lists too, without a login.
    DeskApi api(desk, users, sessions, throttle,
                DeskApiOptions{options.passwordsWithoutTls, options.viewWithoutLogin});
    if (users.isEmpty())
        logLine(QStringLiteral("kpw58d: pulpit alarmów nie ma jeszcze użytkowników (kpw58d "
                               "--baza %1 --dodaj-uzytkownika NAZWA --rola administrator)")
                    .arg(options.deskPath));
    std::unique_ptr<AlertmanagerPush> push;
    if (options.alertmanagers.isEmpty())
        logLine(QStringLiteral("kpw58d: nie podano --alertmanager: o alarmach nikt nie jest "
                               "powiadamiany (widać je w API pulpitu i w metrykach)"));
    else
        push = std::make_unique<AlertmanagerPush>(desk, options.alertmanagers, &logLine);
    WatchEvents events;
    events.frameAccepted = [&desk](const QString& name, const AcceptedFrame& frame) {
        desk.frameAccepted(name, deskReading(frame));
    };
    events.linkChanged = [&desk](const QString& name, bool up) { desk.linkChanged(name, up); };
    Service service(
        [periodMs = options.periodMs, &events](const ControllerConfig& c, MetricsRegistry& registry,
                                               QString* problem) {
            return makeControllerWatch(c, registry, periodMs, &logLine, problem, events);
        },
        &logLine);
    // The desk follows every good configuration, and audits each reload.
    bool started = false;
    QObject::connect(&service, &Service::applied, &desk, [&](const QString& summary) {
        desk.configure(deskControllers(service.config(), options.periodMs),
                       (started ? QStringLiteral("konfiguracja wczytana ponownie: %1")
                                : QStringLiteral("uruchomienie: %1"))
                           .arg(summary));
        started = true;
    });
    // A controller that cannot start yet is tried again once a polling period.
    if (options.periodMs > 0) service.setRetryIntervalMs(options.periodMs);
    service.setControllerCapacity(capacity);
    bool ready = false;
    WebServer web;
    web.setWebConfig(webConfig);
    addRoutes(web, service, ready);
    addDeskRoutes(web, api);
    // The web console at / (in place of a bare landing page; it links /metrics), its logins
    // those of the desk.
    ReportSettings reportSettings;
    reportSettings.program = reportProgramBeside();
    reportSettings.configuration = QFileInfo(options.configPath).absoluteFilePath();
    // The desk's own file (none when it is only in memory): the report's acknowledgements.
    if (QFileInfo(deskDb.path()).isFile())
        reportSettings.deskDatabase = QFileInfo(deskDb.path()).absoluteFilePath();
    ReportRunner reports(
        reportSettings,
        [&service](const QString& name) -> std::optional<ControllerConfig> {
            for (const ControllerConfig& c : service.config().controllers)
                if (c.name == name) return c;
            return std::nullopt;
        },
        [&api](const HttpRequest& r) { return api.refuseReader(r); });
    addReportRoute(web, reports);
    Console console(service, {options.viewWithoutLogin});
    console.setAccess(deskConsoleAccess(sessions));
    console.addRoutes(web);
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

    // The new file is read and checked on a thread of its own, so the controllers go on being
    // polled meanwhile; it is applied here, between two events. A SIGHUP while one is read
    // reads the file again once that one is done.
    // A bad file changes nothing; the desk's audit trail says that it was refused.
    const auto applyReload = [&](const ServiceConfig& next) {
        if (service.apply(next)) return;
        AuditEntry e;
        e.action = QStringLiteral("config_reload_failed");
        e.comment = QStringLiteral("błędy w %1; sterowniki pracują według poprzedniego")
                        .arg(options.configPath);
        desk.audit().append(e);
    };
    DetachedWork reading;
    bool readAgain = false;
    std::function<void()> reload = [&] {
        const bool started = reading.start(
            &service,
            [path = options.configPath, root = options.dataRoot] {
                return readServiceConfig(path, root);
            },
            [&](const ServiceConfig& next) {
                applyReload(next);
                systemd.ready(
                    QStringLiteral("obserwowane sterowniki: %1").arg(service.watchCount()));
                if (std::exchange(readAgain, false)) reload();
            });
        if (!started) {
            applyReload(readServiceConfig(options.configPath, options.dataRoot));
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
