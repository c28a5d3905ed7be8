// SPDX-License-Identifier: GPL-3.0-or-later
// One controller session with no window at all: a QCoreApplication, the session library and the
// simulator as the controller. It is started as a service starts it (settings as a value,
// polling on), and what it does is read from its typed events and its state.
#include "netns_helper.h"
#include "scripted_controller.h"
#include "session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kpw;

namespace {

constexpr int WaitMs = 5000;
constexpr double PollMsPerMinute = 100; // "1" minute of polling lasts 100 ms
constexpr int NoWatchdogMs = 3600000;
constexpr int ShortWatchdogMs = 200;
constexpr int ShortEchoMs = 300;
constexpr int ChildLimitMs = 60000;

QByteArray readFile(const QString& folder, const char* name) {
    QFile file(QDir(folder).filePath(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

QStringList alarmMessages(const QString& folder) {
    QStringList result;
    for (const QString& line : QString::fromUtf8(readFile(folder, AlarmLogName))
                                   .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        result << line.mid(line.indexOf(u')', line.indexOf(u')') + 1) + 1);
    return result;
}

int records(const QString& folder) {
    return int(readFile(folder, TemperatureLogName).count("\r\n")) - 1;
}

// A session on the simulator, its history in a folder of its own, started as a service starts
// it: settings as a value, polling asked for.
struct Headless {
    QTemporaryDir dir;
    ControllerSimulator sim;
    QStringList reports;
    std::unique_ptr<Session> session;

    explicit Headless(int watchdogMs = NoWatchdogMs) {
        sim.setSerial(QString::fromLatin1(script::Serial));
        sim.listen();
        SessionSettings settings;
        settings.address = QStringLiteral("127.0.0.1");
        settings.port = QString::number(sim.port());
        settings.serial = QString::fromLatin1(script::Serial);
        settings.pollMinutes = QStringLiteral("1");
        settings.dataFolder = dir.path();
        session = std::make_unique<Session>(
            settings, [this](const QString& m) { reports << m; }, nullptr,
            [] { return script::fixedClock(); });
        session->setPeriods(PollMsPerMinute, watchdogMs, LampLitMs);
        session->openHistory();
    }
};

// ---- child side: runs inside a network namespace of its own ----

// The echo is dropped: the link is reported lost with its kind; the controller then closes
// the connection and polling connects again by itself and reads a frame.
int lossAndReconnect() {
    if (const QString e = nstools::setUp(QStringLiteral("ip"), {"link", "set", "lo", "up"});
        !e.isEmpty())
        return nstools::cannotSetUp(e);
    if (const QString e = nstools::setUp(QStringLiteral("nft"), {"-f", "-"},
                                         nstools::dropEchoRequestsRules("kpw58_session_test"));
        !e.isEmpty())
        return nstools::cannotSetUp(e);
    Headless h(ShortWatchdogMs);
    h.session->setEchoTimeoutForTest(ShortEchoMs);
    QSignalSpy connects(h.session.get(), &Session::connected);
    QSignalSpy losses(h.session.get(), &Session::linkLost);
    QSignalSpy frames(h.session.get(), &Session::frameAccepted);
    h.session->start(true);
    (void)QTest::qWaitFor([&] { return h.session->isPolling() && frames.count() >= 1; }, WaitMs);
    (void)QTest::qWaitFor([&] { return losses.count() >= 1; }, WaitMs);
    nstools::print("losses", qint64(losses.count()));
    nstools::print("timeout_kind", !losses.isEmpty() && losses.at(0).at(0).value<LinkLossKind>() ==
                                                            LinkLossKind::Timeout);
    nstools::print("lost_look", !h.session->state().connectedLook);
    nstools::print("fields_empty", h.session->fields() == ChannelFields());
    nstools::print("lines",
                   alarmMessages(h.dir.path()).filter(QStringLiteral("Utracono")).join(u'|'));

    const int framesBefore = int(frames.count());
    h.sim.closeAllClients();
    (void)QTest::qWaitFor([&] { return connects.count() >= 2 && frames.count() > framesBefore; },
                          WaitMs);
    nstools::print("connects", qint64(connects.count()));
    nstools::print("frames_after", qint64(frames.count() - framesBefore));
    nstools::print("polling", h.session->isPolling());
    nstools::print("reports", h.reports.join(u'|'));
    return 0;
}

} // namespace

class TestSession : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void framesRecordsAndAlarms();
    void reconnectsByPolling();
    void sameFilesAsTheWindow();
    void linkLossInNamespace();
};

// Started with polling: each answer is one frameAccepted with its text, its thirty fields
// and its verdict, one record, and its alarms as typed events with their lines in the alarm log.
void TestSession::framesRecordsAndAlarms() {
    QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication"));
    Headless h;
    QSignalSpy connects(h.session.get(), &Session::connected);
    QSignalSpy frames(h.session.get(), &Session::frameAccepted);
    QSignalSpy alarms(h.session.get(), &Session::alarmRaised);
    // K2 over its threshold, K5 in mode 9 with its relay on.
    script::setAnswer(h.sim, script::answers().at(1));
    h.sim.setChannel(5, {9, 30, 20, 12, "WL "});
    h.session->start(true);
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 3, WaitMs);
    QCOMPARE(connects.count(), 1);
    QVERIFY(h.session->isPolling());
    QVERIFY(h.session->settings().polling);

    const AcceptedFrame frame = frames.at(0).at(0).value<AcceptedFrame>();
    QCOMPARE(frame.text.toLatin1(), h.sim.statusFrame());
    QCOMPARE(frame.fields.etg[0].text, QStringLiteral("030")); // TH of K1
    QCOMPARE(frame.fields.eot[1], (FieldValue{QStringLiteral("031"), clRed}));
    QCOMPARE(frame.fields.eot[4].color, clMaroon);
    // The verdict: K2 and K4 over their thresholds, the dew on K5.
    QCOMPARE(frame.verdict, (FrameVerdict{{false, true, false, true, false}, true}));
    QCOMPARE(frame.clock.dateTime, script::fixedClock());
    QCOMPARE(h.session->lastFrame().fields, h.session->fields());

    // Per frame: the dew on K5, then K2 and K4 over their thresholds.
    QVERIFY(alarms.count() >= 3);
    QCOMPARE(alarms.at(0).at(0).value<AlarmKind>(), AlarmKind::Dew);
    QCOMPARE(alarms.at(0).at(1).toInt(), 4);
    QCOMPARE(alarms.at(1).at(0).value<AlarmKind>(), AlarmKind::OverTemperature);
    QCOMPARE(alarms.at(1).at(1).toInt(), 1);
    QCOMPARE(alarms.at(1).at(2).toString(), QStringLiteral("Przekroczona Temperatura - K2"));

    h.session->setPolling(false);
    const SessionState state = h.session->state();
    QTRY_COMPARE_WITH_TIMEOUT(records(h.dir.path()), int(frames.count()), WaitMs);
    QVERIFY(state.linkUp && state.connectedLook && state.watchdog);
    const QStringList lines = alarmMessages(h.dir.path());
    QCOMPARE(lines.size(), alarms.size());
    QCOMPARE(lines.mid(0, 3), QStringList({QStringLiteral("Możliwe powstawanie rosy"),
                                           QStringLiteral("Przekroczona Temperatura - K2"),
                                           QStringLiteral("Przekroczona Temperatura - K4")}));
    QVERIFY(h.reports.isEmpty());
}

// The controller closes the connection while polling runs: the session shows the disconnected
// look with the fields emptied, then polling connects again by itself and frames come again.
void TestSession::reconnectsByPolling() {
    Headless h;
    QSignalSpy connects(h.session.get(), &Session::connected);
    QSignalSpy disconnects(h.session.get(), &Session::disconnected);
    QSignalSpy frames(h.session.get(), &Session::frameAccepted);
    h.session->start(true);
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 1, WaitMs);
    h.sim.closeAllClients();
    QTRY_COMPARE_WITH_TIMEOUT(disconnects.count(), 1, WaitMs);
    const int before = int(frames.count());
    QTRY_VERIFY_WITH_TIMEOUT(connects.count() == 2 && frames.count() > before, WaitMs);
    QVERIFY(h.session->isPolling());
    QVERIFY(h.session->state().connectedLook);
    QVERIFY(h.reports.isEmpty());
}

// The same scripted answers through the main window (a program of its own) and through a bare
// session write the same bytes into both history files.
void TestSession::sameFilesAsTheWindow() {
    const QString windowScript = qEnvironmentVariable("KPW58_WINDOW_SCRIPT");
    if (windowScript.isEmpty()) QSKIP("KPW58_WINDOW_SCRIPT names no window script");
    QTemporaryDir windowDir;
    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(environment);
    window.start(windowScript, {windowDir.path()});
    QVERIFY(window.waitForFinished(ChildLimitMs));
    QVERIFY2(window.exitCode() == 0, window.readAllStandardError().constData());

    Headless h;
    h.session->PolaczClick();
    QTRY_VERIFY_WITH_TIMEOUT(h.session->isConnected(), WaitMs);
    QSignalSpy frames(h.session.get(), &Session::frameAccepted);
    for (const auto& answer : script::answers()) {
        const qsizetype before = frames.count();
        script::setAnswer(h.sim, answer);
        h.session->SprawdzClick();
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() > before, WaitMs);
    }
    QVERIFY(h.reports.isEmpty());

    const QByteArray windowAlarms = readFile(windowDir.path(), AlarmLogName);
    QVERIFY(windowAlarms.count("\r\n") >= 6);
    QCOMPARE(readFile(h.dir.path(), AlarmLogName), windowAlarms);
    QCOMPARE(records(windowDir.path()), int(script::answers().size()));
    QCOMPARE(readFile(h.dir.path(), TemperatureLogName),
             readFile(windowDir.path(), TemperatureLogName));
}

void TestSession::linkLossInNamespace() {
    const nstools::ChildResult result =
        nstools::runInNamespace(QStringLiteral("loss"), false, ChildLimitMs);
    if (!result.skipReason.isEmpty()) QSKIP(qPrintable(result.skipReason));
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure + result.errors));
    QCOMPARE(result.value("losses"), QStringLiteral("1"));
    QCOMPARE(result.value("timeout_kind"), QStringLiteral("1"));
    QCOMPARE(result.value("lost_look"), QStringLiteral("1"));
    QCOMPARE(result.value("fields_empty"), QStringLiteral("1"));
    QCOMPARE(result.value("lines"), QStringLiteral("Utracono połączenie #1#"));
    QCOMPARE(result.value("connects"), QStringLiteral("2"));
    QVERIFY(result.value("frames_after").toInt() >= 1);
    QCOMPARE(result.value("polling"), QStringLiteral("1"));
    QCOMPARE(result.value("reports"), QString());
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (nstools::isNamespaceChild()) {
        if (const int refused = nstools::refuseOutsideOwnNamespace()) return refused;
        return lossAndReconnect();
    }
    TestSession test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_session.moc"
