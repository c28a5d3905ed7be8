// End to end with the real server: kpw58d watches three simulators on loopback, a Prometheus
// of the test's own (temporary storage, 1 s scrape and rule intervals, loopback only) scrapes
// it with the shipped alert rules, and its HTTP API must show the simulators' temperatures and
// the over-temperature alert for exactly the one channel a simulator puts over its threshold.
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
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Bounds only a failing run: the wait ends as soon as the temperatures and the alert both match.
constexpr int SettleLimitMs = 90000;
constexpr int RequestLimitMs = 5000;

// A port nothing listens on at this moment.
quint16 freePort() {
    QTcpServer probe;
    // Port 0 lets the system choose. The probe closes when the function returns, which frees the
    // number for the program started next.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One simulated controller. Both lists hold five comma-separated numbers for K1 to K5, passed
// unchanged on the command line.
struct Simulator {
    const char* serial;
    QString temps;
    QString th;
};

// name → (channel → value) of one instant query's vector.
using Series = QMap<QString, QMap<QString, QString>>;

} // namespace

// initTestCase() starts the chain once: three simulators, the daemon that polls them, and
// Prometheus that scrapes the daemon. The test function then asks Prometheus alone, through
// query(), so a value it sees has passed through every stage. cleanupTestCase() stops the
// processes and prints their logs after a failure.
class TestPrometheusE2e : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void temperaturesAndAlerts();

  private:
    QJsonArray query(const QString& promql);
    QProcess* start(const QString& program, const QStringList& arguments, const QString& log);

    // Declared first and so destroyed last: the configuration, the logs and the stored series stay
    // on disk until the process objects are gone.
    QTemporaryDir dir_;
    QNetworkAccessManager network_;
    std::vector<std::unique_ptr<QProcess>> processes_;
    quint16 prometheusPort_ = 0;
};

// Keeps ownership in processes_. The returned pointer stays valid when the vector grows, since
// only the unique_ptrs move and not the processes.
QProcess* TestPrometheusE2e::start(const QString& program, const QStringList& arguments,
                                   const QString& log) {
    auto p = std::make_unique<QProcess>();
    // Both output streams go into one log file, in a folder cleanupTestCase() reads. The channel
    // mode and the file have to be set before start().
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->setStandardOutputFile(dir_.filePath(log));
    p->start(program, arguments);
    p->waitForStarted();
    processes_.push_back(std::move(p));
    return processes_.back().get();
}

void TestPrometheusE2e::initTestCase() {
    const QString prometheus = QStandardPaths::findExecutable(u"prometheus"_qs);
    // A skip in initTestCase() skips the test function too, so a machine without Prometheus
    // reports a skip and not a failure.
    if (prometheus.isEmpty()) QSKIP("prometheus missing (Debian package prometheus)");
    const QString sim = QString::fromLocal8Bit(qgetenv("KPW58_SIM"));
    const QString daemon = QString::fromLocal8Bit(qgetenv("KPW58D"));
    const QString rules = QString::fromLocal8Bit(qgetenv("KPW58_RULES"));
    // The build or the caller names the three files in environment variables. An unset one gives a
    // path that does not exist and stops the run here.
    QVERIFY(QFile::exists(sim) && QFile::exists(daemon) && QFile::exists(rules));
    QVERIFY(dir_.isValid());

    // Three controllers; only b's K3 is over its threshold (40 > 30).
    const Simulator sims[] = {{"101", u"21,22,23,24,25"_qs, u"50,50,50,50,50"_qs},
                              {"102", u"10,11,40,13,14"_qs, u"30,30,30,30,30"_qs},
                              {"103", u"05,06,07,08,09"_qs, u"30,30,30,30,30"_qs}};
    QByteArray ini;
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        const quint16 port = freePort();
        start(sim,
              {u"--port"_qs, QString::number(port), u"--serial"_qs,
               QString::fromLatin1(sims[i].serial), u"--mode"_qs, u"55555"_qs, u"--th"_qs,
               sims[i].th, u"--tl"_qs, u"00,00,00,00,00"_qs, u"--temp"_qs, sims[i].temps,
               u"--relay"_qs, u"WYL,WYL,WYL,WYL,WYL"_qs, u"--no-drift"_qs},
              QStringLiteral("sim-%1.log").arg(QLatin1String(names[i])));
        // The section's name becomes the controller label in the metrics, so a, b and c return as
        // the outer keys of the expected series. Address, port and serial must match what the
        // simulator was started with.
        ini += QByteArray("[") + names[i] + "]\nadres=127.0.0.1\nport=" + QByteArray::number(port) +
               "\nnr-seryjny=" + sims[i].serial + "\n";
    }
    QFile config(dir_.filePath(u"kpw58d.ini"_qs));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(ini);
    // Closing writes the buffered text out before the daemon opens the file.
    config.close();

    const quint16 metricsPort = freePort();
    start(daemon,
          {u"--config"_qs, config.fileName(), u"--katalog-danych"_qs, dir_.filePath(u"dane"_qs),
           u"--listen"_qs, QStringLiteral("127.0.0.1:%1").arg(metricsPort), u"--okres-ms"_qs,
           u"1000"_qs},
          u"kpw58d.log"_qs);

    // Kept in a member because query() builds its address from it.
    prometheusPort_ = freePort();
    QFile yml(dir_.filePath(u"prometheus.yml"_qs));
    QVERIFY(yml.open(QIODevice::WriteOnly));
    yml.write(QStringLiteral("global:\n"
                             "  scrape_interval: 1s\n"
                             "  evaluation_interval: 1s\n"
                             "rule_files:\n"
                             "  - %1\n"
                             "scrape_configs:\n"
                             "  - job_name: kpw58\n"
                             "    static_configs:\n"
                             "      - targets: ['127.0.0.1:%2']\n")
                  .arg(rules)
                  .arg(metricsPort)
                  .toUtf8());
    yml.close();
    start(prometheus,
          {u"--config.file="_qs + yml.fileName(),
           u"--storage.tsdb.path="_qs + dir_.filePath(u"tsdb"_qs),
           QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(prometheusPort_),
           u"--log.level=warn"_qs},
          u"prometheus.log"_qs);
}

// Asks each process to end, kills it after 5 seconds if it has not, and waits again, so the logs
// are complete before they are read below.
void TestPrometheusE2e::cleanupTestCase() {
    for (auto& p : processes_) {
        p->terminate();
        if (!p->waitForFinished(5000)) p->kill();
        p->waitForFinished();
    }
    // The variable prints the logs of a passing run as well. Each log is cut to its last 3000
    // bytes.
    if (QTest::currentTestFailed() || qEnvironmentVariableIsSet("KPW58_E2E_LOGS"))
        for (const QString& log : QDir(dir_.path()).entryList({u"*.log"_qs})) {
            QFile f(dir_.filePath(log));
            if (f.open(QIODevice::ReadOnly))
                qInfo().noquote() << "==" << log << "\n" << f.readAll().right(3000);
        }
}

// Runs one instant query and waits for the reply. A failed request and an answer without
// data.result both give an empty array, so the caller's loop simply tries again while Prometheus
// is still starting.
QJsonArray TestPrometheusE2e::query(const QString& promql) {
    QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(prometheusPort_));
    QUrlQuery q;
    q.addQueryItem(u"query"_qs, promql);
    url.setQuery(q);
    QNetworkRequest request(url);
    // The loop below ends only when the reply finishes. The time limit makes a silent server
    // finish it with an error, which keeps the test from hanging.
    request.setTransferTimeout(RequestLimitMs);
    std::unique_ptr<QNetworkReply> reply(network_.get(request));
    QEventLoop loop;
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    if (reply->error() != QNetworkReply::NoError) return {};
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    return answer.value(u"data"_qs).toObject().value(u"result"_qs).toArray();
}

void TestPrometheusE2e::temperaturesAndAlerts() {
    // Turns the query's vector into a Series, keyed by the controller and then by the given label.
    auto vector = [this](const QString& promql, const QString& label) {
        Series series;
        for (const QJsonValue& v : query(promql)) {
            const QJsonObject metric = v.toObject().value(u"metric"_qs).toObject();
            // Prometheus gives each value as a pair of a timestamp and a text, so the text at
            // index 1 is taken. For b's K3 this sets series["b"]["K3"] to "40".
            series[metric.value(u"controller"_qs).toString()][metric.value(label).toString()] =
                v.toObject().value(u"value"_qs).toArray().at(1).toString();
        }
        return series;
    };
    const Series expected = {{u"a"_qs,
                              {{u"K1"_qs, u"21"_qs},
                               {u"K2"_qs, u"22"_qs},
                               {u"K3"_qs, u"23"_qs},
                               {u"K4"_qs, u"24"_qs},
                               {u"K5"_qs, u"25"_qs}}},
                             {u"b"_qs,
                              {{u"K1"_qs, u"10"_qs},
                               {u"K2"_qs, u"11"_qs},
                               {u"K3"_qs, u"40"_qs},
                               {u"K4"_qs, u"13"_qs},
                               {u"K5"_qs, u"14"_qs}}},
                             {u"c"_qs,
                              {{u"K1"_qs, u"5"_qs},
                               {u"K2"_qs, u"6"_qs},
                               {u"K3"_qs, u"7"_qs},
                               {u"K4"_qs, u"8"_qs},
                               {u"K5"_qs, u"9"_qs}}}};
    // ALERTS is a series Prometheus keeps itself, with the value 1 for each active alert. The same
    // map serves below for the over-temperature metric, whose value is also 1.
    const Series firing = {{u"b"_qs, {{u"K3"_qs, u"1"_qs}}}};
    const QString alerts = u"ALERTS{alertname=\"KPW58OverTemperature\",alertstate=\"firing\"}"_qs;

    Series temperatures;
    Series alerting;
    QElapsedTimer waited;
    waited.start();
    // Both results must match in the same round, because the temperatures can arrive before the
    // alert fires.
    while (waited.elapsed() < SettleLimitMs) {
        temperatures = vector(u"kpw58_temperature_celsius"_qs, u"channel"_qs);
        alerting = vector(alerts, u"channel"_qs);
        if (temperatures == expected && alerting == firing) break;
        QTest::qWait(500);
    }
    // Repeated after the loop so that a run that timed out fails with the last values seen.
    QCOMPARE(temperatures, expected);
    QCOMPARE(alerting, firing);
    // Every controller is connected, and no other alert fires: the link, the readings and the
    // history are healthy.
    QCOMPARE(vector(u"kpw58_link_up"_qs, u"job"_qs), (Series{{u"a"_qs, {{u"kpw58"_qs, u"1"_qs}}},
                                                             {u"b"_qs, {{u"kpw58"_qs, u"1"_qs}}},
                                                             {u"c"_qs, {{u"kpw58"_qs, u"1"_qs}}}}));
    // No alertstate is given, so an alert that is merely pending counts as well.
    QCOMPARE(vector(u"ALERTS{alertname!=\"KPW58OverTemperature\"}"_qs, u"alertname"_qs), Series{});
    // The alert rule's channel is the window's red: b's K3 over-temperature in the metrics.
    QCOMPARE(vector(u"kpw58_over_temperature == 1"_qs, u"channel"_qs), firing);
}

QTEST_GUILESS_MAIN(TestPrometheusE2e)
#include "tst_prometheus_e2e.moc"
