// SPDX-License-Identifier: GPL-3.0-or-later
// The alarm desk in the program: users added from the command line, the audit check's exit
// codes, the note that nobody is notified without Alertmanager, and the API, its event stream
// and an audited reload on the running service's own HTTP server.
#include "said_port.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

// Each get() call waits in an event loop until its reply finishes, so this limit keeps a silent
// server from hanging the test. The event stream request is made without it.
constexpr int RequestLimitMs = 5000;

struct Run {
    int code = -1;
    QString out;
    QString err;
};

// Runs the program to its end and blocks meanwhile, for up to 30 seconds. Not for the long-lived
// service, which runningService() starts through its own QProcess.
Run runDaemon(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess p;
    p.start(qEnvironmentVariable("KPW58D"), arguments);
    p.write(input);
    // End of input is what completes a password sent without a newline, as in the "without a
    // newline" row.
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) p.kill();
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class TestKpw58dDesk : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void addUser_data();
    void addUser();
    void auditCheck();
    void runningService();

  private:
    // Shared by every test, so each one picks its own file names in it: users-<row>.sqlite,
    // audit.sqlite, service.sqlite.
    QTemporaryDir dir_;
};

void TestKpw58dDesk::initTestCase() {
    QVERIFY(QFile::exists(qEnvironmentVariable("KPW58D")));
    QVERIFY(QFile::exists(qEnvironmentVariable("KPW58_SIM")));
    QVERIFY(dir_.isValid());
}

// Rows the program must accept expect exit code 0; a bad role, name or password, or no role at
// all, expects 2.
void TestKpw58dDesk::addUser_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("code");
    QTest::newRow("administrator")
        << QStringList{"--dodaj-uzytkownika", "ewa", "--rola", "administrator"}
        << QByteArray("haslo ze spacja\n") << 0;
    QTest::newRow("without a newline")
        << QStringList{"--dodaj-uzytkownika", "jan", "--rola", "operator"}
        << QByteArray("bez-konca-wiersza") << 0;
    QTest::newRow("unknown role") << QStringList{"--dodaj-uzytkownika", "a", "--rola", "szef"}
                                  << QByteArray("x\n") << 2;
    QTest::newRow("empty password")
        << QStringList{"--dodaj-uzytkownika", "a", "--rola", "podglad"} << QByteArray("\n") << 2;
    QTest::newRow("bad name") << QStringList{"--dodaj-uzytkownika", "a b", "--rola", "podglad"}
                              << QByteArray("x\n") << 2;
    QTest::newRow("role missing") << QStringList{"--dodaj-uzytkownika", "a"} << QByteArray("x\n")
                                  << 2;
}

void TestKpw58dDesk::addUser() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, password);
    QFETCH(int, code);
    // One database for each row, so no row sees users left by another.
    const QString db =
        dir_.filePath(QStringLiteral("users-%1.sqlite").arg(QTest::currentDataTag()));
    const Run run = runDaemon(QStringList{"--baza", db} + arguments, password);
    QVERIFY2(run.code == code, qPrintable(run.err));
    // A refused row is done here: the checks below need a database with a stored user.
    if (code != 0) return;
    QFile file(db);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The raw file is searched, not a table, so a password left anywhere in it in plain form would
    // be found.
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.contains("$argon2id$"));
    // The newline is input framing, not password: "haslo ze spacja\n" is searched for as "haslo ze
    // spacja". With the newline kept, a bare stored password would go unnoticed.
    QVERIFY(!bytes.contains(password.trimmed()));
    QCOMPARE(runDaemon({"--baza", db, "--sprawdz-dziennik"}).code, 0);
}

void TestKpw58dDesk::auditCheck() {
    const QString db = dir_.filePath(QStringLiteral("audit.sqlite"));
    for (const char* name : {"a", "b", "c"})
        QCOMPARE(runDaemon({"--baza", db, "--dodaj-uzytkownika", QString::fromLatin1(name),
                            "--rola", "podglad"},
                           "x\n")
                     .code,
                 0);
    const Run good = runDaemon({"--baza", db, "--sprawdz-dziennik"});
    QCOMPARE(good.code, 0);
    // Three users added must give three audit rows, one for each addition.
    QVERIFY2(good.out.contains(u"wierszy: 3"_qs), qPrintable(good.out));
    const Run missing =
        runDaemon({"--baza", dir_.filePath(u"nie-ma.sqlite"_qs), "--sprawdz-dziennik"});
    QCOMPARE(missing.code, 1);
    // A check of a database that does not exist must report it with code 1 and not create the file
    // on the way.
    QVERIFY(!QFile::exists(dir_.filePath(u"nie-ma.sqlite"_qs)));
    {
        QProcess sqlite;
        // Changes the middle one of the three rows behind the program's back, so the check below
        // has an exact row to name: 2. The trigger goes first, in the same call. If the tool
        // cannot run or fails, the rest of the test is skipped.
        sqlite.start(QStringLiteral("sqlite3"),
                     {db, QStringLiteral("DROP TRIGGER audit_no_update; UPDATE audit SET "
                                         "subject = 'z' WHERE id = 2;")});
        if (!sqlite.waitForFinished(10000) || sqlite.exitCode() != 0)
            QSKIP("sqlite3 missing (Debian package sqlite3)");
    }
    const Run bad = runDaemon({"--baza", db, "--sprawdz-dziennik"});
    // An altered trail has its own exit code, apart from 1 for the missing database above.
    QCOMPARE(bad.code, 3);
    QVERIFY2(bad.out.contains(u"pierwszy zły wiersz 2"_qs), qPrintable(bad.out));
}

// kpw58d on a simulator with K1 over its threshold: the alarm in the API, the event stream on
// the real server, a reload in the audit trail, and the note about Alertmanager said once.
void TestKpw58dDesk::runningService() {
    QProcess sim;
    // Port 0 lets the system choose a free port, which is then read from the simulator's output.
    // K1 is at 35 against a threshold of 30 and the other four at 20, so only K1 is over.
    sim.start(qEnvironmentVariable("KPW58_SIM"),
              {"--port", "0", "--serial", "7", "--th", "30,30,30,30,30", "--temp", "35,20,20,20,20",
               "--no-drift"});
    QByteArray simSaid;
    const quint16 simPort = kpw::test::waitForSaidPort(sim, QProcess::StandardOutput,
                                                       kpw::test::SimulatorSays, &simSaid);
    QVERIFY2(simPort != 0, simSaid.constData());
    const QString db = dir_.filePath(u"service.sqlite"_qs);
    // The account exists before the service starts; the API requests below sign in with it.
    QCOMPARE(runDaemon({"--baza", db, "--dodaj-uzytkownika", "ewa", "--rola", "administrator"},
                       "ewa-haslo\n")
                 .code,
             0);
    QFile ini(dir_.filePath(u"kpw58d.ini"_qs));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The serial number matches the simulator's --serial 7.
    ini.write("[c1]\nadres=127.0.0.1\nport=" + QByteArray::number(simPort) +
              "\nnr-seryjny=7\nhistereza=2\n");
    ini.close();
    QProcess daemon;
    daemon.start(qEnvironmentVariable("KPW58D"),
                 {"--config", ini.fileName(), "--katalog-danych", dir_.filePath(u"dane"_qs),
                  "--baza", db, "--listen", "127.0.0.1:0", "--okres-ms", "500"});
    QByteArray said;
    const quint16 port =
        kpw::test::waitForSaidPort(daemon, QProcess::StandardError, kpw::test::DaemonSays, &said);
    QVERIFY2(port != 0, said.constData());

    QNetworkAccessManager network;
    const QByteArray ewa = "Basic " + QByteArray("ewa:ewa-haslo").toBase64();
    // Makes the asynchronous request look like a plain call: a local event loop runs until the
    // reply finishes. Without an HTTP answer, status becomes 0.
    auto get = [&](const QString& path, const QByteArray& authorization, int* status) {
        QNetworkRequest r(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
        r.setTransferTimeout(RequestLimitMs);
        if (!authorization.isEmpty()) r.setRawHeader("Authorization", authorization);
        std::unique_ptr<QNetworkReply> reply(network.get(r));
        QEventLoop loop;
        connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return reply->readAll();
    };
    int status = 0;
    // A failed request or a body that is not a JSON array gives an empty array, so the wait below
    // simply tries again.
    auto alarms = [&] {
        return QJsonDocument::fromJson(get(u"/api/alarms"_qs, ewa, &status)).array();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!alarms().isEmpty(), 20000);
    const QJsonObject alarm = alarms().at(0).toObject();
    QCOMPARE(alarm[u"controller"].toString(), u"c1"_qs);
    QCOMPARE(alarm[u"kind"].toString(), u"over_temperature"_qs);
    get(u"/api/alarms"_qs, {}, &status);
    // The same path without credentials must be refused.
    QCOMPARE(status, 401);

    // The event stream through the real server: its headers, then a change within seconds.
    QNetworkRequest r(QUrl(QStringLiteral("http://127.0.0.1:%1/api/events").arg(port)));
    r.setRawHeader("Authorization", ewa);
    std::unique_ptr<QNetworkReply> events(network.get(r));
    QByteArray received;
    // The stream stays open, so get(), which waits for the end of a reply, would not do. Pieces
    // are gathered as they arrive, and an event split between two of them is still found.
    connect(events.get(), &QNetworkReply::readyRead, this, [&] { received += events->readAll(); });
    QTRY_VERIFY_WITH_TIMEOUT(received.contains("event: change"), 10000);
    QVERIFY(events->header(QNetworkRequest::ContentTypeHeader)
                .toString()
                .startsWith(u"text/event-stream"_qs));
    events->abort();

    ::kill(pid_t(daemon.processId()), SIGHUP);
    // Counts config_reload rows in the audit trail. A failed request counts as 0 and is retried by
    // the wait below.
    auto reloads = [&] {
        int n = 0;
        const QJsonObject audit =
            QJsonDocument::fromJson(get(u"/api/audit"_qs, ewa, &status)).object();
        for (const QJsonValue& row : audit[u"rows"].toArray())
            n += row[u"action"].toString() == u"config_reload";
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(reloads(), 2, 10000); // the start and the reload

    daemon.terminate();
    // The service must have ended before its remaining output is read and its database checked.
    QVERIFY(daemon.waitForFinished(10000));
    sim.kill();
    sim.waitForFinished();
    // Output read while waiting for the port is already gone from the process, so it is put back
    // in front of the rest.
    const QString err = QString::fromUtf8(said + daemon.readAllStandardError());
    // Once in the whole run, although the configuration was loaded twice.
    QCOMPARE(err.count(u"nikt nie jest powiadamiany"_qs), 1);
    // The trail written by the running service, reload included, must pass the same check as one
    // written from the command line.
    QCOMPARE(runDaemon({"--baza", db, "--sprawdz-dziennik"}).code, 0);
}

QTEST_GUILESS_MAIN(TestKpw58dDesk)
#include "tst_kpw58d_desk.moc"
