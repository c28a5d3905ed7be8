// SPDX-License-Identifier: GPL-3.0-or-later
// End to end with the real servers: kpw58d watches four simulators on loopback; a Prometheus of
// the test's own (temporary storage, 1 s scrape and rule intervals, loopback only) scrapes it
// with the shipped alert rules and sends to a real Alertmanager (the shipped inhibit rules,
// short group times), which delivers to a webhook receiver in this test.
//
// Checked: the simulators' temperatures and the over-temperature alert for exactly the one
// channel over its threshold; that alert delivered with its value and threshold; a controller
// whose simulator goes away delivered as a lost link while its stale readings, firing in
// Prometheus, are inhibited and never delivered; and kpw58d stopped: KPW58ServiceDown delivered
// and no all-clear for any reading.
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
#include <QUrlQuery>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// An upper bound for polling, not a fixed wait: the loops that use it leave as soon as their
// condition holds.
constexpr int SettleLimitMs = 60000;
// Without a limit on the transfer, the nested event loop in query() would not end if Prometheus
// stopped answering. A timed-out request gives an empty result, and a polling caller simply tries
// again.
constexpr int RequestLimitMs = 5000;
// KPW58ServiceDown waits a minute ("for: 1m") after the first failed scrape.
constexpr int ServiceDownLimitMs = 120000;
// Long enough for Alertmanager to have sent what it would (group_wait and group_interval 1 s).
constexpr int DeliveryQuietMs = 6000;

// A row of the table in initTestCase. The name becomes the ini section and part of the log's name;
// temps and th are comma-separated lists in channel order, so the third value belongs to K3.
struct Simulator {
    const char* name;
    const char* serial;
    QString temps;
    QString th;
};

// name → (channel → value) of one instant query's vector.
using Series = QMap<QString, QMap<QString, QString>>;

// One alert as a notification carried it.
struct Delivered {
    QString status; // "firing" or "resolved"
    QString alertname;
    QString controller;
    QString channel;
    QString summary;
    QString description;
};

// Alertmanager's webhook: POST bodies of JSON, each answered 200, every alert kept.
class WebhookReceiver : public QObject {
  public:
    // Port 0 lets the system choose a free port. If listening fails, port() stays 0, which
    // initTestCase checks before it starts a server.
    WebhookReceiver() {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // Several connections can be waiting behind one newConnection signal, so the queue is
            // emptied here.
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
                // deleteLater, because the socket is still emitting its own signal at this point.
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    // alertmanagerConfig() writes this port into the webhook's URL, so the receiver has to listen
    // before that text is built; as a member constructed with the test object, it does.
    quint16 port() const { return server_.serverPort(); }
    // A reference to the live list: take() appends to it whenever the event loop runs, so do not
    // spin the loop while iterating over it.
    const QList<Delivered>& alerts() const { return alerts_; }
    // An empty controller matches any. The search covers everything delivered since the start, so
    // once true it stays true; this suits both polling for a delivery and checking that none ever
    // came.
    bool has(const QString& status, const QString& alertname,
             const QString& controller = {}) const {
        return std::any_of(alerts_.begin(), alerts_.end(), [&](const Delivered& d) {
            return d.status == status && d.alertname == alertname &&
                   (controller.isEmpty() || d.controller == controller);
        });
    }

  private:
    // TCP keeps no message boundaries: a request can arrive in pieces, or two in one read. Bytes
    // are therefore collected per socket, and the loop takes out complete requests until what is
    // left is too short.
    void read(QTcpSocket* s) {
        QByteArray& buffer = buffers_[s];
        buffer += s->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0) return;
            // Header names are case-insensitive in HTTP, so the search runs on a lower-cased copy
            // of the head; the body is left as it came.
            const QByteArray head = buffer.left(end).toLower();
            const qsizetype at = head.indexOf("content-length:");
            // 15 is the length of "content-length:". From "content-length: 42\r\n" the middle part
            // is " 42\r", which trimmed gives 42. A head without the field counts as having no
            // body.
            const qsizetype length =
                at < 0 ? 0
                       : head.mid(at + 15, head.indexOf('\n', at) - at - 15).trimmed().toLongLong();
            // The 4 is the blank line between head and body. An incomplete body stays in the
            // buffer until the next readyRead.
            if (buffer.size() < end + 4 + length) return;
            take(QJsonDocument::fromJson(buffer.mid(end + 4, length)).object());
            // The next request on the same connection must begin at position 0 for the following
            // round of the loop.
            buffer.remove(0, end + 4 + length);
            // Alertmanager retries a notification that gets no success answer, which would record
            // its alerts again. The zero length tells it the answer is complete while the
            // connection stays open.
            s->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        }
    }
    // One notification carries a group of alerts that may differ in state, so the status is read
    // from each alert and not from the notification around them. A body that is not a JSON object
    // adds nothing.
    void take(const QJsonObject& notification) {
        for (const QJsonValue& v : notification.value(u"alerts"_qs).toArray()) {
            const QJsonObject alert = v.toObject();
            const QJsonObject labels = alert.value(u"labels"_qs).toObject();
            const QJsonObject notes = alert.value(u"annotations"_qs).toObject();
            // The values are matched to Delivered by position, so this order must follow the order
            // of its fields. A missing label or annotation becomes an empty string.
            alerts_.append(
                {alert.value(u"status"_qs).toString(), labels.value(u"alertname"_qs).toString(),
                 labels.value(u"controller"_qs).toString(), labels.value(u"channel"_qs).toString(),
                 notes.value(u"summary"_qs).toString(), notes.value(u"description"_qs).toString()});
        }
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    // Only appended to and not cleared between test functions, so the second test also sees what
    // was delivered during the first.
    QList<Delivered> alerts_;
};

} // namespace

// The test functions run in the order they are declared and share the same running servers. The
// second kills a simulator and stops the daemon, so a test that needs healthy servers has to be
// declared before it.
class TestPrometheusE2e : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    // Runs after each test function. currentTestFailed() speaks for the current function alone, so
    // the result is accumulated for cleanupTestCase.
    void cleanup() { failed_ = failed_ || QTest::currentTestFailed(); }
    void cleanupTestCase();
    void temperaturesAndAlerts();
    void deliveredInhibitedAndNoAllClearOnStop();

  private:
    QJsonArray query(const QString& promql);
    Series vector(const QString& promql, const QString& label);
    QProcess* start(const QString& program, const QStringList& arguments, const QString& log);
    QString alertmanagerConfig() const;

    // Holds the configurations, logs and storage of the servers. Declared before processes_, so it
    // is destroyed, and the folder removed, after them.
    QTemporaryDir dir_;
    QNetworkAccessManager network_;
    // Owns the processes; daemon_ and lostSimulator_ merely point into it. The pointers stay valid
    // when the vector grows, because the QProcess objects themselves do not move.
    std::vector<std::unique_ptr<QProcess>> processes_;
    QProcess* daemon_ = nullptr;
    QProcess* lostSimulator_ = nullptr;
    WebhookReceiver webhook_;
    quint16 prometheusPort_ = 0;
    bool failed_ = false;
};

// Does not report a failed start: the caller notices it when no port turns up in the log. The
// returned pointer remains owned by processes_.
QProcess* TestPrometheusE2e::start(const QString& program, const QStringList& arguments,
                                   const QString& log) {
    auto p = std::make_unique<QProcess>();
    // Standard error joins standard output, so a port is found in the one log file whichever
    // stream the program writes it to.
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->setStandardOutputFile(dir_.filePath(log));
    p->start(program, arguments);
    p->waitForStarted();
    processes_.push_back(std::move(p));
    return processes_.back().get();
}

// Every alert to the webhook, quickly; the inhibit rules exactly as shipped.
QString TestPrometheusE2e::alertmanagerConfig() const {
    QFile shipped(QString::fromLocal8Bit(qgetenv("KPW58_ALERTMANAGER_EXAMPLE")));
    if (!shipped.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(shipped.readAll());
    // The leading newline matches the key only at the start of a line. Everything from there to
    // the end of the file is taken, so a route or receivers section placed after the inhibit rules
    // would appear twice in the result.
    const qsizetype inhibit = text.indexOf(u"\ninhibit_rules:"_qs);
    if (inhibit < 0) return {};
    // send_resolved matters for the last check of the second test: without it no all-clear could
    // arrive and the check would prove nothing. The port is filled in before the shipped text is
    // appended, so percent signs in that text are left alone.
    return QStringLiteral("route:\n"
                          "  receiver: hook\n"
                          "  group_by: [alertname, instance, controller]\n"
                          "  group_wait: 1s\n"
                          "  group_interval: 1s\n"
                          "  repeat_interval: 1h\n"
                          "receivers:\n"
                          "  - name: hook\n"
                          "    webhook_configs:\n"
                          "      - url: 'http://127.0.0.1:%1/alert'\n"
                          "        send_resolved: true\n")
               .arg(webhook_.port()) +
           text.mid(inhibit);
}

// Starts the servers in order of dependence, as the ports are known only once a program has logged
// its own: simulators for the daemon's ini, then the daemon and Alertmanager for Prometheus's
// configuration.
void TestPrometheusE2e::initTestCase() {
    const QString prometheus = QStandardPaths::findExecutable(u"prometheus"_qs);
    // A skip here skips the test functions too. The project's own files, checked below, are
    // required instead: if one is missing, the test fails.
    if (prometheus.isEmpty()) QSKIP("prometheus missing (Debian package prometheus)");
    const QString alertmanager = QStandardPaths::findExecutable(u"prometheus-alertmanager"_qs);
    if (alertmanager.isEmpty())
        QSKIP("prometheus-alertmanager missing (Debian package prometheus-alertmanager)");
    const QString sim = QString::fromLocal8Bit(qgetenv("KPW58_SIM"));
    const QString daemon = QString::fromLocal8Bit(qgetenv("KPW58D"));
    const QString rules = QString::fromLocal8Bit(qgetenv("KPW58_RULES"));
    QVERIFY(QFile::exists(sim) && QFile::exists(daemon) && QFile::exists(rules));
    QVERIFY(dir_.isValid());
    QVERIFY(webhook_.port() != 0);

    // Four controllers; only b's K3 is over its threshold (40 > 30); d's simulator goes away.
    const Simulator sims[] = {{"a", "101", u"21,22,23,24,25"_qs, u"50,50,50,50,50"_qs},
                              {"b", "102", u"10,11,40,13,14"_qs, u"30,30,30,30,30"_qs},
                              {"c", "103", u"05,06,07,08,09"_qs, u"30,30,30,30,30"_qs},
                              {"d", "104", u"15,15,15,15,15"_qs, u"50,50,50,50,50"_qs}};
    QByteArray ini;
    for (const Simulator& s : sims) {
        const QString log = QStringLiteral("sim-%1.log").arg(QLatin1String(s.name));
        // Port 0 again, read back from the log. The temperatures are later compared exactly, so
        // they must stay as given, hence --no-drift.
        QProcess* p = start(sim,
                            {u"--port"_qs, u"0"_qs, u"--serial"_qs, QString::fromLatin1(s.serial),
                             u"--mode"_qs, u"55555"_qs, u"--th"_qs, s.th, u"--tl"_qs,
                             u"00,00,00,00,00"_qs, u"--temp"_qs, s.temps, u"--relay"_qs,
                             u"WYL,WYL,WYL,WYL,WYL"_qs, u"--no-drift"_qs},
                            log);
        const quint16 port =
            kpw::test::waitForPortInLog(dir_.filePath(log), kpw::test::SimulatorSays, *p);
        QVERIFY(port != 0);
        // name is a plain char pointer; the view makes this a comparison of text and not of
        // addresses.
        if (QByteArrayView(s.name) == "d") lostSimulator_ = p;
        ini += QByteArray("[") + s.name + "]\nadres=127.0.0.1\nport=" + QByteArray::number(port) +
               "\nnr-seryjny=" + s.serial + "\n";
    }
    QFile config(dir_.filePath(u"kpw58d.ini"_qs));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(ini);
    // Closing flushes the buffered text; the daemon started next would otherwise find an
    // incomplete file.
    config.close();

    daemon_ =
        start(daemon,
              {u"--config"_qs, config.fileName(), u"--katalog-danych"_qs, dir_.filePath(u"dane"_qs),
               u"--listen"_qs, u"127.0.0.1:0"_qs, u"--okres-ms"_qs, u"1000"_qs},
              u"kpw58d.log"_qs);
    const quint16 metricsPort = kpw::test::waitForPortInLog(dir_.filePath(u"kpw58d.log"_qs),
                                                            kpw::test::DaemonSays, *daemon_);
    QVERIFY(metricsPort != 0);

    const QString amConfig = alertmanagerConfig();
    QVERIFY(!amConfig.isEmpty());
    QFile am(dir_.filePath(u"alertmanager.yml"_qs));
    QVERIFY(am.open(QIODevice::WriteOnly));
    am.write(amConfig.toUtf8());
    am.close();
    // The empty cluster address turns off Alertmanager's clustering, which would otherwise open a
    // port of its own.
    const QProcess* alertmanagerProcess =
        start(alertmanager,
              {u"--config.file="_qs + am.fileName(),
               u"--storage.path="_qs + dir_.filePath(u"alertmanager"_qs),
               u"--web.listen-address=127.0.0.1:0"_qs, u"--cluster.listen-address="_qs,
               u"--log.level=info"_qs},
              u"alertmanager.log"_qs);
    const quint16 alertmanagerPort = kpw::test::waitForPortInLog(
        dir_.filePath(u"alertmanager.log"_qs), kpw::test::PrometheusSays, *alertmanagerProcess);
    QVERIFY(alertmanagerPort != 0);

    QFile yml(dir_.filePath(u"prometheus.yml"_qs));
    QVERIFY(yml.open(QIODevice::WriteOnly));
    // The numbers follow the arg() calls, not the order in the text: %1 is the rule file, %2 the
    // daemon's port and %3 Alertmanager's, although %3 stands before %2.
    yml.write(QStringLiteral("global:\n"
                             "  scrape_interval: 1s\n"
                             "  evaluation_interval: 1s\n"
                             "rule_files:\n"
                             "  - %1\n"
                             "alerting:\n"
                             "  alertmanagers:\n"
                             "    - static_configs:\n"
                             "        - targets: ['127.0.0.1:%3']\n"
                             "scrape_configs:\n"
                             "  - job_name: kpw58\n"
                             "    static_configs:\n"
                             "      - targets: ['127.0.0.1:%2']\n")
                  .arg(rules)
                  .arg(metricsPort)
                  .arg(alertmanagerPort)
                  .toUtf8());
    yml.close();
    // Prometheus repeats a firing alert to Alertmanager after this delay, in place of its default
    // of one minute.
    const QProcess* prometheusProcess =
        start(prometheus,
              {u"--config.file="_qs + yml.fileName(),
               u"--storage.tsdb.path="_qs + dir_.filePath(u"tsdb"_qs),
               u"--web.listen-address=127.0.0.1:0"_qs, u"--rules.alert.resend-delay=10s"_qs,
               u"--log.level=info"_qs},
              u"prometheus.log"_qs);
    prometheusPort_ = kpw::test::waitForPortInLog(dir_.filePath(u"prometheus.log"_qs),
                                                  kpw::test::PrometheusSays, *prometheusProcess);
    QVERIFY(prometheusPort_ != 0);
}

void TestPrometheusE2e::cleanupTestCase() {
    for (auto& p : processes_) {
        p->terminate();
        // A program that ignores the polite request for 5 s is killed, and the second wait
        // collects it. For the processes the second test has already ended, these calls return at
        // once.
        if (!p->waitForFinished(5000)) p->kill();
        p->waitForFinished();
    }
    // The logs vanish with dir_, so after a failure, or on request through the variable, the last
    // 3000 bytes of each are printed here.
    if (failed_ || qEnvironmentVariableIsSet("KPW58_E2E_LOGS")) {
        for (const QString& log : QDir(dir_.path()).entryList({u"*.log"_qs})) {
            QFile f(dir_.filePath(log));
            if (f.open(QIODevice::ReadOnly))
                qInfo().noquote() << "==" << log << "\n" << f.readAll().right(3000);
        }
        for (const Delivered& d : webhook_.alerts())
            qInfo().noquote() << "delivered" << d.status << d.alertname << d.controller << d.channel
                              << d.description;
    }
}

// Makes the asynchronous request look synchronous by running a local event loop, in which webhook
// deliveries are handled as well. An empty array can mean that no series matched or that the
// request failed.
QJsonArray TestPrometheusE2e::query(const QString& promql) {
    QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(prometheusPort_));
    QUrlQuery q;
    q.addQueryItem(u"query"_qs, promql);
    url.setQuery(q);
    QNetworkRequest request(url);
    request.setTransferTimeout(RequestLimitMs);
    std::unique_ptr<QNetworkReply> reply(network_.get(request));
    QEventLoop loop;
    // The reply cannot finish before the event loop runs, so connecting after get() misses no
    // signal.
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    if (reply->error() != QNetworkReply::NoError) return {};
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    return answer.value(u"data"_qs).toObject().value(u"result"_qs).toArray();
}

// Prometheus gives a sample as a pair of time and text, hence at(1). Controller b's K3 at 40
// becomes series["b"]["K3"] = "40"; a sample without a controller label goes under the empty name.
Series TestPrometheusE2e::vector(const QString& promql, const QString& label) {
    Series series;
    for (const QJsonValue& v : query(promql)) {
        const QJsonObject metric = v.toObject().value(u"metric"_qs).toObject();
        series[metric.value(u"controller"_qs).toString()][metric.value(label).toString()] =
            v.toObject().value(u"value"_qs).toArray().at(1).toString();
    }
    return series;
}

void TestPrometheusE2e::temperaturesAndAlerts() {
    auto five = [](const QStringList& values) {
        QMap<QString, QString> channels;
        // Index 0 is K1 and index 4 is K5, so the list must hold at least five values.
        for (int k = 0; k < 5; ++k)
            channels[QStringLiteral("K%1").arg(k + 1)] = values[k];
        return channels;
    };
    // Values are compared as text: c's simulator is given 05, but the metric is expected to read
    // 5.
    const Series expected = {{u"a"_qs, five({u"21"_qs, u"22"_qs, u"23"_qs, u"24"_qs, u"25"_qs})},
                             {u"b"_qs, five({u"10"_qs, u"11"_qs, u"40"_qs, u"13"_qs, u"14"_qs})},
                             {u"c"_qs, five({u"5"_qs, u"6"_qs, u"7"_qs, u"8"_qs, u"9"_qs})},
                             {u"d"_qs, five({u"15"_qs, u"15"_qs, u"15"_qs, u"15"_qs, u"15"_qs})}};
    // Prometheus gives its ALERTS series the value 1 while an alert is active.
    const Series firing = {{u"b"_qs, {{u"K3"_qs, u"1"_qs}}}};
    const QString alerts = u"ALERTS{alertname=\"KPW58OverTemperature\",alertstate=\"firing\"}"_qs;

    Series temperatures;
    Series alerting;
    QElapsedTimer waited;
    waited.start();
    // Both results have to be right in the same round. On a timeout the last ones seen go to the
    // comparisons below, so a failure shows what differed.
    while (waited.elapsed() < SettleLimitMs) {
        temperatures = vector(u"kpw58_temperature_celsius"_qs, u"channel"_qs);
        alerting = vector(alerts, u"channel"_qs);
        if (temperatures == expected && alerting == firing) break;
        QTest::qWait(500);
    }
    QCOMPARE(temperatures, expected);
    QCOMPARE(alerting, firing);
    // Every controller is connected, and no other alert fires: the link, the readings and the
    // history are healthy.
    const QMap<QString, QString> up = {{u"kpw58"_qs, u"1"_qs}};
    QCOMPARE(vector(u"kpw58_link_up"_qs, u"job"_qs),
             (Series{{u"a"_qs, up}, {u"b"_qs, up}, {u"c"_qs, up}, {u"d"_qs, up}}));
    // No alertstate is given, so an alert that is still pending would fail this as well.
    QCOMPARE(vector(u"ALERTS{alertname!=\"KPW58OverTemperature\"}"_qs, u"alertname"_qs), Series{});
    // The alert rule's channel is the window's red: b's K3 over-temperature in the metrics.
    QCOMPARE(vector(u"kpw58_over_temperature == 1"_qs, u"channel"_qs), firing);
}

void TestPrometheusE2e::deliveredInhibitedAndNoAllClearOnStop() {
    // The over-temperature reaches the webhook with its reading and threshold.
    QTRY_VERIFY_WITH_TIMEOUT(webhook_.has(u"firing"_qs, u"KPW58OverTemperature"_qs), SettleLimitMs);
    // Looks at every over-temperature delivery so far, so one for another controller or channel
    // fails the test even if b's K3 came too.
    for (const Delivered& d : webhook_.alerts()) {
        if (d.alertname != u"KPW58OverTemperature") continue;
        QCOMPARE(d.controller, u"b"_qs);
        QCOMPARE(d.channel, u"K3"_qs);
        QCOMPARE(d.summary, u"KPW58 b: przekroczona temperatura K3"_qs);
        QCOMPARE(d.description, u"K3: 40 °C, próg 30 °C"_qs);
    }

    // d's simulator goes: its link is lost (delivered), its readings go stale (firing in
    // Prometheus) and the lost link inhibits them (never delivered).
    lostSimulator_->kill();
    QTRY_VERIFY_WITH_TIMEOUT(webhook_.has(u"firing"_qs, u"KPW58LinkLost"_qs, u"d"_qs),
                             SettleLimitMs);
    const QString stale =
        u"ALERTS{alertname=\"KPW58StaleReadings\",alertstate=\"firing\",controller=\"d\"}"_qs;
    // The stale alert has to fire in Prometheus first; otherwise its absence from the webhook
    // would say nothing about inhibition.
    QTRY_VERIFY_WITH_TIMEOUT(!query(stale).isEmpty(), SettleLimitMs);
    QTest::qWait(DeliveryQuietMs);
    QVERIFY(!webhook_.has(u"firing"_qs, u"KPW58StaleReadings"_qs));

    // kpw58d stops: KPW58ServiceDown is delivered, and not one reading's all-clear.
    daemon_->terminate();
    // The outage begins once the process has really ended, so the wait for the alert starts after
    // that.
    QVERIFY(daemon_->waitForFinished(5000));
    QTRY_VERIFY_WITH_TIMEOUT(webhook_.has(u"firing"_qs, u"KPW58ServiceDown"_qs),
                             ServiceDownLimitMs);
    QTest::qWait(DeliveryQuietMs);
    // Alerts outside this list may be resolved without failing the test; for those in it, a single
    // resolved delivery is a failure.
    const QStringList readings = {u"KPW58OverTemperature"_qs, u"KPW58Dew"_qs, u"KPW58LinkLost"_qs,
                                  u"KPW58StaleReadings"_qs};
    for (const Delivered& d : webhook_.alerts())
        QVERIFY2(d.status == u"firing" || !readings.contains(d.alertname),
                 qPrintable(QStringLiteral("%1 %2 %3").arg(d.status, d.alertname, d.controller)));
    // Checked again because the lost link must go on holding back the stale readings after the
    // daemon has gone.
    QVERIFY(!webhook_.has(u"firing"_qs, u"KPW58StaleReadings"_qs));
    // In Prometheus the over-temperature still fires with the service gone.
    QCOMPARE(vector(u"ALERTS{alertname=\"KPW58OverTemperature\",alertstate=\"firing\"}"_qs,
                    u"channel"_qs),
             (Series{{u"b"_qs, {{u"K3"_qs, u"1"_qs}}}}));
}

// Provides a QCoreApplication, so the test has an event loop but needs no display.
QTEST_GUILESS_MAIN(TestPrometheusE2e)
#include "tst_prometheus_e2e.moc"
