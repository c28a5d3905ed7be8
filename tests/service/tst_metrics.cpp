// The metrics of the controllers: what a frame shown by the window's own rules gives, what
// the link and history events count, and the text that Prometheus reads (promtool checks it).
#include "controller_feed.h"
#include "frame_fixture.h"
#include "metrics.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace kpw;
using TestChannel = kpwtest::ChannelValues;
using kpwtest::Display;
using kpwtest::FrameValues;

// Makes the type known to Qt's metatype system, which addColumn and QFETCH use to carry a whole
// channel through the test table. The macro specialises a Qt template, so it has to stand outside
// any namespace.
Q_DECLARE_METATYPE(kpwtest::ChannelValues)

namespace {

// The samples of one controller's render, "name{labels}" → value text.
QMap<QString, QString> samples(const QByteArray& text) {
    QMap<QString, QString> out;
    for (const QByteArray& line : text.split('\n')) {
        // Drops the HELP and TYPE lines, and the empty piece that split leaves after a final
        // newline.
        if (line.isEmpty() || line.startsWith('#')) continue;
        // Cuts at the last blank, because a label value may hold blanks itself. From
        // kpw58_mode{controller="c",channel="K2"} 1 the key is everything up to the brace and the
        // value is "1". A line with a timestamp after its value would be cut in the wrong place.
        const qsizetype blank = line.lastIndexOf(' ');
        out.insert(QString::fromUtf8(line.left(blank)), QString::fromUtf8(line.mid(blank + 1)));
    }
    return out;
}

// Passes one frame through the window's rules and then the feed, as controller "c" with a period
// of 60 s and a start time of 1000. The text is rendered while the feed still lives; a feed that
// goes takes its controller out of the registry. The registry is declared first so that it
// outlives the feed.
QByteArray renderFrame(const FrameValues& values) {
    Display display;
    display.show(values);
    MetricsRegistry registry;
    ControllerFeed feed(registry, u"c"_qs, 60, 1000);
    feed.frameAccepted(display.fields(), display.verdict, 1234.5);
    return registry.render();
}

// Builds the lookup key as text, so the label order and spacing must match the rendered line
// exactly. k counts from 1, as in K1 to K5, while the frame's array counts from 0.
QString channelSample(const char* name, int k) {
    return QStringLiteral("%1{controller=\"c\",channel=\"K%2\"}").arg(QLatin1String(name)).arg(k);
}

} // namespace

// Each slot builds its own registry and feeds, so the tests share no state and may run alone or in
// any order. QtTest finds the slots through the meta-object and pairs a test with its table by the
// _data suffix.
class TestMetrics : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void channelOfAFrame_data();
    void channelOfAFrame();
    void dewAlarmOnK5();
    void linkAndCounters();
    void staleReadingsWithheld();
    void infoAndReload();
    void promtoolAcceptsTheText();
};

void TestMetrics::channelOfAFrame_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<TestChannel>("values");
    // Expected values; an empty text means no sample at all.
    QTest::addColumn<QString>("temperature");
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("high");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("relay");
    QTest::addColumn<QString>("over");
    // The braces and the expected texts run in different orders. A channel is given as high
    // threshold (TH), low threshold, mode, reading, relay text; the expectations are reading, low,
    // high, mode, relay, over-temperature. The values streamed into newRow must follow the order
    // and types of the columns above.
    auto row = [](const char* name, int k, TestChannel v, const char* t, const char* lo,
                  const char* hi, const char* m, const char* r, const char* o) {
        QTest::newRow(name) << k << v << QString::fromUtf8(t) << QString::fromUtf8(lo)
                            << QString::fromUtf8(hi) << QString::fromUtf8(m) << QString::fromUtf8(r)
                            << QString::fromUtf8(o);
    };
    row("quiet", 1, {u"030"_qs, u"020"_qs, u"5"_qs, u"025"_qs, u"WYL"_qs}, "25", "20", "30", "5",
        "0", "0");
    row("over TH", 2, {u"030"_qs, u"020"_qs, u"5"_qs, u"031"_qs, u"WL "_qs}, "31", "20", "30", "5",
        "1", "1");
    // The comparison with TH is strict: 30 against 30 gives 0, while 31 in the row before gives 1.
    row("at TH", 3, {u"030"_qs, u"020"_qs, u"5"_qs, u"030"_qs, u"WL "_qs}, "30", "20", "30", "5",
        "1", "0");
    // Numbers are rendered without their padding, so "-05" becomes "-5". The reading -10 lies
    // below -5 and raises nothing.
    row("negative", 4, {u"-05"_qs, u"-20"_qs, u"5"_qs, u"-10"_qs, u"WYL"_qs}, "-10", "-20", "-5",
        "5", "0", "0");
    row("leading blank", 1, {u"030"_qs, u" 20"_qs, u"5"_qs, u" 25"_qs, u"WYL"_qs}, "25", "20", "30",
        "5", "0", "0");
    // A missing reading removes only its own sample; it does not turn into 0, and the thresholds,
    // mode and relay remain.
    row("no reading (yellow)", 1, {u"030"_qs, u"020"_qs, u"5"_qs, u"---"_qs, u"WYL"_qs}, "", "20",
        "30", "5", "0", "0");
    // A relay text that is neither on nor off gives no relay sample, whereas the over-temperature
    // gauge is still present with 0.
    row("no TH (yellow)", 1, {u"---"_qs, u"020"_qs, u"5"_qs, u"025"_qs, u"ABC"_qs}, "25", "20", "",
        "5", "", "0");
    // Only leading blanks are accepted: a hex form, an inner blank and a trailing blank all give
    // no sample. The relay text is case-sensitive, so "wl " is unknown.
    row("not a number", 2, {u"0x1"_qs, u"2 0"_qs, u"5"_qs, u"25 "_qs, u"wl "_qs}, "", "", "", "5",
        "", "0");
    // The rules' whole-number conversion counts "25 " as 0: red against a negative TH.
    row("red though no number", 2, {u"-01"_qs, u"020"_qs, u"5"_qs, u"25 "_qs, u"WYL"_qs}, "", "20",
        "-1", "5", "0", "1");
    // The reading 10 is well under TH 30, yet 1 is expected. The gauge follows the window's red,
    // which is more than a comparison of the reading with TH.
    row("mode 1, relay off", 3, {u"030"_qs, u"020"_qs, u"1"_qs, u"010"_qs, u"WYL"_qs}, "10", "20",
        "30", "1", "0", "1");
    row("mode 3, relay on", 3, {u"030"_qs, u"020"_qs, u"3"_qs, u"010"_qs, u"WL "_qs}, "10", "20",
        "30", "3", "1", "1");
    row("RWL", 4, {u"030"_qs, u"020"_qs, u"6"_qs, u"010"_qs, u"RWL"_qs}, "10", "20", "30", "6", "1",
        "1");
    row("mode 9, relay on", 1, {u"030"_qs, u"020"_qs, u"9"_qs, u"010"_qs, u"WL "_qs}, "10", "20",
        "30", "9", "1", "1");
    // Mode 8 shows "---" on lime, and the relay copied from K2 (quiet: "ZWA").
    row("mode 8 over TH", 3, {u"030"_qs, u"020"_qs, u"8"_qs, u"099"_qs, u"WL "_qs}, "", "", "", "8",
        "", "0");
    row("mode not a digit", 5, {u"030"_qs, u"020"_qs, u"x"_qs, u"010"_qs, u"WYL"_qs}, "10", "20",
        "30", "", "0", "0");
}

void TestMetrics::channelOfAFrame() {
    QFETCH(int, channel);
    QFETCH(TestChannel, values);
    QFETCH(QString, temperature);
    QFETCH(QString, low);
    QFETCH(QString, high);
    QFETCH(QString, mode);
    QFETCH(QString, relay);
    QFETCH(QString, over);
    FrameValues frame;
    // Only the channel under test is replaced; the others keep the fixture's defaults.
    frame[channel - 1] = values;
    QMap<QString, QString> s;
    if (values.mode == u"x") {
        // A mode that is no digit ends the frame's handling with an error: the feed never
        // gets such a frame, but a snapshot of these fields must still render soundly.
        Display display;
        // The display stands outside the try block so that its fields and verdict can still be
        // read after the error, in whatever state it left them.
        try {
            display.show(frame);
        } catch (...) {
        }
        MetricsRegistry registry;
        ControllerFeed feed(registry, u"c"_qs, 60, 0);
        feed.frameAccepted(display.fields(), display.verdict, 1);
        s = samples(registry.render());
    } else {
        s = samples(renderFrame(frame));
    }
    const std::pair<const char*, QString> expected[] = {{"kpw58_temperature_celsius", temperature},
                                                        {"kpw58_threshold_low_celsius", low},
                                                        {"kpw58_threshold_high_celsius", high},
                                                        {"kpw58_mode", mode},
                                                        {"kpw58_relay_on", relay},
                                                        {"kpw58_over_temperature", over}};
    for (const auto& [name, value] : expected) {
        const QString key = channelSample(name, channel);
        // Absence is tested with contains, because value() on a missing key would give an empty
        // text and hide the difference. In the other branch the "(none)" default makes a missing
        // sample readable in the failure message.
        if (value.isEmpty())
            QVERIFY2(!s.contains(key), qPrintable(key + u" = "_qs + s.value(key)));
        else
            QCOMPARE(s.value(key, u"(none)"_qs), value);
    }
}

void TestMetrics::dewAlarmOnK5() {
    FrameValues dew;
    dew[4] = {u"030"_qs, u"020"_qs, u"9"_qs, u"040"_qs, u"WL "_qs}; // over TH too
    const auto s = samples(renderFrame(dew));
    QCOMPARE(s.value(u"kpw58_dew_alarm{controller=\"c\"}"_qs), u"1"_qs);
    // Maroon, not red: the window raises no over-temperature for K5 then.
    QCOMPARE(s.value(channelSample("kpw58_over_temperature", 5)), u"0"_qs);
    // RWL raises the alarm too, here in mode 1 and with a reading of 10, far below TH.
    FrameValues rwl;
    rwl[4] = {u"030"_qs, u"020"_qs, u"1"_qs, u"010"_qs, u"RWL"_qs};
    QCOMPARE(samples(renderFrame(rwl)).value(u"kpw58_dew_alarm{controller=\"c\"}"_qs), u"1"_qs);
    FrameValues none;
    // The relay text begins like the one for on but differs in its last character. The alarm gauge
    // must then be present with 0, not missing.
    none[4] = {u"030"_qs, u"020"_qs, u"9"_qs, u"010"_qs, u"WL"_qs + QChar(u'x')};
    QCOMPARE(samples(renderFrame(none)).value(u"kpw58_dew_alarm{controller=\"c\"}"_qs), u"0"_qs);
}

void TestMetrics::linkAndCounters() {
    MetricsRegistry registry;
    {
        ControllerFeed feed(registry, u"a"_qs, 300, 100);
        // Renders anew on each call, so every check sees the state at that moment. A missing
        // sample comes back as an empty text, distinct from "0", and the isEmpty checks below rely
        // on that.
        auto value = [&](const char* name) {
            return samples(registry.render())
                .value(QStringLiteral("%1{controller=\"a\"}").arg(QLatin1String(name)));
        };
        // Before any frame: the link, the period and the counters, no reading, no frame time.
        QCOMPARE(value("kpw58_link_up"), u"0"_qs);
        QCOMPARE(value("kpw58_poll_period_seconds"), u"300"_qs);
        QCOMPARE(value("kpw58_watch_started_timestamp_seconds"), u"100"_qs);
        QCOMPARE(value("kpw58_frames_total"), u"0"_qs);
        QVERIFY(value("kpw58_last_frame_timestamp_seconds").isEmpty());
        QVERIFY(value("kpw58_dew_alarm").isEmpty());
        // The brace restricts the search to samples; a HELP or TYPE line may name the metric
        // without it.
        QVERIFY(!registry.render().contains("kpw58_temperature_celsius{"));

        feed.connectionFailed();
        feed.connectionFailed();
        QCOMPARE(value("kpw58_connection_failures_total"), u"2"_qs);
        // Failed attempts leave the link as it was, so the time of change is still the start of
        // the watch, 100.
        QCOMPARE(value("kpw58_link_changed_timestamp_seconds"), u"100"_qs);
        feed.setLinkUp(true, 110);
        QCOMPARE(value("kpw58_link_up"), u"1"_qs);
        QCOMPARE(value("kpw58_link_changed_timestamp_seconds"), u"110"_qs);
        Display display;
        display.show(FrameValues{});
        // Twelve significant digits check that the time is written neither rounded nor with an
        // exponent. A quarter is exact in binary, so the text can be compared literally.
        feed.frameAccepted(display.fields(), display.verdict, 1797443380.25);
        QCOMPARE(value("kpw58_frames_total"), u"1"_qs);
        QCOMPARE(value("kpw58_last_frame_timestamp_seconds"), u"1797443380.25"_qs);
        feed.historyWriteFailed();
        QCOMPARE(value("kpw58_history_write_errors_total"), u"1"_qs);
        // A loss takes two calls, one to report the loss and one to turn the link gauge off;
        // together they must count a single loss.
        feed.linkLost();
        feed.setLinkUp(false, 120);
        QCOMPARE(value("kpw58_link_up"), u"0"_qs);
        QCOMPARE(value("kpw58_link_losses_total"), u"1"_qs);
        QCOMPARE(value("kpw58_link_changed_timestamp_seconds"), u"120"_qs);
        // The close after a loss changes nothing more.
        feed.setLinkUp(false, 125);
        QCOMPARE(value("kpw58_link_changed_timestamp_seconds"), u"120"_qs);
        // The last frame's readings stay while the link is down.
        QVERIFY(registry.render().contains("kpw58_temperature_celsius{controller=\"a\""));
    }
    // A controller that stops watching leaves the metrics.
    QCOMPARE(registry.size(), 0);
    QVERIFY(!registry.render().contains("controller="));
}

// Three periods after the last frame the readings go; the link, the frame time, the counters
// and the alarm gauges stay, the alarms at their last state. The next frame brings all back.
void TestMetrics::staleReadingsWithheld() {
    MetricsRegistry registry;
    ControllerFeed feed(registry, u"c"_qs, 60, 100);
    FrameValues values;
    values[1] = {u"030"_qs, u"020"_qs, u"1"_qs, u"040"_qs, u"WL "_qs}; // K2 over its TH
    Display display;
    display.show(values);
    // Two clocks go in: 1000 is the frame time in seconds that appears in the metrics, 5000 a
    // millisecond count against which checkStale measures age.
    feed.frameAccepted(display.fields(), display.verdict, 1000, 5000);
    const auto live = samples(registry.render());
    QCOMPARE(live.value(channelSample("kpw58_temperature_celsius", 2)), u"40"_qs);
    // Three periods of 60 s are 180000 ms. At 184999 the age is one millisecond short and the
    // whole render must be unchanged; at 185000 the limit is reached and the readings go.
    feed.checkStale(5000 + 3 * 60000 - 1);
    QCOMPARE(samples(registry.render()), live);
    feed.checkStale(5000 + 3 * 60000);
    const auto stale = samples(registry.render());
    for (const char* gone : {"kpw58_temperature_celsius", "kpw58_threshold_low_celsius",
                             "kpw58_threshold_high_celsius", "kpw58_mode", "kpw58_relay_on"})
        QVERIFY2(!stale.contains(channelSample(gone, 2)), gone);
    QCOMPARE(stale.value(channelSample("kpw58_over_temperature", 2)), u"1"_qs);
    QCOMPARE(stale.value(u"kpw58_dew_alarm{controller=\"c\"}"_qs), u"0"_qs);
    QCOMPARE(stale.value(u"kpw58_last_frame_timestamp_seconds{controller=\"c\"}"_qs), u"1000"_qs);
    QCOMPARE(stale.value(u"kpw58_frames_total{controller=\"c\"}"_qs), u"1"_qs);
    QCOMPARE(stale.value(u"kpw58_stale{controller=\"c\"}"_qs), u"1"_qs);
    feed.frameAccepted(display.fields(), display.verdict, 2000, 200000);
    QCOMPARE(samples(registry.render()).value(channelSample("kpw58_temperature_celsius", 2)),
             u"40"_qs);
    // The frame time read back after a restart: shown at once, with no readings.
    ControllerFeed restarted(registry, u"b"_qs, 60, 100);
    restarted.restoreLastFrame(900);
    const auto b = samples(registry.render());
    QCOMPARE(b.value(u"kpw58_last_frame_timestamp_seconds{controller=\"b\"}"_qs), u"900"_qs);
    QVERIFY(!registry.render().contains("kpw58_temperature_celsius{controller=\"b\""));
}

void TestMetrics::infoAndReload() {
    MetricsRegistry registry;
    ControllerFeed feed(registry, u"a"_qs, 60, 100);
    // The info needs a feed of that name to exist already. The last value holds two quotes and a
    // backslash, which the text format writes with a backslash before each; the literal expected
    // below doubles these once more for C++.
    registry.setInfo(u"a"_qs, {"10.0.0.5",
                               "5858",
                               "1001",
                               {{"budynek", u"B2"_qs}, {"opis", u"chłodnia \"mięsa\"\\1"_qs}}});
    registry.setInfo(u"nieznany"_qs, {"h", "1", "1", {}}); // no such controller: nothing
    const QByteArray text = registry.render();
    QVERIFY2(text.contains("kpw58_controller_info{controller=\"a\",address=\"10.0.0.5\","
                           "port=\"5858\",serial=\"1001\",budynek=\"B2\","
                           "opis=\"chłodnia \\\"mięsa\\\"\\\\1\"} 1\n"),
             text.constData());
    QVERIFY(!text.contains("nieznany"));
    // Before any outcome is reported, the gauge already reads 1.
    QVERIFY(text.contains("kpw58_config_last_reload_successful 1\n"));
    registry.setReloadOutcome(true, 1500);
    // A failed reload sets the gauge to 0 but leaves the time of the last success at 1500, not
    // 1600.
    registry.setReloadOutcome(false, 1600);
    const QByteArray after = registry.render();
    QVERIFY(after.contains("kpw58_config_last_reload_successful 0\n"));
    QVERIFY(after.contains("kpw58_config_last_reload_success_timestamp_seconds 1500\n"));
}

void TestMetrics::promtoolAcceptsTheText() {
    const QString promtool = QStandardPaths::findExecutable(u"promtool"_qs);
    if (promtool.isEmpty()) QSKIP("promtool missing (Debian package prometheus)");
    MetricsRegistry registry;
    // One controller without a frame and one with gaps, alarms and non-ASCII labels put the sparse
    // and the full form of the text into one check.
    ControllerFeed quiet(registry, u"bez-ramki"_qs, 60, 1);
    ControllerFeed busy(registry, u"Chlodnia_1"_qs, 60, 1);
    Display display;
    FrameValues values;
    values[1] = {u"030"_qs, u"---"_qs, u"1"_qs, u"040"_qs, u"WYL"_qs};
    values[4] = {u"030"_qs, u"020"_qs, u"9"_qs, u"040"_qs, u"RWL"_qs};
    display.show(values);
    busy.setLinkUp(true, 2);
    busy.frameAccepted(display.fields(), display.verdict, 3);
    registry.setInfo(u"Chlodnia_1"_qs, {"h", "1", "2", {{"pomieszczenie", u"chłodnia mięsa"_qs}}});
    registry.setReloadOutcome(true, 4);
    QProcess check;
    check.start(promtool, {u"check"_qs, u"metrics"_qs});
    QVERIFY(check.waitForStarted());
    check.write(registry.render());
    // promtool reads its input to the end, so without closing the channel it would go on waiting
    // until the timeout below.
    check.closeWriteChannel();
    QVERIFY(check.waitForFinished(30000));
    const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
    // Silence is required as well as exit code 0, so a mere remark from promtool also fails the
    // test and is shown as the message.
    QVERIFY2(check.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
}

// Runs on QCoreApplication without a display, so nothing used in these tests may create a widget.
// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestMetrics)
#include "tst_metrics.moc"
