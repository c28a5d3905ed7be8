// One monitor wired to a fake window and a loopback controller, with its history files in a
// fresh folder of its own: the fixture of the link, polling, watchdog, lamp and drill tests.
#pragma once

#include "fake_view.h"
#include "history.h"
#include "monitor.h"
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
    kpw::History history;
    std::unique_ptr<kpw::Monitor> monitor;
    kpw::ControllerSimulator sim;

    BasicRig() {
        folder = dir.path();
        history.setDirectory(folder);
        history.onAlarmLine = [this] { view.setAlarmVisible(true); };
        history.FormCreate();
        monitor = std::make_unique<kpw::Monitor>(view, history,
                                                 [this](const QString& m) { reports << m; });
        view.onTickChanged = [this] {
            kpw::runGuarded([this](const QString& m) { reports << m; },
                            [this] { monitor->CheckBox1Change(); });
        };
        sim.setSerial(QStringLiteral("12345"));
        sim.listen();
        view.ip = QStringLiteral("127.0.0.1");
        view.port = QString::number(sim.port());
        view.serial = QStringLiteral("12345");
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
    // One of the monitor's designed parts by its objectName, for the few tests that count a
    // timer's ticks or must drive what no handler reaches.
    template <typename T> T& part(const char* name) {
        T* found = monitor->template findChild<T*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
        if (!found) qFatal("the monitor has no part named %s", name);
        return *found;
    }
    QTimer& timer(const char* name) { return part<QTimer>(name); }
    // Connects and reads one status frame, so that the channel fields hold values.
    bool connectAndRead() {
        if (!connect()) return false;
        monitor->SprawdzClick();
        return QTest::qWaitFor([this] { return !view.fields.view().etg[0]->text().isEmpty(); },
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
