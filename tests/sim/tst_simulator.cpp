// SPDX-License-Identifier: GPL-3.0-or-later
// The controller simulator as a client on loopback sees it.
#include "simulator.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <cerrno>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using kpw::ChannelState;
using kpw::ControllerSimulator;
using Behaviour = ControllerSimulator::Behaviour;

namespace {

// Upper bound in milliseconds for one wait, not a pause: a wait ends as soon as its condition
// holds, so only a failing test takes this long.
constexpr int WaitMs = 5000;

// Wraps a serial in STX and ETX: "12345" becomes the seven bytes 02 31 32 33 34 35 03. The ETX is
// always added, so a test that needs a request without one must build its bytes by hand.
QByteArray request(const QByteArray& serial) {
    return '\x02' + serial + '\x03';
}

// Reads until at least `count` bytes have arrived or a wait runs out; counts the reads.
// The simulator runs in this thread, so this waits in the event loop, never in
// waitForReadyRead().
QByteArray readAtLeast(QTcpSocket& socket, qsizetype count, int* reads = nullptr) {
    QByteArray data;
    // The round limit keeps a trickle of tiny reads from looping without end. The result can be
    // shorter than `count` when a wait runs out, or longer when more bytes had already arrived, so
    // callers must check the size or the content themselves.
    for (int round = 0; round < 10000 && data.size() < count; ++round) {
        // Wait only when nothing is buffered: readyRead is not emitted again for bytes that have
        // already been announced, so waiting for it then could use up the whole time limit.
        // Nothing can slip in between this check and the spy, because socket events are handled
        // only while the event loop runs.
        if (socket.bytesAvailable() == 0) {
            QSignalSpy readyRead(&socket, &QTcpSocket::readyRead);
            if (!readyRead.wait(WaitMs)) break;
        }
        data += socket.readAll();
        if (reads) ++*reads;
    }
    return data;
}

// Blocking here is possible although the simulator lives in the same thread: the kernel completes
// a loopback handshake for a listening socket by itself. The simulator takes the connection later,
// when a wait runs the event loop.
bool connectTo(QTcpSocket& socket, quint16 port) {
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(WaitMs);
}

// "position=text" with a 1-based position in the frame.
void compareAt(const QByteArray& frame, const QByteArrayList& expected) {
    // The length of the text decides how much is compared: "7=030" checks three bytes from index
    // 6, "7=030030---------" all fifteen of the TH block. A failing QCOMPARE returns from this
    // helper only; the test is marked failed, but the caller goes on.
    for (const QByteArray& e : expected) {
        const qsizetype eq = e.indexOf('=');
        const QByteArray text = e.mid(eq + 1);
        QCOMPARE(frame.mid(e.left(eq).toInt() - 1, text.size()), text);
    }
}

} // namespace

// Tests for the simulator in this process and for the stand-alone program. The in-process
// simulator shares the thread with its clients, so it reads and answers only while a test waits in
// the event loop. Qt Test runs init() and cleanup() around every data row, so behaviour, serial or
// frame override set in one row cannot reach the next.
class TestSimulator : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();

    void defaultFrame();
    void channelFields_data();
    void channelFields();
    void headerTrailerAndOverride();
    void drift();

    void requestMatching_data();
    void requestMatching();
    void requestsInOneRead();
    void answerInPieces_data();
    void answerInPieces();
    void slow();
    void wrongLengths_data();
    void wrongLengths();
    void garbage();
    void closingBehaviours_data();
    void closingBehaviours();
    void reset();
    void silent();
    void refuse();
    void flood();
    void halfClose_data();
    void halfClose();

    void program_data();
    void program();
    void programRejectsBadOptions_data();
    void programRejectsBadOptions();

  private:
    std::unique_ptr<ControllerSimulator> sim;
};

// A failed check here makes Qt Test skip the test function itself, so the tests can rely on a
// listening simulator. No port is passed to listen(); tests must ask port() for it.
void TestSimulator::init() {
    sim = std::make_unique<ControllerSimulator>();
    QVERIFY2(sim->listen(), qPrintable(sim->errorString()));
    QVERIFY(sim->port() != 0);
}

// Runs after a failed test too, so the listening socket and its connections are gone before the
// next row starts.
void TestSimulator::cleanup() {
    sim.reset();
}

// Pins the layout that the other tests build on, in 1-based positions: header 1-6, TH 7-21, TL
// 22-36, modes 37-41, readings 42-56, relays 57-71, trailer 72. Within a block the channels follow
// each other from K1 to K5.
void TestSimulator::defaultFrame() {
    // K1 Pt100 within its thresholds, K2 above TH, K3 PTC, K4 copying B, K5 dew.
    const QByteArray expected = "KPW58:"
                                "030030---------"
                                "020020------005"
                                "55189"
                                "025031------012"
                                "WL WYLWYLWYLRWL"
                                "#";
    // Checks the literal above first, so that a miscounted blank or dash in it shows up as such
    // and not as a fault in the frame: 6 + 15 + 15 + 5 + 15 + 15 + 1 = 72.
    QCOMPARE(expected.size(), 72);
    QCOMPARE(sim->statusFrame(), expected);
}

// For channel k the fields start at 7+3(k-1) for TH, 22+3(k-1) for TL, 36+k for the mode,
// 42+3(k-1) for the reading and 57+3(k-1) for the relay. K3 therefore has 13, 28, 39, 48 and 63.
void TestSimulator::channelFields_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("th");
    QTest::addColumn<int>("tl");
    QTest::addColumn<int>("measured");
    QTest::addColumn<QByteArray>("relay");
    QTest::addColumn<QByteArrayList>("expected");

    QTest::newRow("K1 mode 5") << 1 << 5 << 30 << 20 << 25 << QByteArray("WL ")
                               << QByteArrayList{"7=030", "22=020", "37=5", "42=025", "57=WL "};
    QTest::newRow("K2 mode 6 at 220")
        << 2 << 6 << 220 << 0 << 220 << QByteArray("WYL")
        << QByteArrayList{"10=220", "25=000", "38=6", "45=220", "60=WYL"};
    // In modes 1, 2 and 8 the thresholds and the reading go out as dashes, whatever numbers were
    // set; only the mode and the relay text still show.
    QTest::newRow("K3 mode 1 PTC")
        << 3 << 1 << 40 << 30 << 35 << QByteArray("WYL")
        << QByteArrayList{"13=---", "28=---", "39=1", "48=---", "63=WYL"};
    QTest::newRow("K4 mode 8") << 4 << 8 << 40 << 30 << 35 << QByteArray("WL ")
                               << QByteArrayList{"16=---", "31=---", "40=8", "51=---", "66=WL "};
    // Mode 9 hides TH alone. A negative number keeps the width of three, with the sign in the
    // first place: -5 is sent as "-05".
    QTest::newRow("K5 mode 9 below zero")
        << 5 << 9 << 40 << 3 << -5 << QByteArray("RWY")
        << QByteArrayList{"19=---", "34=003", "41=9", "54=-05", "69=RWY"};
    QTest::newRow("K5 mode 7 minus twenty")
        << 5 << 7 << 5 << -20 << -20 << QByteArray("ZER")
        << QByteArrayList{"19=005", "34=-20", "41=7", "54=-20", "69=ZER"};
    QTest::newRow("K1 mode 2 timer") << 1 << 2 << 50 << 40 << 45 << QByteArray("WL ")
                                     << QByteArrayList{"7=---", "22=---", "37=2", "42=---"};
    // The second position in this row and the next belongs to the following channel. Its default
    // "WYL" must stay where it was, which proves that a relay text of the wrong length is fitted
    // to three bytes and does not shift the rest of the frame.
    QTest::newRow("K2 short relay text padded")
        << 2 << 5 << 30 << 20 << 25 << QByteArray("WL") << QByteArrayList{"60=WL ", "63=WYL"};
    QTest::newRow("K3 long relay text cut")
        << 3 << 5 << 30 << 20 << 25 << QByteArray("ZWAX") << QByteArrayList{"63=ZWA", "66=WYL"};
}

// One channel set; its five values stand at their positions, in the frame that goes out.
void TestSimulator::channelFields() {
    QFETCH(int, channel);
    QFETCH(int, mode);
    QFETCH(int, th);
    QFETCH(int, tl);
    QFETCH(int, measured);
    QFETCH(QByteArray, relay);
    QFETCH(QByteArrayList, expected);

    sim->setChannel(channel, ChannelState{mode, th, tl, measured, relay});
    // Taken before the request and compared with the bytes received, so the positions checked here
    // hold for the frame on the wire as well.
    const QByteArray frame = sim->statusFrame();
    QCOMPARE(frame.size(), 72);
    QCOMPARE(frame.left(6), QByteArray("KPW58:"));
    QCOMPARE(frame.right(1), QByteArray("#"));
    compareAt(frame, expected);

    QTcpSocket client;
    QVERIFY(connectTo(client, sim->port()));
    client.write(request("12345"));
    QCOMPARE(readAtLeast(client, 72), frame);
}

void TestSimulator::headerTrailerAndOverride() {
    // A short header is filled up with blanks to six bytes, so the fields behind it keep their
    // positions and the frame its 72 bytes.
    sim->setHeader("AB");
    sim->setTrailer('\r');
    QCOMPARE(sim->statusFrame().left(6), QByteArray("AB    "));
    QCOMPARE(sim->statusFrame().back(), '\r');
    QCOMPARE(sim->statusFrame().size(), 72);

    // The override replaces the whole answer and is not fitted to the frame length: 15 bytes go
    // out here.
    sim->setFrameOverride("anything at all");
    QTcpSocket client;
    QVERIFY(connectTo(client, sim->port()));
    client.write(request("12345"));
    QCOMPARE(readAtLeast(client, 15), QByteArray("anything at all"));
}

// The first answer shows the values as set; later ones move the Pt100 readings within
// TL-10..TH+10, a mode-5 relay is off above TH and on below TL, and PTC channels stay put.
void TestSimulator::drift() {
    sim->setDrift(true);
    QTcpSocket client;
    QVERIFY(connectTo(client, sim->port()));
    client.write(request("12345"));
    // Index 41 is position 42, so these six bytes are the readings of K1 and K2. They still show
    // the values as set, while the two checks below find that the simulator has already moved on.
    QCOMPARE(readAtLeast(client, 72).mid(41, 6), QByteArray("025031"));
    QVERIFY(sim->channel(1).measured != 25);
    QVERIFY(sim->channel(2).measured != 31);

    QSet<int> seen;
    for (int i = 0; i < 200; ++i) {
        // Steps are made directly, without requests, so 200 of them cost no network time. K1 has
        // TL 20 and TH 30, which gives the limits 10 and 40.
        sim->driftStep();
        const ChannelState k1 = sim->channel(1);
        seen.insert(k1.measured);
        QVERIFY2(k1.measured >= 10 && k1.measured <= 40, qPrintable(QString::number(k1.measured)));
        // Both comparisons are strict: from 20 to 30 inclusive the relay may be in either state,
        // so nothing is asserted about it there.
        if (k1.measured > 30) QCOMPARE(k1.relay, QByteArray("WYL"));
        if (k1.measured < 20) QCOMPARE(k1.relay, QByteArray("WL "));
        const QByteArray k5 = sim->channel(5).relay;
        QVERIFY2(k5 == "RWL" || k5 == "RWY", k5.constData());
        QCOMPARE(sim->channel(3).measured, 0);
    }
    // Staying inside the limits would also be true of a reading that hardly moves. Both ends must
    // be reached, so the drift really covers its range.
    QVERIFY(seen.contains(10));
    QVERIFY(seen.contains(40));
}

void TestSimulator::requestMatching_data() {
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("answered");

    QTest::newRow("02 3132333435 03") << "12345" << request("12345") << true;
    QTest::newRow("other serial") << "12345" << request("54321") << false;
    QTest::newRow("prefix of the serial") << "12345" << request("1234") << false;
    QTest::newRow("serial with more") << "12345" << request("123456") << false;
    QTest::newRow("trailing blank") << "12345" << request("12345 ") << false;
    QTest::newRow("no STX") << "12345" << QByteArray("12345\x03") << false;
    QTest::newRow("02 03 empty serial") << "" << request("") << true;
    // The literals are split before the "d" because a hex escape takes in every hex digit that
    // follows it: "\xb3d" would be read as one escape.
    QTest::newRow("Polish letters as UTF-8") << QString::fromUtf8("Łódź-7")
                                             << request("\xc5\x81\xc3\xb3"
                                                        "d\xc5\xba-7")
                                             << true;
    // The same serial in single-byte characters is reported but gets no answer, since the
    // comparison is made with the UTF-8 bytes.
    QTest::newRow("Polish letters as Latin-1") << QString::fromUtf8("Łódź-7")
                                               << request("\xa3\xf3"
                                                          "d\xbc-7")
                                               << false;
    // Both long rows send 255 bytes: 1 + 253 + 1 here, 1 + 254 in the next. The next one has no
    // ETX and must still be reported, as one request without an answer.
    QTest::newRow("253-byte serial") << QString(253, u'7') << request(QByteArray(253, '7')) << true;
    QTest::newRow("254-byte serial, no ETX")
        << QString(254, u'7') << ('\x02' + QByteArray(254, '7')) << false;
}

// Every request is reported; one without the serial number gets no answer: after it the
// simulator is told to answer a marker, and the marker is the first thing that arrives.
void TestSimulator::requestMatching() {
    QFETCH(QString, serial);
    QFETCH(QByteArray, sent);
    QFETCH(bool, answered);

    sim->setSerial(serial);
    QSignalSpy requests(sim.get(), &ControllerSimulator::requestReceived);
    QTcpSocket client;
    QVERIFY(connectTo(client, sim->port()));
    client.write(sent);
    // The settings below may change only after the request has been reported; otherwise it could
    // be judged by the new serial.
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 1, WaitMs);
    QCOMPARE(requests[0][0].toByteArray(), sent);
    QCOMPARE(requests[0][1].toBool(), answered);

    if (answered) {
        QCOMPARE(readAtLeast(client, 72), sim->statusFrame());
    } else {
        // One serial that the marker request is known to match, whatever the row used. TCP keeps
        // the order, so a wrongly sent frame would arrive ahead of "MARK" and fail the comparison
        // without a timed wait for silence.
        sim->setSerial(QStringLiteral("OK"));
        sim->setFrameOverride("MARK");
        client.write(request("OK"));
        QCOMPARE(readAtLeast(client, 4), QByteArray("MARK"));
    }
}

// Requests that arrive together, or one split over several writes, are each recognised.
void TestSimulator::requestsInOneRead() {
    QSignalSpy requests(sim.get(), &ControllerSimulator::requestReceived);
    QTcpSocket client;
    QVERIFY(connectTo(client, sim->port()));
    // The middle request carries another serial: three are reported but two answered, hence 144
    // bytes. The third answer can only follow the third report, so the count can be checked at
    // once.
    client.write(request("12345") + request("999") + request("12345"));
    QCOMPARE(readAtLeast(client, 144), sim->statusFrame().repeated(2));
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests[1][0].toByteArray(), request("999"));

    client.write("\x02"
                 "123");
    // Lets the first part leave the client's buffer before the rest is written; otherwise the
    // socket could send both parts together and the request would not be split.
    QTRY_VERIFY_WITH_TIMEOUT(client.bytesToWrite() == 0, WaitMs);
    client.write("45\x03");
    QCOMPARE(readAtLeast(client, 72), sim->statusFrame());
    QCOMPARE(requests.size(), 4);
    QCOMPARE(requests[3][0].toByteArray(), request("12345"));
}

// One byte at a time means 72 pieces with 5 ms between them, about 355 ms for an answer. The other
// row cuts once, 40 + 32 = 72.
void TestSimulator::answerInPieces_data() {
    QTest::addColumn<int>("piece");
    QTest::addColumn<int>("pauseMs");
    QTest::newRow("one byte at a time") << 1 << 5;
    QTest::newRow("40 then 32") << 40 << 30;
}

// The pieces arrive in several reads and join into the frame; the answer to a second request
// that came together with the first follows whole, after it.
void TestSimulator::answerInPieces() {
    QFETCH(int, piece);
    QFETCH(int, pauseMs);
    sim->setBehaviour(Behaviour::Pieces);
    sim->setPieceSize(piece);
    sim->setDelayMs(pauseMs);

    QTcpSocket client;
    QVERIFY(connectTo(client, sim->port()));
    // The second request is already there while the first answer is still being sent in pieces.
    // The two answers must not mix, which the comparison with two whole frames shows.
    client.write(request("12345") + request("12345"));
    int reads = 0;
    QCOMPARE(readAtLeast(client, 144, &reads), sim->statusFrame().repeated(2));
    // Only a lower bound, because the network stack may join neighbouring pieces into one read.
    QVERIFY2(reads >= 2, qPrintable(QString::number(reads)));
}

void TestSimulator::slow() {
    sim->setBehaviour(Behaviour::Slow);
    // Long enough for the check below to fall between request and answer, and well under WaitMs,
    // so that readAtLeast() still gets the frame.
    sim->setDelayMs(1000);
    QSignalSpy requests(sim.get(), &ControllerSimulator::requestReceived);
    QTcpSocket client;
    QVERIFY(connectTo(client, sim->port()));
    client.write(request("12345"));
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 1, WaitMs);
    // The report has just arrived, so the delay is still running and no byte may have come yet.
    QCOMPARE(client.bytesAvailable(), qint64(0));
    QCOMPARE(readAtLeast(client, 72), sim->statusFrame());
}

// Two answers in a row: the second must begin where the first one's length ends.
void TestSimulator::wrongLengths_data() {
    // One byte less and one more than the 72 of a correct frame.
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<int>("length");
    QTest::newRow("short") << Behaviour::Short << 71;
    QTest::newRow("long") << Behaviour::Long << 73;
}

void TestSimulator::wrongLengths() {
    QFETCH(Behaviour, behaviour);
    QFETCH(int, length);
    sim->setBehaviour(behaviour);
    QTcpSocket client;
    QVERIFY(connectTo(client, sim->port()));
    client.write(request("12345"));
    QCOMPARE(readAtLeast(client, length).size(), length);
    client.write(request("12345"));
    const QByteArray second = readAtLeast(client, length);
    QCOMPARE(second.size(), length);
    // Stray bytes of the first answer would shift this one. Only 71 bytes are compared, the part
    // that the short and the long answer have in common with the frame.
    QCOMPARE(second.left(71), sim->statusFrame().left(71));
}

void TestSimulator::garbage() {
    sim->setBehaviour(Behaviour::Garbage);
    sim->setGarbageLength(72);
    QTcpSocket client;
    QVERIFY(connectTo(client, sim->port()));
    client.write(request("12345"));
    const QByteArray first = readAtLeast(client, 72);
    QCOMPARE(first.size(), 72);
    QVERIFY(first != sim->statusFrame());
    // Printable ASCII only. A byte from 0x80 up fails whether char is signed or not: as a negative
    // number at the first condition, as a large one at the second.
    for (char c : first)
        QVERIFY(c >= 0x20 && c < 0x7f);
    client.write(request("12345"));
    // Two answers of the same length must differ, so the garbage is not one fixed text.
    QVERIFY(readAtLeast(client, 72) != first);
}

// `received` is how many bytes of the frame must reach the client before the end of the
// connection. `cutAt` matters to CloseMidFrame only; the first row gets all 72 bytes with 0.
void TestSimulator::closingBehaviours_data() {
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<int>("cutAt");
    QTest::addColumn<int>("received");
    QTest::newRow("close after answer") << Behaviour::CloseAfterAnswer << 0 << 72;
    QTest::newRow("close after 30 bytes") << Behaviour::CloseMidFrame << 30 << 30;
    QTest::newRow("close before any byte") << Behaviour::CloseMidFrame << 0 << 0;
}

void TestSimulator::closingBehaviours() {
    QFETCH(Behaviour, behaviour);
    QFETCH(int, cutAt);
    QFETCH(int, received);
    sim->setBehaviour(behaviour);
    sim->setCutAt(cutAt);
    QSignalSpy closed(sim.get(), &ControllerSimulator::clientClosed);

    QTcpSocket client;
    QVERIFY(connectTo(client, sim->port()));
    QSignalSpy disconnected(&client, &QTcpSocket::disconnected);
    client.write(request("12345"));
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.size(), 1, WaitMs);
    QCOMPARE(client.error(), QAbstractSocket::RemoteHostClosedError);
    // Nothing was read before the close, so whatever arrived is still in the socket's buffer,
    // which stays readable after the disconnect. With `received` 0 the buffer must be empty.
    QCOMPARE(client.readAll(), sim->statusFrame().left(received));
    QCOMPARE(closed.size(), 1);
    QCOMPARE(sim->clientCount(), 0);
}

// A reset, unlike an orderly close, makes the client's next receive fail with ECONNRESET.
// A bare socket here, so that no Qt socket takes the error first.
void TestSimulator::reset() {
    sim->setBehaviour(Behaviour::Reset);
    QSignalSpy closed(sim.get(), &ControllerSimulator::clientClosed);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    // A failing check returns from the function at once; the guard closes the descriptor on that
    // way out too.
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(sim->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const QByteArray sent = request("12345");
    // MSG_NOSIGNAL turns a write to a broken connection into an error return; without it SIGPIPE
    // could end the whole test program.
    QCOMPARE(::send(fd, sent.constData(), size_t(sent.size()), MSG_NOSIGNAL), ssize_t(sent.size()));
    // This wait runs the event loop, in which the simulator accepts the connection, reads the
    // request and resets it. The bare socket calls above only left work in the kernel for it.
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, WaitMs);

    char buffer[16];
    ssize_t n = -1;
    // Starts as EAGAIN so that the loop is entered. It then asks up to 100 times, 10 ms apart, and
    // never blocks the thread in which the simulator runs. An orderly close would give n = 0 and
    // error 0 and fail the checks below.
    int error = EAGAIN;
    for (int i = 0; i < 100 && error == EAGAIN; ++i) {
        n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        error = n < 0 ? errno : 0;
        if (error == EAGAIN) QTest::qWait(10);
    }
    QCOMPARE(n, ssize_t(-1));
    QCOMPARE(error, ECONNRESET);
}

// Silent takes the request and sends nothing: the answer to the next request, after the
// simulator has been told to answer a marker, is the first thing the client receives.
void TestSimulator::silent() {
    sim->setBehaviour(Behaviour::Silent);
    QSignalSpy requests(sim.get(), &ControllerSimulator::requestReceived);
    QTcpSocket client;
    QVERIFY(connectTo(client, sim->port()));
    client.write(request("12345"));
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 1, WaitMs);
    // The request counted as matching, so the missing answer comes from the behaviour and not from
    // a wrong serial.
    QVERIFY(requests[0][1].toBool());
    // Keeps the event loop running for a while, so that an answer sent by mistake would have time
    // to arrive.
    QTest::qWait(200);
    QCOMPARE(client.bytesAvailable(), qint64(0));

    sim->setBehaviour(Behaviour::Normal);
    sim->setFrameOverride("MARK");
    client.write(request("12345"));
    QCOMPARE(readAtLeast(client, 4), QByteArray("MARK"));
}

void TestSimulator::refuse() {
    // Remembered before the change, because the refused connection and the later return to
    // listening are both checked against this number.
    const quint16 port = sim->port();
    sim->setBehaviour(Behaviour::Refuse);
    QVERIFY(!sim->isListening());
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, port);
    // The kernel refuses the connection by itself, so the simulator needs no event loop here and
    // the call returns long before WaitMs.
    QVERIFY(!refused.waitForConnected(WaitMs));
    QCOMPARE(refused.error(), QAbstractSocket::ConnectionRefusedError);
    // The port stays the simulator's meanwhile: nobody else binds it.
    QTcpSocket other;
    QVERIFY(!other.bind(QHostAddress::LocalHost, port, QAbstractSocket::DontShareAddress));

    // Back to normal, it listens on the same port again.
    sim->setBehaviour(Behaviour::Normal);
    QVERIFY(sim->isListening());
    QCOMPARE(sim->port(), port);
    QTcpSocket client;
    QVERIFY(connectTo(client, port));
    client.write(request("12345"));
    QCOMPARE(readAtLeast(client, 72), sim->statusFrame());
}

// Frames without pause up to the limit; then the connection is still there and answers.
void TestSimulator::flood() {
    // Not a multiple of 72 on purpose of the checks below: 4166 frames make 299952 bytes, so the
    // flood ends 48 bytes into another frame.
    constexpr int Limit = 300000;
    sim->setBehaviour(Behaviour::Flood);
    sim->setFloodLimit(Limit);
    QTcpSocket client;
    QVERIFY(connectTo(client, sim->port()));
    QSignalSpy disconnected(&client, &QTcpSocket::disconnected);
    client.write(request("12345"));
    const QByteArray data = readAtLeast(client, Limit);
    QCOMPARE(data.size(), Limit);
    QCOMPARE(data.left(144), sim->statusFrame().repeated(2));
    // The last whole frame: 300000 - 48 - 72 = 299880, which is 4165 frames from the start. Had
    // bytes been lost or doubled on the way, the frame would not stand at this place.
    QCOMPARE(data.mid(Limit - Limit % 72 - 72, 72), sim->statusFrame());

    sim->setBehaviour(Behaviour::Normal);
    sim->setFrameOverride("MARK");
    client.write(request("12345"));
    QCOMPARE(readAtLeast(client, 4), QByteArray("MARK"));
    QCOMPARE(disconnected.size(), 0);
}

void TestSimulator::halfClose_data() {
    QTest::addColumn<bool>("closeOnHalfClose");
    QTest::newRow("closes its side") << true;
    QTest::newRow("stays half open") << false;
}

// The client shuts its sending side, as its orderly disconnect does: the simulator closes its
// own side, or, told not to, keeps it open and can still send.
void TestSimulator::halfClose() {
    QFETCH(bool, closeOnHalfClose);
    sim->setCloseOnClientHalfClose(closeOnHalfClose);
    QSignalSpy halfClosed(sim.get(), &ControllerSimulator::clientHalfClosed);

    QTcpSocket client;
    QVERIFY(connectTo(client, sim->port()));
    QSignalSpy disconnected(&client, &QTcpSocket::disconnected);
    client.write(request("12345"));
    // The answer is read first, so in the branch that stays open the next bytes to arrive are the
    // ones sent after the half-close.
    QCOMPARE(readAtLeast(client, 72), sim->statusFrame());
    // Done on the descriptor, behind the Qt socket's back: disconnectFromHost() would put the
    // socket into its closing state, while this one stays connected and goes on reading.
    QCOMPARE(::shutdown(int(client.socketDescriptor()), SHUT_WR), 0);
    QTRY_COMPARE_WITH_TIMEOUT(halfClosed.size(), 1, WaitMs);

    if (closeOnHalfClose) {
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.size(), 1, WaitMs);
        QCOMPARE(sim->clientCount(), 0);
    } else {
        QCOMPARE(sim->clientCount(), 1);
        sim->sendToAllClients("still here");
        QCOMPARE(readAtLeast(client, 10), QByteArray("still here"));
        QCOMPARE(disconnected.size(), 0);
        sim->closeAllClients();
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.size(), 1, WaitMs);
    }
}

void TestSimulator::program_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<QByteArrayList>("expected");

    // Drift is switched off in both rows, so the readings can be compared with fixed numbers.
    QTest::newRow("defaults") << QStringList{"--no-drift"} << QByteArray("12345")
                              << QByteArrayList{"7=030030---------", "37=55189",
                                                "42=025031------012", "57=WL WYLWYLWYLRWL"};
    // Modes are one digit per channel without separators, the other lists are split at commas. The
    // blank in "WL " belongs to the relay text, and -1 comes out as "-01".
    QTest::newRow("channel options")
        << QStringList{"--serial",  "SN-9",      "--mode",  "66655",
                       "--th",      "1,2,3,4,5", "--tl",    "0,0,0,-1,-2",
                       "--temp",    "9,8,7,6,5", "--relay", "WL ,WYL,RWL,ZWA,ZER",
                       "--no-drift"}
        << QByteArray("SN-9")
        << QByteArrayList{"7=001002003004005", "22=000000000-01-02", "37=66655",
                          "42=009008007006005", "57=WL WYLRWLZWAZER"};
}

// The program prints the port it took, answers a request and logs the request in hex.
void TestSimulator::program() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, serial);
    QFETCH(QByteArrayList, expected);

    const QString executable = qEnvironmentVariable("KPW58_SIM");
    if (executable.isEmpty()) QSKIP("KPW58_SIM is not set; run under CTest");
    QProcess process;
    // Port 0 lets the system choose a free port, so runs side by side do not collide; the number
    // taken is read from the banner.
    process.start(executable, QStringList{"--port", "0"} + arguments);
    QVERIFY(process.waitForStarted(WaitMs));
    // Ends the program however the test leaves this function; it would otherwise go on listening.
    const auto finish = qScopeGuard([&] {
        process.kill();
        process.waitForFinished(WaitMs);
    });

    // Up to 50 waits of 100 ms, until a whole line is there and not just its beginning. Blocking
    // waits are fine here, since this simulator runs in another process.
    for (int i = 0; i < 50 && !process.canReadLine(); ++i)
        process.waitForReadyRead(100);
    const QString first = QString::fromUtf8(process.readLine()).trimmed();
    static const QRegularExpression banner(
        QStringLiteral(R"(^KPW58 simulator listening on 127\.0\.0\.1:(\d+), serial (.*)$)"));
    const QRegularExpressionMatch match = banner.match(first);
    QVERIFY2(match.hasMatch(), qPrintable(first));
    QCOMPARE(match.captured(2).toUtf8(), serial);
    const quint16 port = quint16(match.captured(1).toUInt());
    QVERIFY(port != 0);

    QTcpSocket client;
    QVERIFY(connectTo(client, port));
    client.write(request(serial));
    const QByteArray frame = readAtLeast(client, 72);
    QCOMPARE(frame.size(), 72);
    compareAt(frame, expected);

    const QByteArray hex = request(serial).toHex(' ');
    // The output may come in parts, so it is collected in one array and searched as a whole; the
    // request could otherwise be cut in two between reads. For "12345" the text sought is "02 31
    // 32 33 34 35 03".
    QByteArray log = process.readAll();
    for (int i = 0; i < 50 && !log.contains(hex); ++i) {
        process.waitForReadyRead(100);
        log += process.readAll();
    }
    QVERIFY2(log.contains(hex), log.constData());
}

// Each row breaks one option: too few values for five channels, a value that cannot be parsed, or
// a port above 65535. In the port row the program gets --port twice, first 0 and then 70000, and
// must still refuse.
void TestSimulator::programRejectsBadOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("four modes") << QStringList{"--mode", "5555"};
    QTest::newRow("mode letter") << QStringList{"--mode", "5x555"};
    QTest::newRow("unknown behaviour") << QStringList{"--behaviour", "dance"};
    QTest::newRow("threshold not a number") << QStringList{"--th", "1,2,x,4,5"};
    QTest::newRow("four temperatures") << QStringList{"--temp", "1,2,3,4"};
    QTest::newRow("address") << QStringList{"--listen", "not-an-address"};
    QTest::newRow("port out of range") << QStringList{"--port", "70000"};
}

void TestSimulator::programRejectsBadOptions() {
    QFETCH(QStringList, arguments);
    const QString executable = qEnvironmentVariable("KPW58_SIM");
    if (executable.isEmpty()) QSKIP("KPW58_SIM is not set; run under CTest");
    QProcess process;
    process.start(executable, QStringList{"--port", "0"} + arguments);
    // A program that accepted the option would go on listening, so this wait would run out and
    // fail the test.
    QVERIFY(process.waitForFinished(WaitMs));
    // Separates a deliberate refusal from a crash, which could also leave a code other than zero.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY(process.exitCode() != 0);
    QVERIFY(!process.readAllStandardError().isEmpty());
    // The message belongs on the error stream alone. An empty standard output also shows that the
    // banner was not printed before the refusal.
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

// Runs the tests under a QCoreApplication, which gives the sockets their event loop and needs no
// display.
QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
