// SPDX-License-Identifier: GPL-3.0-or-later
// Request/answer cycles through the real main window, offscreen, against the simulator on
// loopback: each answer that has been handled presses "Sprawdź" for the next one. Shared by the
// soak drill and the soak benchmark; needs a QApplication.
#pragma once

#include "simulator.h"
#include "unit1.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

namespace soak {

// The soak fails when no cycle completes for this long.
inline constexpr int StallMs = 10000;
inline constexpr int ConnectLimitMs = 5000;
// The lamp goes dark again within a cycle or two; the watchdog stays out of the way.
inline constexpr int ShortLampMs = 1;
inline constexpr int NoWatchdogMs = 3600000;

inline qint64 residentKib() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> pages = statm.readAll().split(' ');
    return pages.size() > 1 ? pages[1].toLongLong() * ::sysconf(_SC_PAGESIZE) / 1024 : -1;
}

struct Result {
    QString failure; // empty when every cycle ran
    int cycles = 0;
    qint64 answers = 0;    // status frames the simulator sent
    qint64 records = 0;    // records in the temperature log
    qint64 warmRssKib = 0; // resident memory once the warm-up cycles are done
    qint64 endRssKib = 0;  // and after the last cycle
    qint64 warmElapsedMs = 0;
    qint64 endElapsedMs = 0;
    QStringList reports; // error reports
    QString lastRamka;
    QByteArray lastFrame;
};

inline Result run(int cycles, int warmUpCycles) {
    Result result;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        result.failure = QStringLiteral("no scratch folder for the history files");
        return result;
    }
    {
        kpw::TForm1 form([&](const QString& m) { result.reports << m; }, dir.path());
        form.show();
        kpw::ControllerSimulator sim;
        sim.setSerial(QStringLiteral("58"));
        sim.setDrift(true);
        if (!sim.listen()) result.failure = QStringLiteral("the simulator cannot listen");
        QObject::connect(&sim, &kpw::ControllerSimulator::answerSent, &sim,
                         [&](const QByteArray& bytes) {
                             ++result.answers;
                             result.lastFrame = bytes;
                         });
        auto edit = [&](const char* name) {
            return form.findChild<QLineEdit*>(QString::fromLatin1(name));
        };
        edit("EDIT_IP")->setText(QStringLiteral("127.0.0.1"));
        edit("Edit_Port")->setText(QString::number(sim.port()));
        edit("Edit_SN")->setText(QStringLiteral("58"));
        kpw::Session& monitor = form.session();
        monitor.setPeriods(kpw::MillisecondsPerMinute, NoWatchdogMs, ShortLampMs);
        QPushButton* sprawdz = form.findChild<QPushButton*>(QStringLiteral("Sprawdz"));
        form.findChild<QPushButton*>(QStringLiteral("Polacz"))->click();

        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        QTimer connectLimit;
        connectLimit.setSingleShot(true);
        QObject::connect(&connectLimit, &QTimer::timeout, &loop, &QEventLoop::quit);
        const QMetaObject::Connection connected =
            QObject::connect(&monitor, &kpw::Session::connected, &loop, &QEventLoop::quit);
        connectLimit.start(ConnectLimitMs);
        if (result.failure.isEmpty()) loop.exec();
        connectLimit.stop();
        QObject::disconnect(connected);
        if (!monitor.isConnected() && result.failure.isEmpty())
            result.failure = QStringLiteral("no connection to the simulator");

        // The answer has been handled when the receive handler has run: take the next step
        // from the event loop, not from inside the handler.
        bool waiting = false;
        auto next = [&] {
            if (result.cycles == warmUpCycles) {
                result.warmRssKib = residentKib();
                result.warmElapsedMs = clock.elapsed();
            }
            if (result.cycles == cycles) {
                loop.quit();
                return;
            }
            waiting = true;
            sprawdz->click();
        };
        QObject::connect(
            &monitor, &kpw::Session::dataReceived, &loop,
            [&] {
                if (!waiting || form.ramkaText().size() != kpw::ControllerSimulator::FrameLength)
                    return;
                waiting = false;
                ++result.cycles;
                next();
            },
            Qt::QueuedConnection);
        int lastSeen = -1;
        QTimer stall;
        QObject::connect(&stall, &QTimer::timeout, &loop, [&] {
            if (result.cycles == lastSeen) {
                result.failure = QStringLiteral("no answer handled for %1 ms after cycle %2")
                                     .arg(StallMs)
                                     .arg(result.cycles);
                loop.quit();
            }
            lastSeen = result.cycles;
        });
        stall.start(StallMs);
        if (result.failure.isEmpty()) {
            next();
            loop.exec();
        }
        result.endRssKib = residentKib();
        result.endElapsedMs = clock.elapsed();
        result.lastRamka = form.ramkaText();
    }
    QFile log(dir.filePath(QString::fromLatin1(kpw::TemperatureLogName)));
    if (log.open(QIODevice::ReadOnly)) {
        qint64 lines = 0;
        while (!log.atEnd())
            if (log.readLine().endsWith("\r\n")) ++lines;
        result.records = lines - 1; // the header
    }
    return result;
}

} // namespace soak
