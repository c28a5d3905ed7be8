// SPDX-License-Identifier: GPL-3.0-or-later
// The ICMP link watchdog with the real echo client.
//
// Echoes that go unanswered, or cannot be sent, are made in a child process of this same
// program, started under `unshare -n` with KPW58_NETNS_SCENARIO naming the scenario: it brings
// up the loopback of its own throw-away network namespace (or leaves it down), drops echo
// requests with nftables where asked, runs a monitor against the loopback controller there and
// prints what it saw. The test process's own network is never touched.
#include "poll_rig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include "netns_helper.h"

#include <cstdio>
#include <unistd.h>

using namespace kpw;
using pollrig::Rig;
using pollrig::WaitMs;

using nstools::cannotSetUp;
using nstools::findTool;
using nstools::print;
using nstools::runTool;
using nstools::setUp;

namespace {

constexpr int HelperProcessLimitMs = 60000;

// Short periods keep the scenarios quick; one scenario keeps the real echo limit.
constexpr int ShortWatchdogMs = 100;
constexpr int ShortEchoMs = 300;
constexpr int NoWatchdogMs = 3600000;
constexpr int HeartbeatMs = 10;

const QString LostTimeout = QStringLiteral("Utracono połączenie #1#");
const QString LostError = QStringLiteral("Utracono połączenie #2#");

// The watchdog's own alarm lines, without the frame alarms.
QStringList lostLines() {
    QStringList lost;
    for (const QString& m : pollrig::messages(Rig::alarmLines()))
        if (m.startsWith(QStringLiteral("Utracono"))) lost << m;
    return lost;
}

QString lookName(const FakeView& view) {
    if (view.connectedLook()) return QStringLiteral("connected");
    if (view.disconnectedLook()) return QStringLiteral("disconnected");
    return QStringLiteral("mixed");
}

// ---- helper mode: runs inside the new network namespace ----

int runScenario(const QString& scenario) {
    const bool loopbackUp = scenario != QStringLiteral("loopback down");
    const bool measure = scenario == QStringLiteral("real limit");
    if (loopbackUp) {
        // Echo requests to this namespace vanish on the way in: the echo times out.
        QString failed = setUp(QStringLiteral("ip"), {"link", "set", "lo", "up"});
        if (failed.isEmpty())
            failed = setUp(QStringLiteral("nft"), {"-f", "-"},
                           nstools::dropEchoRequestsRules("kpw58_watchdog_test"));
        if (!failed.isEmpty()) return cannotSetUp(failed);
    }

    Rig rig;
    rig.monitor->setPeriods(MillisecondsPerMinute, NoWatchdogMs, LampLitMs);
    if (!measure) rig.monitor->setEchoTimeoutForTest(ShortEchoMs);
    QSignalSpy simClosed(&rig.sim, &ControllerSimulator::clientClosed);
    if (loopbackUp) {
        if (!rig.connectAndRead()) {
            std::fprintf(stderr, "no connection to the controller in the namespace\n");
            return 2;
        }
        rig.view.setPollingTicked(true);
    } else {
        // No loopback, no TCP: the connect callback alone starts the watchdog.
        rig.view.channels().etg[0].text = QStringLiteral("030");
        rig.monitor->LTCPComponent1Connect();
    }
    if (scenario.startsWith(QStringLiteral("alarm log"))) Rig::breakAlarmLog();
    int lossSteps = 0;
    rig.view.onDisconnectedLook = [&] {
        // The alarm log comes back when the link-loss steps run a second time.
        if (++lossSteps == 2 && scenario == QStringLiteral("alarm log back"))
            Rig::restoreAlarmLog();
    };
    rig.view.alarmVisible = false;

    QTimer heartbeat;
    QElapsedTimer sinceBeat;
    qint64 longestGapMs = 0;
    QObject::connect(&heartbeat, &QTimer::timeout, &heartbeat,
                     [&] { longestGapMs = qMax(longestGapMs, sinceBeat.restart()); });
    heartbeat.start(HeartbeatMs);
    sinceBeat.start();
    qint64 idleGapMs = 0;
    if (measure) {
        // The baseline: the longest gap over as long a time with no echo out, on a machine
        // that may be busy with other work.
        QTest::qWait(ReceiveTimeoutMs);
        idleGapMs = qMax(longestGapMs, sinceBeat.elapsed());
        longestGapMs = 0;
        sinceBeat.restart();
    }
    rig.monitor->setPeriods(MillisecondsPerMinute, ShortWatchdogMs, LampLitMs);
    const bool stopped = QTest::qWaitFor([&] { return !rig.monitor->isWatchdogRunning(); },
                                         measure ? 3 * ReceiveTimeoutMs : WaitMs);
    // The wait may end before the heartbeat has run again after the blocked tick.
    longestGapMs = qMax(longestGapMs, sinceBeat.elapsed());
    heartbeat.stop();

    print("stopped", stopped);
    print("lost", lostLines().join(u'|'));
    print("reports", rig.reports.join(u'|'));
    print("alarm_icon", rig.view.alarmVisible);
    print("look", lookName(rig.view));
    print("channels_empty", rig.view.channelsEmpty());
    print("boxes", rig.view.errorBoxes.join(u'|'));
    print("tcp", rig.monitor->isConnected());
    print("sim_clients", QString::number(rig.sim.clientCount()));
    print("sim_closed", QString::number(simClosed.count()));
    print("ticked", rig.view.ticked);
    print("polling", rig.monitor->isPolling());
    if (measure) print("blocked_ms", QString::number(longestGapMs));
    if (measure) print("idle_ms", QString::number(idleGapMs));
    if (loopbackUp) {
        // The link still stands: an answer brings the connected look back, and the watchdog.
        rig.monitor->SprawdzClick();
        if (!QTest::qWaitFor([&] { return rig.view.connectedLook(); }, WaitMs))
            std::fprintf(stderr, "no answer after the link loss\n");
        print("look_after_answer", lookName(rig.view));
        print("watchdog_after_answer", rig.monitor->isWatchdogRunning());
    }
    if (scenario == QStringLiteral("echo dropped")) {
        // The echo never got through on this connection: the watchdog stays off however long
        // the answers go on, so they keep the connected look and their readings.
        QTest::qWait(3 * (ShortWatchdogMs + ShortEchoMs));
        if (!rig.roundTrip()) std::fprintf(stderr, "no second answer after the link loss\n");
        print("lost_after_answers", lostLines().join(u'|'));
        print("look_after_answers", lookName(rig.view));
        print("channels_after_answers",
              rig.view.channelsEmpty() ? QStringLiteral("empty") : QStringLiteral("kept"));
        // A new connection starts the watchdog again: one loss line for each connection.
        if (!rig.reconnect()) std::fprintf(stderr, "no new connection\n");
        print("watchdog_after_reconnect", rig.monitor->isWatchdogRunning());
        (void)QTest::qWaitFor([&] { return !rig.monitor->isWatchdogRunning(); }, WaitMs);
        print("lost_after_reconnect", lostLines().join(u'|'));
    }
    std::fflush(stdout);
    return 0;
}

// A second network namespace joined to the helper's by a veth pair: the controller's side of
// the local link. It lives as long as a sleeping process in it.
class FarNamespace {
  public:
    static constexpr int LifetimeSeconds = 120;

    bool start(QString* error) {
        process_.start(
            findTool(QStringLiteral("unshare")),
            {QStringLiteral("-n"), QStringLiteral("sleep"), QString::number(LifetimeSeconds)});
        if (!process_.waitForStarted(HelperProcessLimitMs)) {
            *error = process_.errorString();
            return false;
        }
        // The link targets read "net:[inode]", made absolute against the link's own folder.
        const auto inode = [](const QString& link) {
            return QFile::symLinkTarget(link).section(u'/', -1);
        };
        const QString own = inode(QStringLiteral("/proc/self/ns/net"));
        const QString link = QStringLiteral("/proc/%1/ns/net").arg(process_.processId());
        const auto unshared = [&] {
            const QString target = inode(link);
            return !target.isEmpty() && target != own;
        };
        if (!QTest::qWaitFor(unshared, HelperProcessLimitMs)) {
            *error = QStringLiteral("unshare -n sleep did not make a namespace");
            return false;
        }
        return true;
    }
    QString pid() const { return QString::number(process_.processId()); }
    // Runs a command inside the far namespace.
    bool run(const QStringList& command, QString* output) {
        return runTool(QStringLiteral("nsenter"), QStringList{"-t", pid(), "-n"} + command, {},
                       output, HelperProcessLimitMs);
    }
    ~FarNamespace() {
        process_.kill();
        process_.waitForFinished(HelperProcessLimitMs);
    }

  private:
    QProcess process_;
};

QString outcomeName(EchoOutcome outcome) {
    switch (outcome) {
    case EchoOutcome::Reply:
        return QStringLiteral("Reply");
    case EchoOutcome::Timeout:
        return QStringLiteral("Timeout");
    case EchoOutcome::OtherIcmp:
        return QStringLiteral("OtherIcmp");
    case EchoOutcome::Error:
        return QStringLiteral("Error");
    }
    return QStringLiteral("?");
}

// The controller on the local link (10.58.0.2, over a veth pair) stops answering ARP, as one
// that has lost power: our own stack then answers the echo with "host unreachable". Or the
// target lies behind a router (10.58.0.2) that answers with "host unreachable" itself. The TCP
// link goes to the loopback controller; the echo to the typed address, as the operator may
// type another one while connected.
int runLinkScenario(const QString& scenario) {
    const bool router = scenario.contains(QStringLiteral("router"));
    const bool datagram = scenario.contains(QStringLiteral("datagram"));
    QString output;
    const auto ip = [&](const QStringList& arguments) {
        return runTool(QStringLiteral("ip"), arguments, {}, &output, HelperProcessLimitMs);
    };
    if (!ip({"link", "set", "lo", "up"})) return cannotSetUp(QStringLiteral("ip: ") + output);
    QFile groups(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    if (!groups.open(QIODevice::WriteOnly) || groups.write(datagram ? "0 2147483647" : "1 0") < 0 ||
        !groups.flush())
        return cannotSetUp(QStringLiteral("ping_group_range: ") + groups.errorString());
    groups.close();

    FarNamespace far;
    if (!far.start(&output)) return cannotSetUp(QStringLiteral("far namespace: ") + output);
    if (!ip({"link", "add", "kpw58near", "type", "veth", "peer", "name", "kpw58far", "netns",
             far.pid()}) ||
        !ip({"addr", "add", "10.58.0.1/24", "dev", "kpw58near"}) ||
        !ip({"link", "set", "kpw58near", "up"}) ||
        !far.run({"ip", "addr", "add", "10.58.0.2/24", "dev", "kpw58far"}, &output) ||
        !far.run({"ip", "link", "set", "kpw58far", "up"}, &output))
        return cannotSetUp(QStringLiteral("veth pair: ") + output);
    // The router forwards, answers for 10.59.0.0/24 with "host unreachable" and does not hold
    // those answers back under its rate limit.
    if (router && (!far.run({"sh", "-c",
                             "echo 1 > /proc/sys/net/ipv4/ip_forward && "
                             "echo 0 > /proc/sys/net/ipv4/icmp_ratelimit"},
                            &output) ||
                   !far.run({"ip", "route", "add", "unreachable", "10.59.0.0/24"}, &output) ||
                   !ip({"route", "add", "10.59.0.0/24", "via", "10.58.0.2"})))
        return cannotSetUp(QStringLiteral("router: ") + output);

    Rig rig;
    rig.monitor->setPeriods(MillisecondsPerMinute, NoWatchdogMs, LampLitMs);
    if (!router)
        rig.monitor->setEchoTimeoutForTest(ReceiveTimeoutMs);
    else
        rig.monitor->setEchoTimeoutForTest(ShortEchoMs);
    if (!rig.connectAndRead()) {
        std::fprintf(stderr, "no connection to the controller in the namespace\n");
        return 2;
    }
    QStringList outcomes;
    auto& echo = rig.part<IcmpEchoClient>("IdIcmpClient1");
    QObject::connect(&echo, &IcmpEchoClient::echoFinished, &echo,
                     [&](EchoOutcome outcome) { outcomes << outcomeName(outcome); });
    rig.monitor->setAddress(router ? QStringLiteral("10.59.0.9") : QStringLiteral("10.58.0.2"));
    rig.view.alarmVisible = false;
    rig.monitor->setPeriods(MillisecondsPerMinute, ShortWatchdogMs, LampLitMs);

    constexpr int AnsweredEchoes = 3;
    if (!QTest::qWaitFor([&] { return outcomes.size() >= AnsweredEchoes; }, WaitMs))
        std::fprintf(stderr, "fewer echoes than expected before the loss\n");
    print("before", outcomes.join(u','));
    qint64 lossMs = -1;
    if (!router) {
        // Power lost: the far end answers no more ARP, and the entry we hold is gone.
        if (!far.run({"ip", "link", "set", "kpw58far", "arp", "off"}, &output) ||
            !ip({"neigh", "flush", "dev", "kpw58near"}))
            return cannotSetUp(QStringLiteral("cutting the link: ") + output);
        outcomes.clear();
        QElapsedTimer sinceLoss;
        sinceLoss.start();
        // The watchdog's promise: the loss is reported within one period and one echo limit.
        if (QTest::qWaitFor([&] { return !rig.monitor->isWatchdogRunning(); },
                            WatchdogPeriodMs + ReceiveTimeoutMs))
            lossMs = sinceLoss.elapsed();
        print("after", outcomes.join(u','));
    }
    print("stopped", !rig.monitor->isWatchdogRunning());
    print("lost", lostLines().join(u'|'));
    print("alarm_icon", rig.view.alarmVisible);
    print("look", lookName(rig.view));
    print("channels_empty", rig.view.channelsEmpty());
    print("tcp", rig.monitor->isConnected());
    print("reports", rig.reports.join(u'|'));
    print("loss_ms", QString::number(lossMs));
    std::fflush(stdout);
    return 0;
}

int runNamespaceHelper(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Never touch a network that is not our own throw-away namespace.
    if (const int refused = nstools::refuseOutsideOwnNamespace()) return refused;
    const QString scenario = nstools::childScenario();
    if (scenario.startsWith(QStringLiteral("link:"))) return runLinkScenario(scenario);
    return runScenario(scenario);
}

// ---- test side ----

using HelperResult = nstools::ChildResult;

// The scenarios on the local link reach the far namespace with nsenter.
HelperResult runInNamespace(const QString& scenario) {
    nstools::NamespaceRun run;
    run.scenario = scenario;
    run.limitMs = HelperProcessLimitMs;
    run.tools << QStringLiteral("nsenter");
    return nstools::runInNamespace(run);
}

} // namespace

class TestWatchdog : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void answeredEchoChangesNothing();
    void lossInNamespace_data();
    void lossInNamespace();
    void errorOutcome_data();
    void errorOutcome();
    void afterTheLinkCloses_data();
    void afterTheLinkCloses();
    void blockingWithTheRealLimit();
    void unreachableOnTheLocalLink_data();
    void unreachableOnTheLocalLink();
};

// An answered echo to the controller's address leaves everything as it is.
void TestWatchdog::answeredEchoChangesNothing() {
    {
        IcmpEchoClient probe;
        probe.setHost(QStringLiteral("127.0.0.1"));
        QString why;
        if (probe.Ping(&why) == EchoOutcome::Error &&
            probe.lastSocketKind() == IcmpEchoClient::SocketKind::None)
            QSKIP(qPrintable(QStringLiteral("this process may open no ICMP socket: ") + why));
    }
    Rig rig;
    rig.monitor->setPeriods(MillisecondsPerMinute, ShortWatchdogMs, LampLitMs);
    QVERIFY(rig.connectAndRead());
    const QString th = rig.view.channels().etg[0].text;
    const int linesBefore = int(Rig::alarmLines().size());
    rig.view.alarmVisible = false;
    QSignalSpy ticks(&rig.timer("Timer2"), &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, WaitMs);
    QVERIFY(rig.monitor->isWatchdogRunning());
    QVERIFY(rig.view.connectedLook());
    QCOMPARE(rig.view.channels().etg[0].text, th);
    QCOMPARE(int(Rig::alarmLines().size()), linesBefore);
    QVERIFY(!rig.view.alarmVisible);
    QVERIFY(rig.reports.isEmpty());
}

void TestWatchdog::lossInNamespace_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("lost"); // the watchdog's alarm lines, joined by |
    QTest::addColumn<bool>("reported");
    QTest::addColumn<bool>("overTcp"); // a TCP link to the controller stands throughout
    QTest::newRow("echo dropped") << QStringLiteral("echo dropped") << LostTimeout << false << true;
    QTest::newRow("loopback down")
        << QStringLiteral("loopback down") << LostError << false << false;
    QTest::newRow("echo dropped, alarm log unwritable")
        << QStringLiteral("alarm log unwritable") << QString() << true << true;
    QTest::newRow("echo dropped, alarm log back for the second line")
        << QStringLiteral("alarm log back") << LostError << false << true;
}

// An echo that times out is a lost link with #1#, one that cannot be sent with #2#; a time-out
// whose line cannot be written tries once more with #2#, and only that second failure reaches
// the error report. The watchdog stops; the TCP connection and polling go on untouched, and
// the next answer brings back the connected look. The echo never having been answered on this
// path, the watchdog stays off until the next connection: one loss line per connection.
void TestWatchdog::lossInNamespace() {
    QFETCH(QString, scenario);
    QFETCH(QString, lost);
    QFETCH(bool, reported);
    QFETCH(bool, overTcp);
    const HelperResult result = runInNamespace(scenario);
    if (!result.skipReason.isEmpty()) QSKIP(qPrintable(result.skipReason));
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    const auto value = [&](const char* key) { return result.values.value(QLatin1String(key)); };

    QCOMPARE(value("stopped"), QStringLiteral("1"));
    QCOMPARE(value("lost"), lost);
    QCOMPARE(value("alarm_icon"), reported ? QStringLiteral("0") : QStringLiteral("1"));
    if (reported) {
        QVERIFY2(value("reports").contains(QLatin1String(AlarmLogName)),
                 qPrintable(value("reports")));
        QVERIFY2(!value("reports").contains(u'|'), qPrintable(value("reports")));
    } else {
        QCOMPARE(value("reports"), QString());
    }
    QCOMPARE(value("look"), QStringLiteral("disconnected"));
    QCOMPARE(value("channels_empty"), QStringLiteral("1"));
    QCOMPARE(value("boxes"), QString());
    if (!overTcp) return;
    QCOMPARE(value("tcp"), QStringLiteral("1"));
    QCOMPARE(value("sim_clients"), QStringLiteral("1"));
    QCOMPARE(value("sim_closed"), QStringLiteral("0"));
    QCOMPARE(value("ticked"), QStringLiteral("1"));
    QCOMPARE(value("polling"), QStringLiteral("1"));
    QCOMPARE(value("look_after_answer"), QStringLiteral("connected"));
    // No echo was ever answered on this connection: the watchdog stays off until the next
    // connect callback.
    QCOMPARE(value("watchdog_after_answer"), QStringLiteral("0"));
    if (scenario != QStringLiteral("echo dropped")) return;
    QCOMPARE(value("lost_after_answers"), LostTimeout);
    QCOMPARE(value("look_after_answers"), QStringLiteral("connected"));
    QCOMPARE(value("channels_after_answers"), QStringLiteral("kept"));
    QCOMPARE(value("watchdog_after_reconnect"), QStringLiteral("1"));
    QCOMPARE(value("lost_after_reconnect"), LostTimeout + u'|' + LostTimeout);
}

void TestWatchdog::errorOutcome_data() {
    QTest::addColumn<QString>("log"); // what happens to the alarm log before the tick
    QTest::addColumn<bool>("written");
    QTest::newRow("alarm log kept") << QStringLiteral("kept") << true;
    QTest::newRow("alarm log unwritable") << QStringLiteral("unwritable") << false;
    QTest::newRow("alarm log back for a second line") << QStringLiteral("back") << false;
}

// An address that cannot be echoed (here an empty one, typed while connected) is a lost link
// with #2#. A failure to write that line is not tried again: it goes to the error report.
void TestWatchdog::errorOutcome() {
    QFETCH(QString, log);
    QFETCH(bool, written);
    Rig rig;
    rig.monitor->setPeriods(MillisecondsPerMinute, NoWatchdogMs, LampLitMs);
    QVERIFY(rig.connectAndRead());
    if (log != QStringLiteral("kept")) QVERIFY(Rig::breakAlarmLog());
    int lossSteps = 0;
    rig.view.onDisconnectedLook = [&] {
        if (++lossSteps == 2 && log == QStringLiteral("back")) Rig::restoreAlarmLog();
    };
    rig.view.alarmVisible = false;
    rig.monitor->setAddress(QString());
    rig.monitor->setPeriods(MillisecondsPerMinute, ShortWatchdogMs, LampLitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.monitor->isWatchdogRunning(), WaitMs);

    QCOMPARE(lostLines(), written ? QStringList{LostError} : QStringList{});
    QCOMPARE(rig.view.alarmVisible, written);
    QCOMPARE(rig.reports.size(), written ? 0 : 1);
    if (!written)
        QVERIFY2(rig.reports.first().contains(QLatin1String(AlarmLogName)),
                 qPrintable(rig.reports.first()));
    QVERIFY(rig.view.disconnectedLook());
    QVERIFY(rig.view.channelsEmpty());
    QVERIFY(rig.monitor->isConnected());
    QCOMPARE(rig.sim.clientCount(), 1);
    QVERIFY(rig.view.errorBoxes.isEmpty());
}

void TestWatchdog::afterTheLinkCloses_data() {
    QTest::addColumn<bool>("byOperator");
    QTest::newRow("the controller closes") << false;
    QTest::newRow("the operator presses Rozłącz") << true;
}

// After the controller's close the watchdog keeps watching the typed address; after the
// operator's own "Rozłącz" it is off, so no lost link is reported for a link closed on purpose.
void TestWatchdog::afterTheLinkCloses() {
    QFETCH(bool, byOperator);
    Rig rig;
    rig.monitor->setPeriods(MillisecondsPerMinute, NoWatchdogMs, LampLitMs);
    QVERIFY(rig.connect());
    if (byOperator)
        rig.click();
    else
        rig.sim.closeAllClients();
    QTRY_VERIFY_WITH_TIMEOUT(rig.view.disconnectedLook(), WaitMs);
    QCOMPARE(rig.monitor->isWatchdogRunning(), !byOperator);

    // An address that cannot be echoed: a watchdog still running reports it at once.
    rig.monitor->setAddress(QString());
    rig.monitor->setPeriods(MillisecondsPerMinute, ShortWatchdogMs, LampLitMs);
    if (byOperator) {
        QTest::qWait(5 * ShortWatchdogMs);
        QVERIFY(lostLines().isEmpty());
        QVERIFY(!rig.view.alarmVisible);
        QVERIFY(!rig.monitor->isWatchdogRunning());
        // The next connection brings the watchdog back.
        rig.monitor->setAddress(QStringLiteral("127.0.0.1"));
        rig.monitor->setPeriods(MillisecondsPerMinute, NoWatchdogMs, LampLitMs);
        QVERIFY(rig.connect());
        QTRY_VERIFY_WITH_TIMEOUT(rig.monitor->isWatchdogRunning(), WaitMs);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(lostLines(), QStringList{LostError}, WaitMs);
        QVERIFY(rig.view.alarmVisible);
        QVERIFY(!rig.monitor->isWatchdogRunning());
    }
    QVERIFY(rig.reports.isEmpty());
}

// How long one timed-out echo with the real limit holds the event loop, against an idle
// baseline of the same run: reported, not judged.
void TestWatchdog::blockingWithTheRealLimit() {
    const HelperResult result = runInNamespace(QStringLiteral("real limit"));
    if (!result.skipReason.isEmpty()) QSKIP(qPrintable(result.skipReason));
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(result.values.value(QStringLiteral("lost")), LostTimeout);
    qInfo("longest event-loop gap while one echo timed out with the %d ms limit: %s ms "
          "(idle baseline in the same run: %s ms)",
          ReceiveTimeoutMs, qPrintable(result.values.value(QStringLiteral("blocked_ms"))),
          qPrintable(result.values.value(QStringLiteral("idle_ms"))));
}

void TestWatchdog::unreachableOnTheLocalLink_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("lost");
    QTest::newRow("controller off the local link, raw socket")
        << QStringLiteral("link: neighbour gone, raw") << true;
    QTest::newRow("controller off the local link, datagram socket")
        << QStringLiteral("link: neighbour gone, datagram") << true;
    QTest::newRow("router answers unreachable, raw socket")
        << QStringLiteral("link: router, raw") << false;
    QTest::newRow("router answers unreachable, datagram socket")
        << QStringLiteral("link: router, datagram") << false;
}

// "Host unreachable" from our own stack, because the controller on the local link answers no
// ARP any more, is a lost link with #1#; the same answer from a router on the path is not.
void TestWatchdog::unreachableOnTheLocalLink() {
    QFETCH(QString, scenario);
    QFETCH(bool, lost);
    const HelperResult result = runInNamespace(scenario);
    if (!result.skipReason.isEmpty()) QSKIP(qPrintable(result.skipReason));
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    const auto value = [&](const char* key) { return result.values.value(QLatin1String(key)); };
    QCOMPARE(value("reports"), QString());
    QCOMPARE(value("tcp"), QStringLiteral("1"));
    if (!lost) {
        QVERIFY2(value("before").startsWith(QStringLiteral("OtherIcmp,OtherIcmp,OtherIcmp")),
                 qPrintable(value("before")));
        QCOMPARE(value("stopped"), QStringLiteral("0"));
        QCOMPARE(value("lost"), QString());
        QCOMPARE(value("alarm_icon"), QStringLiteral("0"));
        QCOMPARE(value("look"), QStringLiteral("connected"));
        return;
    }
    QVERIFY2(value("before").startsWith(QStringLiteral("Reply,Reply,Reply")),
             qPrintable(value("before")));
    QCOMPARE(value("after"), QStringLiteral("Timeout"));
    QCOMPARE(value("stopped"), QStringLiteral("1"));
    QCOMPARE(value("lost"), LostTimeout);
    QCOMPARE(value("alarm_icon"), QStringLiteral("1"));
    QCOMPARE(value("look"), QStringLiteral("disconnected"));
    QCOMPARE(value("channels_empty"), QStringLiteral("1"));
    qInfo("lost link reported %s ms after the controller went off the local link (limit %d ms)",
          qPrintable(value("loss_ms")), WatchdogPeriodMs + ReceiveTimeoutMs);
}

int main(int argc, char** argv) {
    if (nstools::isNamespaceChild()) return runNamespaceHelper(argc, argv);
    QCoreApplication app(argc, argv);
    TestWatchdog test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_watchdog.moc"
