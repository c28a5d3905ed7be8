// SPDX-License-Identifier: GPL-3.0-or-later
// The controller link against the simulator on loopback: connecting, the status request, the
// receive handler collecting and decoding frames, and the ways a connection ends.
#include "color_names.h"
#include "link_rig.h"
#include "said_port.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kpw;
using Behaviour = ControllerSimulator::Behaviour;

namespace {

constexpr int WaitMs = RigWaitMs;
using Rig = BasicRig<>;

// The temperature log's first line (its bytes are checked by the history tests).
QByteArray headerLine() {
    return (temperatureLogHeader() + QStringLiteral("\r\n")).toUtf8();
}

QByteArray frameWith(char fill) {
    QByteArray frame(72, fill);
    frame.replace(6, 15, "030031032033034");
    frame.replace(36, 5, "55555");
    return frame;
}

} // namespace

class TestLink : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void requestBytes_data();
    void requestBytes();
    void connectAndRequest();
    void connectByName();
    void lookUpOutlivesComponent();
    void frames_data();
    void frames();
    void controllerCloses();
    void orderlyDisconnect();
    void orderlyDisconnectNeverCompleted();
    void failedAttempts_data();
    void failedAttempts();
    void badPortTexts_data();
    void badPortTexts();
    void checkWhileDisconnected();
    void secondConnectDropsFirst();
    void resetByController();
    void endToEnd();
    void historyFileTrouble_data();
    void historyFileTrouble();
};

void TestLink::requestBytes_data() {
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("empty") << QString() << QByteArray("\x02\x03", 2);
    QTest::newRow("12345") << QStringLiteral("12345")
                           << QByteArray("\x02"
                                         "12345"
                                         "\x03");
    QTest::newRow("Polish letters") << QStringLiteral("Łódź")
                                    << QByteArray("\x02\xC5\x81\xC3\xB3"
                                                  "d\xC5\xBA\x03");
    const QString s253(253, u'7'), s254(254, u'8'), s300(300, u'9');
    QTest::newRow("253 bytes") << s253 << (QByteArray("\x02") + s253.toLatin1() + "\x03");
    QTest::newRow("254 bytes") << s254 << (QByteArray("\x02") + s254.toLatin1());
    QTest::newRow("300 bytes") << s300 << (QByteArray("\x02") + s300.left(254).toLatin1());
}

// The request goes out in one send, byte for byte, and the simulator sees exactly it.
void TestLink::requestBytes() {
    QFETCH(QString, serial);
    QFETCH(QByteArray, request);
    QCOMPARE(Session::statusRequest(serial), request);

    Rig rig;
    rig.sim.setSerial(serial);
    rig.monitor->setSerial(serial);
    QVERIFY(rig.connect());
    QSignalSpy requests(&rig.sim, &ControllerSimulator::requestReceived);
    rig.monitor->SprawdzClick();
    if (request.endsWith('\x03')) {
        QVERIFY(requests.wait(WaitMs));
        QCOMPARE(requests.at(0).at(0).toByteArray(), request);
        QCOMPARE(requests.at(0).at(1).toBool(), true);
    }
}

void TestLink::connectAndRequest() {
    Rig rig;
    QVERIFY(rig.view.disconnectedLook());
    QVERIFY(!rig.monitor->isWatchdogRunning());
    QVERIFY(rig.connect());
    QTRY_VERIFY(rig.view.connectedLook());
    QVERIFY(rig.monitor->isWatchdogRunning());
    QCOMPARE(rig.records(), 0); // connecting asks for nothing

    rig.monitor->setReceivedTextForTest(QStringLiteral("stale"));
    rig.monitor->SprawdzClick();
    QTRY_COMPARE_WITH_TIMEOUT(rig.records(), 1, WaitMs);
    QCOMPARE(rig.view.ramka.toLatin1(), rig.sim.statusFrame());
    const QByteArray frame = rig.sim.statusFrame();
    auto& f = rig.view.channels();
    for (int n = 0; n < 5; ++n) {
        QCOMPARE(f.etg[n].text.toLatin1(), frame.mid(6 + 3 * n, 3));
        QCOMPARE(f.etd[n].text.toLatin1(), frame.mid(21 + 3 * n, 3));
        QCOMPARE(f.etp[n].text.toLatin1(), frame.mid(36 + n, 1));
        QCOMPARE(f.esp[n].text.toLatin1(), frame.mid(56 + 3 * n, 3));
    }
    QVERIFY(rig.view.lampVisible);
}

// A host name is resolved off the GUI thread; "localhost" needs no name server.
void TestLink::connectByName() {
    Rig rig;
    rig.monitor->setAddress(QStringLiteral("localhost"));
    rig.monitor->PolaczClick();
    QCOMPARE(rig.monitor->linkState(), TcpClientComponent::State::Resolving);
    QTRY_VERIFY_WITH_TIMEOUT(rig.view.connectedLook(), WaitMs);
    QCOMPARE(rig.monitor->linkHost(), QStringLiteral("localhost"));

    // A press while the name is being resolved starts afresh; the stale answer is dropped.
    rig.monitor->PolaczClick();
    QTRY_VERIFY_WITH_TIMEOUT(rig.view.disconnectedLook(), WaitMs);
    rig.monitor->PolaczClick();
    rig.monitor->PolaczClick();
    QSignalSpy connected(rig.monitor.get(), &Session::connected);
    QVERIFY(connected.wait(WaitMs));
    QVERIFY(rig.roundTrip());
    QCOMPARE(connected.count(), 1);
    QVERIFY(rig.view.errorBoxes.isEmpty());
}

// A look-up that answers after its component is gone is dropped: nothing connects, and the
// sanitizer build would catch any use of the freed component.
void TestLink::lookUpOutlivesComponent() {
    Rig rig;
    QSignalSpy clients(&rig.sim, &ControllerSimulator::clientConnected);
    for (int i = 0; i < 20; ++i) {
        auto component = std::make_unique<TcpClientComponent>();
        component->Host = QStringLiteral("localhost");
        component->Port = rig.sim.port();
        component->Connect();
        QCOMPARE(component->state(), TcpClientComponent::State::Resolving);
    }
    // Barrier: a look-up of the same name started after all of them, its connection and one
    // answer. The look-up threads keep no order among themselves, so this shows, as any wait
    // would, only what the earlier ones did by then; none of them connected.
    rig.monitor->setAddress(QStringLiteral("localhost"));
    QVERIFY(rig.connect());
    QVERIFY(rig.roundTrip());
    QCOMPARE(clients.count(), 1);
}

void TestLink::frames_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("pieceSize"); // 0: one piece
    QTest::addColumn<bool>("decoded");
    QTest::newRow("72 in one piece") << frameWith('5') << 0 << true;
    QTest::newRow("40 + 32") << frameWith('5') << 40 << true;
    QTest::newRow("one byte at a time") << frameWith('5') << 1 << true;
    QTest::newRow("71") << frameWith('5').left(71) << 0 << false;
    QTest::newRow("73") << (frameWith('5') + "#") << 0 << false;
    QTest::newRow("two frames in one call") << (frameWith('5') + frameWith('6')) << 0 << false;
    QByteArray bytes = frameWith('5');
    bytes[0] = '\xFF';
    bytes[71] = '\x80';
    QTest::newRow("high bytes outside the values") << bytes << 0 << true;
}

// Only a collected text of exactly 72 characters is decoded; pieces line up in Ramka.
void TestLink::frames() {
    QFETCH(QByteArray, answer);
    QFETCH(int, pieceSize);
    QFETCH(bool, decoded);
    Rig rig;
    rig.sim.setFrameOverride(answer);
    if (pieceSize > 0) {
        rig.sim.setBehaviour(Behaviour::Pieces);
        rig.sim.setPieceSize(pieceSize);
        rig.sim.setDelayMs(pieceSize == 1 ? 2 : 30);
    }
    QVERIFY(rig.connect());
    rig.monitor->SprawdzClick();
    QTRY_COMPARE_WITH_TIMEOUT(rig.view.ramka.size(), answer.size(), WaitMs);
    QVERIFY(rig.view.connectedLook());
    QCOMPARE(rig.view.channels().etg[0].text, decoded ? QStringLiteral("030") : QString());
    // Barrier: the controller closes, and its close comes after every byte it sent; Ramka
    // holds the answer and nothing more, decoded at most once.
    rig.sim.closeAllClients();
    QTRY_VERIFY_WITH_TIMEOUT(rig.view.disconnectedLook(), WaitMs);
    QCOMPARE(rig.view.ramka.toLatin1(), answer);
    QCOMPARE(rig.records(), decoded ? 1 : 0);
    QVERIFY(rig.reports.isEmpty());
}

// The controller answers and closes: the frame is decoded once, then the display empties.
void TestLink::controllerCloses() {
    Rig rig;
    rig.sim.setBehaviour(Behaviour::CloseAfterAnswer);
    QVERIFY(rig.connect());
    rig.monitor->SprawdzClick();
    QTRY_VERIFY_WITH_TIMEOUT(rig.view.disconnectedLook(), WaitMs);
    QVERIFY(rig.view.channelsEmpty());
    QCOMPARE(rig.records(), 1);
    QCOMPARE(rig.view.ramka.toLatin1(), rig.sim.statusFrame());
    QVERIFY(!rig.monitor->isConnected());
    QVERIFY(rig.monitor->isWatchdogRunning()); // the watchdog goes on after the controller's close
}

// "Rozłącz" shuts our side; the look changes only when the controller closes its side.
void TestLink::orderlyDisconnect() {
    Rig rig;
    rig.sim.setCloseOnClientHalfClose(false);
    QVERIFY(rig.connect());
    QTRY_VERIFY(rig.view.connectedLook());
    rig.setTickWithoutHandler(true);
    QSignalSpy halfClosed(&rig.sim, &ControllerSimulator::clientHalfClosed);
    rig.monitor->PolaczClick();
    QVERIFY(!rig.monitor->isConnected());
    QCOMPARE(rig.monitor->linkState(), TcpClientComponent::State::Closing);
    QVERIFY(!rig.view.ticked);
    QVERIFY(!rig.monitor->isPolling());
    QVERIFY(rig.view.connectedLook());

    // Barrier: the controller has seen our half-close; the look still waits for its side.
    QVERIFY(halfClosed.count() > 0 || halfClosed.wait(WaitMs));
    QVERIFY(rig.view.connectedLook());
    rig.sim.closeAllClients();
    QTRY_VERIFY_WITH_TIMEOUT(rig.view.disconnectedLook(), WaitMs);
    QCOMPARE(rig.monitor->linkState(), TcpClientComponent::State::Idle);
}

// A controller that never closes its side: once the close limit is up the socket is dropped,
// with one disconnect callback, and the next press connects again.
void TestLink::orderlyDisconnectNeverCompleted() {
    constexpr int ShortCloseMs = 300;
    Rig rig;
    rig.monitor->setTimeLimitsForTest(ConnectTimeoutMs, ShortCloseMs);
    rig.sim.setCloseOnClientHalfClose(false);
    QVERIFY(rig.connectAndRead());
    QSignalSpy halfClosed(&rig.sim, &ControllerSimulator::clientHalfClosed);
    QSignalSpy disconnects(rig.monitor.get(), &Session::disconnected);
    rig.click();
    // Barrier: the controller has seen our half-close, and the look still waits for its side.
    QVERIFY(halfClosed.count() > 0 || halfClosed.wait(WaitMs));
    QVERIFY(rig.view.connectedLook());
    QTRY_VERIFY_WITH_TIMEOUT(rig.view.disconnectedLook(), WaitMs);
    QVERIFY(rig.view.channelsEmpty());
    QCOMPARE(rig.monitor->linkState(), TcpClientComponent::State::Idle);

    rig.click();
    QCOMPARE(rig.monitor->linkState(), TcpClientComponent::State::Connecting);
    QTRY_VERIFY_WITH_TIMEOUT(rig.view.connectedLook(), WaitMs);
    // Barrier: one answer on the new link; the dropped socket brought no second close.
    QVERIFY(rig.roundTrip());
    QCOMPARE(disconnects.count(), 1);
    QVERIFY(rig.view.errorBoxes.isEmpty());
    QVERIFY(rig.reports.isEmpty());
}

void TestLink::failedAttempts_data() {
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("port"); // "refused": a loopback port nobody listens on
    QTest::newRow("refused") << QStringLiteral("127.0.0.1") << QStringLiteral("refused");
    QTest::newRow("empty address") << QString() << QStringLiteral("5858");
    QTest::newRow("port 0") << QStringLiteral("127.0.0.1") << QStringLiteral("0");
}

// A failed attempt shows the box once, or with polling on writes the alarm line instead.
void TestLink::failedAttempts() {
    QFETCH(QString, ip);
    QFETCH(QString, port);
    const kpw::test::HeldPort refused;
    if (port == QStringLiteral("refused")) {
        QVERIFY(refused.port() != 0);
        port = QString::number(refused.port());
    }
    for (bool polling : {false, true}) {
        Rig rig;
        rig.monitor->setAddress(ip);
        rig.monitor->setPort(port);
        rig.setTickWithoutHandler(polling);
        rig.monitor->PolaczClick();
        if (polling) {
            QTRY_VERIFY_WITH_TIMEOUT(rig.view.alarmVisible, WaitMs);
            QFile log(Rig::path(kpw::AlarmLogName));
            QVERIFY(log.open(QIODevice::ReadOnly));
            const QByteArray line = log.readAll();
            QVERIFY2(line.endsWith(")Nie można nawiązać połączenia #1#\r\n"), line.constData());
            QCOMPARE(line.count("\r\n"), 1);
            QVERIFY(rig.view.errorBoxes.isEmpty());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(rig.view.errorBoxes.size(), 1, WaitMs);
            QCOMPARE(rig.view.errorBoxes.first(),
                     QStringLiteral("Nie można nawiązać połączenia #2#"));
        }
        QVERIFY(rig.view.disconnectedLook());
        QVERIFY(rig.reports.isEmpty());
        // Barrier: a new attempt drops whatever the failed one still held, so once it is up
        // nothing more of the failed one can come.
        rig.monitor->setAddress(QStringLiteral("127.0.0.1"));
        rig.monitor->setPort(QString::number(rig.sim.port()));
        QVERIFY(rig.connect());
        QCOMPARE(rig.view.errorBoxes.size(), polling ? 0 : 1);
        QCOMPARE(Rig::alarmLines().size(), polling ? 1 : 0);
    }
}

void TestLink::badPortTexts_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("message");
    QTest::newRow("abc") << QStringLiteral("abc")
                         << QStringLiteral("\"abc\" is an invalid integer");
    QTest::newRow("empty") << QString() << QStringLiteral("\"\" is an invalid integer");
    QTest::newRow("70000") << QStringLiteral("70000")
                           << QStringLiteral("\"70000\" is not a valid port number (0 to 65535)");
    QTest::newRow("-1") << QStringLiteral("-1")
                        << QStringLiteral("\"-1\" is not a valid port number (0 to 65535)");
    QTest::newRow("beyond 32 bits")
        << QStringLiteral("4294967296") << QStringLiteral("\"4294967296\" is an invalid integer");
}

// A port text that is no port goes to the error report; no attempt starts.
void TestLink::badPortTexts() {
    QFETCH(QString, port);
    QFETCH(QString, message);
    Rig rig;
    rig.monitor->setAddress(QStringLiteral("127.0.0.2"));
    rig.monitor->setPort(port);
    QSignalSpy connects(&rig.sim, &ControllerSimulator::clientConnected);
    runGuarded([&](const QString& m) { rig.reports << m; }, [&] { rig.monitor->PolaczClick(); });
    QCOMPARE(rig.reports, QStringList{message});
    QCOMPARE(rig.monitor->linkHost(), QStringLiteral("127.0.0.2"));
    QCOMPARE(rig.monitor->linkState(), TcpClientComponent::State::Idle);
    // Barrier: a healthy connection after the refused press; it is the only one the controller
    // sees, and neither press showed a box.
    rig.monitor->setAddress(QStringLiteral("127.0.0.1"));
    rig.monitor->setPort(QString::number(rig.sim.port()));
    QVERIFY(rig.connect());
    QCOMPARE(connects.count(), 1);
    QVERIFY(rig.view.errorBoxes.isEmpty());
}

void TestLink::checkWhileDisconnected() {
    Rig rig;
    rig.monitor->setReceivedTextForTest(QStringLiteral("kept"));
    rig.monitor->SprawdzClick();
    QCOMPARE(rig.view.errorBoxes,
             QStringList{QStringLiteral("Błąd! Nie można nawiązać połączenia!")});
    QCOMPARE(rig.view.ramka, QStringLiteral("kept"));
}

// A second press before the link is up starts afresh; the first attempt ends silently.
void TestLink::secondConnectDropsFirst() {
    Rig rig;
    QSignalSpy connected(rig.monitor.get(), &Session::connected);
    rig.monitor->PolaczClick();
    rig.monitor->PolaczClick();
    QVERIFY(connected.wait(WaitMs));
    QVERIFY(rig.roundTrip());
    QCOMPARE(connected.count(), 1);
    QVERIFY(rig.view.errorBoxes.isEmpty());
    QTRY_COMPARE(rig.sim.clientCount(), 1);
}

// A reset by the controller ends in the disconnected look, never "Połączono" over a dead link.
void TestLink::resetByController() {
    Rig rig;
    rig.sim.setBehaviour(Behaviour::Reset);
    QVERIFY(rig.connect());
    rig.monitor->SprawdzClick();
    QTRY_VERIFY_WITH_TIMEOUT(rig.view.disconnectedLook(), WaitMs);
    QVERIFY(!rig.monitor->isConnected());
    QVERIFY(rig.view.channelsEmpty());
    QCOMPARE(rig.view.errorBoxes, QStringList{QStringLiteral("Nie można nawiązać połączenia #2#")});
}

// The simulator's default channels: K2 over its threshold, K3 in mode 1 with its relay off,
// K4 copying K2, K5 with the dew relay. One answer gives the colours, the alarm lines in order
// and one record of what the display shows.
void TestLink::endToEnd() {
    Rig rig;
    QVERIFY(rig.connect());
    rig.monitor->SprawdzClick();
    QTRY_COMPARE_WITH_TIMEOUT(rig.records(), 1, WaitMs);
    QVERIFY(rig.reports.isEmpty());

    auto& f = rig.view.channels();
    const QList<std::pair<FieldValue*, Color>> colours = {
        {&f.eot[0], clLime},       {&f.esp[0], clSilver}, {&f.eot[1], clRed},
        {&f.esp[1], clRed},        {&f.eot[2], clRed},    {&f.esp[2], clRed},
        {&f.eot[3], clLime},       {&f.esp[3], clRed},    {&f.etg[3], clAqua},
        {&f.etd[3], clAqua},       {&f.eot[4], clMaroon}, {&f.esp[4], clMaroon},
        {&f.etg[0], ThresholdBlue}};
    for (const auto& [field, colour] : colours)
        QCOMPARE(field->color, colour);
    QCOMPARE(f.ercz[3].text, QStringLiteral("Copy B"));
    QCOMPARE(f.esp[3].text, QStringLiteral("WYL"));
    QVERIFY(rig.view.alarmVisible);

    QFile alarms(Rig::path(kpw::AlarmLogName));
    QVERIFY(alarms.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = alarms.readAll().split('\n');
    QCOMPARE(lines.size(), 4); // three lines and the empty rest after the last line end
    QVERIFY(lines[0].endsWith(")Możliwe powstawanie rosy\r"));
    QVERIFY(lines[1].endsWith(")Przekroczona Temperatura - K2\r"));
    QVERIFY(lines[2].endsWith(")Przekroczona Temperatura - K3\r"));

    // The record carries the clock reading of the last alarm line of its frame.
    const QByteArray record = rig.csv().split('\n').at(1);
    const QList<QByteArray> columns = record.chopped(1).split(';');
    QCOMPARE(columns.size(), 32);
    const QByteArray stamp = lines[2].left(lines[2].indexOf(")P") + 1);
    QCOMPARE("(" + columns[0] + ")(" + columns[1] + ")", stamp);
    QCOMPARE(columns.mid(2, 5), (QList<QByteArray>{"020", "020", "---", "---", "005"}));
    QCOMPARE(columns.mid(7, 5), (QList<QByteArray>{"030", "030", "---", "---", "---"}));
    QCOMPARE(columns.mid(17, 5), (QList<QByteArray>{"5", "5", "1", "8", "9"}));
    QCOMPARE(columns.mid(22, 5), (QList<QByteArray>{"Pt100", "Pt100", "PTC", "Copy B", "Pt100"}));
    QCOMPARE(columns.mid(27, 5), (QList<QByteArray>{"WL ", "WYL", "WYL", "WYL", "RWL"}));
}

void TestLink::historyFileTrouble_data() {
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<int>("alarmLines");      // in the alarm log after the frame
    QTest::addColumn<QString>("reportNames"); // the file the one report names; empty: none
    QTest::newRow("alarm log moved away") << "alarm moved" << 3 << QString();
    QTest::newRow("temperature log moved away") << "csv moved" << 3 << QString();
    QTest::newRow("alarm log unwritable")
        << "alarm unwritable" << 0 << QStringLiteral("KPW58_Alarmy.txt");
}

// During an active alarm (the simulator's dew on K5, K2 and K3 over their thresholds): a log
// moved away comes back with this frame's lines (the temperature log with its header) and
// nothing is reported; an alarm log that cannot be written costs only its three lines: the
// frame's record is written all the same and the frame is reported once.
void TestLink::historyFileTrouble() {
    QFETCH(QString, trouble);
    QFETCH(int, alarmLines);
    QFETCH(QString, reportNames);
    Rig rig;
    QVERIFY(rig.connect());
    if (trouble == QLatin1String("alarm moved")) QVERIFY(Rig::deleteAlarmLog());
    if (trouble == QLatin1String("alarm unwritable")) QVERIFY(Rig::breakAlarmLog());
    if (trouble == QLatin1String("csv moved"))
        QVERIFY(QFile::rename(Rig::path(kpw::TemperatureLogName), Rig::path("old.csv")));

    rig.monitor->SprawdzClick();
    // The report comes within the call that writes the record.
    QTRY_COMPARE_WITH_TIMEOUT(rig.records(), 1, WaitMs);
    QVERIFY(rig.csv().startsWith(headerLine()));
    const QList<QByteArray> record = rig.csv().mid(headerLine().size()).chopped(2).split(';');
    QCOMPARE(record.size(), 32);
    QCOMPARE(record.at(31), QByteArray("RWL"));
    QCOMPARE(Rig::alarmLines().size(), alarmLines);
    QCOMPARE(rig.view.alarmVisible, alarmLines > 0);
    QCOMPARE(rig.view.channels().eot[4].color, clMaroon);
    if (reportNames.isEmpty()) {
        QCOMPARE(rig.reports, QStringList());
    } else {
        QCOMPARE(rig.reports.size(), 1);
        QVERIFY2(rig.reports.first().contains(reportNames), qPrintable(rig.reports.first()));
        QVERIFY2(!rig.reports.first().contains(u'\n'), qPrintable(rig.reports.first()));
    }

    // Once the alarm log can be written again, the next frame is handled in full.
    if (trouble == QLatin1String("alarm unwritable")) QVERIFY(Rig::restoreAlarmLog());
    rig.monitor->SprawdzClick();
    QTRY_COMPARE_WITH_TIMEOUT(rig.records(), 2, WaitMs);
    QCOMPARE(Rig::alarmLines().size(), alarmLines + 3);
    QCOMPARE(rig.reports.size(), reportNames.isEmpty() ? 0 : 1);
    QVERIFY(rig.monitor->isConnected());
}

QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
