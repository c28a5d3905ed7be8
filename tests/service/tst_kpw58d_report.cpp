// SPDX-License-Identifier: GPL-3.0-or-later
// A controller's report through the running kpw58d on loopback: the CSV and the PDF that the
// kpw58-raport beside it makes, with the acknowledgement from the desk's own database; the
// desk's login in front of it; bad dates, unknown and path-like names; and a 503 where the
// program is missing.
#include "desk_fixture.h"
#include "sample_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

using namespace kpw;

namespace {

// Bounds connecting, the run that adds the user and the wait for readiness. Reading a reply has
// its own limit of 60 s in ask().
constexpr int WaitMs = 20000;
const QByteArray Zone("Europe/Warsaw");
// The user and password must be the ones initTestCase() adds to the database.
const QByteArray Viewer = "Basic " + QByteArray("ewa:ewa-haslo").toBase64();

// Port 0 lets the system pick. The probe closes on return, so the number is free at that moment
// but not held for the caller.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Opening for writing alone empties an existing file. A short write counts as failure.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A day of a cold room, one record a minute: K1 at 5 °C (TH 8) but 11 °C from 10:00 to 10:30.
QByteArray coldRoomDay(const QDate& day) {
    QByteArray text = sample::headerLine();
    const QLocale polish(QStringLiteral("pl_PL"));
    for (int m = 0; m < 1440; ++m) {
        sample::Reading r = sample::dayReading(0);
        // The five channels get the same limits and a reading inside them, so that K1, set below,
        // is the one that leaves its range.
        for (int k = 0; k < 5; ++k) {
            r.tl[k] = sample::degrees(2);
            r.th[k] = sample::degrees(8);
            r.measured[k] = sample::degrees(4);
        }
        // m counts minutes from midnight: 600 is 10:00 and 629 is 10:29, the last record at 11 °C.
        // The record at 10:30 is back at 5, which gives the 1800 seconds that answers_data()
        // expects.
        r.measured[0] = sample::degrees(m >= 600 && m < 630 ? 11 : 5);
        text += sample::recordLine(QDateTime(day, QTime(0, 0), QTimeZone(Zone)).addSecs(60 * m), r,
                                   polish);
    }
    return text;
}

// The desk, as kpw58d runs it, raises K1's alarm from the frames and an operator acknowledges
// it at 10:07 with a comment.
bool deskWithAcknowledgement(const QString& path, const QDate& day) {
    // The desk gets its time from this clock through a function, so moving clock.now decides what
    // time the acknowledgement carries.
    test::DeskClock clock;
    DeskDatabase db;
    if (!db.open(path)) return false;
    AlarmDesk desk(db, clock.function());
    desk.configure({test::controllerConfig(QStringLiteral("chlodnia-1"))});
    // These minutes must line up with coldRoomDay(). From 9:55, m = 5 is 10:00, m = 12 is 10:07
    // and m = 35 is 10:30, so the alarm covers the same half hour as the excursion in the log.
    const QDateTime start(day, QTime(9, 55), QTimeZone(Zone));
    for (int m = 0; m <= 40; ++m) {
        // The clock moves before the frame is handed over, so the desk's time and the reading's
        // time agree.
        clock.now = start.addSecs(60 * m).toUTC();
        DeskReading r = test::readingWith(m >= 5 && m < 35 ? 11 : 5, 8);
        r.time = clock.now;
        desk.frameAccepted(QStringLiteral("chlodnia-1"), r);
        // At 10:07 there must be exactly one alarm. The size is tested first, so at(0) is not
        // reached on an empty list, and a refused acknowledgement fails the preparation.
        if (m == 12 && (desk.alarms().size() != 1 ||
                        desk.acknowledge(desk.alarms().at(0).id, QStringLiteral("Zofia Żółć"),
                                         QStringLiteral("drzwi otwarte, zamknięte")) !=
                            AlarmDesk::Outcome::Done))
            return false;
    }
    return true;
}

// A status of 0 means no usable answer: no connection, or no complete header block.
struct Reply {
    int status = 0;
    QByteArray head; // lower case
    QByteArray body;
};

// One request as the bytes say it (the path exactly as given, escapes and all).
Reply ask(quint16 port, const QByteArray& target, const QByteArray& authorization) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(WaitMs)) return {};
    // "Connection: close" has the server end the connection after its answer. The loop below
    // relies on that, as it doesn't look at Content-Length.
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!authorization.isEmpty()) request += "Authorization: " + authorization + "\r\n";
    socket.write(request + "\r\n");
    QByteArray all;
    QElapsedTimer timer;
    timer.start();
    // Short waits let the loop notice both a closed connection and the time limit.
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < 60000)
        if (socket.waitForReadyRead(200)) all += socket.readAll();
    // Bytes that arrived together with the close are still in the buffer after the loop.
    all += socket.readAll();
    const qsizetype end = all.indexOf("\r\n\r\n");
    if (end < 0) return {};
    Reply r;
    // Header names may come in any case, so the tests compare in lower case. The cut also drops
    // the line break of the last header.
    r.head = all.left(end).toLower();
    // "HTTP/1.1 " is nine characters, so in "HTTP/1.1 404 Not Found" the three from offset 9 are
    // "404".
    r.status = all.mid(9, 3).toInt();
    r.body = all.mid(end + 4);
    return r;
}

} // namespace

// One daemon, started in initTestCase(), answers all rows of answers(). programMissing() stops it
// for good, and Qt Test runs the slots in the order declared, so a test that needs port_ must
// stand before that one.
class TestKpw58dReport : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void answers_data();
    void answers();
    void programMissing();

  private:
    // Starts `program` on the prepared configuration; its port.
    quint16 start(QProcess& daemon, const QString& program);

    // Declared before daemon_, so it is destroyed after it: the folder is not removed under a
    // running program.
    QTemporaryDir dir_;
    QProcess daemon_;
    quint16 port_ = 0;
};

// Gives 0 when the process can't be started. If it starts but isn't ready within WaitMs, the port
// is returned all the same and the caller's first request shows the failure.
quint16 TestKpw58dReport::start(QProcess& daemon, const QString& program) {
    const quint16 port = freePort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Fixes the child's local time zone, so the +01:00 offsets in the expected CSV don't depend on
    // the machine.
    env.insert(QStringLiteral("TZ"), QString::fromLatin1(Zone));
    daemon.setProcessEnvironment(env);
    daemon.start(program, {"--config", dir_.filePath(u"kpw58d.ini"_qs), "--baza",
                           dir_.filePath(u"kpw58d.sqlite"_qs), "--listen",
                           QStringLiteral("127.0.0.1:%1").arg(port)});
    if (!daemon.waitForStarted()) return 0;
    QElapsedTimer timer;
    timer.start();
    // While nothing listens yet, ask() returns status 0 and the loop tries again. The request
    // carries no login, so readiness has to be answered without one.
    while (ask(port, "/-/ready", {}).status != 200 && timer.elapsed() < WaitMs)
        QTest::qWait(100);
    return port;
}

void TestKpw58dReport::initTestCase() {
    // KPW58D holds the path of the program under test. kpw58-raport must lie in the same folder,
    // or the report rows could not succeed.
    QVERIFY(QFile::exists(qEnvironmentVariable("KPW58D")));
    const QString raport =
        QFileInfo(qEnvironmentVariable("KPW58D")).dir().filePath(u"kpw58-raport"_qs);
    QVERIFY2(QFile::exists(raport), qPrintable(raport));
    const QDate day(2026, 12, 1);
    const QString folder = dir_.filePath(u"chlodnia-1"_qs);
    QVERIFY(QDir().mkpath(folder));
    // The log, the alarm database, the user and the configuration are all in place before the
    // daemon starts below.
    QVERIFY(writeFile(folder + u"/KPW58_Temperatury.csv"_qs, coldRoomDay(day)));
    const QString db = dir_.filePath(u"kpw58d.sqlite"_qs);
    QVERIFY(deskWithAcknowledgement(db, day));
    // A viewer, the least role, reads reports.
    QProcess add;
    // kpw58d adds the user itself, in the database the desk has just filled. The password goes in
    // on standard input, and closing the channel marks its end.
    add.start(qEnvironmentVariable("KPW58D"),
              {"--baza", db, "--dodaj-uzytkownika", "ewa", "--rola", "podglad"});
    add.write("ewa-haslo\n");
    add.closeWriteChannel();
    QVERIFY(add.waitForFinished(WaitMs) && add.exitCode() == 0);
    // Nobody listens on the controller's port: the folder keeps only the log written here.
    QVERIFY(writeFile(dir_.filePath(u"kpw58d.ini"_qs),
                      QStringLiteral("[chlodnia-1]\nadres = 127.0.0.1\nport = %1\nnr-seryjny = 7\n"
                                     "katalog = %2\netykiety = budynek=B2\n")
                          .arg(freePort())
                          .arg(folder)
                          .toUtf8()));
    port_ = start(daemon_, qEnvironmentVariable("KPW58D"));
    QVERIFY(port_ != 0);
}

void TestKpw58dReport::cleanupTestCase() {
    // After programMissing() the daemon has already ended, and there is nothing left to stop.
    daemon_.terminate();
    daemon_.waitForFinished(10000);
}

void TestKpw58dReport::answers_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArrayList>("contains");
    // A period of one day: both ends are the day that coldRoomDay() wrote.
    const QByteArray month = "?od=2026-12-01&do=2026-12-01";
    const QByteArray json = "application/json; charset=utf-8";
    // The excursion's start, end and 1800 seconds come from the log; the name, the time 10:07 and
    // the comment come from the desk's database. The third text is a header, found in the reply's
    // head.
    QTest::newRow("csv with the acknowledgement")
        << "/api/controllers/chlodnia-1/report" + month + "&format=csv&kanaly=K1" << Viewer << 200
        << QByteArray("text/csv; charset=utf-8")
        << QByteArrayList{
               "wykroczenie;K1;2026-12-01T10:00:00+01:00;2026-12-01T10:30:00+01:00;1800;",
               ";Zofia Żółć;2026-12-01T10:07:00+01:00;drzwi otwarte, zamknięte",
               "content-disposition: attachment; "
               "filename=\"raport_chlodnia-1_2026-12-01_2026-12-01.csv\""};
    // A PDF begins with "%PDF-" and closes with "%%EOF", so a file cut short fails this row.
    QTest::newRow("pdf") << "/api/controllers/chlodnia-1/report" + month + "&format=pdf" << Viewer
                         << 200 << QByteArray("application/pdf")
                         << QByteArrayList{"%PDF-", "%%EOF",
                                           "filename=\"raport_chlodnia-1_2026-12-01_"
                                           "2026-12-01.pdf\""};
    QTest::newRow("no login") << "/api/controllers/chlodnia-1/report" + month + "&format=csv"
                              << QByteArray() << 401 << json
                              << QByteArrayList{"www-authenticate: basic"};
    QTest::newRow("wrong password")
        << "/api/controllers/chlodnia-1/report" + month + "&format=csv"
        << "Basic " + QByteArray("ewa:zle").toBase64() << 401 << json << QByteArrayList{};
    // Month 13 has the right shape but is no date.
    QTest::newRow("bad date") << QByteArray("/api/controllers/chlodnia-1/report?od=2026-13-01&"
                                            "do=2026-12-31&format=csv")
                              << Viewer << 400 << json
                              << QByteArrayList{"podaj od=RRRR-MM-DD i do=RRRR-MM-DD"};
    QTest::newRow("unknown controller")
        << "/api/controllers/chlodnia-9/report" + month + "&format=csv" << Viewer << 404 << json
        << QByteArrayList{"nie ma takiego sterownika"};
    // Escaped slashes are slashes to the router: no such path. A name with a NUL is no name of
    // the configuration.
    for (const char* name :
         {"..%2Fchlodnia-1", "%2E%2E%2F%2E%2E%2Fetc", "chlodnia-1%2F..%2Fchlodnia-1", "%2Ftmp"})
        QTest::newRow(name) << "/api/controllers/" + QByteArray(name) + "/report" + month +
                                   "&format=csv"
                            << Viewer << 404 << json << QByteArrayList{"nie ma takiej ścieżki API"};
    // "%00" adds no slash, so the path still fits the route and the name lookup refuses it. That
    // is why the message differs from the rows above.
    QTest::newRow("NUL in the name")
        << "/api/controllers/chlodnia-1%00/report" + month + "&format=csv" << Viewer << 404 << json
        << QByteArrayList{"nie ma takiego sterownika"};
    // The desk's own list beside the longer prefix of the reports.
    QTest::newRow("the desk's controllers") << QByteArray("/api/controllers") << Viewer << 200
                                            << json << QByteArrayList{"\"name\":\"chlodnia-1\""};
}

void TestKpw58dReport::answers() {
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, authorization);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArrayList, contains);
    const Reply r = ask(port_, target, authorization);
    QCOMPARE(r.status, status);
    // The line breaks on both sides make this match a whole header line. As the head ends without
    // its last line break, another header has to follow Content-Type.
    QVERIFY2(r.head.contains("\r\ncontent-type: " + contentType + "\r\n"), r.head.constData());
    // A part may be in the body, exactly as written, or in the head, which ask() has put in lower
    // case.
    for (const QByteArray& part : contains)
        QVERIFY2(r.body.contains(part) || r.head.contains(part.toLower()),
                 (part + "\n" + r.head + "\n" + r.body.left(600)).constData());
}

// kpw58d alone in a folder without kpw58-raport: reports are refused, the rest works.
void TestKpw58dReport::programMissing() {
    // The report program is looked for beside the executable, so a copy in an empty folder has
    // none. QFile::copy keeps the permissions, and the copy can be run.
    QTemporaryDir alone;
    const QString copy = alone.filePath(u"kpw58d"_qs);
    QVERIFY(QFile::copy(qEnvironmentVariable("KPW58D"), copy));
    daemon_.terminate(); // the folder's lock is one program's at a time
    QVERIFY(daemon_.waitForFinished(10000));
    QProcess daemon;
    // The copy runs on the same configuration and database, so the viewer's login holds here too.
    const quint16 port = start(daemon, copy);
    QVERIFY(port != 0);
    const Reply r = ask(
        port, "/api/controllers/chlodnia-1/report?od=2026-12-01&do=2026-12-01&format=csv", Viewer);
    QCOMPARE(r.status, 503);
    QVERIFY2(r.body.contains("raporty niedostępne: nie ma programu " +
                             alone.filePath(u"kpw58-raport"_qs).toUtf8()),
             r.body.constData());
    // The same login still gets the controller list, so the 503 concerns reports alone.
    QCOMPARE(ask(port, "/api/controllers", Viewer).status, 200);
    daemon.terminate();
    QVERIFY(daemon.waitForFinished(10000));
}

QTEST_GUILESS_MAIN(TestKpw58dReport)
#include "tst_kpw58d_report.moc"
