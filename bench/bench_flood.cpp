// SPDX-License-Identifier: GPL-3.0-or-later
// The receive path under a flood: the real main window, offscreen, connected to a simulated
// controller that answers one request with tens of megabytes without a pause. A heartbeat timer
// shows whether the window goes on handling events; resident memory shows whether the flood is
// held in memory. Prints "key value" lines for bench.sh:
//     idle_max_gap_us, flood_max_gap_us, heartbeat_us, flood_bytes,
//     rss_before_kib, rss_peak_kib, flood_seconds
#include "error_report.h"
#include "secondary_windows.h"
#include "simulator.h"
#include "unit1.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace kpw;

namespace {

constexpr int HeartbeatMs = 5;
constexpr int IdleMs = 1000;
constexpr qint64 FloodBytes = qint64(64) << 20;
// The flood counts as over when nothing has arrived for this long; a hard limit ends it anyway.
constexpr int QuietEndMs = 500;
constexpr int FloodLimitMs = 60000;

qint64 residentKib() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> pages = statm.readAll().split(' ');
    return pages.size() > 1 ? pages[1].toLongLong() * ::sysconf(_SC_PAGESIZE) / 1024 : -1;
}

// Measures the longest time between two heartbeats while it runs.
struct Heartbeat {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 maxGapNs = 0;
    qint64 peakKib = 0;

    Heartbeat() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(HeartbeatMs);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            const qint64 now = clock.nsecsElapsed();
            maxGapNs = std::max(maxGapNs, now - last);
            last = now;
            peakKib = std::max(peakKib, residentKib());
        });
    }
    void start() {
        maxGapNs = 0;
        clock.start();
        last = 0;
        timer.start();
    }
};

void runEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    kpw::Application app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;

    int reports = 0;
    TForm1 form1(
        [&](const QString& m) {
            ++reports;
            std::fprintf(stderr, "error report: %s\n", qPrintable(m));
        },
        dir.path());
    SecondaryWindows secondary = createSecondaryWindows(&form1);
    form1.setSecondaryWindows(secondary.all());
    form1.show();

    ControllerSimulator sim;
    sim.setSerial(QStringLiteral("58"));
    sim.setFloodLimit(FloodBytes);
    if (!sim.listen()) return 1;
    form1.findChild<QLineEdit*>(QStringLiteral("EDIT_IP"))->setText(QStringLiteral("127.0.0.1"));
    form1.findChild<QLineEdit*>(QStringLiteral("Edit_Port"))->setText(QString::number(sim.port()));
    form1.findChild<QLineEdit*>(QStringLiteral("Edit_SN"))->setText(QStringLiteral("58"));
    Session& monitor = form1.session();
    monitor.PolaczClick();
    for (int i = 0; i < 500 && !monitor.isConnected(); ++i)
        runEventsFor(10);
    if (!monitor.isConnected()) return 1;

    Heartbeat beat;
    beat.start();
    runEventsFor(IdleMs);
    const qint64 idleGapNs = beat.maxGapNs;
    const qint64 rssBefore = residentKib();

    QElapsedTimer sinceLast;
    QObject::connect(&monitor, &Session::dataReceived, &app, [&] { sinceLast.restart(); });
    sim.setBehaviour(ControllerSimulator::Behaviour::Flood);
    beat.start();
    beat.peakKib = rssBefore;
    QElapsedTimer flood;
    flood.start();
    sinceLast.start();
    monitor.SprawdzClick();
    while (sinceLast.elapsed() < QuietEndMs && flood.elapsed() < FloodLimitMs)
        app.processEvents(QEventLoop::WaitForMoreEvents);
    const double floodSeconds = double(flood.elapsed() - sinceLast.elapsed()) / 1000.0;

    std::printf("heartbeat_us %d\n", HeartbeatMs * 1000);
    std::printf("idle_max_gap_us %lld\n", idleGapNs / 1000);
    std::printf("flood_max_gap_us %lld\n", beat.maxGapNs / 1000);
    std::printf("flood_bytes %lld\n", FloodBytes);
    std::printf("rss_before_kib %lld\n", rssBefore);
    std::printf("rss_peak_kib %lld\n", beat.peakKib);
    std::printf("flood_seconds %.3f\n", floodSeconds);
    std::printf("ramka_chars %lld\n", qlonglong(form1.ramkaText().size()));
    std::printf("error_reports %d\n", reports);
    return 0;
}
