// SPDX-License-Identifier: GPL-3.0-or-later
// One session followed by a fake view and connected to a loopback controller, with its
// history files in a fresh folder of its own: the fixture of the link, polling, watchdog, lamp
// and drill tests.
#pragma once

#include "fake_view.h"
#include "history.h"
#include "session.h"
#include "simulator.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// Bound of every wait for something the link should do.
inline constexpr int RigWaitMs = 5000;

template <typename View = FakeView> struct BasicRig {
    QTemporaryDir dir;
    View view;
    QStringList reports;
    std::unique_ptr<kpw::Session> monitor;
    kpw::ControllerSimulator sim;
    QObject context;

    BasicRig() {
        folder = dir.path();
        sim.setSerial(QStringLiteral("12345"));
        sim.listen();
        makeSession([this](const QString& m) { reports << m; });
        view.onTick = [this](bool ticked) {
            kpw::runGuarded([this](const QString& m) { reports << m; },
                            [this, ticked] { monitor->setPolling(ticked); });
        };
    }
    // A new session on the rig's controller and folder, whose error report goes to report.
    void makeSession(kpw::ErrorReport report) {
        monitor.reset();
        kpw::SessionSettings settings;
        settings.address = QStringLiteral("127.0.0.1");
        settings.port = QString::number(sim.port());
        settings.serial = QStringLiteral("12345");
        settings.dataFolder = folder;
        monitor = std::make_unique<kpw::Session>(settings, std::move(report));
        monitor->openHistory();
        view.attach(*monitor, &context);
    }
    kpw::History& history() { return monitor->history(); }
    // The polling box's tick set without its change handler, for the handlers that read it.
    void setTickWithoutHandler(bool ticked) {
        kpw::SessionSettings settings = monitor->settings();
        settings.polling = ticked;
        monitor->setSettings(settings);
    }
    ~BasicRig() {
        monitor.reset();
        folder.clear();
    }
    BasicRig(const BasicRig&) = delete;
    BasicRig& operator=(const BasicRig&) = delete;

    // The operator's click on "Połącz"/"Rozłącz", through the error report like the window's.
    void click() {
        kpw::runGuarded([this](const QString& m) { reports << m; },
                        [this] { monitor->PolaczClick(); });
    }
    bool connect() {
        click();
        return QTest::qWaitFor([this] { return monitor->isConnected(); }, RigWaitMs);
    }
    // "Rozłącz", then "Połącz" again once the link is closed: a new connection.
    bool reconnect() {
        click();
        if (!QTest::qWaitFor(
                [this] { return monitor->linkState() == kpw::TcpClientComponent::State::Idle; },
                RigWaitMs))
            return false;
        return connect();
    }
    // A barrier: one more status request and its answer, on a link that is up. Whatever the
    // link had to deliver before the request has been handled once the answer's record is in.
    bool roundTrip() {
        const int before = records();
        monitor->SprawdzClick();
        return QTest::qWaitFor([&] { return records() == before + 1; }, RigWaitMs);
    }
    // One of the session's designed parts by its objectName, for the few tests that count a
    // timer's ticks or must drive what no handler reaches.
    template <typename T> T& part(const char* name) {
        T* found = monitor->template findChild<T*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
        if (!found) qFatal("the session has no part named %s", name);
        return *found;
    }
    QTimer& timer(const char* name) { return part<QTimer>(name); }
    // Connects and reads one status frame, so that the channel fields hold values.
    bool connectAndRead() {
        if (!connect()) return false;
        monitor->SprawdzClick();
        return QTest::qWaitFor([this] { return !view.channels().etg[0].text.isEmpty(); },
                               RigWaitMs);
    }
    // The history folder of the rig that exists now (one at a time), for the static helpers.
    inline static QString folder;
    static QString path(const char* name) {
        return QDir(folder).filePath(QString::fromLatin1(name));
    }

    static QStringList alarmLines() {
        QFile log(path(kpw::AlarmLogName));
        if (!log.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    static bool alarmLogExists() { return QFile::exists(path(kpw::AlarmLogName)); }
    static bool deleteAlarmLog() { return QFile::remove(path(kpw::AlarmLogName)); }
    // A directory in the alarm log's place: every append fails (EISDIR), for root as well.
    static bool breakAlarmLog() {
        return deleteAlarmLog() && QDir().mkdir(path(kpw::AlarmLogName));
    }
    static bool restoreAlarmLog() {
        QDir().rmdir(path(kpw::AlarmLogName));
        QFile log(path(kpw::AlarmLogName));
        return log.open(QIODevice::WriteOnly);
    }
    static QByteArray csv() {
        QFile f(path(kpw::TemperatureLogName));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Records in the temperature log, its header not counted.
    static int records() { return int(csv().count("\r\n")) - 1; }
};

// The message part of every alarm line, without its date and time.
inline QStringList messages(const QStringList& lines) {
    QStringList result;
    for (const QString& line : lines)
        result << line.mid(line.indexOf(u')', line.indexOf(u')') + 1) + 1);
    return result;
}
