// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop notifications on a private session bus: a dbus-daemon of the test's own, a small
// fake notification service that records every call, and the monitor against the loopback
// controller. A lasting over-temperature gives one notification, its end replaces it; a
// missing or slow service holds nothing and reports nothing; the off switch.
#include "desktop_alerts.h"
#include "link_rig.h"
#include "working_directory.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include <csignal>
#include <sys/prctl.h>

using namespace kpw;

namespace {

constexpr int DaemonStartMs = 5000;
constexpr int FramesWhileLasting = 20;
// An id the fake service hands out for a held reply.
constexpr quint32 HeldId = 41;
// The time limit for the notification service's answer in the test of a service that never
// answers, and how many beginnings and ends it sees.
constexpr int ShortCallTimeoutMs = 300;
constexpr int Flips = 3;

// What a start with these arguments plans, in an empty working folder.
StartRequest plannedStart(const QStringList& arguments) {
    QTemporaryDir folder;
    WorkingDirectoryGuard inFolder(folder.path());
    QList<QByteArray> bytes;
    for (const QString& a : arguments)
        bytes << a.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    return planStart(int(argv.size()), argv.data());
}

// A session bus of its own: no service files, so nothing is started on demand.
constexpr char BusConfig[] = "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:dir=%1</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context='default'>\n"
                             "    <allow send_destination='*' eavesdrop='true'/>\n"
                             "    <allow eavesdrop='true'/>\n"
                             "    <allow own='*'/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";

} // namespace

// What a notification service is asked, call by call; replies can be held back to play a
// slow service.
class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    struct Call {
        QString app;
        quint32 replacesId;
        QString summary;
        QString body;
        QVariantMap hints;
        qint32 timeout;
        quint32 id;
    };
    QList<Call> calls;
    bool holdReplies = false;
    QList<QDBusMessage> held;

    uchar urgency(int call) const {
        const QVariant v = calls.at(call).hints.value(QStringLiteral("urgency"));
        // The notification service takes the urgency as a byte.
        return v.metaType() == QMetaType::fromType<uchar>() ? v.value<uchar>() : 0;
    }
    void releaseHeld(QDBusConnection bus, quint32 id) {
        for (const QDBusMessage& m : std::as_const(held))
            bus.send(m.createReply(QVariant::fromValue(id)));
        held.clear();
    }

  public Q_SLOTS:
    quint32 Notify(const QString& app, quint32 replacesId, const QString& icon,
                   const QString& summary, const QString& body, const QStringList& actions,
                   const QVariantMap& hints, qint32 timeout) {
        Q_UNUSED(icon);
        Q_UNUSED(actions);
        const quint32 id = replacesId ? replacesId : nextId_++;
        calls.append({app, replacesId, summary, body, hints, timeout, id});
        if (holdReplies) {
            setDelayedReply(true);
            held << message();
        }
        return id;
    }

  private:
    quint32 nextId_ = 1;
};

namespace {

ChannelState channelState(int measured) {
    ChannelState c;
    c.mode = 5;
    c.th = 30;
    c.tl = 20;
    c.measured = measured;
    c.relay = "ZWA";
    return c;
}

// All channels quiet, K2 over its threshold or not.
void setK2(ControllerSimulator& sim, bool over) {
    for (int n = 1; n <= 5; ++n)
        sim.setChannel(n, channelState(n == 2 && over ? 31 : 25));
}

// One more status frame read and recorded.
bool readFrame(BasicRig<>& rig) {
    const int before = BasicRig<>::records();
    rig.monitor->SprawdzClick();
    return QTest::qWaitFor([&] { return BasicRig<>::records() == before + 1; }, RigWaitMs);
}

} // namespace

class TestDesktopNotify : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void oneNotificationPerCondition();
    void withoutService_data();
    void withoutService();
    void slowServiceHoldsNothing();
    void serviceThatNeverAnswers();
    void offSwitch_data();
    void offSwitch();
    void attentionOnlyWhenNotActive();

  private:
    DesktopNotifier::BusSource sessionBus() {
        return [] { return QDBusConnection::sessionBus(); };
    }
    bool registerService();
    QDBusConnection serviceBus();

    QByteArray busAddress_;

    QTemporaryDir busDir_;
    QProcess daemon_;
    std::unique_ptr<FakeNotifications> service_;
};

void TestDesktopNotify::initTestCase() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) QSKIP("dbus-daemon is not installed (Debian package dbus)");
    QVERIFY(busDir_.isValid());
    const QString config = busDir_.filePath(QStringLiteral("session.conf"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QString::fromLatin1(BusConfig).arg(busDir_.path()).toUtf8());
    file.close();
    // A test that dies on the way leaves no bus behind.
    daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    daemon_.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
    QVERIFY2(daemon_.waitForStarted(DaemonStartMs), qPrintable(daemon_.errorString()));
    QVERIFY(QTest::qWaitFor([&] { return daemon_.canReadLine(); }, DaemonStartMs));
    busAddress_ = daemon_.readLine().trimmed();
    QVERIFY(!busAddress_.isEmpty());
    // Before anything asks for the session bus: the program's own way to it is tested.
    qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress_);
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void TestDesktopNotify::cleanupTestCase() {
    if (daemon_.state() == QProcess::NotRunning) return;
    daemon_.terminate();
    if (!daemon_.waitForFinished(DaemonStartMs)) daemon_.kill();
}

// The service on a connection of its own, as a separate process would be.
QDBusConnection TestDesktopNotify::serviceBus() {
    return QDBusConnection::connectToBus(QString::fromLocal8Bit(busAddress_),
                                         QStringLiteral("fake-service"));
}

bool TestDesktopNotify::registerService() {
    QDBusConnection bus = serviceBus();
    return bus.registerObject(QString::fromLatin1(NotificationPath), service_.get(),
                              QDBusConnection::ExportAllSlots) &&
           bus.registerService(QString::fromLatin1(NotificationService));
}

void TestDesktopNotify::init() {
    service_ = std::make_unique<FakeNotifications>();
}

void TestDesktopNotify::cleanup() {
    QDBusConnection bus = serviceBus();
    bus.unregisterService(QString::fromLatin1(NotificationService));
    bus.unregisterObject(QString::fromLatin1(NotificationPath));
    service_.reset();
}

// An over-temperature from the controller begins one critical notification and one call for
// attention; twenty more frames with it add nothing; a normal frame ends it with a normal
// notification that replaces the first; the next beginning is a new notification.
void TestDesktopNotify::oneNotificationPerCondition() {
    QVERIFY(registerService());
    BasicRig<> rig;
    int attention = 0;
    DesktopAlerts alerts(
        *rig.monitor, [&] { ++attention; }, sessionBus());
    setK2(rig.sim, true);
    QVERIFY(rig.connectAndRead());
    QTRY_COMPARE_WITH_TIMEOUT(service_->calls.size(), 1, RigWaitMs);
    const FakeNotifications::Call begin = service_->calls.at(0);
    QCOMPARE(begin.replacesId, 0u);
    QCOMPARE(service_->urgency(0), UrgencyCritical);
    QVERIFY2(begin.summary.startsWith(QStringLiteral("KPW58 – 127.0.0.1, nr 12345: ")),
             qPrintable(begin.summary));
    QVERIFY(begin.summary.contains(QStringLiteral("K2")));
    QVERIFY2(begin.body.contains(QStringLiteral("031")) &&
                 begin.body.contains(QStringLiteral("030")),
             qPrintable(begin.body));
    QCOMPARE(attention, 1);

    for (int i = 0; i < FramesWhileLasting; ++i)
        QVERIFY(readFrame(rig));
    setK2(rig.sim, false);
    QVERIFY(readFrame(rig));
    QTRY_COMPARE_WITH_TIMEOUT(service_->calls.size(), 2, RigWaitMs);
    QCOMPARE(service_->calls.at(1).replacesId, begin.id);
    QCOMPARE(service_->urgency(1), UrgencyNormal);
    QVERIFY(service_->calls.at(1).summary != begin.summary);
    QCOMPARE(attention, 1);

    setK2(rig.sim, true);
    QVERIFY(readFrame(rig));
    QTRY_COMPARE_WITH_TIMEOUT(service_->calls.size(), 3, RigWaitMs);
    QCOMPARE(service_->calls.at(2).replacesId, 0u);
    QVERIFY(service_->calls.at(2).id != begin.id);
    QCOMPARE(attention, 2);
    QVERIFY(rig.reports.isEmpty());
    QVERIFY(rig.view.errorBoxes.isEmpty());
}

void TestDesktopNotify::withoutService_data() {
    QTest::addColumn<bool>("bus");
    QTest::newRow("session bus without the service") << true;
    QTest::newRow("no session bus") << false;
}

// With no service (or no bus at all) the program runs on: every frame is recorded, no error
// report, no box. A service that appears later on that bus gets the next beginning.
void TestDesktopNotify::withoutService() {
    QFETCH(bool, bus);
    BasicRig<> rig;
    const DesktopNotifier::BusSource noBus = [] {
        return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/kpw58-bus"),
                                             QStringLiteral("kpw58-no-bus"));
    };
    DesktopAlerts alerts(*rig.monitor, {}, bus ? sessionBus() : noBus);
    setK2(rig.sim, true);
    QVERIFY(rig.connectAndRead());
    setK2(rig.sim, false);
    QVERIFY(readFrame(rig));
    setK2(rig.sim, true);
    QVERIFY(readFrame(rig));
    QCOMPARE(BasicRig<>::records(), 3);
    QVERIFY(rig.reports.isEmpty());
    QVERIFY(rig.view.errorBoxes.isEmpty());

    QVERIFY(registerService());
    setK2(rig.sim, false);
    QVERIFY(readFrame(rig));
    setK2(rig.sim, true);
    QVERIFY(readFrame(rig));
    if (bus) {
        // The end of a beginning that reached no service is not told.
        QTRY_COMPARE_WITH_TIMEOUT(service_->calls.size(), 1, RigWaitMs);
        QCOMPARE(service_->urgency(0), UrgencyCritical);
        QCOMPARE(service_->calls.at(0).replacesId, 0u);
    } else {
        QTest::qWait(100);
        QVERIFY(service_->calls.isEmpty());
    }
    QVERIFY(rig.reports.isEmpty());
}

// A service that does not answer holds nothing: frames go on being handled while its answer
// is outstanding. An end that comes meanwhile waits for the beginning's id, then replaces it.
void TestDesktopNotify::slowServiceHoldsNothing() {
    QVERIFY(registerService());
    service_->holdReplies = true;
    BasicRig<> rig;
    DesktopAlerts alerts(*rig.monitor, {}, sessionBus());
    setK2(rig.sim, true);
    QVERIFY(rig.connectAndRead());
    QTRY_COMPARE_WITH_TIMEOUT(service_->calls.size(), 1, RigWaitMs);
    for (int i = 0; i < 3; ++i)
        QVERIFY(readFrame(rig));
    setK2(rig.sim, false);
    QVERIFY(readFrame(rig));
    QCOMPARE(BasicRig<>::records(), 5);
    QCOMPARE(service_->held.size(), 1);
    QCOMPARE(service_->calls.size(), 1);

    service_->holdReplies = false;
    service_->releaseHeld(serviceBus(), HeldId);
    QTRY_COMPARE_WITH_TIMEOUT(service_->calls.size(), 2, RigWaitMs);
    QCOMPARE(service_->calls.at(1).replacesId, HeldId);
    QCOMPARE(service_->urgency(1), UrgencyNormal);
}

// A service that takes every call and never answers: each end still goes out once the time
// limit for the beginning's answer has passed, as a notification of its own, so the operator
// away from the screen learns that the condition is over.
void TestDesktopNotify::serviceThatNeverAnswers() {
    QVERIFY(registerService());
    service_->holdReplies = true;
    DesktopNotifier notifier(sessionBus());
    notifier.setCallTimeoutForTest(ShortCallTimeoutMs);
    Transition over;
    over.channel = 2;
    over.temperature = QStringLiteral("031");
    over.upper = QStringLiteral("030");
    for (int flip = 0; flip < Flips; ++flip) {
        over.begins = true;
        notifier.show(over);
        over.begins = false;
        notifier.show(over);
    }
    QTRY_COMPARE_WITH_TIMEOUT(service_->calls.size(), 2 * Flips, RigWaitMs);
    int ends = 0;
    for (int i = 0; i < service_->calls.size(); ++i) {
        if (service_->urgency(i) != UrgencyNormal) continue;
        ++ends;
        QCOMPARE(service_->calls.at(i).replacesId, 0u);
        QVERIFY2(service_->calls.at(i).summary.contains(QStringLiteral("w normie")),
                 qPrintable(service_->calls.at(i).summary));
    }
    QCOMPARE(ends, Flips);
    service_->held.clear();
}

void TestDesktopNotify::offSwitch_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("title");
    const QString byAddress = QStringLiteral("KPW58 – 127.0.0.1, nr 12345: ");
    QTest::newRow("no option") << QStringList{"kpw58"} << true << byAddress;
    QTest::newRow("--bez-powiadomien")
        << QStringList{"kpw58", "--bez-powiadomien"} << false << QString();
    QTest::newRow("-bez-powiadomien, one dash")
        << QStringList{"kpw58", "-bez-powiadomien"} << false << QString();
    QTest::newRow("among other arguments")
        << QStringList{"kpw58", "-style", "fusion", "--bez-powiadomien"} << false << QString();
    QTest::newRow("a profile names the controller")
        << QStringList{"kpw58", "--profil", "chlodnia-1"} << true
        << QStringLiteral("KPW58 – chlodnia-1: ");
}

// The program's own set-up from its start plan: on by default, off with the option (nothing
// listens then), however the parser accepts it.
void TestDesktopNotify::offSwitch() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, on);
    QFETCH(QString, title);
    QVERIFY(registerService());
    BasicRig<> rig;
    QWidget window;
    const StartRequest start = plannedStart(arguments);
    QVERIFY(!start.exitCode);
    DesktopAlerts* alerts = setUpDesktopAlerts(start, *rig.monitor, &window);
    QCOMPARE(alerts != nullptr, on);
    setK2(rig.sim, true);
    QVERIFY(rig.connectAndRead());
    if (!on) {
        QTest::qWait(100);
        QVERIFY(service_->calls.isEmpty());
        return;
    }
    QCOMPARE(alerts->parent(), &window);
    QTRY_COMPARE_WITH_TIMEOUT(service_->calls.size(), 1, RigWaitMs);
    QCOMPARE(service_->urgency(0), UrgencyCritical);
    QVERIFY2(service_->calls.at(0).summary.startsWith(title),
             qPrintable(service_->calls.at(0).summary));
    delete alerts;
}

void TestDesktopNotify::attentionOnlyWhenNotActive() {
    QVERIFY(!askForAttention(nullptr));
    QWidget window;
    QVERIFY(askForAttention(&window));
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window)) QSKIP("this platform does not activate windows");
    QVERIFY(!askForAttention(&window));
}

QTEST_MAIN(TestDesktopNotify)
#include "tst_desktop_notify.moc"
