// SPDX-License-Identifier: GPL-3.0-or-later
// End to end with a real Alertmanager (Debian's prometheus-alertmanager, loopback, its own
// storage, short group and repeat intervals) and a webhook receiver of the test's own: kpw58d
// watches two simulators, each with one channel over its threshold, and pushes its alarms. Both
// over-temperatures are delivered with their labels and Polish annotations; an operator's
// acknowledgement through the desk's API becomes a silence made by that operator, and from
// then on only the other alarm keeps being repeated.
#include "said_port.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// QTRY waits twice as long again after a failure, to tell what would have been enough.
constexpr int DeliveryLimitMs = 40000;
// Passed to setTransferTimeout() in call(). When it runs out the reply is aborted, which still
// emits finished(), so a server that hangs ends the wait instead of blocking the test.
constexpr int RequestLimitMs = 5000;
// How long the alarms are watched after the silence: several repeat intervals.
constexpr int QuietWatchMs = 9000;

// The webhook receiver: every notification's alerts, as they come.
class Webhook final : public QTcpServer {
  public:
    // One alert, not one notification: read() splits the "alerts" array of a webhook body, so a
    // body with two alerts gives two entries with nearly the same time. atMs counts from the start
    // of clock and can be compared with clock.elapsed() taken in the test.
    struct Delivery {
        qint64 atMs;
        QJsonObject alert;
    };
    QList<Delivery> deliveries;
    QElapsedTimer clock;

    // Connections are served by the test thread's event loop, so alerts arrive only while that
    // loop runs: in QTRY, qWait or the loop inside call(). The inner while takes each pending
    // connection, as several may be waiting by the time the slot runs.
    Webhook() {
        clock.start();
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] { read(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    // Counts by controller alone, whatever the alertname, so that a zero says no alert of that
    // controller came since afterMs. first() is narrower and also wants the over-temperature name.
    int count(const QString& controller, qint64 afterMs = 0) const {
        return int(std::count_if(deliveries.begin(), deliveries.end(), [&](const Delivery& d) {
            return d.atMs >= afterMs && d.alert[u"labels"][u"controller"].toString() == controller;
        }));
    }
    // The pointer leads into deliveries and may dangle after the next append, which can happen as
    // soon as the event loop runs. Copy what is needed from it before waiting for anything.
    const Delivery* first(const QString& controller) const {
        for (const Delivery& d : deliveries)
            if (isOverTemperatureOf(d, controller)) return &d;
        return nullptr;
    }
    static bool isOverTemperatureOf(const Delivery& d, const QString& controller) {
        return d.alert[u"labels"][u"controller"].toString() == controller &&
               d.alert[u"labels"][u"alertname"].toString() == u"KPW58OverTemperature";
    }

  private:
    // A readyRead may bring part of a request or more than one, so bytes gather per socket and the
    // loop takes out whole requests until what is left is incomplete.
    void read(QTcpSocket* s) {
        QByteArray& buffer = buffers_[s];
        buffer += s->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0) return;
            // Stays 0 without the header, so the request then ends at its blank line. The name
            // with its colon is 15 characters, hence mid(15); trimmed() also drops the \r that
            // splitting at \n leaves behind.
            qsizetype length = 0;
            for (const QByteArray& line : buffer.left(end).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // The 4 is the blank line "\r\n\r\n" itself. With the headers ending at 120 and a
            // length of 300, the body is read once 424 bytes are there; until then the buffer is
            // kept for the next readyRead.
            if (buffer.size() < end + 4 + length) return;
            const QJsonObject body = QJsonDocument::fromJson(buffer.mid(end + 4, length)).object();
            buffer.remove(0, end + 4 + length);
            for (const QJsonValue& a : body[u"alerts"].toArray())
                deliveries.append({clock.elapsed(), a.toObject()});
            // Alertmanager counts a notification as delivered on a 2xx answer. The zero length
            // tells it that the answer is complete, so the connection can stay open for the next
            // one.
            s->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        }
    }
    QHash<QTcpSocket*, QByteArray> buffers_;
};

} // namespace

class TestAlertmanagerE2e : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void acknowledgementSilencesOnlyItsAlarm();

  private:
    QProcess* start(const QString& program, const QStringList& arguments, const QString& log);
    QByteArray call(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                    const QByteArray& authorization = {}, int* status = nullptr);

    QTemporaryDir dir_;
    QNetworkAccessManager network_;
    // Owns the simulators, Alertmanager and the daemon in the order they were started. Declared
    // after dir_, so it is destroyed first, and a process still running is killed before the
    // directory it writes to is removed.
    std::vector<std::unique_ptr<QProcess>> processes_;
    Webhook webhook_;
    quint16 alertmanagerPort_ = 0;
    quint16 daemonPort_ = 0;
};

// Starts a program whose whole output goes to a file in dir_, where waitForPortInLog() then looks
// for its port. The returned pointer stays owned by processes_; it remains valid when the vector
// grows, since only the unique_ptr moves.
QProcess* TestAlertmanagerE2e::start(const QString& program, const QStringList& arguments,
                                     const QString& log) {
    auto p = std::make_unique<QProcess>();
    // Merged so that the file set below also gets standard error, wherever the program writes its
    // messages.
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->setStandardOutputFile(dir_.filePath(log));
    p->start(program, arguments);
    p->waitForStarted();
    processes_.push_back(std::move(p));
    return processes_.back().get();
}

// Makes a request look synchronous by running a local event loop until the reply is finished. The
// webhook goes on receiving meanwhile, so deliveries may grow during a call.
QByteArray TestAlertmanagerE2e::call(const QByteArray& method, const QUrl& url,
                                     const QByteArray& body, const QByteArray& authorization,
                                     int* status) {
    QNetworkRequest request(url);
    request.setTransferTimeout(RequestLimitMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!authorization.isEmpty()) request.setRawHeader("Authorization", authorization);
    std::unique_ptr<QNetworkReply> reply(network_.sendCustomRequest(request, method, body));
    QEventLoop loop;
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Without an HTTP answer, as after a timeout, the attribute is an invalid variant and status
    // becomes 0, which no check for 200 can mistake for success.
    if (status) *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->readAll();
}

void TestAlertmanagerE2e::initTestCase() {
    QString alertmanager = QStandardPaths::findExecutable(u"prometheus-alertmanager"_qs);
    if (alertmanager.isEmpty()) alertmanager = QStandardPaths::findExecutable(u"alertmanager"_qs);
    if (alertmanager.isEmpty())
        QSKIP("prometheus-alertmanager missing (Debian package prometheus-alertmanager)");
    // Both paths come from the environment. A missing one fails the test, unlike a missing
    // Alertmanager, which skips it.
    const QString sim = QString::fromLocal8Bit(qgetenv("KPW58_SIM"));
    const QString daemon = QString::fromLocal8Bit(qgetenv("KPW58D"));
    QVERIFY(QFile::exists(sim) && QFile::exists(daemon));
    QVERIFY(dir_.isValid());
    // Port 0 lets the system choose a free one. It has to listen before alertmanager.yml is
    // written, because serverPort() goes into the hook's address there.
    QVERIFY(webhook_.listen(QHostAddress::LocalHost, 0));

    // The first operator, made as the README says: the password on standard input.
    const QString db = dir_.filePath(u"kpw58d.sqlite"_qs);
    // Runs to its end before the daemon starts and writes to the same database file the daemon is
    // given later, so that the login used by the test exists from the beginning.
    QProcess add;
    add.start(daemon, {u"--baza"_qs, db, u"--dodaj-uzytkownika"_qs, u"jan"_qs, u"--rola"_qs,
                       u"operator"_qs});
    add.write("tajne-haslo\n");
    // Ends the program's standard input, so a read past the password line meets the end of input
    // rather than waiting.
    add.closeWriteChannel();
    QVERIFY(add.waitForFinished(30000));
    QVERIFY2(add.exitCode() == 0, add.readAllStandardError().constData());

    // a: K1 40 over 30; b: K2 45 over 30.
    const char* temps[] = {"40,20,20,20,20", "20,45,20,20,20"};
    QByteArray ini;
    for (int i = 0; i < 2; ++i) {
        const QString log = QStringLiteral("sim-%1.log").arg(i);
        const QProcess* p =
            start(sim,
                  {u"--port"_qs, u"0"_qs, u"--serial"_qs, QString::number(101 + i), u"--mode"_qs,
                   u"55555"_qs, u"--th"_qs, u"30,30,30,30,30"_qs, u"--tl"_qs, u"00,00,00,00,00"_qs,
                   u"--temp"_qs, QString::fromLatin1(temps[i]), u"--relay"_qs,
                   u"WYL,WYL,WYL,WYL,WYL"_qs, u"--no-drift"_qs},
                  log);
        const quint16 port =
            kpw::test::waitForPortInLog(dir_.filePath(log), kpw::test::SimulatorSays, *p);
        QVERIFY(port != 0);
        // One section for each simulator: for i = 0 it is [a] with serial number 101 and label
        // budynek=B1, for i = 1 [b] with 102 and B2. The serial number has to be the one given to
        // the simulator above, and the label comes back in the test as B1.
        ini += QByteArray("[") + (i ? "b" : "a") +
               "]\nadres=127.0.0.1\nport=" + QByteArray::number(port) +
               "\nnr-seryjny=" + QByteArray::number(101 + i) + "\netykiety=budynek=B" +
               QByteArray::number(i + 1) + "\n";
    }
    QFile config(dir_.filePath(u"kpw58d.ini"_qs));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(ini);
    // Closing writes out what QFile still buffers; the daemon opens the file by name and has to
    // find it whole.
    config.close();

    QFile yml(dir_.filePath(u"alertmanager.yml"_qs));
    QVERIFY(yml.open(QIODevice::WriteOnly));
    // Grouping by controller and channel puts each of the two alarms in a group of its own, so
    // each is repeated by itself and silencing one leaves the other's notifications alone.
    // Resolved alerts are not sent, so a delivery stands for a firing alarm.
    yml.write(QStringLiteral("route:\n"
                             "  receiver: hook\n"
                             "  group_by: [alertname, controller, channel]\n"
                             "  group_wait: 1s\n"
                             "  group_interval: 1s\n"
                             "  repeat_interval: 2s\n"
                             "receivers:\n"
                             "  - name: hook\n"
                             "    webhook_configs:\n"
                             "      - url: http://127.0.0.1:%1/hook\n"
                             "        send_resolved: false\n")
                  .arg(webhook_.serverPort())
                  .toUtf8());
    yml.close();
    // The empty cluster address turns off the clustering between Alertmanagers, so no further port
    // is opened. The web port is again chosen by the system and read from the log.
    const QProcess* am = start(alertmanager,
                               {u"--config.file="_qs + yml.fileName(),
                                u"--storage.path="_qs + dir_.filePath(u"am"_qs),
                                u"--web.listen-address=127.0.0.1:0"_qs,
                                u"--cluster.listen-address="_qs, u"--log.level=info"_qs},
                               u"alertmanager.log"_qs);
    alertmanagerPort_ = kpw::test::waitForPortInLog(dir_.filePath(u"alertmanager.log"_qs),
                                                    kpw::test::PrometheusSays, *am);
    QVERIFY(alertmanagerPort_ != 0);

    // Started last, because its arguments and files need what came before: the simulators' ports
    // in the ini file, the operator in the database and Alertmanager's port.
    const QProcess* d =
        start(daemon,
              {u"--config"_qs, config.fileName(), u"--katalog-danych"_qs, dir_.filePath(u"dane"_qs),
               u"--baza"_qs, db, u"--listen"_qs, u"127.0.0.1:0"_qs, u"--okres-ms"_qs, u"1000"_qs,
               u"--alertmanager"_qs, QStringLiteral("http://127.0.0.1:%1").arg(alertmanagerPort_)},
              u"kpw58d.log"_qs);
    daemonPort_ =
        kpw::test::waitForPortInLog(dir_.filePath(u"kpw58d.log"_qs), kpw::test::DaemonSays, *d);
    QVERIFY(daemonPort_ != 0);
}

void TestAlertmanagerE2e::cleanupTestCase() {
    // Asks each process to stop and gives it 5 seconds before killing it; the second wait collects
    // a killed one, so its log is no longer growing when it is read below.
    for (auto& p : processes_) {
        p->terminate();
        if (!p->waitForFinished(5000)) p->kill();
        p->waitForFinished();
    }
    // The logs vanish with dir_, so they are printed here, at most the last 3000 bytes of each.
    // Setting KPW58_E2E_LOGS prints them after a good run too.
    if (QTest::currentTestFailed() || qEnvironmentVariableIsSet("KPW58_E2E_LOGS"))
        for (const QString& log : QDir(dir_.path()).entryList({u"*.log"_qs})) {
            QFile f(dir_.filePath(log));
            if (f.open(QIODevice::ReadOnly))
                qInfo().noquote() << "==" << log << "\n" << f.readAll().right(3000);
        }
}

void TestAlertmanagerE2e::acknowledgementSilencesOnlyItsAlarm() {
    QTRY_VERIFY_WITH_TIMEOUT(webhook_.first(u"a"_qs) && webhook_.first(u"b"_qs), DeliveryLimitMs);
    // Copies the alert out at once, since the pointer from first() does not outlast further
    // deliveries.
    const QJsonObject a = webhook_.first(u"a"_qs)->alert;
    const QJsonObject labels = a[u"labels"].toObject();
    QCOMPARE(labels[u"alertname"].toString(), u"KPW58OverTemperature"_qs);
    QCOMPARE(labels[u"channel"].toString(), u"K1"_qs);
    QCOMPARE(labels[u"severity"].toString(), u"critical"_qs);
    QCOMPARE(labels[u"zrodlo"].toString(), u"kpw58d"_qs);
    QCOMPARE(labels[u"budynek"].toString(), u"B1"_qs);
    const QString summary = a[u"annotations"][u"summary"].toString();
    QVERIFY2(summary.contains(u"40 °C"_qs) && summary.contains(u"30 °C"_qs), qPrintable(summary));
    QCOMPARE(webhook_.first(u"b"_qs)->alert[u"labels"][u"channel"].toString(), u"K2"_qs);

    const QByteArray jan = "Basic " + QByteArray("jan:tajne-haslo").toBase64();
    // The closing slash matters: resolved() replaces what follows the last slash, so "alarms"
    // gives /api/alarms here but would give /alarms without it.
    const QUrl api(QStringLiteral("http://127.0.0.1:%1/api/").arg(daemonPort_));
    // Stays 0 unless the desk lists an over-temperature of controller a, so the check below also
    // catches a refused login or an unreadable answer.
    qint64 id = 0;
    for (const QJsonValue& v :
         QJsonDocument::fromJson(call("GET", api.resolved(QUrl(u"alarms"_qs)), {}, jan)).array())
        if (v[u"controller"].toString() == u"a" && v[u"kind"].toString() == u"over_temperature")
            id = v[u"id"].toInteger();
    QVERIFY(id > 0);
    int status = 0;
    call("POST", api.resolved(QUrl(QStringLiteral("alarms/%1/ack").arg(id))),
         R"({"comment": "drzwi otwarte, zamknięte"})", jan, &status);
    QCOMPARE(status, 200);

    const QUrl silences(
        QStringLiteral("http://127.0.0.1:%1/api/v2/silences").arg(alertmanagerPort_));
    // Asks Alertmanager anew at each call and gives the first active silence with a matcher for
    // controller a, or an empty object. Expired silences stay listed for a while, hence the test
    // of the state.
    auto silenceOfA = [&]() -> QJsonObject {
        for (const QJsonValue& s : QJsonDocument::fromJson(call("GET", silences)).array()) {
            const QJsonObject o = s.toObject();
            if (o[u"status"][u"state"].toString() != u"active") continue;
            for (const QJsonValue& m : o[u"matchers"].toArray())
                if (m[u"name"].toString() == u"controller" && m[u"value"].toString() == u"a")
                    return o;
        }
        return {};
    };
    QTRY_VERIFY_WITH_TIMEOUT(!silenceOfA().isEmpty(), 10000);
    const QJsonObject silence = silenceOfA();
    QCOMPARE(silence[u"createdBy"].toString(), u"jan"_qs);
    QCOMPARE(silence[u"comment"].toString(), u"drzwi otwarte, zamknięte"_qs);

    // A notification already on its way may still arrive; then a's reminders stop and b's go
    // on.
    QTest::qWait(2500);
    // Taken after the grace time, so a delivery from before it is not counted against a.
    const qint64 from = webhook_.clock.elapsed();
    QTest::qWait(QuietWatchMs);
    QCOMPARE(webhook_.count(u"a"_qs, from), 0);
    // With a repeat interval of 2 s, the 9 s watched leave room for about four reminders; asking
    // for two tolerates late ones. It also shows that a's zero comes from the silence and not from
    // a dead webhook or Alertmanager.
    QVERIFY2(webhook_.count(u"b"_qs, from) >= 2,
             qPrintable(QString::number(webhook_.count(u"b"_qs, from))));
}

QTEST_GUILESS_MAIN(TestAlertmanagerE2e)
#include "tst_alertmanager_e2e.moc"
