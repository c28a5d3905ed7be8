// SPDX-License-Identifier: GPL-3.0-or-later
// The activity lamp Dioda: lit by data from the controller for one lamp period counted from the
// first message of a burst, dark while nothing arrives.
#include "poll_rig.h"

#include <QSignalSpy>

using namespace kpw;
using pollrig::Rig;
using pollrig::WaitMs;
using Behaviour = ControllerSimulator::Behaviour;

namespace {

constexpr int NoWatchdogMs = 3600000;
constexpr int ShortLampMs = 100;

} // namespace

class TestLamp : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void burstLightsOnce_data();
    void burstLightsOnce();
    void noDataNoLamp_data();
    void noDataNoLamp();
    void controllerCloseLightsLamp();
};

void TestLamp::burstLightsOnce_data() {
    QTest::addColumn<int>("gapMs"); // 0: all messages sent at once
    QTest::addColumn<int>("messages");
    QTest::newRow("two messages 0.5 s apart") << 500 << 2;
    QTest::newRow("burst of five") << 0 << 5;
}

// Data that arrives while the lamp is lit neither lights it again nor lengthens its time; once
// dark, the next message lights it anew.
void TestLamp::burstLightsOnce() {
    QFETCH(int, gapMs);
    QFETCH(int, messages);
    Rig rig;
    rig.monitor->setPeriods(MillisecondsPerMinute, NoWatchdogMs, LampLitMs);
    QVERIFY(rig.connect());
    QVERIFY(!rig.view.lampVisible);

    struct Seen {
        bool lit;
        int remainingMs;
    };
    QList<Seen> seen;
    const QTimer& lamp = rig.timer("Timer3");
    QObject::connect(rig.monitor.get(), &Session::dataReceived, &rig.sim, [&] {
        seen.append({rig.view.lampVisible, lamp.remainingTime()});
    });
    QSignalSpy lampTicks(&lamp, &QTimer::timeout);

    for (int i = 0; i < messages; ++i) {
        rig.sim.sendToAllClients("x");
        if (gapMs == 0) continue;
        QTRY_COMPARE_WITH_TIMEOUT(rig.view.ramka.size(), i + 1, WaitMs);
        // A real gap: the lamp's remaining time must have run down between the messages.
        if (i + 1 < messages) QTest::qWait(gapMs);
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.view.ramka.size(), messages, WaitMs);
    QVERIFY(!seen.isEmpty());
    for (const Seen& s : std::as_const(seen))
        QVERIFY(s.lit);
    QCOMPARE(rig.view.lampLit, 1);
    if (gapMs > 0) {
        // Still counting down from the first message: a restart would have set it back.
        QCOMPARE(seen.size(), messages);
        QVERIFY2(seen.last().remainingMs < seen.first().remainingMs,
                 qPrintable(QStringLiteral("%1 ms left at the first message, %2 ms at the last")
                                .arg(seen.first().remainingMs)
                                .arg(seen.last().remainingMs)));
    }

    QTRY_VERIFY_WITH_TIMEOUT(!rig.view.lampVisible, WaitMs);
    QCOMPARE(lampTicks.count(), 1);
    QVERIFY(!rig.monitor->isLampTimerRunning());
    QCOMPARE(rig.view.lampLit, 1);

    rig.sim.sendToAllClients("y");
    QTRY_VERIFY_WITH_TIMEOUT(rig.view.lampVisible, WaitMs);
    QCOMPARE(rig.view.lampLit, 2);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.view.lampVisible, WaitMs);
    QVERIFY(rig.reports.isEmpty());
}

void TestLamp::noDataNoLamp_data() {
    QTest::addColumn<bool>("ask");
    QTest::newRow("connected, nothing asked") << false;
    QTest::newRow("asked a silent controller") << true;
}

void TestLamp::noDataNoLamp() {
    QFETCH(bool, ask);
    Rig rig;
    rig.monitor->setPeriods(MillisecondsPerMinute, NoWatchdogMs, ShortLampMs);
    rig.sim.setBehaviour(Behaviour::Silent);
    QSignalSpy requests(&rig.sim, &ControllerSimulator::requestReceived);
    QVERIFY(rig.connect());
    if (ask) {
        rig.monitor->SprawdzClick();
        QVERIFY(requests.wait(WaitMs));
    }
    QCOMPARE(rig.view.lampLit, 0);
    QVERIFY(!rig.view.lampVisible);
    QVERIFY(!rig.monitor->isLampTimerRunning());
    // Barrier: the controller answers the next request, and anything it had sent before, or
    // the connection set going, comes ahead of that answer. The request emptied Ramka: it
    // holds the answer alone, and the lamp lit once, for it.
    QSignalSpy answers(&rig.sim, &ControllerSimulator::answerSent);
    rig.sim.setBehaviour(Behaviour::Normal);
    QVERIFY(rig.roundTrip());
    QCOMPARE(answers.count(), 1);
    QCOMPARE(rig.view.ramka.toLatin1(), answers.at(0).at(0).toByteArray());
    QCOMPARE(rig.view.lampLit, 1);
    QVERIFY(rig.view.connectedLook());
}

// The controller's close brings one receive call without data: the lamp lights once for it.
void TestLamp::controllerCloseLightsLamp() {
    Rig rig;
    rig.monitor->setPeriods(MillisecondsPerMinute, NoWatchdogMs, ShortLampMs);
    QVERIFY(rig.connect());
    rig.sim.closeAllClients();
    QTRY_VERIFY_WITH_TIMEOUT(rig.view.disconnectedLook(), WaitMs);
    QCOMPARE(rig.view.lampLit, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.view.lampVisible, WaitMs);
    QVERIFY(!rig.monitor->isLampTimerRunning());
    QVERIFY(rig.view.ramka.isEmpty());
}

QTEST_GUILESS_MAIN(TestLamp)
#include "tst_lamp.moc"
