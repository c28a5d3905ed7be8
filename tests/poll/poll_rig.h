// One monitor wired to a fake window and a loopback controller, with its history files in a
// fresh current directory. Shared by the polling, watchdog and lamp tests.
#pragma once

#include "fake_view.h"
#include "simulator.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace pollrig {

// Bound of every wait for something the link should do.
inline constexpr int WaitMs = 5000;

// The fake window, telling when the disconnected look is shown, so that a test can act
// between two runs of the steps that show it.
struct WatchedView : FakeView {
    std::function<void()> onDisconnectedLook;
    void setConnectCaption(const QString& caption) override {
        FakeView::setConnectCaption(caption);
        if (caption == QStringLiteral("Połącz") && onDisconnectedLook) onDisconnectedLook();
    }
};

struct Rig {
    QTemporaryDir dir;
    QString previousDir = QDir::currentPath();
    WatchedView view;
    QStringList reports;
    kpw::History history;
    std::unique_ptr<kpw::Monitor> monitor;
    kpw::ControllerSimulator sim;

    Rig() {
        QDir::setCurrent(dir.path());
        history.onAlarmLine = [this] { view.setAlarmVisible(true); };
        history.FormCreate();
        monitor = std::make_unique<kpw::Monitor>(view, history,
                                                 [this](const QString& m) { reports << m; });
        view.onTickChanged = [this] {
            kpw::RunGuarded([this](const QString& m) { reports << m; },
                            [this] { monitor->CheckBox1Change(); });
        };
        sim.setSerial(QStringLiteral("12345"));
        sim.listen();
        view.ip = QStringLiteral("127.0.0.1");
        view.port = QString::number(sim.port());
        view.serial = QStringLiteral("12345");
    }
    ~Rig() {
        monitor.reset();
        QDir::setCurrent(previousDir);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // The operator's click on "Połącz"/"Rozłącz", through the error report like the window's.
    void click() {
        kpw::RunGuarded([this](const QString& m) { reports << m; },
                        [this] { monitor->PolaczClick(); });
    }
    bool connect() {
        click();
        return QTest::qWaitFor([this] { return monitor->LTCPComponent1.Connected(); }, WaitMs);
    }
    // Connects and reads one status frame, so that the channel fields hold values.
    bool connectAndRead() {
        if (!connect()) return false;
        monitor->SprawdzClick();
        return QTest::qWaitFor([this] { return !view.fields.view().etg[0]->text().isEmpty(); },
                               WaitMs);
    }
    static QStringList alarmLines() {
        QFile log(QString::fromLatin1(kpw::AlarmLogName));
        if (!log.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    static bool alarmLogExists() { return QFile::exists(QString::fromLatin1(kpw::AlarmLogName)); }
    static bool deleteAlarmLog() { return QFile::remove(QString::fromLatin1(kpw::AlarmLogName)); }
    static bool restoreAlarmLog() {
        QFile log(QString::fromLatin1(kpw::AlarmLogName));
        return log.open(QIODevice::WriteOnly);
    }
};

// The message part of every alarm line, without its date and time.
inline QStringList messages(const QStringList& lines) {
    QStringList result;
    for (const QString& line : lines)
        result << line.mid(line.indexOf(u')', line.indexOf(u')') + 1) + 1);
    return result;
}

} // namespace pollrig
