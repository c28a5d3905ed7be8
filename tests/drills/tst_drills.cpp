// SPDX-License-Identifier: GPL-3.0-or-later
// Fault drills: the monitor against a controller that misbehaves on loopback. After every fault
// the display and the history must tell the truth, no handler may fail, and the next request
// on a healthy link must work again. The soak runs thousands of request/answer cycles.
#include "link_rig.h"
#include "window_soak.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <unistd.h>

using namespace kpw;
using Behaviour = ControllerSimulator::Behaviour;

namespace {

constexpr int WaitMs = 5000;
// Wakes the event loop while a drill waits, so a wait always ends by its deadline.
constexpr int WakeMs = 20;
constexpr int SoakCycles = 3000;
constexpr int SoakWarmUp = 200;
// Through the real window: enough cycles that Ramka's former undo history (about 2.3 kB a
// cycle) would pass the bound several times over.
constexpr int WindowSoakCycles = 1500;
constexpr int WindowSoakWarmUp = 300;
constexpr qint64 WindowSoakGrowthLimitKib = 1024;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif
#else
constexpr bool UnderAddressSanitizer = false;
#endif

// Runs the event loop until the condition holds or the time is up; no fixed sleeps, so
// thousands of cycles stay fast.
template <typename Condition> bool pump(Condition done, int ms = WaitMs) {
    QDeadlineTimer deadline(ms);
    QTimer wake;
    wake.start(WakeMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> pages = statm.readAll().split(' ');
    return pages.size() > 1 ? pages[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

// The shared fixture with a serial number of its own, waiting by pumping events.
struct DrillRig : BasicRig<> {
    DrillRig() {
        sim.setSerial(QStringLiteral("58"));
        monitor->setSerial(QStringLiteral("58"));
        QObject::connect(monitor.get(), &kpw::Session::dataReceived, &context,
                         [this](qsizetype bytes) { received += bytes; });
    }
    qint64 received = 0; // bytes the receive callbacks took

    bool connect() {
        monitor->PolaczClick();
        return pump([this] { return monitor->isConnected(); });
    }
    // One request, and the wait until Ramka holds the expected number of characters.
    bool ask(qsizetype expected) {
        monitor->SprawdzClick();
        return pump([&] { return view.ramka.size() >= expected; });
    }
    // One request, and the wait until the whole answer of so many bytes has been received.
    bool askFor(qsizetype bytes) {
        const qint64 before = received;
        monitor->SprawdzClick();
        return pump([&] { return received - before >= bytes; });
    }
    // The healthy link after a fault: a normal answer is decoded and recorded once more.
    bool recovers() {
        sim.setBehaviour(Behaviour::Normal);
        sim.setFrameOverride({});
        const int before = records();
        if (!monitor->isConnected() && !connect()) return false;
        return ask(ControllerSimulator::FrameLength) && records() == before + 1 &&
               view.channels().etg[0].text == QStringLiteral("030");
    }
};

// Random bytes of every value, the same ones on every run.
QByteArray garbage(int length, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(length, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

} // namespace

class TestDrills : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void awkwardAnswers_data();
    void awkwardAnswers();
    void connectionEnds_data();
    void connectionEnds();
    void neverAnswers();
    void refused();
    void garbageOfEveryLength();
    void soak();
    void soakThroughTheWindow();
};

void TestDrills::awkwardAnswers_data() {
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<int>("delayMs");
    QTest::newRow("one byte at a time") << Behaviour::Pieces << 1 << 0;
    QTest::newRow("one byte at a time, 3 ms apart") << Behaviour::Pieces << 1 << 3;
    QTest::newRow("7-byte pieces, 20 ms apart") << Behaviour::Pieces << 7 << 20;
    QTest::newRow("after 400 ms") << Behaviour::Slow << 0 << 400;
}

// However the answer is cut and however late it comes, it is decoded once and recorded once.
void TestDrills::awkwardAnswers() {
    QFETCH(Behaviour, behaviour);
    QFETCH(int, pieceSize);
    QFETCH(int, delayMs);
    DrillRig rig;
    rig.sim.setBehaviour(behaviour);
    rig.sim.setPieceSize(pieceSize);
    rig.sim.setDelayMs(delayMs);
    QVERIFY(rig.connect());
    QVERIFY(rig.ask(ControllerSimulator::FrameLength));
    QCOMPARE(rig.view.channels().esp[0].text, QStringLiteral("WL "));
    QVERIFY(rig.view.connectedLook());
    // Barrier: the controller closes, and its close comes after every byte it sent; Ramka holds
    // the answer and nothing more, decoded once, the close's empty receive call included.
    rig.sim.closeAllClients();
    QVERIFY(pump([&] { return rig.view.disconnectedLook(); }));
    QCOMPARE(rig.view.ramka.toLatin1(), rig.sim.statusFrame());
    QCOMPARE(rig.records(), 1);
    QVERIFY(rig.reports.isEmpty());
    QVERIFY(rig.recovers());
}

void TestDrills::connectionEnds_data() {
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<int>("cutAt");
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("errorBox");
    QTest::newRow("closed before any byte") << Behaviour::CloseMidFrame << 0 << 0 << false;
    QTest::newRow("closed after 1 byte") << Behaviour::CloseMidFrame << 1 << 0 << false;
    QTest::newRow("closed after 40 bytes") << Behaviour::CloseMidFrame << 40 << 0 << false;
    QTest::newRow("closed after 71 bytes") << Behaviour::CloseMidFrame << 71 << 0 << false;
    QTest::newRow("closed after the answer") << Behaviour::CloseAfterAnswer << 0 << 1 << false;
    QTest::newRow("reset instead of an answer") << Behaviour::Reset << 0 << 0 << true;
}

// The controller ends the connection at any point of an answer: what was whole is recorded, the
// display empties, the look turns to disconnected, and a fresh connection works.
void TestDrills::connectionEnds() {
    QFETCH(Behaviour, behaviour);
    QFETCH(int, cutAt);
    QFETCH(int, records);
    QFETCH(bool, errorBox);
    DrillRig rig;
    rig.sim.setBehaviour(behaviour);
    rig.sim.setCutAt(cutAt);
    QVERIFY(rig.connect());
    rig.monitor->SprawdzClick();
    QVERIFY(pump([&] { return rig.view.disconnectedLook(); }));
    QVERIFY(rig.view.channelsEmpty());
    QVERIFY(!rig.monitor->isConnected());
    // Barrier: a fresh connection and one answer; the ended one brought no late record, box
    // or callback meanwhile.
    QVERIFY(rig.recovers());
    QCOMPARE(rig.records(), records + 1);
    QCOMPARE(rig.view.errorBoxes.size(), errorBox ? 1 : 0);
    QVERIFY(rig.reports.isEmpty());
}

// A controller that takes the request and never answers leaves the display and the history
// alone; the link stays up, and the next answered request is handled as usual.
void TestDrills::neverAnswers() {
    DrillRig rig;
    rig.sim.setBehaviour(Behaviour::Silent);
    QVERIFY(rig.connect());
    QSignalSpy requests(&rig.sim, &ControllerSimulator::requestReceived);
    rig.monitor->SprawdzClick();
    QVERIFY(pump([&] { return requests.count() == 1; }));
    QVERIFY(rig.view.ramka.isEmpty());
    QCOMPARE(rig.records(), 0);
    QVERIFY(rig.view.channelsEmpty());
    // Barrier: the controller answers the next request, and anything it had sent before comes
    // ahead of that answer. The request emptied Ramka, so it holds the answer alone.
    QVERIFY(rig.recovers());
    QCOMPARE(rig.view.ramka.toLatin1(), rig.sim.statusFrame());
    QCOMPARE(rig.records(), 1);
    QVERIFY(rig.view.connectedLook());
    QVERIFY(rig.view.errorBoxes.isEmpty());
}

// A refused connection is reported once and leaves nothing half open; once the controller
// listens again, connecting works.
void TestDrills::refused() {
    DrillRig rig;
    rig.sim.setBehaviour(Behaviour::Refuse);
    rig.monitor->PolaczClick();
    QVERIFY(pump([&] { return !rig.view.errorBoxes.isEmpty(); }));
    QCOMPARE(rig.monitor->linkState(), TcpClientComponent::State::Idle);
    QVERIFY(rig.view.disconnectedLook());
    // Barrier: a fresh connection and one answer; the refused attempt brought no second box.
    QVERIFY(rig.recovers());
    QCOMPARE(rig.view.errorBoxes, QStringList{QStringLiteral("Nie można nawiązać połączenia #2#")});
}

// Answers of random bytes, every value from 0 to 255, of every length from 1 to 300 and a few
// long ones, on one connection. Only a 72-byte answer is taken as a frame, and it ends in one
// record or one error report (a mode that is not a digit); every other length changes nothing.
void TestDrills::garbageOfEveryLength() {
    DrillRig rig;
    QVERIFY(rig.connect());
    QList<int> lengths;
    for (int length = 1; length <= 300; ++length)
        lengths << length;
    lengths << 1000 << 4096 << 65536 << 1024 * 1024;
    for (int length : lengths) {
        const QByteArray bytes = garbage(length, quint32(length));
        rig.sim.setFrameOverride(bytes);
        const int before = rig.records() + int(rig.reports.size());
        // The buffer holds what Ramka can show; a longer answer is cut there.
        const QByteArray held = bytes.left(kpw::MaxReceivedText);
        QVERIFY2(rig.askFor(length), qPrintable(QStringLiteral("length %1").arg(length)));
        QCOMPARE(rig.view.ramka.toLatin1(), held);
        QCOMPARE(rig.records() + int(rig.reports.size()) - before, length == 72 ? 1 : 0);
        QVERIFY(rig.view.connectedLook());
        QVERIFY(rig.monitor->isConnected());
    }
    QVERIFY(rig.view.errorBoxes.isEmpty());
    QVERIFY(rig.recovers());
}

// Thousands of request/answer cycles with changing values: one record per accepted frame, no
// error, and resident memory does not keep growing with the cycles.
void TestDrills::soak() {
    DrillRig rig;
    rig.sim.setDrift(true);
    QVERIFY(rig.connect());
    QSignalSpy answers(&rig.sim, &ControllerSimulator::answerSent);
    qint64 startRss = 0;
    int accepted = 0;
    for (int cycle = 0; cycle < SoakCycles; ++cycle) {
        if (cycle == SoakWarmUp) startRss = residentBytes();
        QVERIFY2(rig.ask(ControllerSimulator::FrameLength),
                 qPrintable(QStringLiteral("cycle %1").arg(cycle)));
        QCOMPARE(rig.view.ramka.size(), ControllerSimulator::FrameLength);
        ++accepted;
    }
    const qint64 endRss = residentBytes();
    QCOMPARE(answers.count(), SoakCycles);
    QCOMPARE(rig.records(), accepted);
    QVERIFY(rig.reports.isEmpty());
    QVERIFY(rig.view.errorBoxes.isEmpty());
    QVERIFY(startRss > 0 && endRss > 0);
    // A leak of even a few hundred bytes a cycle would pass this bound within the run. The
    // address sanitizer keeps freed blocks in quarantine, so its resident size says nothing.
    if (!UnderAddressSanitizer)
        QVERIFY2(endRss - startRss < startRss / 4,
                 qPrintable(QStringLiteral("resident memory grew from %1 to %2 bytes")
                                .arg(startRss)
                                .arg(endRss)));
}

// The soak through the real main window, offscreen: Ramka, the thirty fields, the lamp and the
// buttons as the operator has them. One record per answer, and no memory kept per cycle.
void TestDrills::soakThroughTheWindow() {
    const soak::Result r = soak::run(WindowSoakCycles, WindowSoakWarmUp);
    QVERIFY2(r.failure.isEmpty(), qPrintable(r.failure));
    QCOMPARE(r.cycles, WindowSoakCycles);
    QCOMPARE(r.answers, qint64(WindowSoakCycles));
    QCOMPARE(r.records, qint64(WindowSoakCycles));
    QCOMPARE(r.lastRamka.toLatin1(), r.lastFrame);
    QCOMPARE(r.reports, QStringList());
    QVERIFY(r.warmRssKib > 0 && r.endRssKib > 0);
    qInfo("resident memory after the warm-up %lld KiB, after %d cycles %lld KiB, %lld ms",
          r.warmRssKib, WindowSoakCycles, r.endRssKib, r.endElapsedMs - r.warmElapsedMs);
    if (!UnderAddressSanitizer)
        QVERIFY2(r.endRssKib - r.warmRssKib < WindowSoakGrowthLimitKib,
                 qPrintable(QStringLiteral("resident memory grew from %1 to %2 KiB")
                                .arg(r.warmRssKib)
                                .arg(r.endRssKib)));
}

// The window soak needs widgets.
QTEST_MAIN(TestDrills)
#include "tst_drills.moc"
