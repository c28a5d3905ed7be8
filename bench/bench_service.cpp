// SPDX-License-Identifier: GPL-3.0-or-later
// kpw58d at scale: one service watching 1000, 5000 and 10 000 simulated controllers on loopback
// with a shortened polling period, all in one run. For each count: whether every controller
// answered every period, the service's CPU time per poll (per accepted frame), its resident
// memory per controller, the time to serve and to render /metrics; and beside it, against the
// same simulators, a bare epoll loop (a process of its own: this program with --epoll-loop)
// doing the same requests, echoes and appends, for the poll cost of the physical work. The
// ratios are against the smallest count of the same run. Each count measures kpw58d twice, on
// its own epoll dispatcher and on Qt's (KPW58D_QT_DISPATCHER=1), against the same simulators.
//
// Usage: kpw58-bench-service KPW58D [PERIOD_MS] [SECONDS] [COUNTS...]
#include "controller_feed.h"
#include "icmp_packet.h"
#include "metrics.h"
#include "process.h"
#include "simulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

using kpw::ControllerSimulator;

namespace {

constexpr int WarmUpLimitMs = 180000;
constexpr int Scrapes = 21;
// Descriptors for this process (a listening and a connected socket per simulator) and for the
// service and the loop it starts.
constexpr rlim_t Descriptors = 65536;
// The epoll loop's clock: it sends what is due every tick.
constexpr int LoopTickMs = 10;
constexpr int EchoPeriodMs = 10000;
constexpr int FrameBytes = 72;
// The service starts its controllers in slots over the watchdog's period.
constexpr int StartSlotsMs = 12000;
// Two descriptors a simulator (listening and connected): 2500 fit a limit of a few thousand.
constexpr int SimulatorsPerProcess = 2500;

void raiseDescriptorLimit() {
    rlimit limit{Descriptors, Descriptors};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Simulators FIRST .. FIRST+COUNT-1 in this process: prints "INDEX PORT SERIAL" for each, then
// "ready", and answers until it is killed.
int simulators(const QStringList& args) {
    const int first = args.value(2).toInt();
    const int count = args.value(3).toInt();
    std::vector<std::unique_ptr<ControllerSimulator>> sims;
    for (int i = first; i < first + count; ++i) {
        auto sim = std::make_unique<ControllerSimulator>();
        sim->setSerial(QString::number(1000 + i));
        if (!sim->listen()) {
            std::fprintf(stderr, "simulator %d: %s\n", i, qPrintable(sim->errorString()));
            return 3;
        }
        std::printf("%d %d %d\n", i, int(sim->port()), 1000 + i);
        sims.push_back(std::move(sim));
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// The bare epoll loop: a connection per controller, its status request every period, each
// answer of a whole frame appended to its own file (a record and the alarm lines the service
// writes for that frame, each an open, a write and a close), and an echo per controller every
// 10 s on one raw ICMP socket, spread over the period as the service spreads its own. Prints
// "frames N" every half second. Arguments: PORTS_FILE ("port serial" a line) PERIOD_MS
// APPENDS_PER_FRAME FOLDER.
int epollLoop(const QStringList& args) {
    QFile list(args.value(2));
    if (!list.open(QIODevice::ReadOnly)) return 2;
    const int periodMs = args.value(3).toInt();
    const int appends = args.value(4).toInt();
    const QByteArray folder = args.value(5).toUtf8();
    struct Connection {
        int fd = -1;
        QByteArray request;
        QByteArray path;
        int have = 0;
    };
    std::vector<Connection> connections;
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    for (const QByteArray& line : list.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2) continue;
        Connection c;
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(parts[0].toUInt()));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(c.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return 3;
        ::fcntl(c.fd, F_SETFL, O_NONBLOCK);
        c.request = '\x02' + parts[1] + '\x03';
        c.path = folder + "/c" + QByteArray::number(qulonglong(connections.size())) + ".csv";
        connections.push_back(c);
    }
    for (size_t i = 0; i < connections.size(); ++i) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = i;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, connections[i].fd, &e);
    }
    const int raw = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    const int buffer = 4 * 1024 * 1024;
    ::setsockopt(raw, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    constexpr quint64 RawKey = ~quint64(0);
    constexpr quint64 TimerKey = RawKey - 1;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = RawKey;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, raw, &e);
    const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    const itimerspec tick{{0, LoopTickMs * 1000000L}, {0, LoopTickMs * 1000000L}};
    ::timerfd_settime(timer, 0, &tick, nullptr);
    e.data.u64 = TimerKey;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, timer, &e);

    const QByteArray record = QByteArray(150, 'x') + "\r\n";
    const size_t pollBuckets = size_t(std::max(1, periodMs / LoopTickMs));
    const size_t echoBuckets = size_t(EchoPeriodMs / LoopTickMs);
    quint64 ticks = 0;
    quint64 frames = 0;
    std::uint16_t sequence = 0;
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char data[16 * 1024];
    epoll_event events[256];
    for (;;) {
        const int n = ::epoll_wait(ep, events, 256, -1);
        for (int k = 0; k < n; ++k) {
            const quint64 key = events[k].data.u64;
            if (key == TimerKey) {
                quint64 expired = 0;
                if (::read(timer, &expired, sizeof expired) != sizeof expired) continue;
                for (; expired > 0; --expired, ++ticks) {
                    for (size_t i = ticks % pollBuckets; i < connections.size(); i += pollBuckets) {
                        connections[i].have = 0;
                        (void)::send(connections[i].fd, connections[i].request.constData(),
                                     size_t(connections[i].request.size()), MSG_NOSIGNAL);
                    }
                    for (size_t i = ticks % echoBuckets; i < connections.size(); i += echoBuckets) {
                        const auto packet = kpw::icmp::buildEchoRequest(
                            AF_INET, std::uint16_t(::getpid()), ++sequence);
                        (void)::sendto(raw, packet.data(), packet.size(), 0,
                                       reinterpret_cast<sockaddr*>(&loopback), sizeof loopback);
                    }
                    if (ticks % 50 == 0) {
                        std::printf("frames %llu\n", static_cast<unsigned long long>(frames));
                        std::fflush(stdout);
                    }
                }
            } else if (key == RawKey) {
                while (::recv(raw, data, sizeof data, 0) > 0) {
                }
            } else {
                Connection& c = connections[size_t(key)];
                const ssize_t got = ::recv(c.fd, data, sizeof data, 0);
                if (got <= 0) continue;
                c.have += int(got);
                if (c.have < FrameBytes) continue;
                c.have = 0;
                ++frames;
                for (int a = 0; a < appends; ++a) {
                    const int fd =
                        ::open(c.path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
                    if (fd < 0) continue;
                    (void)::write(fd, record.constData(), size_t(record.size()));
                    ::close(fd);
                }
            }
        }
    }
}

// Waits with the event loop running, because the simulators answer from this same thread; a plain
// sleep would silence them for the whole wait.
void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Port 0 lets the system pick the number. The probe socket closes on return, which releases the
// port for the service to bind.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// CPU seconds of a process (all its threads), in nanoseconds from the scheduler's statistics.
double cpuSeconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    // The first field is the time spent on the CPU in nanoseconds, so 2500000000 gives 2.5 s.
    return double(f.readAll().split(' ').value(0).toLongLong()) / 1e9;
}

// The kernel gives VmRSS in units of 1024 bytes, so 20480 becomes 20 MiB. An unreadable file or a
// missing line gives 0.
double residentMiB(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The body of one scrape, the event loop running meanwhile (the simulators live here too).
QByteArray scrape(quint16 port, double* ms = nullptr) {
    QTcpSocket socket;
    QElapsedTimer t;
    t.start();
    socket.connectToHost(QHostAddress::LocalHost, port);
    QByteArray all;
    QEventLoop loop;
    // Stays -1 until the whole header has arrived; then it is the full size of the answer, header
    // included. The check after the loop also relies on it.
    qsizetype wanted = -1;
    QObject::connect(&socket, &QTcpSocket::connected, &loop,
                     [&] { socket.write("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n"); });
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
        all += socket.readAll();
        // The header is read once; after it only the length counts.
        if (wanted < 0) {
            const qsizetype end = all.indexOf("\r\n\r\n");
            const qsizetype at = all.indexOf("Content-Length: ");
            if (end < 0 || at < 0 || at > end) return;
            // The header name with its colon and space is 16 characters. With the blank line at
            // byte 100 and a length of 500, the answer is complete at 100 + 4 + 500 = 604 bytes.
            wanted = end + 4 + all.mid(at + 16, all.indexOf("\r\n", at) - at - 16).toLongLong();
        }
        // Ends by length, so the time does not depend on when the server closes the connection.
        if (all.size() >= wanted) loop.quit();
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    // The loop is the timer's context object, so a scrape that finishes early takes its pending
    // timeout with it.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    // The time covers connecting, the request and the whole answer, and is set for a failed scrape
    // too.
    if (ms) *ms = double(t.nsecsElapsed()) / 1e6;
    if (wanted < 0 || all.size() < wanted) return {};
    return all.mid(all.indexOf("\r\n\r\n") + 4);
}

// Entry i belongs to section c<i> of the configuration written by run(). A controller without a
// line in the metrics keeps -1, which the warm-up counts as not yet answered.
std::vector<long> framesOf(const QByteArray& metrics, int count) {
    std::vector<long> frames(size_t(count), -1);
    // Static, so the pattern is compiled once for all scrapes; the multiline option lets ^ and $
    // match at each line of the text.
    static const QRegularExpression line(
        QStringLiteral("^kpw58_frames_total\\{controller=\"c(\\d+)\"\\} (\\d+)$"),
        QRegularExpression::MultilineOption);
    auto it = line.globalMatch(QString::fromUtf8(metrics));
    while (it.hasNext()) {
        const auto m = it.next();
        const int i = m.captured(1).toInt();
        if (i >= 0 && i < count) frames[size_t(i)] = m.captured(2).toLong();
    }
    return frames;
}

// One service's run against the simulators of a count.
struct ServiceRun {
    bool everyPeriod = false;
    long minFrames = 0;
    long expectedFrames = 0;
    double cpuPerFrameUs = 0;
    double rssMiB = 0;
    double metricsMs = 0;
    int watched = 0; // controllers the service holds (its descriptors may hold fewer)
};

struct Result {
    int count = 0;
    ServiceRun epoll; // kpw58d as it starts: on its epoll dispatcher
    ServiceRun qt;    // on Qt's own dispatcher
    double loopCpuPerFrameUs = 0;
    long loopFrames = 0;
};

// The latest "frames N" the epoll loop printed.
struct LoopFrames {
    long frames = -1;
    QByteArray pending;
    void read(QProcess& loop) {
        pending += loop.readAllStandardOutput();
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line.startsWith("frames ")) frames = line.mid(7).toLong();
        }
    }
};

void raiseChildLimit() {
    rlimit limit{Descriptors, Descriptors};
    setrlimit(RLIMIT_NOFILE, &limit);
}

// The epoll loop against the same simulators: its CPU time per answered request.
void runLoop(Result& r, const QString& portsFile, const QString& folder, int periodMs, int seconds,
             int appends) {
    QDir().mkpath(folder);
    QProcess loop;
    loop.setChildProcessModifier(&raiseChildLimit);
    loop.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--epoll-loop"), portsFile, QString::number(periodMs),
                QString::number(appends), folder});
    loop.waitForStarted();
    LoopFrames frames;
    QObject::connect(&loop, &QProcess::readyReadStandardOutput, &loop, [&] { frames.read(loop); });
    // Warm-up: every connection made and answered a few periods.
    QElapsedTimer warm;
    warm.start();
    while (warm.elapsed() < WarmUpLimitMs && frames.frames < 2L * r.count)
        wait(periodMs);
    wait(periodMs);
    const long f0 = frames.frames;
    const double cpu0 = cpuSeconds(loop.processId());
    wait(seconds * 1000);
    const double cpu1 = cpuSeconds(loop.processId());
    const long f1 = frames.frames;
    r.loopFrames = f1 - f0;
    if (r.loopFrames <= 0)
        std::fprintf(stderr, "epoll loop: frames %ld then %ld, state %d, exit %d\n", f0, f1,
                     int(loop.state()), loop.exitCode());
    r.loopCpuPerFrameUs = r.loopFrames > 0 ? (cpu1 - cpu0) * 1e6 / double(r.loopFrames) : 0;
    loop.kill();
    loop.waitForFinished(10000);
}

// kpw58d against the simulators of `config`, its data in `folder`; on Qt's dispatcher when
// `qtDispatcher`.
ServiceRun measureService(const QString& daemon, const QString& config, const QString& folder,
                          int count, int periodMs, int seconds, bool qtDispatcher) {
    ServiceRun r;
    QDir().mkpath(folder);
    const quint16 port = freePort();
    QProcess service;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (qtDispatcher)
        environment.insert(QStringLiteral("KPW58D_QT_DISPATCHER"), QStringLiteral("1"));
    else
        environment.remove(QStringLiteral("KPW58D_QT_DISPATCHER"));
    service.setProcessEnvironment(environment);
    service.setStandardOutputFile(QProcess::nullDevice());
    service.setStandardErrorFile(folder + QStringLiteral("/kpw58d.log"));
    service.setChildProcessModifier(&raiseChildLimit);
    service.start(daemon, {QStringLiteral("--config"), config, QStringLiteral("--katalog-danych"),
                           folder + QStringLiteral("/d"), QStringLiteral("--listen"),
                           QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--okres-ms"),
                           QString::number(periodMs)});
    service.waitForStarted();
    const qint64 pid = service.processId();

    // Warm-up: every controller the service holds has answered twice (one it cannot hold, for
    // want of descriptors, has no samples: -1), once every start slot has passed.
    QElapsedTimer warm;
    warm.start();
    std::vector<long> before;
    const auto fewestHeld = [](const std::vector<long>& frames) {
        long fewest = LONG_MAX;
        for (long f : frames)
            if (f >= 0) fewest = std::min(fewest, f);
        return fewest == LONG_MAX ? -1 : fewest;
    };
    while (warm.elapsed() < WarmUpLimitMs) {
        wait(periodMs);
        before = framesOf(scrape(port), count);
        if (warm.elapsed() > StartSlotsMs && fewestHeld(before) >= 2) break;
    }
    // The bench's own scrapes stay outside the measured CPU time.
    before = framesOf(scrape(port), count);
    const double cpu0 = cpuSeconds(pid);
    wait(seconds * 1000);
    const double cpu1 = cpuSeconds(pid);
    const QByteArray last = scrape(port);
    const std::vector<long> after = framesOf(last, count);
    r.watched = int(last.count("kpw58_link_up{"));
    r.rssMiB = residentMiB(pid);

    long total = 0;
    r.minFrames = LONG_MAX;
    for (int i = 0; i < count; ++i) {
        if (after[size_t(i)] < 0) continue; // not held
        const long d = after[size_t(i)] - before[size_t(i)];
        total += d;
        r.minFrames = std::min(r.minFrames, d);
    }
    // One answer per period; the first and last periods of the window may be cut.
    r.expectedFrames = seconds * 1000 / periodMs - 1;
    r.everyPeriod = r.minFrames >= r.expectedFrames;
    if (!r.everyPeriod) {
        // What the service said about those that fell short.
        int short_ = 0;
        for (int i = 0; i < count; ++i)
            short_ +=
                after[size_t(i)] >= 0 && after[size_t(i)] - before[size_t(i)] < r.expectedFrames
                    ? 1
                    : 0;
        QFile log(folder + QStringLiteral("/kpw58d.log"));
        log.open(QIODevice::ReadOnly);
        const QList<QByteArray> lines = log.readAll().split('\n');
        std::fprintf(stderr,
                     "%d controllers short of %ld frames; %lld lines of the log, the last:\n",
                     short_, r.expectedFrames, static_cast<long long>(lines.size()));
        for (qsizetype i = std::max<qsizetype>(0, lines.size() - 15); i < lines.size(); ++i)
            std::fprintf(stderr, "  %s\n", lines[i].constData());
    }
    r.cpuPerFrameUs = total > 0 ? (cpu1 - cpu0) * 1e6 / double(total) : 0;

    std::vector<double> times;
    for (int i = 0; i < Scrapes; ++i) {
        double ms = 0;
        scrape(port, &ms);
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    r.metricsMs = times[times.size() / 2];

    service.terminate();
    service.waitForFinished(10000);
    return r;
}

// Both services and the epoll loop, one after the other, against the same simulators.
Result run(const QString& daemon, int count, int periodMs, int seconds, int appends) {
    Result r;
    r.count = count;
    QTemporaryDir dir;
    // The simulators in processes of their own, SimulatorsPerProcess each: this process and
    // its descriptors stay out of the measure.
    std::vector<std::unique_ptr<QProcess>> simulators;
    QByteArray ini;
    QByteArray ports;
    for (int first = 0; first < count; first += SimulatorsPerProcess) {
        const int n = std::min(SimulatorsPerProcess, count - first);
        auto p = std::make_unique<QProcess>();
        p->setChildProcessModifier(&raiseChildLimit);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--simulators"), QString::number(first), QString::number(n)});
        QByteArray said;
        while (p->waitForReadyRead(30000)) {
            said += p->readAllStandardOutput();
            if (said.endsWith("ready\n")) break;
        }
        if (!said.endsWith("ready\n")) {
            std::fprintf(stderr, "simulators from %d: %s\n", first,
                         p->readAllStandardError().constData());
            return r;
        }
        for (const QByteArray& line : said.split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() != 3) continue;
            ini += "[c" + parts[0] + "]\nadres=127.0.0.1\nport=" + parts[1] +
                   "\nnr-seryjny=" + parts[2] + "\n";
            ports += parts[1] + ' ' + parts[2] + '\n';
        }
        simulators.push_back(std::move(p));
    }
    QFile config(dir.filePath(QStringLiteral("kpw58d.ini")));
    config.open(QIODevice::WriteOnly);
    config.write(ini);
    config.close();
    QFile portsFile(dir.filePath(QStringLiteral("ports")));
    portsFile.open(QIODevice::WriteOnly);
    portsFile.write(ports);
    portsFile.close();

    r.epoll = measureService(daemon, config.fileName(), dir.filePath(QStringLiteral("epoll")),
                             count, periodMs, seconds, false);
    r.qt = measureService(daemon, config.fileName(), dir.filePath(QStringLiteral("qt")), count,
                          periodMs, seconds, true);
    runLoop(r, portsFile.fileName(), dir.filePath(QStringLiteral("loop")), periodMs, seconds,
            appends);
    for (auto& p : simulators) {
        p->kill();
        p->waitForFinished(10000);
    }
    return r;
}

// Appends of one frame in the service: its record and the alarm lines the simulator's default
// frame raises.
int appendsPerFrame() {
    kpw::ControllerSimulator sim;
    kpw::ChannelFields fields;
    kpw::FrameVerdict verdict;
    int alarms = 0;
    kpw::processStatusFrame(QString::fromLatin1(sim.statusFrame()), fields, verdict,
                            [&](const kpw::Alarm&) { ++alarms; });
    return 1 + alarms;
}

// The text of /metrics alone, in this process: N controllers with a frame each (the simulator's
// default frame through the program's own rules). Median milliseconds of Scrapes renders.
double renderMs(int count) {
    kpw::ControllerSimulator sim;
    kpw::ChannelFields fields;
    kpw::FrameVerdict verdict;
    kpw::processStatusFrame(QString::fromLatin1(sim.statusFrame()), fields, verdict,
                            [](const kpw::Alarm&) {});
    kpw::MetricsRegistry registry;
    std::vector<std::unique_ptr<kpw::ControllerFeed>> feeds;
    for (int i = 0; i < count; ++i) {
        feeds.push_back(std::make_unique<kpw::ControllerFeed>(
            registry, QStringLiteral("c%1").arg(i), 60, 1797443380.0));
        feeds.back()->setLinkUp(true, 1797443381.0);
        feeds.back()->frameAccepted(fields, verdict, 1797443382.5);
    }
    std::vector<double> times;
    qsizetype bytes = 0;
    for (int i = 0; i < Scrapes; ++i) {
        QElapsedTimer t;
        t.start();
        bytes = registry.render().size();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::fprintf(stderr, "render of %d controllers: %.2f ms, %lld bytes\n", count,
                 times[times.size() / 2], static_cast<long long>(bytes));
    return times[times.size() / 2];
}

// a / b, or 0 where b was not measured.
double ratio(double a, double b) {
    return b > 0 ? a / b : 0;
}

// What the service says of its controllers: all held, or how many, and whether each answered
// every period.
QByteArray heldText(const ServiceRun& s, int count) {
    if (s.watched >= count) return s.everyPeriod ? "yes" : "NO";
    return QStringLiteral("%1 of %2 held, %3")
        .arg(s.watched)
        .arg(count)
        .arg(QLatin1String(s.everyPeriod ? "each every period" : "NOT every period"))
        .toUtf8();
}

void printRow(const Result& r, const Result& base, double renderedMs) {
    // Memory each controller adds beyond the first count's service.
    const double perController = r.count > base.count ? (r.epoll.rssMiB - base.epoll.rssMiB) *
                                                            1024.0 / (r.count - base.count)
                                                      : 0;
    const QByteArray held = heldText(r.epoll, r.count);
    const QByteArray heldQt = heldText(r.qt, r.count);
    std::printf("| %d | %s (%ld / %ld); on Qt's: %s (%ld) | %.0f us | %.0f us | %.2f | %.0f us | "
                "%.2f | %.2f | %.1f MiB | %.1f MiB | %.1f KiB | %.2f ms | %.2f ms |\n",
                r.count, held.constData(), r.epoll.minFrames, r.epoll.expectedFrames,
                heldQt.constData(), r.qt.minFrames, r.epoll.cpuPerFrameUs, r.qt.cpuPerFrameUs,
                ratio(r.epoll.cpuPerFrameUs, r.qt.cpuPerFrameUs), r.loopCpuPerFrameUs,
                ratio(r.epoll.cpuPerFrameUs, r.loopCpuPerFrameUs),
                ratio(r.qt.cpuPerFrameUs, r.loopCpuPerFrameUs), r.epoll.rssMiB, r.qt.rssMiB,
                perController, r.epoll.metricsMs, renderedMs);
    std::fflush(stdout);
}

// The targets, each against its figure of this run.
void printMeasures(const std::vector<Result>& results, double renderedMs, rlim_t descriptors) {
    const Result& base = results.front();
    std::printf("\n| Service measure | Ratio or value | Target | |\n|---|---:|---|---|\n");
    const auto row = [](const QString& what, double value, double target, bool atMost) {
        const bool met = atMost ? value <= target : value > target;
        std::printf("| %s | %.2f | %s %.1f | %s |\n", qPrintable(what), value, atMost ? "<=" : ">",
                    target, met ? "met" : "NOT met");
    };
    for (const Result& r : results)
        if (&r != &base && base.epoll.cpuPerFrameUs > 0)
            row(QStringLiteral("CPU per poll, %1 controllers / %2").arg(r.count).arg(base.count),
                r.epoll.cpuPerFrameUs / base.epoll.cpuPerFrameUs, 1.3, true);
    for (const Result& r : results)
        if (r.loopCpuPerFrameUs > 0)
            row(QStringLiteral("CPU per poll at %1, service / epoll loop").arg(r.count),
                r.epoll.cpuPerFrameUs / r.loopCpuPerFrameUs, 2, true);
    // The epoll dispatcher stays only where it saves more than a tenth.
    for (const Result& r : results)
        if (r.qt.cpuPerFrameUs > 0)
            row(QStringLiteral("CPU per poll at %1, epoll dispatcher / Qt's").arg(r.count),
                r.epoll.cpuPerFrameUs / r.qt.cpuPerFrameUs, 0.9, true);
    const Result& top = results.back();
    std::printf("| /metrics rendered for %d controllers | %.1f ms | <= 250 ms (with gzip) | %s |\n",
                top.count, renderedMs, renderedMs <= 250 ? "met" : "NOT met");
    std::printf("| /metrics served for %d controllers (no gzip) | %.1f ms | <= 250 ms | %s |\n",
                top.count, top.epoll.metricsMs, top.epoll.metricsMs <= 250 ? "met" : "NOT met");
    bool every = true;
    for (const Result& r : results)
        every = every && r.epoll.everyPeriod && r.qt.everyPeriod;
    std::printf("| every controller held answered every period (both dispatchers) | %s | all | "
                "%s |\n",
                every ? "yes" : "no", every ? "met" : "NOT met");
    for (const Result& r : results)
        if (r.epoll.watched < r.count)
            std::printf("| controllers held of %d (descriptor limit %llu) | %d | all | NOT met |\n",
                        r.count, static_cast<unsigned long long>(descriptors), r.epoll.watched);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QStringLiteral("--epoll-loop")) return epollLoop(args);
    if (args.value(1) == QStringLiteral("--simulators")) {
        raiseDescriptorLimit();
        return simulators(args);
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: %s KPW58D [PERIOD_MS] [SECONDS] [COUNTS...]\n", argv[0]);
        return 2;
    }
    raiseDescriptorLimit();
    const int periodMs = args.value(2, QStringLiteral("2000")).toInt();
    const int seconds = args.value(3, QStringLiteral("20")).toInt();
    QList<int> counts;
    for (int i = 4; i < args.size(); ++i)
        counts << args[i].toInt();
    if (counts.isEmpty()) counts = {1000, 5000, 10000};
    const int appends = appendsPerFrame();

    std::vector<double> renders;
    for (int count : counts)
        renders.push_back(renderMs(count));
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    std::printf("descriptor limit (hard) %llu\n", static_cast<unsigned long long>(files.rlim_max));
    std::printf("polling period %d ms, measured over %d s after every controller answered "
                "twice; the epoll loop does the same requests, echoes and %d appends a frame\n\n",
                periodMs, seconds, appends);
    std::printf(
        "| Service: controllers | every controller every period (fewest frames / "
        "periods) | CPU per poll, epoll dispatcher | CPU per poll, Qt's dispatcher | epoll "
        "/ Qt's | epoll loop: CPU per poll | service / loop | Qt's / loop | RSS | RSS on Qt's | "
        "RSS per added controller | /metrics served (median) | /metrics rendered |\n"
        "|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::vector<Result> results;
    for (qsizetype i = 0; i < counts.size(); ++i) {
        const Result r = run(args[1], counts[i], periodMs, seconds, appends);
        results.push_back(r);
        printRow(r, results.front(), renders[size_t(i)]);
    }
    printMeasures(results, renders.back(), files.rlim_max);
    return 0;
}
