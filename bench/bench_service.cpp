// kpw58d at scale: one service watching 1, 100 and 1000 simulated controllers on loopback with
// a shortened polling period. For each count: whether every controller answered every period,
// the service's CPU time per accepted frame, its resident memory per controller and the time
// to serve /metrics. The ratios are against the single controller of the same run.
//
// Usage: kpw58-bench-service KPW58D [PERIOD_MS] [SECONDS] [COUNTS...]
#include "controller_feed.h"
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
#include <climits>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using kpw::ControllerSimulator;

namespace {

constexpr int WarmUpLimitMs = 180000;
constexpr int Scrapes = 21;

void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// CPU seconds of a process (all its threads), in nanoseconds from the scheduler's statistics.
double cpuSeconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return double(f.readAll().split(' ').value(0).toLongLong()) / 1e9;
}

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
            wanted = end + 4 + all.mid(at + 16, all.indexOf("\r\n", at) - at - 16).toLongLong();
        }
        if (all.size() >= wanted) loop.quit();
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    if (ms) *ms = double(t.nsecsElapsed()) / 1e6;
    if (wanted < 0 || all.size() < wanted) return {};
    return all.mid(all.indexOf("\r\n\r\n") + 4);
}

std::vector<long> framesOf(const QByteArray& metrics, int count) {
    std::vector<long> frames(size_t(count), -1);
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

struct Result {
    int count = 0;
    bool everyPeriod = false;
    long minFrames = 0;
    long expectedFrames = 0;
    double cpuPerFrameUs = 0;
    double rssMiB = 0;
    double metricsMs = 0;
};

Result run(const QString& daemon, int count, int periodMs, int seconds) {
    Result r;
    r.count = count;
    QTemporaryDir dir;
    std::vector<std::unique_ptr<ControllerSimulator>> sims;
    QByteArray ini;
    for (int i = 0; i < count; ++i) {
        auto sim = std::make_unique<ControllerSimulator>();
        sim->setSerial(QString::number(1000 + i));
        if (!sim->listen()) {
            std::fprintf(stderr, "simulator %d: %s\n", i, qPrintable(sim->errorString()));
            return r;
        }
        ini += "[c" + QByteArray::number(i) +
               "]\nadres=127.0.0.1\nport=" + QByteArray::number(sim->port()) +
               "\nnr-seryjny=" + QByteArray::number(1000 + i) + "\n";
        sims.push_back(std::move(sim));
    }
    QFile config(dir.filePath(QStringLiteral("kpw58d.ini")));
    config.open(QIODevice::WriteOnly);
    config.write(ini);
    config.close();
    const quint16 port = freePort();
    QProcess service;
    service.setStandardOutputFile(QProcess::nullDevice());
    service.setStandardErrorFile(dir.filePath(QStringLiteral("kpw58d.log")));
    service.start(daemon, {QStringLiteral("--config"), config.fileName(),
                           QStringLiteral("--katalog-danych"), dir.filePath(QStringLiteral("d")),
                           QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                           QStringLiteral("--okres-ms"), QString::number(periodMs)});
    service.waitForStarted();
    const qint64 pid = service.processId();

    // Warm-up: every controller has answered twice.
    QElapsedTimer warm;
    warm.start();
    std::vector<long> before;
    while (warm.elapsed() < WarmUpLimitMs) {
        wait(periodMs);
        before = framesOf(scrape(port), count);
        if (!before.empty() && *std::min_element(before.begin(), before.end()) >= 2) break;
    }
    // The bench's own scrapes stay outside the measured CPU time.
    before = framesOf(scrape(port), count);
    const double cpu0 = cpuSeconds(pid);
    wait(seconds * 1000);
    const double cpu1 = cpuSeconds(pid);
    const std::vector<long> after = framesOf(scrape(port), count);
    r.rssMiB = residentMiB(pid);

    long total = 0;
    r.minFrames = LONG_MAX;
    for (int i = 0; i < count; ++i) {
        const long d = after[size_t(i)] - before[size_t(i)];
        total += d;
        r.minFrames = std::min(r.minFrames, d);
    }
    // One answer per period; the first and last periods of the window may be cut.
    r.expectedFrames = seconds * 1000 / periodMs - 1;
    r.everyPeriod = r.minFrames >= r.expectedFrames;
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: %s KPW58D [PERIOD_MS] [SECONDS] [COUNTS...]\n", argv[0]);
        return 2;
    }
    // Two sockets a controller here (listening and connected).
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    const int periodMs = args.value(2, QStringLiteral("2000")).toInt();
    const int seconds = args.value(3, QStringLiteral("20")).toInt();
    QList<int> counts;
    for (int i = 4; i < args.size(); ++i)
        counts << args[i].toInt();
    if (counts.isEmpty()) counts = {1, 100, 1000};

    std::vector<double> renders;
    for (int count : counts)
        renders.push_back(renderMs(count));
    std::printf("polling period %d ms, measured over %d s after every controller answered "
                "twice\n\n",
                periodMs, seconds);
    std::printf("| Service: controllers | every controller every period (fewest frames / "
                "periods) | CPU per frame | RSS | RSS per added controller | /metrics served "
                "(median) | /metrics rendered |\n|---:|---|---:|---:|---:|---:|---:|\n");
    std::vector<Result> results;
    for (qsizetype i = 0; i < counts.size(); ++i) {
        const Result r = run(args[1], counts[i], periodMs, seconds);
        results.push_back(r);
        // Memory each controller adds beyond the first count's service.
        const double perController =
            r.count > results.front().count
                ? (r.rssMiB - results.front().rssMiB) * 1024.0 / (r.count - results.front().count)
                : 0;
        std::printf("| %d | %s (%ld / %ld) | %.0f us | %.1f MiB | %.1f KiB | %.2f ms | %.2f ms |\n",
                    r.count, r.everyPeriod ? "yes" : "NO", r.minFrames, r.expectedFrames,
                    r.cpuPerFrameUs, r.rssMiB, perController, r.metricsMs, renders[size_t(i)]);
        std::fflush(stdout);
    }
    const Result& base = results.front();
    std::printf("\n| Service measure | Ratio or value | Target | |\n|---|---:|---|---|\n");
    for (const Result& r : results) {
        if (&r == &base || base.cpuPerFrameUs <= 0) continue;
        const double ratio = r.cpuPerFrameUs / base.cpuPerFrameUs;
        std::printf("| CPU per accepted frame, %d controllers / %d | %.2f | <= 1.5 | %s |\n",
                    r.count, base.count, ratio, ratio <= 1.5 ? "met" : "NOT met");
    }
    const Result& top = results.back();
    std::printf("| /metrics served for %d controllers | %.1f ms | <= 50 ms | %s |\n", top.count,
                top.metricsMs, top.metricsMs <= 50 ? "met" : "NOT met");
    bool every = true;
    for (const Result& r : results)
        every = every && r.everyPeriod;
    std::printf("| every controller answered every period | %s | all | %s |\n",
                every ? "yes" : "no", every ? "met" : "NOT met");
    return 0;
}
