// SPDX-License-Identifier: GPL-3.0-or-later
// The link against a controller whose packets vanish: connection attempts that are never
// answered, an orderly close that the controller never completes, and a link that is lost,
// comes back and is lost again. Each scenario runs in a child process in a network namespace
// of its own, where nftables drops the controller's traffic (see netns_helper.h).
#include "link_rig.h"
#include "netns_helper.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace kpw;
using Rig = BasicRig<>;

namespace {

constexpr int ChildLimitMs = 90000;
// Slack for the event loop and the child's own start on a busy machine.
constexpr int SlackMs = 2000;
constexpr int NoWatchdogMs = 3600000;
constexpr int PollingTicks = 4;

const QString CannotConnectBox = QStringLiteral("Nie można nawiązać połączenia #2#");
const QString CannotConnectLine = QStringLiteral("Nie można nawiązać połączenia #1#");
const QString LostLine = QStringLiteral("Utracono połączenie #1#");

const QString RulesTable = QStringLiteral("kpw58_link_test");

// Drops, on the way in, every packet that matches one of the rules.
QString drop(const QStringList& matches) {
    QString rules = QStringLiteral("table inet %1 {\n  chain in {\n"
                                   "    type filter hook input priority 0;\n")
                        .arg(RulesTable);
    for (const QString& match : matches)
        rules += QStringLiteral("    %1 drop\n").arg(match);
    rules += QStringLiteral("  }\n}\n");
    return nstools::setUp(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")},
                          rules.toUtf8());
}

QString lift() {
    return nstools::setUp(QStringLiteral("nft"), {QStringLiteral("delete"), QStringLiteral("table"),
                                                  QStringLiteral("inet"), RulesTable});
}

QStringList lines(const QString& message) {
    QStringList found;
    for (const QString& m : messages(Rig::alarmLines()))
        if (m == message) found << m;
    return found;
}

// Waits until the condition holds or the time is up; the scenario reports what it then finds.
template <typename Condition> void waitUpTo(Condition condition, int ms) {
    (void)QTest::qWaitFor(condition, ms);
}

QString tcpTo(quint16 port) {
    return QStringLiteral("tcp dport %1").arg(port);
}
QString tcpFrom(quint16 port) {
    return QStringLiteral("tcp sport %1").arg(port);
}

// ---- child side: runs inside the namespace ----

// "Połącz" while the controller's port swallows every packet: the box when the limit is up.
int attemptLimit(Rig& rig) {
    if (const QString e = drop({tcpTo(rig.sim.port())}); !e.isEmpty())
        return nstools::cannotSetUp(e);
    QElapsedTimer clock;
    clock.start();
    rig.click();
    waitUpTo([&] { return !rig.view.errorBoxes.isEmpty(); }, ConnectTimeoutMs + SlackMs);
    nstools::print("failed_after_ms", clock.elapsed());
    nstools::print("idle", rig.monitor->linkState() == TcpClientComponent::State::Idle);
    // Barrier: with the traffic back, a new connection and one answer; the attempt that ran
    // out brought no second box meanwhile.
    if (const QString e = lift(); !e.isEmpty()) return nstools::cannotSetUp(e);
    nstools::print("answered", rig.connect() && rig.roundTrip());
    nstools::print("boxes", rig.view.errorBoxes.join(u'|'));
    nstools::print("reports", rig.reports.join(u'|'));
    return 0;
}

// Polling reconnects to a port that swallows every packet: one line per attempt, whether the
// attempt runs out of time before the next tick or the tick finds it still pending.
int pollingAttempts(Rig& rig, int limitMs, double pollMsPerMinute) {
    rig.monitor->setPeriods(pollMsPerMinute, NoWatchdogMs, LampLitMs);
    rig.monitor->setTimeLimitsForTest(limitMs, CloseTimeoutMs);
    if (!rig.connect()) return nstools::cannotSetUp(QStringLiteral("no controller"));
    rig.view.setPollingTicked(true);
    // The link goes down with polling on; the ticks wait until the port swallows packets.
    // No handler starts polling while the link is down, so the polling timer is held directly.
    QTimer& polling = rig.timer("Timer1");
    polling.stop();
    rig.sim.closeAllClients();
    waitUpTo([&] { return rig.view.disconnectedLook(); }, RigWaitMs);
    if (const QString e = drop({tcpTo(rig.sim.port())}); !e.isEmpty())
        return nstools::cannotSetUp(e);
    QSignalSpy ticks(&polling, &QTimer::timeout);
    QSignalSpy connects(rig.monitor.get(), &Session::connected);
    polling.start();
    waitUpTo([&] { return ticks.count() >= PollingTicks; },
             PollingTicks * int(pollMsPerMinute) + limitMs + SlackMs);
    polling.stop();
    const int attempts = int(ticks.count());
    waitUpTo([&] { return lines(CannotConnectLine).size() >= attempts; }, limitMs + SlackMs);
    // Barrier: with the traffic back, the operator's own connection and one answer; the
    // attempts that failed brought no further line or connection meanwhile.
    if (const QString e = lift(); !e.isEmpty()) return nstools::cannotSetUp(e);
    nstools::print("answered", rig.connect() && rig.roundTrip());
    nstools::print("attempts", qint64(attempts));
    nstools::print("lines", qint64(lines(CannotConnectLine).size()));
    nstools::print("connects", qint64(connects.count() - 1)); // without the barrier's own
    nstools::print("boxes", rig.view.errorBoxes.join(u'|'));
    nstools::print("reports", rig.reports.join(u'|'));
    return 0;
}

// The echo is answered, then dropped: a loss; polling's next answer brings the connected look
// back and, the echo being known to work on this path, the watchdog with it; then the TCP
// traffic goes too, and the second loss must be reported like the first.
int secondLoss(Rig& rig) {
    constexpr double PollMsPerMinute = 500;
    constexpr int FirstEchoMs = 200;
    rig.monitor->setPeriods(PollMsPerMinute, FirstEchoMs, LampLitMs);
    QSignalSpy echoes(&rig.part<IcmpEchoClient>("IdIcmpClient1"), &IcmpEchoClient::echoFinished);
    if (!rig.connectAndRead()) return nstools::cannotSetUp(QStringLiteral("no controller"));
    const auto answered = [&] {
        for (const QList<QVariant>& echo : echoes)
            if (echo.at(0).value<EchoOutcome>() == EchoOutcome::Reply) return true;
        return false;
    };
    waitUpTo(answered, RigWaitMs);
    nstools::print("echo_answered", answered());
    rig.monitor->setPeriods(PollMsPerMinute, WatchdogPeriodMs, LampLitMs);
    if (const QString e = drop({QStringLiteral("icmp type echo-request")}); !e.isEmpty())
        return nstools::cannotSetUp(e);
    rig.view.setPollingTicked(true);
    const int lossLimitMs = WatchdogPeriodMs + ReceiveTimeoutMs + SlackMs;
    waitUpTo([&] { return lines(LostLine).size() == 1; }, lossLimitMs);
    nstools::print("first_loss", qint64(lines(LostLine).size()));
    waitUpTo([&] { return rig.view.connectedLook(); }, RigWaitMs);
    QElapsedTimer sinceRevived;
    sinceRevived.start();
    nstools::print("revived", rig.view.connectedLook());
    nstools::print("watchdog_after_revival", rig.monitor->isWatchdogRunning());

    if (const QString e = lift(); !e.isEmpty()) return nstools::cannotSetUp(e);
    if (const QString e = drop({QStringLiteral("icmp type echo-request"), tcpTo(rig.sim.port())});
        !e.isEmpty())
        return nstools::cannotSetUp(e);
    waitUpTo([&] { return lines(LostLine).size() == 2; }, lossLimitMs);
    nstools::print("second_loss_ms", sinceRevived.elapsed());
    nstools::print("lost_lines", qint64(lines(LostLine).size()));
    nstools::print("look", rig.view.disconnectedLook() ? QStringLiteral("disconnected")
                                                       : QStringLiteral("connected"));
    nstools::print("channels_empty", rig.view.channelsEmpty());
    nstools::print("reports", rig.reports.join(u'|'));
    return 0;
}

// "Rozłącz" while every TCP packet of the link vanishes: the close cannot complete.
int closeLimit(Rig& rig) {
    if (!rig.connectAndRead()) return nstools::cannotSetUp(QStringLiteral("no controller"));
    if (const QString e = drop({tcpTo(rig.sim.port()), tcpFrom(rig.sim.port())}); !e.isEmpty())
        return nstools::cannotSetUp(e);
    QSignalSpy disconnects(rig.monitor.get(), &Session::disconnected);
    QElapsedTimer clock;
    clock.start();
    rig.click();
    waitUpTo([&] { return rig.view.disconnectedLook(); }, CloseTimeoutMs + SlackMs);
    nstools::print("closed_after_ms", clock.elapsed());
    nstools::print("channels_empty", rig.view.channelsEmpty());
    nstools::print("idle", rig.monitor->linkState() == TcpClientComponent::State::Idle);

    // The next press connects; with the traffic back, the connection comes up.
    if (const QString e = lift(); !e.isEmpty()) return nstools::cannotSetUp(e);
    rig.click();
    nstools::print("next_press_connects",
                   rig.monitor->linkState() == TcpClientComponent::State::Connecting);
    nstools::print("reconnected",
                   QTest::qWaitFor([&] { return rig.view.connectedLook(); }, RigWaitMs));
    // Barrier: one answer on the new link; the dropped one brought no second disconnect.
    nstools::print("answered", rig.monitor->isConnected() && rig.roundTrip());
    nstools::print("disconnects", qint64(disconnects.count()));
    nstools::print("reports", rig.reports.join(u'|'));
    nstools::print("boxes", rig.view.errorBoxes.join(u'|'));
    return 0;
}

int runChild(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (const int refused = nstools::refuseOutsideOwnNamespace()) return refused;
    if (const QString e = nstools::setUp(QStringLiteral("ip"), {"link", "set", "lo", "up"});
        !e.isEmpty())
        return nstools::cannotSetUp(e);
    Rig rig;
    const QStringList scenario = nstools::childScenario().split(u' ');
    if (scenario[0] == QStringLiteral("attempt")) return attemptLimit(rig);
    if (scenario[0] == QStringLiteral("polling") && scenario.size() == 3)
        return pollingAttempts(rig, scenario[1].toInt(), scenario[2].toDouble());
    if (scenario[0] == QStringLiteral("second-loss")) return secondLoss(rig);
    if (scenario[0] == QStringLiteral("close")) return closeLimit(rig);
    std::fprintf(stderr, "unknown scenario %s\n", qPrintable(nstools::childScenario()));
    return 2;
}

nstools::ChildResult run(const QString& scenario) {
    return nstools::runInNamespace(scenario, false, ChildLimitMs);
}

} // namespace

class TestLinkNetns : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void attemptTimesOut();
    void pollingReportsEveryAttempt_data();
    void pollingReportsEveryAttempt();
    void secondLossIsReported();
    void closeTimesOut();
};

#define RUN_CHILD(scenario)                                                                        \
    const nstools::ChildResult result = run(scenario);                                             \
    if (!result.skipReason.isEmpty()) QSKIP(qPrintable(result.skipReason));                        \
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure))

// An attempt that nobody answers fails like a refused one once its time is up.
void TestLinkNetns::attemptTimesOut() {
    RUN_CHILD(QStringLiteral("attempt"));
    const int failedAfter = result.value("failed_after_ms").toInt();
    QVERIFY2(failedAfter >= ConnectTimeoutMs - 100 && failedAfter <= ConnectTimeoutMs + SlackMs,
             qPrintable(result.value("failed_after_ms")));
    QCOMPARE(result.value("idle"), QStringLiteral("1"));
    QCOMPARE(result.value("answered"), QStringLiteral("1"));
    QCOMPARE(result.value("boxes"), CannotConnectBox);
    QCOMPARE(result.value("reports"), QString());
}

void TestLinkNetns::pollingReportsEveryAttempt_data() {
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<int>("pollMs");
    QTest::newRow("the attempt runs out before the next tick") << 800 << 1200;
    QTest::newRow("the next tick finds the attempt pending") << 3000 << 500;
}

void TestLinkNetns::pollingReportsEveryAttempt() {
    QFETCH(int, limitMs);
    QFETCH(int, pollMs);
    RUN_CHILD(QStringLiteral("polling %1 %2").arg(limitMs).arg(pollMs));
    QCOMPARE(result.value("answered"), QStringLiteral("1"));
    QVERIFY(result.value("attempts").toInt() >= PollingTicks);
    QCOMPARE(result.value("lines"), result.value("attempts"));
    QCOMPARE(result.value("connects"), QStringLiteral("0"));
    QCOMPARE(result.value("boxes"), QString());
    QCOMPARE(result.value("reports"), QString());
}

// With the real watchdog period and echo limit, on a path where the echo was answered before it
// was dropped: the second loss comes about 15 s after the answer that brought the connected
// look back, with its own line.
void TestLinkNetns::secondLossIsReported() {
    RUN_CHILD(QStringLiteral("second-loss"));
    QCOMPARE(result.value("echo_answered"), QStringLiteral("1"));
    QCOMPARE(result.value("first_loss"), QStringLiteral("1"));
    QCOMPARE(result.value("revived"), QStringLiteral("1"));
    QCOMPARE(result.value("watchdog_after_revival"), QStringLiteral("1"));
    QCOMPARE(result.value("lost_lines"), QStringLiteral("2"));
    // The first tick after the revival finds it (the watchdog's timer may run 5% late).
    qInfo("second loss reported %s ms after the revival",
          qPrintable(result.value("second_loss_ms")));
    QVERIFY2(result.value("second_loss_ms").toInt() <=
                 WatchdogPeriodMs + ReceiveTimeoutMs + SlackMs,
             qPrintable(result.value("second_loss_ms")));
    QCOMPARE(result.value("look"), QStringLiteral("disconnected"));
    QCOMPARE(result.value("channels_empty"), QStringLiteral("1"));
    QCOMPARE(result.value("reports"), QString());
}

// "Rozłącz" with the traffic dropped ends in the disconnected look once the close limit is
// up, with one disconnect callback, and the next press connects.
void TestLinkNetns::closeTimesOut() {
    RUN_CHILD(QStringLiteral("close"));
    const int closedAfter = result.value("closed_after_ms").toInt();
    QVERIFY2(closedAfter >= CloseTimeoutMs - 100 && closedAfter <= CloseTimeoutMs + SlackMs,
             qPrintable(result.value("closed_after_ms")));
    QCOMPARE(result.value("disconnects"), QStringLiteral("1"));
    QCOMPARE(result.value("channels_empty"), QStringLiteral("1"));
    QCOMPARE(result.value("idle"), QStringLiteral("1"));
    QCOMPARE(result.value("next_press_connects"), QStringLiteral("1"));
    QCOMPARE(result.value("reconnected"), QStringLiteral("1"));
    QCOMPARE(result.value("answered"), QStringLiteral("1"));
    QCOMPARE(result.value("reports"), QString());
    QCOMPARE(result.value("boxes"), QString());
}

int main(int argc, char** argv) {
    if (nstools::isNamespaceChild()) return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestLinkNetns test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_link_netns.moc"
