// SPDX-License-Identifier: GPL-3.0-or-later
// The beginnings and ends of conditions: sequences of frames and alarm-log messages in,
// exactly the expected transitions out. Then the same against the loopback controller,
// through the receive handler and the history: a lasting over-temperature, the operator's
// disconnect, and failed reconnections under polling.
#include "link_rig.h"
#include "process.h"
#include "session.h"
#include "transitions.h"

#include <QSignalSpy>

using namespace kpw;
using Behaviour = ControllerSimulator::Behaviour;

namespace {

// Quiet channels: mode 5, a reading below TH and a relay text that no rule knows.
constexpr char QuietTh[] = "030";
constexpr char QuietTl[] = "020";
constexpr char QuietMeasured[] = "025";
constexpr char OverMeasured[] = "031";
constexpr char DewMeasured[] = "012";

// The 72 characters of a frame, from a step such as "f", "f24" or "f5d": each digit puts
// that channel over its threshold, "d" puts K5 in mode 9 with its relay on (dew).
QString frameFor(const QString& step) {
    const bool dew = step.contains(u'd');
    QString th, tl, mode, measured, relay;
    for (int n = 1; n <= 5; ++n) {
        const bool over = step.contains(QChar(u'0' + n));
        const bool dewHere = dew && n == 5;
        th += QLatin1String(QuietTh);
        tl += QLatin1String(QuietTl);
        mode += dewHere ? u'9' : u'5';
        measured += QLatin1String(over ? OverMeasured : dewHere ? DewMeasured : QuietMeasured);
        relay += dewHere ? QStringLiteral("WL ") : QStringLiteral("ZWA");
    }
    return QStringLiteral("KPW58:") + th + tl + mode + measured + relay + u'#';
}

// The lost links a step name stands for, by the line the session writes for each.
const QMap<QString, QString> Lines{
    {QStringLiteral("u1"), linkLossText(LinkLossKind::Timeout)},
    {QStringLiteral("u2"), linkLossText(LinkLossKind::EchoError)},
    {QStringLiteral("n1"), connectionFailedText()},
};

QString tokenOf(const Transition& t) {
    const QChar sign = t.begins ? u'+' : u'-';
    switch (t.condition) {
    case Condition::OverTemperature:
        return sign + QStringLiteral("K%1").arg(t.channel);
    case Condition::Dew:
        return sign + QStringLiteral("rosa");
    case Condition::NoReading:
        return sign + QStringLiteral("odczyt");
    case Condition::LinkLost:
        break;
    }
    return sign + QStringLiteral("link");
}

// Transitions as they come out, and as tokens for the tables.
struct Recorder {
    QList<Transition> all;
    AlarmTransitions transitions{[this](const Transition& t) { all << t; }};
    QStringList tokens() const {
        QStringList result;
        for (const Transition& t : all)
            result << tokenOf(t);
        return result;
    }
};

// Runs the steps as a session tells them: a frame goes through decoding, rules and alarm
// evaluation, then is accepted; a lost link comes with its line.
void run(Recorder& recorder, const QStringList& steps) {
    ChannelFields display;
    FrameVerdict verdict;
    for (const QString& step : steps) {
        if (Lines.contains(step)) {
            recorder.transitions.linkLost(Lines.value(step));
            continue;
        }
        if (step == u's') {
            recorder.transitions.noReading();
            continue;
        }
        processStatusFrame(frameFor(step), display, verdict, [](const Alarm&) {});
        recorder.transitions.frameAccepted(display, verdict);
    }
}

ChannelState quietChannel() {
    ChannelState c;
    c.mode = 5;
    c.th = 30;
    c.tl = 20;
    c.measured = 25;
    c.relay = "ZWA";
    return c;
}

void setAllQuiet(ControllerSimulator& sim) {
    for (int n = 1; n <= 5; ++n)
        sim.setChannel(n, quietChannel());
}

void setOver(ControllerSimulator& sim, int channel, bool over) {
    ChannelState c = quietChannel();
    c.measured = over ? 31 : 25;
    sim.setChannel(channel, c);
}

} // namespace

class TestTransitions : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void sequences_data();
    void sequences();
    void transitionsCarryTheirFrame();
    void notificationTexts();
    void overTemperatureFromController();
    void failedReconnectionsBeginOneLinkLoss();
    void controllerNamed_data();
    void controllerNamed();
    void silentControllerUnderPolling();
};

void TestTransitions::sequences_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    using L = QStringList;
    QTest::newRow("quiet frames") << L{"f", "f", "f"} << L{};
    QTest::newRow("over-temperature for 100 frames") << L(100, "f2") << L{"+K2"};
    QTest::newRow("ends at the first frame not red") << L{"f2", "f2", "f", "f"} << L{"+K2", "-K2"};
    QTest::newRow("flapping channel: one beginning per flap")
        << L{"f3", "f", "f3", "f3", "f", "f3"} << L{"+K3", "-K3", "+K3", "-K3", "+K3"};
    QTest::newRow("channels begin and end apart")
        << L{"f2", "f24", "f4", "f"} << L{"+K2", "+K4", "-K2", "-K4"};
    QTest::newRow("all five channels") << L{"f12345", "f"} << L{"+K1", "+K2", "+K3", "+K4", "+K5",
                                                                "-K1", "-K2", "-K3", "-K4", "-K5"};
    QTest::newRow("dew lasting, then ending") << L{"fd", "fd", "fd", "f"} << L{"+rosa", "-rosa"};
    QTest::newRow("dew's maroon ends K5's red")
        << L{"f5", "f5d", "f5"} << L{"+K5", "+rosa", "-K5", "-rosa", "+K5"};
    QTest::newRow("watchdog loss, ended by the next frame")
        << L{"f", "u1", "u1", "u2", "f", "f"} << L{"+link", "-link"};
    QTest::newRow("failed reconnections after a success")
        << L{"f2", "n1", "n1", "n1", "f2"} << L{"+K2", "+link", "-link"};
    QTest::newRow("lost, back, lost again")
        << L{"u2", "f", "n1", "u1", "f"} << L{"+link", "-link", "+link", "-link"};
    QTest::newRow("no reading, told once, ended by the next frame")
        << L{"f", "s", "s", "f", "f"} << L{"+odczyt", "-odczyt"};
    QTest::newRow("no reading during a lost link: the same outage")
        << L{"f", "n1", "s", "f"} << L{"+link", "-link"};
    QTest::newRow("a link lost during no reading is told")
        << L{"s", "u1", "f"} << L{"+odczyt", "+link", "-odczyt", "-link"};
}

void TestTransitions::sequences() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    Recorder recorder;
    run(recorder, steps);
    QCOMPARE(recorder.tokens(), expected);
}

// Each transition shows the values of the frame that decided it, on its own channel.
void TestTransitions::transitionsCarryTheirFrame() {
    Recorder recorder;
    run(recorder, {"f", "f4", "f4", "f", "fd", "f", "u2"});
    QCOMPARE(recorder.tokens(), QStringList({"+K4", "-K4", "+rosa", "-rosa", "+link"}));
    const QList<Transition>& t = recorder.all;
    QCOMPARE(t[0].channel, 4);
    QCOMPARE(t[0].temperature, QString::fromLatin1(OverMeasured));
    QCOMPARE(t[0].upper, QString::fromLatin1(QuietTh));
    QCOMPARE(t[1].temperature, QString::fromLatin1(QuietMeasured));
    QCOMPARE(t[2].channel, 5);
    QCOMPARE(t[2].temperature, QString::fromLatin1(DewMeasured));
    QCOMPARE(t[2].lower, QString::fromLatin1(QuietTl));
    QCOMPARE(t[3].temperature, QString::fromLatin1(QuietMeasured));
    QCOMPARE(t[4].line, Lines.value("u2"));
}

// Every notification is titled "KPW58: …"; a beginning and its end read differently; the body
// names the channel, the temperature and the threshold that decided.
void TestTransitions::notificationTexts() {
    Recorder recorder;
    run(recorder, {"f3", "f", "fd", "f", "n1", "f"});
    QCOMPARE(recorder.all.size(), 6);
    for (int i = 0; i < recorder.all.size(); i += 2) {
        const NotificationText begin = describeTransition(recorder.all[i]);
        const NotificationText end = describeTransition(recorder.all[i + 1]);
        QVERIFY2(begin.summary.startsWith(QStringLiteral("KPW58: ")), qPrintable(begin.summary));
        QVERIFY2(end.summary.startsWith(QStringLiteral("KPW58: ")), qPrintable(end.summary));
        QVERIFY(begin.summary != end.summary);
        QVERIFY(!begin.body.isEmpty() && !end.body.isEmpty());
    }
    const NotificationText over = describeTransition(recorder.all[0]);
    QVERIFY(over.summary.contains(QStringLiteral("K3")));
    QCOMPARE(over.body, QStringLiteral("Kanał K3: temperatura 031, próg górny (TH) 030"));
    const NotificationText dew = describeTransition(recorder.all[2]);
    QCOMPARE(dew.body, QStringLiteral("Kanał K5: temperatura 012, próg dolny (TL) 020"));
    QVERIFY(describeTransition(recorder.all[4]).body.contains(Lines.value("n1")));
}

// Against the controller: an over-temperature lasting 21 frames begins once; the operator's
// disconnect (fields emptied) and a reconnection that still shows it add nothing; the first
// normal frame ends it.
void TestTransitions::overTemperatureFromController() {
    BasicRig<> rig;
    Recorder recorder;
    recorder.transitions.watch(*rig.monitor, &rig.context);
    setAllQuiet(rig.sim);
    setOver(rig.sim, 2, true);
    QVERIFY(rig.connectAndRead());
    for (int i = 0; i < 20; ++i) {
        const int before = BasicRig<>::records();
        rig.monitor->SprawdzClick();
        QTRY_COMPARE_WITH_TIMEOUT(BasicRig<>::records(), before + 1, RigWaitMs);
    }
    QCOMPARE(recorder.tokens(), QStringList{"+K2"});

    rig.click(); // "Rozłącz"
    QTRY_VERIFY_WITH_TIMEOUT(rig.view.disconnectedLook() && rig.view.channelsEmpty(), RigWaitMs);
    QTest::qWait(50);
    QCOMPARE(recorder.tokens(), QStringList{"+K2"});

    const int before = BasicRig<>::records();
    QVERIFY(rig.connectAndRead());
    QTRY_COMPARE_WITH_TIMEOUT(BasicRig<>::records(), before + 1, RigWaitMs);
    QCOMPARE(recorder.tokens(), QStringList{"+K2"});

    setOver(rig.sim, 2, false);
    rig.monitor->SprawdzClick();
    QTRY_COMPARE_WITH_TIMEOUT(BasicRig<>::records(), before + 2, RigWaitMs);
    QCOMPARE(recorder.tokens(), QStringList({"+K2", "-K2"}));
    QCOMPARE(recorder.all[1].temperature, QStringLiteral("025"));
    QVERIFY(rig.reports.isEmpty());
}

// Under polling, a refused reconnection after a frame begins the link loss; the ones after it
// add nothing; the first frame after the controller is back ends it.
void TestTransitions::failedReconnectionsBeginOneLinkLoss() {
    constexpr double PollMsPerMinute = 150.0;
    constexpr int NoWatchdogMs = 3600000;
    constexpr int LampMs = 1000;
    const QString cannotConnect = Lines.value("n1");

    BasicRig<> rig;
    rig.monitor->setPeriods(PollMsPerMinute, NoWatchdogMs, LampMs);
    Recorder recorder;
    recorder.transitions.watch(*rig.monitor, &rig.context);
    setAllQuiet(rig.sim);
    QVERIFY(rig.connectAndRead());
    rig.view.setPollingTicked(true);
    rig.sim.setBehaviour(Behaviour::Refuse);
    rig.sim.closeAllClients();
    QTRY_VERIFY_WITH_TIMEOUT(messages(BasicRig<>::alarmLines()).count(cannotConnect) >= 3,
                             RigWaitMs);
    QCOMPARE(recorder.tokens(), QStringList{"+link"});
    QCOMPARE(recorder.all[0].line, cannotConnect);

    const int before = BasicRig<>::records();
    rig.sim.setBehaviour(Behaviour::Normal);
    QTRY_VERIFY_WITH_TIMEOUT(BasicRig<>::records() > before, RigWaitMs);
    QCOMPARE(recorder.tokens(), QStringList({"+link", "-link"}));
    rig.view.setPollingTicked(false);
    QVERIFY(rig.reports.isEmpty());
}

void TestTransitions::controllerNamed_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("profile") << "chlodnia-1"
                             << "KPW58 – chlodnia-1: ";
    QTest::newRow("no profile: address and serial number") << ""
                                                           << "KPW58 – 127.0.0.1, nr 12345: ";
}

// With three cold rooms, every notification says which controller it is about.
void TestTransitions::controllerNamed() {
    QFETCH(QString, profile);
    QFETCH(QString, prefix);
    BasicRig<> rig;
    Recorder recorder;
    run(recorder, {"f2", "f", "s", "n1"});
    QCOMPARE(recorder.tokens(), QStringList({"+K2", "-K2", "+odczyt", "+link"}));
    for (Transition t : std::as_const(recorder.all)) {
        t.controller = controllerLabel(profile, *rig.monitor);
        const QString summary = describeTransition(t).summary;
        QVERIFY2(summary.startsWith(prefix), qPrintable(summary));
    }
    Transition missing = recorder.all[2];
    missing.controller = profile;
    QVERIFY(describeTransition(missing).summary.endsWith(QStringLiteral("Brak odczytu")));
}

// A controller that stays connected and answers nothing: under polling, after three periods
// without a frame the missing reading begins once; the operator's window and the alarm log are
// left as designed; the next frame ends it. Without polling nothing begins.
void TestTransitions::silentControllerUnderPolling() {
    constexpr double PollMsPerMinute = 100.0;
    constexpr int NoWatchdogMs = 3600000;
    constexpr int LampMs = 1000;
    BasicRig<> rig;
    rig.monitor->setPeriods(PollMsPerMinute, NoWatchdogMs, LampMs);
    Recorder recorder;
    recorder.transitions.watch(*rig.monitor, &rig.context);
    setAllQuiet(rig.sim);
    QVERIFY(rig.connectAndRead());
    rig.sim.setBehaviour(Behaviour::Silent);
    QTest::qWait(int(NoReadingPeriods * PollMsPerMinute * 2));
    QVERIFY(recorder.tokens().isEmpty()); // polling is off: no deadline

    rig.view.setPollingTicked(true);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.tokens(), QStringList{"+odczyt"}, RigWaitMs);
    const QStringList linesWhileSilent = BasicRig<>::alarmLines();
    QTest::qWait(int(NoReadingPeriods * PollMsPerMinute * 2));
    QCOMPARE(recorder.tokens(), QStringList{"+odczyt"});
    QCOMPARE(BasicRig<>::alarmLines(), linesWhileSilent);
    QVERIFY(rig.monitor->isConnected());

    rig.sim.setBehaviour(Behaviour::Normal);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.tokens(), QStringList({"+odczyt", "-odczyt"}), RigWaitMs);
    rig.view.setPollingTicked(false);
    QVERIFY(rig.reports.isEmpty());
}

QTEST_GUILESS_MAIN(TestTransitions)
#include "tst_transitions.moc"
