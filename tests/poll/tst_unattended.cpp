// SPDX-License-Identifier: GPL-3.0-or-later
// A monitor left polling on its own while something keeps failing. The error report is a modal
// box with its own event loop, in which answers, ticks and failed writes keep coming: it must
// never pile up boxes (nor stack frames), never run a handler inside itself, and lose nothing.
#include "poll_rig.h"

#include "guard.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <memory>

using namespace kpw;
using Behaviour = ControllerSimulator::Behaviour;

namespace {

constexpr int WaitMs = pollrig::WaitMs;
constexpr double PollMsPerMinute = 40; // "1" minute of polling lasts 40 ms
constexpr int ShortWatchdogMs = 60;
constexpr int LampMs = 20;
// How long the operator leaves each report open.
constexpr int ReportOpenMs = 500;
// Reports the operator closes before the run ends.
constexpr int ReportsToClose = 2;

// The window as the link sees it, noting how deep in event loops the receive handler runs.
struct DepthView : pollrig::WatchedView {
    int deepestReceive = 0;
    int receivesInReportLoop = 0;
    bool reportLoopRunning = false;
    qsizetype inserted = 0;
    int requests = 0; // each status request empties Ramka first
    void clearRamka() override {
        ++requests;
        FakeView::clearRamka();
    }
    void insertIntoRamka(const QString& text) override {
        deepestReceive = qMax(deepestReceive, QThread::currentThread()->loopLevel());
        if (reportLoopRunning) ++receivesInReportLoop;
        inserted += text.size();
        FakeView::insertIntoRamka(text);
    }
};

using Rig = BasicRig<DepthView>;

// What the controller has answered, counted as it goes out.
struct Answers {
    int count = 0;
    qsizetype bytes = 0;
    explicit Answers(ControllerSimulator& sim) {
        QObject::connect(&sim, &ControllerSimulator::answerSent, &sim,
                         [this](const QByteArray& sent) {
                             ++count;
                             bytes += sent.size();
                         });
    }
};

// A barrier once polling is off: every request the monitor sent has been answered and every
// byte of the answers has been through the receive handler, which raises its report at once.
bool allAnswersHandled(const Rig& rig, const Answers& answers, int ms) {
    return QTest::qWaitFor(
        [&] {
            return answers.count == rig.view.requests && rig.view.inserted == answers.bytes &&
                   !rig.view.reportLoopRunning;
        },
        ms);
}

// Spins a real event loop for the given time, as the modal report box does until it is closed.
void spinLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Gives the rig a monitor whose error report goes where the test says.
void reportThrough(Rig& rig, ErrorReport report) {
    rig.makeSession(std::move(report));
    rig.monitor->setPeriods(PollMsPerMinute, ShortWatchdogMs, LampMs);
}

bool loopbackEchoWorks() {
    IcmpEchoClient probe;
    probe.setHost(QStringLiteral("127.0.0.1"));
    return probe.Ping() == EchoOutcome::Reply;
}

} // namespace

class TestUnattended : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void failuresFoldIntoOneReport_data();
    void failuresFoldIntoOneReport();
    void handlerNeverRunsInsideItself();
};

void TestUnattended::failuresFoldIntoOneReport_data() {
    QTest::addColumn<QString>("failure");
    QTest::newRow("alarm log unwritable") << QStringLiteral("alarm log");
    QTest::newRow("mode that is not a digit") << QStringLiteral("mode");
}

// Every polled answer fails (an alarm log that cannot be written, or a broken mode character).
// The reports go through the gate with a show that spins a real loop for a while: at most one
// is open, it opens from the main loop with no handler beneath, polling, the watchdog and the
// records go on inside it, and every failure is counted in a report.
void TestUnattended::failuresFoldIntoOneReport() {
    QFETCH(QString, failure);
    Rig rig;
    int raised = 0;
    int open = 0;
    int maxOpen = 0;
    int shown = 0;
    int counted = 0;
    int deepestOpening = 0;
    int ticksInside = 0;
    int watchdogInside = 0;
    int recordsInside = 0;
    QString latest;
    std::unique_ptr<QSignalSpy> ticks, watchdog;
    ReportGate gate([&](ReportGate& g) {
        ++open;
        maxOpen = qMax(maxOpen, open);
        deepestOpening = qMax(deepestOpening, QThread::currentThread()->loopLevel());
        const qsizetype ticksBefore = ticks->count();
        const qsizetype watchdogBefore = watchdog->count();
        const int recordsBefore = Rig::records();
        rig.view.reportLoopRunning = true;
        spinLoop(ReportOpenMs);
        rig.view.reportLoopRunning = false;
        ticksInside = qMax(ticksInside, int(ticks->count() - ticksBefore));
        watchdogInside = qMax(watchdogInside, int(watchdog->count() - watchdogBefore));
        recordsInside = qMax(recordsInside, Rig::records() - recordsBefore);
        counted += 1 + g.more();
        latest = g.more() > 0 ? g.latest() : g.first();
        --open;
        ++shown;
    });
    reportThrough(rig, [&](const QString& message) {
        ++raised;
        gate.raise(message);
    });
    const Answers answers(rig.sim);
    ticks = std::make_unique<QSignalSpy>(&rig.timer("Timer1"), &QTimer::timeout);
    watchdog = std::make_unique<QSignalSpy>(&rig.timer("Timer2"), &QTimer::timeout);
    const bool echoWorks = loopbackEchoWorks();

    QVERIFY(rig.connect());
    if (failure == QLatin1String("alarm log")) {
        QVERIFY(Rig::breakAlarmLog());
    } else {
        QByteArray frame = rig.sim.statusFrame();
        frame[38] = 'x'; // the mode of K3
        rig.sim.setFrameOverride(frame);
    }
    rig.view.setPollingTicked(true);
    QVERIFY(rig.monitor->isPolling());

    QTRY_VERIFY_WITH_TIMEOUT(shown >= ReportsToClose, ReportsToClose * ReportOpenMs + WaitMs);
    rig.view.setPollingTicked(false);
    rig.timer("Timer2").stop(); // no handler stops the watchdog on a link that stays up
    // The answers still on their way raise their reports; the gate then counts them all.
    QVERIFY(allAnswersHandled(rig, answers, 2 * ReportOpenMs + WaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(open == 0 && counted == raised, 2 * ReportOpenMs + WaitMs);

    QCOMPARE(maxOpen, 1);
    QCOMPARE(deepestOpening, 0); // opened at the test's own level: inside no other loop
    QVERIFY2(rig.view.deepestReceive <= 1, qPrintable(QString::number(rig.view.deepestReceive)));
    QVERIFY2(raised > shown, qPrintable(QStringLiteral("%1 %2").arg(raised).arg(shown)));
    QCOMPARE(counted, raised);
    QVERIFY2(ticksInside >= 3, qPrintable(QString::number(ticksInside)));
    if (echoWorks) QVERIFY2(watchdogInside >= 2, qPrintable(QString::number(watchdogInside)));
    if (failure == QLatin1String("alarm log")) {
        // Each answer is one failed frame whose record is written all the same.
        QCOMPARE(Rig::records(), raised);
        QVERIFY2(recordsInside >= 3, qPrintable(QString::number(recordsInside)));
        QVERIFY2(latest.contains(QLatin1String(AlarmLogName)), qPrintable(latest));
        // Writing resumes by itself once the log can be written again.
        QVERIFY(Rig::restoreAlarmLog());
        rig.monitor->SprawdzClick();
        QTRY_COMPARE_WITH_TIMEOUT(Rig::records(), raised + 1, WaitMs);
        QCOMPARE(Rig::alarmLines().size(), 3);
        // The answer's handler has ended, and a report it raised would already be counted in
        // raised: no wait can show more.
        QCOMPARE(counted, raised);
    } else {
        QCOMPARE(Rig::records(), 0);
        QVERIFY2(latest.contains(QLatin1String("\"x\"")), qPrintable(latest));
    }
    QVERIFY(rig.view.errorBoxes.isEmpty());
}

// Should a modal loop ever run beneath a handler (here a report that spins one at once, inside
// the receive handler whose frame had a broken mode), that handler is not started again inside
// it: the answers that come meanwhile wait in the component and are taken once the call ends,
// every byte of them.
void TestUnattended::handlerNeverRunsInsideItself() {
    Rig rig;
    int reports = 0;
    int deepest = 0;
    reportThrough(rig, [&](const QString&) {
        ++reports;
        deepest = qMax(deepest, QThread::currentThread()->loopLevel() + 1);
        const bool outer = !rig.view.reportLoopRunning;
        rig.view.reportLoopRunning = true;
        spinLoop(ReportOpenMs);
        if (outer) rig.view.reportLoopRunning = false;
    });
    const Answers answers(rig.sim);
    QByteArray frame = rig.sim.statusFrame();
    frame[36] = '?'; // the mode of K1
    rig.sim.setFrameOverride(frame);

    QVERIFY(rig.connect());
    rig.view.setPollingTicked(true);
    QSignalSpy ticks(&rig.timer("Timer1"), &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(reports >= 2, 2 * ReportOpenMs + WaitMs);
    rig.view.setPollingTicked(false);
    // Held answers are taken once each report's loop ends, and may raise one more report.
    QVERIFY(allAnswersHandled(rig, answers, 4 * ReportOpenMs + WaitMs));

    QCOMPARE(rig.view.receivesInReportLoop, 0);
    QCOMPARE(deepest, 1);
    QVERIFY2(ticks.count() >= 2 * 3, qPrintable(QString::number(ticks.count())));
    QVERIFY(answers.bytes > 2 * ControllerSimulator::FrameLength);
    QCOMPARE(rig.view.inserted, answers.bytes);
    QVERIFY(rig.monitor->isConnected());
}

QTEST_GUILESS_MAIN(TestUnattended)
#include "tst_unattended.moc"
