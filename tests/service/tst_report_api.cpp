// The console's "Raport" through the service's API: the report of a controller's folder as a
// PDF or CSV download, and the Polish refusals of bad queries.
#include "report_api.h"
#include "sample_log.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <ctime>

using namespace kpw;

Q_DECLARE_METATYPE(kpw::HttpRequest)

class TestReportApi : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { qunsetenv("TZ"), tzset(); }
    void answers_data();
    void answers();

  private:
    QTemporaryDir dir_;
    ControllerConfig controller_;
};

void TestReportApi::initTestCase() {
    qputenv("TZ", "Europe/Warsaw");
    tzset();
    controller_.name = QStringLiteral("chlodnia-1");
    controller_.folder = dir_.path() + QStringLiteral("/chlodnia-1");
    QVERIFY(QDir().mkpath(controller_.folder));
    QFile log(controller_.folder + QStringLiteral("/KPW58_Temperatury.csv"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    QByteArray text = sample::headerLine();
    const QDateTime start(QDate(2026, 12, 1), QTime(0, 0), QTimeZone("Europe/Warsaw"));
    for (int m = 0; m < 2 * 1440; ++m)
        text += sample::recordLine(start.addSecs(60 * m), sample::dayReading(m),
                                   QLocale(QStringLiteral("pl_PL")));
    QVERIFY(log.write(text) == text.size());
}

void TestReportApi::answers_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("bodyStart");
    const QByteArray text = "text/plain; charset=utf-8";
    QTest::newRow("csv") << QByteArray("GET") << "od=2026-12-01&do=2026-12-02&format=csv&kanaly=K2"
                         << 200 << QByteArray("text/csv; charset=utf-8")
                         << QByteArray("rodzaj;kanał;");
    QTest::newRow("pdf") << QByteArray("GET")
                         << "od=2026-12-01&do=2026-12-02&format=pdf&strefa=Europe/Warsaw" << 200
                         << QByteArray("application/pdf") << QByteArray("%PDF-");
    QTest::newRow("no dates") << QByteArray("GET") << "format=pdf" << 400 << text
                              << QByteArray("podaj od=RRRR-MM-DD i do=RRRR-MM-DD");
    QTest::newRow("reversed") << QByteArray("GET") << "od=2026-12-02&do=2026-12-01&format=csv"
                              << 400 << text << QByteArray("do jest wcześniej niż od");
    QTest::newRow("two years") << QByteArray("GET") << "od=2025-01-01&do=2026-12-31&format=csv"
                               << 400 << text << QByteArray("okres dłuższy niż 366 dni");
    QTest::newRow("format") << QByteArray("GET") << "od=2026-12-01&do=2026-12-02&format=xlsx" << 400
                            << text << QByteArray("format=pdf albo format=csv");
    QTest::newRow("channel") << QByteArray("GET")
                             << "od=2026-12-01&do=2026-12-02&format=csv&kanaly=K6" << 400 << text
                             << QByteArray("kanaly: K1 do K5");
    QTest::newRow("zone") << QByteArray("GET")
                          << "od=2026-12-01&do=2026-12-02&format=csv&strefa=Nigdzie" << 400 << text
                          << QByteArray("nieznana strefa czasowa Nigdzie");
    QTest::newRow("POST") << QByteArray("POST") << "od=2026-12-01&do=2026-12-02&format=csv" << 405
                          << text << QByteArray("tylko GET");
}

void TestReportApi::answers() {
    QFETCH(QByteArray, method);
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, bodyStart);
    HttpRequest request;
    request.method = method;
    request.path = reportPath(controller_.name);
    request.query = QUrlQuery(query);
    const HttpResponse r = answerReport(request, controller_, {});
    QCOMPARE(r.status, status);
    QCOMPARE(r.contentType, contentType);
    QVERIFY2(r.body.startsWith(bodyStart), r.body.left(200).constData());
    if (status != 200) return;
    QCOMPARE(request.path, QStringLiteral("/api/controllers/chlodnia-1/report"));
    QByteArray disposition;
    for (const auto& [name, value] : r.headers)
        if (name == "Content-Disposition") disposition = value;
    QVERIFY2(
        disposition.startsWith("attachment; filename=\"raport_chlodnia-1_2026-12-01_2026-12-02."),
        disposition.constData());
    if (contentType.startsWith("text/csv")) {
        // Only the channel asked for, with its figures.
        QVERIFY(r.body.contains(
            "\nkanał;K2;2026-12-01T00:00:00+01:00;2026-12-03T00:00:00+01:00;172800;2880;"));
        QVERIFY(!r.body.contains("kanał;K1;"));
    } else {
        QVERIFY(r.body.size() > 20000);
        QVERIFY(r.body.trimmed().endsWith("%%EOF"));
    }
}

QTEST_MAIN(TestReportApi)
#include "tst_report_api.moc"
