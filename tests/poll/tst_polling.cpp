// SPDX-License-Identifier: GPL-3.0-or-later
// Automatic polling against the loopback controller: the polling box, the interval taken from
// czas, the requests of each tick, reconnection while the link is down and the failures
// that polling writes to the alarm log instead of showing.
#include "poll_rig.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTcpServer>

using namespace kpw;
using pollrig::Rig;
using pollrig::WaitMs;
using Behaviour = ControllerSimulator::Behaviour;

namespace {

// One "minute" of the polling period in these tests; the watchdog is kept out of the way.
constexpr double PollMsPerMinute = 150.0;
constexpr int NoWatchdogMs = 3600000;
constexpr int LampMs = 1000;

const QString CannotConnect = QStringLiteral("Nie można nawiązać połączenia #1#");

// The order in which the polling timer, the controller and the component act.
struct Events {
    QStringList list;
    Events(Rig& rig) {
        QObject::connect(&rig.timer("Timer1"), &QTimer::timeout, &rig.sim,
                         [this] { list << QStringLiteral("tick"); });
        QObject::connect(&rig.sim, &ControllerSimulator::requestReceived, &rig.sim,
                         [this] { list << QStringLiteral("request"); });
        QObject::connect(rig.monitor.get(), &Session::connected, &rig.sim,
                         [this] { list << QStringLiteral("connect"); });
        QObject::connect(rig.monitor.get(), &Session::disconnected, &rig.sim,
                         [this] { list << QStringLiteral("closed"); });
    }
    int count(const char* what) const { return int(list.count(QLatin1String(what))); }
};

void shortenPeriods(Rig& rig) {
    rig.monitor->setPeriods(PollMsPerMinute, NoWatchdogMs, LampMs);
}

// The box shows exactly whether polling runs.
bool boxAgrees(const Rig& rig) {
    return rig.view.ticked == rig.monitor->isPolling();
}

} // namespace

class TestPolling : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void tickWhileNotConnected_data();
    void tickWhileNotConnected();
    void intervalFromCzas_data();
    void intervalFromCzas();
    void oneRequestPerInterval();
    void czasChangeKeepsRunningInterval();
    void controllerClosesWhilePolling();
    void failedReconnections_data();
    void failedReconnections();
    void rozlaczStopsPolling();
    void clearingWhileDownStopsPolling();
};

void TestPolling::tickWhileNotConnected_data() {
    QTest::addColumn<QString>("situation");
    QTest::newRow("never connected") << QStringLiteral("idle");
    QTest::newRow("closing after Rozłącz") << QStringLiteral("closing");
    QTest::newRow("after the controller closed") << QStringLiteral("closed");
}

// Without a connection the tick is taken back at once and polling does not start.
void TestPolling::tickWhileNotConnected() {
    QFETCH(QString, situation);
    Rig rig;
    shortenPeriods(rig);
    if (situation != QStringLiteral("idle")) {
        rig.sim.setCloseOnClientHalfClose(false);
        QVERIFY(rig.connect());
        if (situation == QStringLiteral("closing")) {
            rig.click();
            QCOMPARE(rig.monitor->linkState(), TcpClientComponent::State::Closing);
        } else {
            rig.sim.closeAllClients();
            QTRY_VERIFY_WITH_TIMEOUT(rig.view.disconnectedLook(), WaitMs);
        }
    }
    QSignalSpy attempts(&rig.sim, &ControllerSimulator::clientConnected);
    rig.view.setPollingTicked(true);
    QVERIFY(!rig.view.ticked);
    QVERIFY(!rig.monitor->isPolling());
    // With polling off no tick can come. Barrier: the operator's own connection and one answer;
    // an attempt that the refused tick had set going would have reached the controller first.
    QVERIFY(rig.connect());
    QVERIFY(rig.roundTrip());
    QCOMPARE(attempts.count(), 1);
    QVERIFY(!rig.monitor->isPolling());
    QVERIFY(!rig.view.ticked);
    QVERIFY(rig.reports.isEmpty());
    QVERIFY(rig.view.errorBoxes.isEmpty());
}

void TestPolling::intervalFromCzas_data() {
    QTest::addColumn<QString>("czas");
    QTest::addColumn<int>("interval"); // 0: the conversion fails
    QTest::addColumn<QString>("report");
    const QString point = QLocale::system().decimalPoint();
    QTest::newRow("1") << QStringLiteral("1") << 60000 << QString();
    QTest::newRow("15") << QStringLiteral("15") << 900000 << QString();
    QTest::newRow("60") << QStringLiteral("60") << 3600000 << QString();
    QTest::newRow("half a minute")
        << (QStringLiteral("0") + point + QStringLiteral("5")) << 30000 << QString();
    QTest::newRow("not a number") << QStringLiteral("abc") << 0
                                  << QStringLiteral("\"abc\" is an invalid float");
    QTest::newRow("fraction of a millisecond")
        << (QStringLiteral("1") + point + QStringLiteral("00001")) << 0
        << (QStringLiteral("\"60000") + point + QStringLiteral("6\" is an invalid integer"));
    QTest::newRow("beyond 32 bits")
        << QStringLiteral("36000") << 0 << QStringLiteral("\"2160000000\" is an invalid integer");
}

// Ticking while connected starts polling with czas minutes; a czas that gives no whole
// 32-bit interval goes to the error report and leaves polling off, with the box clear.
void TestPolling::intervalFromCzas() {
    QFETCH(QString, czas);
    QFETCH(int, interval);
    QFETCH(QString, report);
    Rig rig;
    rig.monitor->setPeriods(MillisecondsPerMinute, NoWatchdogMs, LampMs);
    QVERIFY(rig.connect());
    rig.monitor->setPollMinutes(czas);
    rig.view.setPollingTicked(true);
    QVERIFY(boxAgrees(rig));
    if (interval == 0) {
        QCOMPARE(rig.reports, QStringList{report});
        QVERIFY(!rig.monitor->isPolling());
        return;
    }
    QVERIFY(rig.reports.isEmpty());
    QVERIFY(rig.monitor->isPolling());
    QCOMPARE(rig.monitor->pollingInterval(), interval);
    rig.view.setPollingTicked(false);
    QVERIFY(!rig.monitor->isPolling());
    QVERIFY(rig.reports.isEmpty());
}

// Starting sends nothing; after that every tick sends exactly one request.
void TestPolling::oneRequestPerInterval() {
    Rig rig;
    shortenPeriods(rig);
    QVERIFY(rig.connect());
    Events events(rig);
    rig.monitor->setPollMinutes(QStringLiteral("2"));
    rig.view.setPollingTicked(true);
    QCOMPARE(rig.monitor->pollingInterval(), int(2 * PollMsPerMinute));
    QTRY_VERIFY_WITH_TIMEOUT(events.count("request") >= 3, WaitMs);
    const QStringList expected{"tick", "request", "tick", "request", "tick", "request"};
    QCOMPARE(events.list.mid(0, 6), expected);
    QTRY_COMPARE_WITH_TIMEOUT(rig.view.ramka.toLatin1(), rig.sim.statusFrame(), WaitMs);
    QVERIFY(rig.view.connectedLook());
    QVERIFY(rig.view.ticked);
    QVERIFY(rig.reports.isEmpty());
}

// A new czas waits for the next start of polling.
void TestPolling::czasChangeKeepsRunningInterval() {
    Rig rig;
    shortenPeriods(rig);
    QVERIFY(rig.connect());
    rig.view.setPollingTicked(true);
    QSignalSpy ticks(&rig.timer("Timer1"), &QTimer::timeout);
    rig.monitor->setPollMinutes(QStringLiteral("20"));
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 2, WaitMs);
    QVERIFY(rig.monitor->isPolling());
    QCOMPARE(rig.monitor->pollingInterval(), int(PollMsPerMinute));

    rig.view.setPollingTicked(false);
    rig.view.setPollingTicked(true);
    QCOMPARE(rig.monitor->pollingInterval(), int(20 * PollMsPerMinute));
    QVERIFY(rig.reports.isEmpty());
}

// The controller closes after each answer: the link looks down, the box stays ticked, the
// next tick reconnects and the one after asks again.
void TestPolling::controllerClosesWhilePolling() {
    Rig rig;
    shortenPeriods(rig);
    rig.sim.setBehaviour(Behaviour::CloseAfterAnswer);
    QVERIFY(rig.connect());
    Events events(rig);
    struct AtClose {
        bool disconnectedLook, channelsEmpty, ticked, polling;
    };
    QList<AtClose> atClose;
    QObject::connect(rig.monitor.get(), &Session::disconnected, &rig.sim, [&] {
        atClose.append({rig.view.disconnectedLook(), rig.view.channelsEmpty(), rig.view.ticked,
                        rig.monitor->isPolling()});
    });
    // The reconnecting tick asks nothing: Ramka still holds the last answer when the link is up.
    QStringList ramkaAtConnect;
    QObject::connect(rig.monitor.get(), &Session::connected, &rig.sim,
                     [&] { ramkaAtConnect << rig.view.ramka; });
    rig.view.setPollingTicked(true);
    QTRY_VERIFY_WITH_TIMEOUT(events.count("request") >= 2, WaitMs);
    const QStringList expected{"tick", "request", "closed", "tick", "connect", "tick", "request"};
    QCOMPARE(events.list.mid(0, 7), expected);
    QVERIFY(!ramkaAtConnect.isEmpty());
    QCOMPARE(ramkaAtConnect.first().toLatin1(), rig.sim.statusFrame());
    QVERIFY(!atClose.isEmpty());
    QVERIFY(atClose.first().disconnectedLook);
    QVERIFY(atClose.first().channelsEmpty);
    QVERIFY(atClose.first().ticked);
    QVERIFY(atClose.first().polling);
    QVERIFY(rig.reports.isEmpty());
    QVERIFY(rig.view.errorBoxes.isEmpty());
    QVERIFY(!pollrig::messages(Rig::alarmLines()).contains(CannotConnect));
}

void TestPolling::failedReconnections_data() {
    QTest::addColumn<QString>("ip");   // null: keep 127.0.0.1
    QTest::addColumn<QString>("port"); // null: the simulator's port, which now refuses
    QTest::addColumn<bool>("deleteLog");
    QTest::addColumn<QString>("report"); // empty: each failure is an alarm line
    QTest::newRow("refused") << QString() << QString() << false << QString();
    QTest::newRow("empty address") << QStringLiteral("") << QString() << false << QString();
    QTest::newRow("port 0") << QString() << QStringLiteral("0") << false << QString();
    QTest::newRow("port text abc") << QString() << QStringLiteral("abc") << false
                                   << QStringLiteral("\"abc\" is an invalid integer");
    QTest::newRow("refused, alarm log unwritable")
        << QString() << QString() << true << QString::fromLatin1(AlarmLogName);
}

// While polling runs, every failed reconnection is reported once: an alarm line with the
// Alarm icon, never a message box; a port text that is no number, or an alarm log that cannot
// be written, goes to the error report. Polling goes on through all of it.
void TestPolling::failedReconnections() {
    QFETCH(QString, ip);
    QFETCH(QString, port);
    QFETCH(bool, deleteLog);
    QFETCH(QString, report);
    Rig rig;
    shortenPeriods(rig);
    QVERIFY(rig.connect());
    rig.view.setPollingTicked(true);
    rig.sim.setBehaviour(Behaviour::Refuse);
    rig.sim.closeAllClients();
    QTRY_VERIFY_WITH_TIMEOUT(rig.view.disconnectedLook(), WaitMs);
    if (!ip.isNull()) rig.monitor->setAddress(ip);
    if (!port.isNull()) rig.monitor->setPort(port);
    if (deleteLog) QVERIFY(Rig::breakAlarmLog());

    QSignalSpy ticks(&rig.timer("Timer1"), &QTimer::timeout);
    const auto failures = [&] { return int(Rig::alarmLines().size() + rig.reports.size()); };
    QTRY_VERIFY_WITH_TIMEOUT(failures() >= 3, WaitMs);
    rig.timer("Timer1").stop(); // end the run without touching the box: no handler does that
    QTRY_COMPARE_WITH_TIMEOUT(failures(), int(ticks.count()), WaitMs);
    // Barrier: no attempt is left that could still fail.
    QTRY_COMPARE_WITH_TIMEOUT(rig.monitor->linkState(), TcpClientComponent::State::Idle, WaitMs);
    QCOMPARE(failures(), int(ticks.count()));

    if (report.isEmpty()) {
        QCOMPARE(pollrig::messages(Rig::alarmLines()), QStringList(ticks.count(), CannotConnect));
        QVERIFY(rig.view.alarmVisible);
        QVERIFY(rig.reports.isEmpty());
    } else {
        QVERIFY(Rig::alarmLines().isEmpty());
        QVERIFY(!rig.view.alarmVisible);
        for (const QString& r : std::as_const(rig.reports))
            QVERIFY2(r.contains(report), qPrintable(r));
    }
    QVERIFY(rig.view.errorBoxes.isEmpty());
    QVERIFY(rig.view.disconnectedLook());
    QVERIFY(rig.view.ticked);
    QVERIFY(!rig.monitor->isConnected());
}

// "Rozłącz" ends polling at once, and nothing reconnects later.
void TestPolling::rozlaczStopsPolling() {
    Rig rig;
    shortenPeriods(rig);
    QVERIFY(rig.connect());
    Events events(rig);
    rig.view.setPollingTicked(true);
    QTRY_VERIFY_WITH_TIMEOUT(events.count("request") >= 1, WaitMs);
    rig.click();
    QVERIFY(!rig.view.ticked);
    QVERIFY(!rig.monitor->isPolling());
    QTRY_VERIFY_WITH_TIMEOUT(rig.view.disconnectedLook(), WaitMs);
    QVERIFY(!rig.monitor->isPolling()); // the close callback started nothing again
    const QStringList before = events.list;
    // Barrier: the operator connects again and asks once; nothing else comes in between.
    QVERIFY(rig.connect());
    QVERIFY(rig.roundTrip());
    QCOMPARE(events.list, before + QStringList({"connect", "request"}));
    QVERIFY(!rig.monitor->isPolling());
    QVERIFY(!rig.view.ticked);
    QVERIFY(rig.reports.isEmpty());
    QVERIFY(rig.view.errorBoxes.isEmpty());
}

// With the link down, clearing the box stops polling: no reconnection follows, and ticking it
// again is taken back.
void TestPolling::clearingWhileDownStopsPolling() {
    Rig rig;
    shortenPeriods(rig);
    QVERIFY(rig.connect());
    rig.view.setPollingTicked(true);
    rig.sim.setCloseOnClientHalfClose(false);
    rig.sim.closeAllClients();
    QTRY_VERIFY_WITH_TIMEOUT(rig.view.disconnectedLook(), WaitMs);
    QVERIFY(rig.monitor->isPolling());
    QVERIFY(rig.view.ticked);

    QSignalSpy attempts(&rig.sim, &ControllerSimulator::clientConnected);
    rig.view.setPollingTicked(false);
    QVERIFY(!rig.monitor->isPolling());
    QCOMPARE(rig.monitor->linkState(), TcpClientComponent::State::Idle);

    rig.view.setPollingTicked(true);
    QVERIFY(!rig.view.ticked);
    QVERIFY(!rig.monitor->isPolling());
    // With polling off no tick can come. Barrier: the operator's own connection and one answer;
    // a reconnection left over from polling would have reached the controller first.
    QVERIFY(rig.connect());
    QVERIFY(rig.roundTrip());
    QCOMPARE(attempts.count(), 1);
    QVERIFY(!rig.monitor->isPolling());
    QVERIFY(rig.reports.isEmpty());
}

QTEST_GUILESS_MAIN(TestPolling)
#include "tst_polling.moc"
