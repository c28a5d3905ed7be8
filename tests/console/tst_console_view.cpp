// What the console says of a controller: its standing, the conditions and the age limit, the
// window's colours as CSS, and the chart's columns of a temperature log.
#include "console_chart.h"
#include "console_view.h"
#include "sample_log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace kpw;

Q_DECLARE_METATYPE(kpw::ControllerSnapshot)

namespace {

constexpr double Start = 1'800'000'000;
constexpr int Period = 60;

// A snapshot started at Start with a 60 s period; a frame at frameAge seconds before now
// (negative: none yet).
ControllerSnapshot snapshot(bool linkUp, double frameAge, double now, bool dew = false,
                            int overChannel = -1) {
    ControllerSnapshot s;
    s.linkUp = linkUp;
    s.pollSeconds = Period;
    s.watchStartedSeconds = Start;
    if (frameAge >= 0) {
        s.fields = ChannelFields{};
        s.lastFrameSeconds = now - frameAge;
        s.verdict.dew = dew;
        if (overChannel >= 0) s.verdict.overTemperature[size_t(overChannel)] = true;
    }
    return s;
}

QStringList kinds(const QList<Condition>& conditions) {
    QStringList out;
    for (const Condition& c : conditions)
        out << (c.channel >= 0 ? QStringLiteral("%1 %2").arg(c.kind).arg(c.channel) : c.kind);
    return out;
}

} // namespace

class TestConsoleView : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void standing_data();
    void standing();
    void cssColors();
    void chartColumns();
};

void TestConsoleView::standing_data() {
    QTest::addColumn<double>("now");
    QTest::addColumn<ControllerSnapshot>("snapshot");
    QTest::addColumn<QStringList>("conditions");
    QTest::addColumn<QString>("standing");
    const double now = Start + 3600;
    QTest::newRow("fresh and well") << now << snapshot(true, 10, now) << QStringList() << u"ok"_qs;
    QTest::newRow("three periods old: still live")
        << now << snapshot(true, 3 * Period, now) << QStringList() << u"ok"_qs;
    QTest::newRow("just over three periods: stale")
        << now << snapshot(true, 3 * Period + 1, now) << QStringList{u"stale"_qs} << u"stale"_qs;
    QTest::newRow("over-temperature K2") << now << snapshot(true, 5, now, false, 1)
                                         << QStringList{u"over_temperature 1"_qs} << u"alarm"_qs;
    QTest::newRow("dew first, then over-temperature")
        << now << snapshot(true, 5, now, true, 0)
        << QStringList{u"dew 4"_qs, u"over_temperature 0"_qs} << u"alarm"_qs;
    QTest::newRow("link lost with an old alarm: the alarm stays listed")
        << now << snapshot(false, 5 * Period, now, false, 2)
        << QStringList{u"over_temperature 2"_qs, u"link_lost"_qs, u"stale"_qs} << u"alarm"_qs;
    QTest::newRow("link lost, values well but old")
        << now << snapshot(false, 4 * Period, now) << QStringList{u"link_lost"_qs, u"stale"_qs}
        << u"link_lost"_qs;
    QTest::newRow("never answered, just started")
        << Start + 10 << snapshot(true, -1, Start + 10) << QStringList() << u"no_data"_qs;
    QTest::newRow("never answered for three periods: stale, never well")
        << Start + 3 * Period + 1 << snapshot(true, -1, Start + 3 * Period + 1)
        << QStringList{u"stale"_qs} << u"stale"_qs;
}

void TestConsoleView::standing() {
    QFETCH(double, now);
    QFETCH(ControllerSnapshot, snapshot);
    QFETCH(QStringList, conditions);
    QFETCH(QString, standing);
    QCOMPARE(kinds(conditionsOf(snapshot, now)), conditions);
    QCOMPARE(standingName(standingOf(snapshot, now)), standing);
    const QJsonObject view = controllerView(u"k"_qs, {{u"budynek"_qs, u"A"_qs}}, snapshot, now);
    QCOMPARE(view.value(u"standing").toString(), standing);
    QCOMPARE(view.value(u"stale").toBool(), conditions.contains(u"stale"_qs));
    QCOMPARE(view.value(u"labels").toArray(), (QJsonArray{QJsonArray{u"budynek"_qs, u"A"_qs}}));
    // No fields before the first frame: nothing that could look like a reading.
    QCOMPARE(view.contains(u"fields"), bool(snapshot.fields));
}

// The stored 0x00BBGGRR colours as the browser's #RRGGBB, and the window's indicator colours.
void TestConsoleView::cssColors() {
    QCOMPARE(cssColor(clRed), u"#FF0000"_qs);
    QCOMPARE(cssColor(clMaroon), u"#800000"_qs);
    QCOMPARE(cssColor(clAqua), u"#00FFFF"_qs);
    QCOMPARE(cssColor(ThresholdBlue), u"#8080FF"_qs);
    QCOMPARE(cssColor(Color(0x000001)), u"#010000"_qs);
    ControllerSnapshot s = snapshot(false, 1, Start);
    s.fields->eot[4] = {u"012"_qs, clMaroon};
    const QJsonObject view = controllerView(u"k"_qs, {}, s, Start);
    const QJsonObject link = view.value(u"link").toObject();
    QCOMPARE(link.value(u"text").toString(), u"Rozłączono"_qs);
    QCOMPARE(link.value(u"color").toString(), u"#FF0000"_qs);
    const QJsonObject k5 =
        view.value(u"fields").toObject().value(u"measured").toArray().at(4).toObject();
    QCOMPARE(k5.value(u"text").toString(), u"012"_qs);
    QCOMPARE(k5.value(u"color").toString(), u"#800000"_qs);
}

// Two days of one-minute records with an outage: each series comes as at most one point per
// column, the outage breaks the line (null), and the whole log is the default range.
void TestConsoleView::chartColumns() {
    QTemporaryDir dir;
    const QLocale locale = QLocale::system();
    const QDateTime start(QDate(2027, 1, 1), QTime(0, 0));
    QVERIFY(sample::writeSampleFiles(dir.path(), start, 2 * 1440, locale,
                                     [](qint64 m) { return m >= 600 && m < 700; }));
    ConsoleChart chart(dir.path());
    constexpr int Columns = 200;
    const QJsonObject all = QJsonDocument::fromJson(chart.range(0, 0, Columns)).object();
    QCOMPARE(all.value(u"error").toString(), QString());
    QCOMPARE(all.value(u"records").toInt(), 2 * 1440 - 100);
    QCOMPARE(all.value(u"from").toDouble(), double(start.toSecsSinceEpoch()));
    QCOMPARE(all.value(u"to").toDouble(),
             double(start.addSecs(60 * (2 * 1440 - 1)).toSecsSinceEpoch()));
    const QJsonArray series = all.value(u"series").toArray();
    QCOMPARE(series.size(), 15);
    const QJsonObject k1 = series.at(0).toObject();
    const QJsonArray keys = k1.value(u"keys").toArray();
    QVERIFY(keys.size() > Columns / 2 && keys.size() <= Columns + 4);
    const QJsonArray lows = k1.value(u"lows").toArray(), highs = k1.value(u"highs").toArray();
    QCOMPARE(lows.size(), keys.size());
    int breaks = 0;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (lows.at(i).isNull()) {
            QVERIFY(highs.at(i).isNull());
            ++breaks;
            continue;
        }
        QVERIFY(lows.at(i).toDouble() <= highs.at(i).toDouble());
    }
    QCOMPARE(breaks, 1);
    // A view of one hour has room for every record: 61 of them, and no marks beyond it.
    const double from = double(start.addSecs(3600).toSecsSinceEpoch());
    const QJsonObject hour = QJsonDocument::fromJson(chart.range(from, from + 3600, 1000)).object();
    const QJsonArray hourKeys =
        hour.value(u"series").toArray().at(0).toObject().value(u"keys").toArray();
    QVERIFY(hourKeys.size() >= 2 && hourKeys.size() <= 63);
    for (const QJsonValue& mark : hour.value(u"marks").toArray())
        QVERIFY(mark.toArray().at(0).toDouble() >= from &&
                mark.toArray().at(0).toDouble() <= from + 3600);
    // A request beyond the bound is limited, never refused or grown without end.
    const QJsonObject wide = QJsonDocument::fromJson(chart.range(0, 0, 1'000'000)).object();
    QVERIFY(wide.value(u"series").toArray().at(0).toObject().value(u"keys").toArray().size() <=
            MaxChartColumns + 4);
}

QTEST_GUILESS_MAIN(TestConsoleView)
#include "tst_console_view.moc"
