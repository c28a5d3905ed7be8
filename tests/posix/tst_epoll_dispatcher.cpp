// SPDX-License-Identifier: GPL-3.0-or-later
// EpollDispatcher, the event loop of kpw58d's main thread: this program's own main thread runs
// on it, so every QEventLoop, QTimer and socket below goes through it. Socket notifiers
// (level-triggered, combined per descriptor, never activated once gone), Qt's sockets end to
// end, timers (order, fairness, changes from handlers, no bursts), posted events, nested loops,
// wake-ups from other threads.
#include "epoll_dispatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using kpw::EpollDispatcher;

namespace {

// Longest wait for anything that should happen at once; a failing test ends by it.
constexpr int GiveUpMs = 5000;

// Both ends of a local stream socket pair, closed when it goes.
struct SocketPair {
    int ends[2] = {-1, -1};
    SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends); }
    ~SocketPair() {
        for (int fd : ends)
            if (fd >= 0) ::close(fd);
    }
    int a() const { return ends[0]; }
    int b() const { return ends[1]; }
    void send(int fd) const { (void)::write(fd, "x", 1); }
    void drain(int fd) const {
        char buffer[256];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
    }
};

QAbstractEventDispatcher* dispatcher() {
    return QAbstractEventDispatcher::instance();
}

// Runs passes without waiting: how many of them did something.
int passes(int count) {
    int busy = 0;
    for (int i = 0; i < count; ++i)
        busy += dispatcher()->processEvents(QEventLoop::AllEvents) ? 1 : 0;
    return busy;
}

// A QObject that counts its own timers' events.
class TimerCounter : public QObject {
  public:
    std::vector<int> fired;

  protected:
    void timerEvent(QTimerEvent* e) override { fired.push_back(e->timerId()); }
};

class Posted : public QEvent {
  public:
    static QEvent::Type kind() {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    Posted() : QEvent(kind()) {}
};

// Quits a loop when it receives a Posted event.
class Receiver : public QObject {
  public:
    QEventLoop* loop = nullptr;
    int received = 0;
    bool event(QEvent* e) override {
        if (e->type() != Posted::kind()) return QObject::event(e);
        ++received;
        if (loop) loop->quit();
        return true;
    }
};

} // namespace

class TestEpollDispatcher : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void installed();
    void notifierTypes_data();
    void notifierTypes();
    void levelTriggered();
    void goneDuringPass_data();
    void goneDuringPass();
    void deletedInOwnHandler();
    void hangUpWakesReaderAndWriter();
    void plainFileIsAlwaysReady();
    void excludeSocketNotifiers();
    void tcpEndToEnd();
    void udpToLoopback();
    void timersInOrderOfDeadline();
    void zeroTimerOncePerPass();
    void changedFromOwnHandler_data();
    void changedFromOwnHandler();
    void otherDueInSamePass_data();
    void otherDueInSamePass();
    void lateTimerDoesNotBurst();
    void coarseTimersFireTogether();
    void remainingTime();
    void registeredTimersOfObject();
    void timersGoWithTheirObject();
    void postedEventsAndDeleteLater();
    void nestedLoop();
    void timerNotReenteredByNestedLoop();
    void wokenFromAnotherThread_data();
    void wokenFromAnotherThread();
    void wakeUpsCoalesce();
    void blockingSignals_data();
    void blockingSignals();
    void creationFailsWithoutDescriptors();
};

// Every other test would prove nothing if the program ran on Qt's own dispatcher.
void TestEpollDispatcher::installed() {
    QVERIFY(qobject_cast<EpollDispatcher*>(dispatcher()));
}

void TestEpollDispatcher::notifierTypes_data() {
    QTest::addColumn<bool>("withRead");
    QTest::addColumn<bool>("withWrite");
    QTest::addColumn<bool>("dataWaiting");
    QTest::addColumn<bool>("readActivated");
    QTest::addColumn<bool>("writeActivated");
    QTest::newRow("read, data waiting") << true << false << true << true << false;
    QTest::newRow("read, nothing waiting") << true << false << false << false << false;
    QTest::newRow("write alone") << false << true << false << false << true;
    QTest::newRow("both on one descriptor, data waiting") << true << true << true << true << true;
    QTest::newRow("both on one descriptor, nothing waiting")
        << true << true << false << false << true;
}

// Read and write notifiers of one descriptor share its registration; each is told only of its
// own readiness.
void TestEpollDispatcher::notifierTypes() {
    QFETCH(bool, withRead);
    QFETCH(bool, withWrite);
    QFETCH(bool, dataWaiting);
    QFETCH(bool, readActivated);
    QFETCH(bool, writeActivated);
    SocketPair pair;
    QSocketNotifier read(pair.a(), QSocketNotifier::Read);
    QSocketNotifier write(pair.a(), QSocketNotifier::Write);
    read.setEnabled(withRead);
    write.setEnabled(withWrite);
    QSignalSpy reads(&read, &QSocketNotifier::activated);
    QSignalSpy writes(&write, &QSocketNotifier::activated);
    if (dataWaiting) pair.send(pair.b());
    passes(3);
    QCOMPARE(!reads.isEmpty(), readActivated);
    QCOMPARE(!writes.isEmpty(), writeActivated);
    if (readActivated) QCOMPARE(int(reads.first().first().value<QSocketDescriptor>()), pair.a());
    // The write notifier going leaves the read one registered.
    write.setEnabled(false);
    reads.clear();
    pair.send(pair.b());
    passes(1);
    QCOMPARE(reads.size(), withRead ? 1 : 0);
}

// A reader that leaves the data is told again each pass, and no more once it has read it.
void TestEpollDispatcher::levelTriggered() {
    SocketPair pair;
    QSocketNotifier read(pair.a(), QSocketNotifier::Read);
    QSignalSpy reads(&read, &QSocketNotifier::activated);
    pair.send(pair.b());
    passes(3);
    QCOMPARE(reads.size(), 3);
    pair.drain(pair.a());
    passes(3);
    QCOMPARE(reads.size(), 3);
}

void TestEpollDispatcher::goneDuringPass_data() {
    QTest::addColumn<bool>("sameDescriptor");
    QTest::addColumn<QString>("how");
    for (const bool same : {false, true})
        for (const char* how : {"disabled", "deleted", "replaced"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(
                same ? u"same descriptor"_qs : u"other descriptor"_qs, QLatin1String(how))))
                << same << QString::fromLatin1(how);
}

// Two notifiers ready in one pass; whichever is told first takes the other away (disables it,
// deletes it, or replaces it with a new notifier of the same type): the other is not told.
void TestEpollDispatcher::goneDuringPass() {
    QFETCH(bool, sameDescriptor);
    QFETCH(QString, how);
    SocketPair first;
    SocketPair second;
    const int otherFd = sameDescriptor ? first.a() : second.a();
    auto one = std::make_unique<QSocketNotifier>(first.a(), QSocketNotifier::Read);
    auto two = std::make_unique<QSocketNotifier>(otherFd, sameDescriptor ? QSocketNotifier::Write
                                                                         : QSocketNotifier::Read);
    std::unique_ptr<QSocketNotifier> replacement;
    int told = 0;
    const auto takeAway = [&](std::unique_ptr<QSocketNotifier>& other) {
        ++told;
        if (!other) return;
        if (how == u"disabled") {
            other->setEnabled(false);
        } else {
            const QSocketNotifier::Type type = other->type();
            const qintptr fd = other->socket();
            other.reset();
            if (how == u"replaced") {
                replacement = std::make_unique<QSocketNotifier>(fd, type);
                QObject::connect(replacement.get(), &QSocketNotifier::activated, this,
                                 [&told] { told += 100; });
            }
        }
    };
    connect(one.get(), &QSocketNotifier::activated, this, [&] { takeAway(two); });
    connect(two.get(), &QSocketNotifier::activated, this, [&] { takeAway(one); });
    first.send(first.b());
    second.send(second.b());
    passes(1);
    QCOMPARE(told, 1);
}

// A notifier that deletes itself (later) in its handler: gone before the next pass tells it again.
void TestEpollDispatcher::deletedInOwnHandler() {
    SocketPair pair;
    QPointer<QSocketNotifier> read = new QSocketNotifier(pair.a(), QSocketNotifier::Read);
    int told = 0;
    connect(read.data(), &QSocketNotifier::activated, this, [&] {
        ++told;
        read->deleteLater();
    });
    pair.send(pair.b());
    passes(4);
    QCOMPARE(told, 1);
    QVERIFY(read.isNull());
}

// A closed peer wakes both the reader and the writer, as poll(2) does.
void TestEpollDispatcher::hangUpWakesReaderAndWriter() {
    SocketPair pair;
    QSocketNotifier read(pair.a(), QSocketNotifier::Read);
    QSignalSpy reads(&read, &QSocketNotifier::activated);
    passes(1);
    QVERIFY(reads.isEmpty());
    ::close(pair.ends[1]);
    pair.ends[1] = -1;
    passes(1);
    QCOMPARE(reads.size(), 1);
    read.setEnabled(false);
    QSocketNotifier write(pair.a(), QSocketNotifier::Write);
    QSignalSpy writes(&write, &QSocketNotifier::activated);
    passes(1);
    QCOMPARE(writes.size(), 1);
}

// epoll refuses plain files; poll calls them always ready, and so does the dispatcher.
void TestEpollDispatcher::plainFileIsAlwaysReady() {
    QTemporaryFile file;
    QVERIFY(file.open());
    QSocketNotifier read(file.handle(), QSocketNotifier::Read);
    QSignalSpy reads(&read, &QSocketNotifier::activated);
    QTimer backstop; // ends the wait should it block
    backstop.start(GiveUpMs);
    dispatcher()->processEvents(QEventLoop::WaitForMoreEvents);
    QVERIFY(backstop.isActive());
    QCOMPARE(reads.size(), 1);
    read.setEnabled(false);
    passes(1);
    QCOMPARE(reads.size(), 1);
}

// Without socket notifiers a pass leaves a ready descriptor alone, also while it waits for a
// timer; the next ordinary pass tells it.
void TestEpollDispatcher::excludeSocketNotifiers() {
    SocketPair pair;
    QSocketNotifier read(pair.a(), QSocketNotifier::Read);
    QSignalSpy reads(&read, &QSocketNotifier::activated);
    pair.send(pair.b());
    bool fired = false;
    QTimer::singleShot(20, this, [&] { fired = true; });
    QElapsedTimer waited;
    waited.start();
    while (!fired && waited.elapsed() < GiveUpMs)
        dispatcher()->processEvents(QEventLoop::ExcludeSocketNotifiers |
                                    QEventLoop::WaitForMoreEvents);
    QVERIFY(fired);
    QVERIFY(reads.isEmpty());
    passes(1);
    QCOMPARE(reads.size(), 1);
}

// Qt's TCP server and socket over loopback: connect, both ways, a close seen by the server.
void TestEpollDispatcher::tcpEndToEnd() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), GiveUpMs);
    QTcpSocket* peer = server.nextPendingConnection();
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::ConnectedState, GiveUpMs);
    connect(peer, &QTcpSocket::readyRead, peer, [peer] { peer->write(peer->readAll().toUpper()); });
    QSignalSpy closed(peer, &QTcpSocket::disconnected);
    const QByteArray sent(100000, 'k');
    client.write(sent);
    QByteArray got;
    connect(&client, &QTcpSocket::readyRead, &client, [&] { got += client.readAll(); });
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), sent.size(), GiveUpMs);
    QCOMPARE(got, sent.toUpper());
    client.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, GiveUpMs);
}

void TestEpollDispatcher::udpToLoopback() {
    QUdpSocket receiver;
    QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
    QUdpSocket sender;
    QSignalSpy ready(&receiver, &QUdpSocket::readyRead);
    sender.writeDatagram("kpw58", QHostAddress::LocalHost, receiver.localPort());
    QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty(), GiveUpMs);
    QByteArray datagram(64, '\0');
    QCOMPARE(receiver.readDatagram(datagram.data(), datagram.size()), 5);
    QCOMPARE(datagram.left(5), QByteArray("kpw58"));
}

void TestEpollDispatcher::timersInOrderOfDeadline() {
    QList<int> order;
    QEventLoop loop;
    for (const int ms : {40, 0, 25, 10, 25})
        QTimer::singleShot(ms, Qt::PreciseTimer, this, [&order, ms] { order << ms; });
    QTimer::singleShot(60, &loop, &QEventLoop::quit);
    loop.exec();
    QCOMPARE(order, QList<int>({0, 10, 25, 25, 40}));
}

// A 0 ms timer fires once a pass, so a ready socket is told each pass beside it.
void TestEpollDispatcher::zeroTimerOncePerPass() {
    SocketPair pair;
    QSocketNotifier read(pair.a(), QSocketNotifier::Read);
    QSignalSpy reads(&read, &QSocketNotifier::activated);
    QTimer zero;
    int ticks = 0;
    connect(&zero, &QTimer::timeout, this, [&ticks] { ++ticks; });
    zero.start(0);
    passes(1); // the first pass may come before the timer is due
    ticks = 0;
    pair.send(pair.b());
    passes(5);
    QCOMPARE(ticks, 5);
    QCOMPARE(reads.size(), 5);
}

void TestEpollDispatcher::changedFromOwnHandler_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("firedAfter"); // after 300 ms, started with 10 ms
    QTest::newRow("stopped") << "stop" << 1;
    QTest::newRow("started again at 1000 ms") << "restart" << 1;
    QTest::newRow("interval changed to 1000 ms") << "interval" << 1;
    QTest::newRow("deleted") << "delete" << 1;
}

// A repeating timer changed in its own handler fires as changed, from then on.
void TestEpollDispatcher::changedFromOwnHandler() {
    QFETCH(QString, change);
    QFETCH(int, firedAfter);
    QPointer<QTimer> timer = new QTimer;
    int fired = 0;
    connect(timer.data(), &QTimer::timeout, this, [&] {
        ++fired;
        if (change == u"stop") timer->stop();
        if (change == u"restart") timer->start(1000);
        if (change == u"interval") timer->setInterval(1000);
        if (change == u"delete") delete timer.data();
    });
    timer->start(10);
    QTest::qWait(300);
    QCOMPARE(fired, firedAfter);
    if (timer) {
        QCOMPARE(timer->isActive(), change != u"stop");
        delete timer.data();
    }
}

void TestEpollDispatcher::otherDueInSamePass_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("stopped") << "stop";
    QTest::newRow("started again") << "restart";
    QTest::newRow("deleted") << "delete";
}

// Two timers due in one pass; the first to fire stops, restarts or deletes the other, which then
// does not fire in that pass.
void TestEpollDispatcher::otherDueInSamePass() {
    QFETCH(QString, change);
    std::unique_ptr<QTimer> timers[2] = {std::make_unique<QTimer>(), std::make_unique<QTimer>()};
    int fired = 0;
    for (int i = 0; i < 2; ++i) {
        timers[i]->setSingleShot(true);
        connect(timers[i].get(), &QTimer::timeout, this, [&, other = 1 - i] {
            ++fired;
            if (!timers[other]) return;
            if (change == u"stop") timers[other]->stop();
            if (change == u"restart") timers[other]->start(1000);
            if (change == u"delete") timers[other].reset();
        });
        timers[i]->start(5);
    }
    QThread::msleep(30);
    passes(1);
    QCOMPARE(fired, 1);
}

// A timer held up far beyond its interval fires once, then keeps its interval from then.
void TestEpollDispatcher::lateTimerDoesNotBurst() {
    QTimer timer;
    int fired = 0;
    connect(&timer, &QTimer::timeout, this, [&fired] { ++fired; });
    timer.start(50);
    QThread::msleep(400);
    passes(20);
    QCOMPARE(fired, 1);
    QVERIFY(timer.remainingTime() > 0);
}

// Coarse timers started a little apart fire in one wake-up, none early by more than a twentieth
// of its interval.
void TestEpollDispatcher::coarseTimersFireTogether() {
    constexpr int Timers = 5;
    constexpr int IntervalMs = 400; // a margin of 20 ms: a step of 20 ms
    int wakeUps = 0;
    connect(dispatcher(), &QAbstractEventDispatcher::aboutToBlock, this, [&wakeUps] { ++wakeUps; });
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> startedMs;
    QList<int> firedInWakeUp;
    std::vector<std::unique_ptr<QTimer>> timers;
    for (int i = 0; i < Timers; ++i) {
        timers.push_back(std::make_unique<QTimer>());
        QTimer& t = *timers.back();
        t.setTimerType(Qt::CoarseTimer);
        t.setSingleShot(true);
        connect(&t, &QTimer::timeout, this, [&, i] {
            firedInWakeUp << wakeUps;
            QVERIFY2(clock.elapsed() - startedMs[size_t(i)] >= IntervalMs - IntervalMs / 20,
                     "fired too early");
        });
        startedMs.push_back(clock.elapsed());
        t.start(IntervalMs);
        QThread::msleep(2);
    }
    QTRY_COMPARE_WITH_TIMEOUT(firedInWakeUp.size(), Timers, GiveUpMs);
    disconnect(dispatcher(), &QAbstractEventDispatcher::aboutToBlock, this, nullptr);
    // Eight milliseconds of starts fall on one step of 20 ms, or across one boundary.
    QVERIFY2(QSet<int>(firedInWakeUp.begin(), firedInWakeUp.end()).size() <= 2,
             qPrintable(QString::number(firedInWakeUp.size())));
}

void TestEpollDispatcher::remainingTime() {
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(1000);
    QVERIFY(timer.remainingTime() > 500);
    QVERIFY(timer.remainingTime() <= 1000);
    const int id = timer.timerId();
    QVERIFY(dispatcher()->remainingTime(id) <= 1000);
    timer.stop();
    QCOMPARE(dispatcher()->remainingTime(id), -1);
    QCOMPARE(timer.remainingTime(), -1);
}

void TestEpollDispatcher::registeredTimersOfObject() {
    TimerCounter object;
    const int precise = object.startTimer(100, Qt::PreciseTimer);
    const int coarse = object.startTimer(200, Qt::CoarseTimer);
    QList<QAbstractEventDispatcher::TimerInfo> infos = dispatcher()->registeredTimers(&object);
    std::sort(infos.begin(), infos.end(),
              [](const auto& a, const auto& b) { return a.interval < b.interval; });
    QCOMPARE(infos.size(), 2);
    QCOMPARE(infos[0].timerId, precise);
    QCOMPARE(infos[0].interval, 100);
    QCOMPARE(infos[0].timerType, Qt::PreciseTimer);
    QCOMPARE(infos[1].timerId, coarse);
    QCOMPARE(infos[1].timerType, Qt::CoarseTimer);
    object.killTimer(precise);
    QCOMPARE(dispatcher()->registeredTimers(&object).size(), 1);
    QVERIFY(dispatcher()->unregisterTimers(&object));
    QVERIFY(!dispatcher()->unregisterTimers(&object));
    QVERIFY(dispatcher()->registeredTimers(&object).isEmpty());
}

// A deleted object's timers go with it: never fired at it, not listed.
void TestEpollDispatcher::timersGoWithTheirObject() {
    auto* object = new TimerCounter;
    object->startTimer(0);
    object->startTimer(5);
    TimerCounter survivor;
    const int kept = survivor.startTimer(5);
    passes(1);
    const quintptr address = quintptr(object); // only a key now
    delete object;
    QVERIFY(dispatcher()->registeredTimers(reinterpret_cast<QObject*>(address)).isEmpty());
    QTest::qWait(30);
    QVERIFY(!survivor.fired.empty());
    QVERIFY(std::all_of(survivor.fired.begin(), survivor.fired.end(),
                        [kept](int id) { return id == kept; }));
}

// Posted events, queued calls, single shots and deleteLater all reach their object.
void TestEpollDispatcher::postedEventsAndDeleteLater() {
    Receiver receiver;
    QCoreApplication::postEvent(&receiver, new Posted);
    int queued = 0;
    QMetaObject::invokeMethod(
        this, [&queued] { ++queued; }, Qt::QueuedConnection);
    bool shot = false;
    QTimer::singleShot(0, this, [&shot] { shot = true; });
    QPointer<QObject> doomed = new QObject;
    doomed->deleteLater();
    QCOMPARE(receiver.received, 0);
    QTRY_VERIFY_WITH_TIMEOUT(doomed.isNull(), GiveUpMs);
    QCOMPARE(receiver.received, 1);
    QCOMPARE(queued, 1);
    QTRY_VERIFY_WITH_TIMEOUT(shot, GiveUpMs);
}

// A loop run inside a handler gets timers, sockets and posted events; deleteLater waits for it
// to end, as Qt's loops do.
void TestEpollDispatcher::nestedLoop() {
    SocketPair pair;
    QSocketNotifier read(pair.a(), QSocketNotifier::Read);
    bool inner = false;
    int readInside = 0;
    int queuedInside = 0;
    bool timerInside = false;
    QPointer<QObject> doomed = new QObject;
    connect(&read, &QSocketNotifier::activated, this, [&] {
        if (inner) {
            ++readInside;
            pair.drain(pair.a());
        }
    });
    QTimer::singleShot(0, this, [&] {
        QEventLoop loop;
        inner = true;
        doomed->deleteLater();
        QMetaObject::invokeMethod(
            this, [&] { ++queuedInside; }, Qt::QueuedConnection);
        QTimer::singleShot(10, this, [&] {
            timerInside = true;
            pair.send(pair.b());
        });
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
        inner = false;
        QVERIFY(!doomed.isNull());
    });
    QTRY_VERIFY_WITH_TIMEOUT(doomed.isNull(), GiveUpMs);
    QVERIFY(timerInside);
    QCOMPARE(readInside, 1);
    QCOMPARE(queuedInside, 1);
}

// A repeating timer whose handler runs a loop is not fired again inside that loop.
void TestEpollDispatcher::timerNotReenteredByNestedLoop() {
    QTimer timer;
    int depth = 0;
    int deepest = 0;
    int fired = 0;
    connect(&timer, &QTimer::timeout, this, [&] {
        ++fired;
        deepest = std::max(deepest, ++depth);
        if (fired == 1) {
            QEventLoop loop;
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            loop.exec();
        }
        --depth;
    });
    timer.start(5);
    QTRY_VERIFY_WITH_TIMEOUT(fired >= 3, GiveUpMs);
    QCOMPARE(deepest, 1);
}

void TestEpollDispatcher::wokenFromAnotherThread_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("an event posted") << "post";
    QTest::newRow("a queued call") << "invoke";
}

// The main loop, waiting with nothing due, wakes for what another thread hands it.
void TestEpollDispatcher::wokenFromAnotherThread() {
    QFETCH(QString, how);
    QEventLoop loop;
    Receiver receiver;
    receiver.loop = &loop;
    QThread* thread = QThread::create([&] {
        QThread::msleep(50);
        if (how == u"post") QCoreApplication::postEvent(&receiver, new Posted);
        if (how == u"invoke")
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    bool gaveUp = false;
    QTimer::singleShot(GiveUpMs, &loop, [&] {
        gaveUp = true;
        loop.quit();
    });
    thread->start();
    loop.exec();
    thread->wait();
    delete thread;
    QVERIFY(!gaveUp);
    QCOMPARE(receiver.received, how == u"post" ? 1 : 0);
}

// Many wake-ups before a pass are one: the next pass takes them all, the one after has nothing.
void TestEpollDispatcher::wakeUpsCoalesce() {
    passes(3);
    QVERIFY(!dispatcher()->processEvents(QEventLoop::AllEvents));
    for (int i = 0; i < 100; ++i)
        dispatcher()->wakeUp();
    QVERIFY(dispatcher()->processEvents(QEventLoop::AllEvents));
    QVERIFY(!dispatcher()->processEvents(QEventLoop::AllEvents));
}

void TestEpollDispatcher::blockingSignals_data() {
    QTest::addColumn<bool>("interrupt");
    QTest::newRow("interrupt") << true;
    QTest::newRow("wakeUp") << false;
}

// A blocking pass says so before and after it blocks, and interrupt() or wakeUp() from another
// thread ends it though nothing is due.
void TestEpollDispatcher::blockingSignals() {
    QFETCH(bool, interrupt);
    passes(3);
    QSignalSpy blocking(dispatcher(), &QAbstractEventDispatcher::aboutToBlock);
    QSignalSpy awake(dispatcher(), &QAbstractEventDispatcher::awake);
    QAbstractEventDispatcher* mainDispatcher = dispatcher();
    QThread* thread = QThread::create([mainDispatcher, interrupt] {
        QThread::msleep(50);
        if (interrupt)
            mainDispatcher->interrupt();
        else
            mainDispatcher->wakeUp();
    });
    // Only a backstop: it fires long after the interrupt should have ended the wait.
    QTimer backstop;
    backstop.setSingleShot(true);
    int backstopFired = 0;
    connect(&backstop, &QTimer::timeout, this, [&backstopFired] { ++backstopFired; });
    backstop.start(GiveUpMs);
    thread->start();
    dispatcher()->processEvents(QEventLoop::WaitForMoreEvents);
    thread->wait();
    delete thread;
    QCOMPARE(backstopFired, 0);
    QVERIFY(backstop.isActive());
    QCOMPARE(blocking.size(), 1);
    QCOMPARE(awake.size(), 1);
}

// Out of descriptors, the dispatcher is not made, and says why.
void TestEpollDispatcher::creationFailsWithoutDescriptors() {
    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &before), 0);
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    QVERIFY(lowestFree >= 0);
    ::close(lowestFree);
    rlimit tight = before;
    tight.rlim_cur = rlim_t(lowestFree);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &tight), 0);
    QString problem;
    const std::unique_ptr<EpollDispatcher> made = EpollDispatcher::create(&problem);
    setrlimit(RLIMIT_NOFILE, &before);
    QVERIFY(!made);
    QVERIFY2(problem.startsWith(u"epoll_create1: "), qPrintable(problem));
}

int main(int argc, char** argv) {
    QString problem;
    std::unique_ptr<EpollDispatcher> made = EpollDispatcher::create(&problem);
    if (!made) qFatal("no epoll dispatcher: %s", qPrintable(problem));
    QCoreApplication::setEventDispatcher(made.release());
    QCoreApplication app(argc, argv);
    TestEpollDispatcher test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_epoll_dispatcher.moc"
