// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_fixture.h"

#include "errors.h"

#include <QTest>

using kpw::clLime;
using kpw::clMaroon;
using kpw::clRed;
using kpw::clSilver;
using kpw::clYellow;
using kpw::Color;
using kpwtest::ChannelValues;
using kpwtest::DewLine;
using kpwtest::Display;
using kpwtest::FrameValues;
using kpwtest::overTemperatureLine;
using kpwtest::withChannels;

namespace {

// The reading is one above TH (031 against 030), while mode 5 and relay ZWA keep their quiet
// defaults, so the reading alone raises the alarm. Both texts have three characters, as a frame
// needs.
const ChannelValues OverTh = {.th = "030", .measured = "031"};

} // namespace

// Most tests send values through Display, which decodes, colours and evaluates them, and then
// compare colours, alarm lines and verdict. The exact-red test calls EvaluateAlarms on fields it
// coloured itself. The last two tests call processStatusFrame directly, because they need
// callbacks that throw or count, and a record writer, which Display does not pass.
class TestAlarms : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void allFiveOverTemperature();
    void dew_data();
    void dew();
    void onlyExactRedCounts_data();
    void onlyExactRedCounts();
    void sameFrameTwice();
    void quietFrameAfterDew();
    void failingHistoryStopsNoOtherStep_data();
    void failingHistoryStopsNoOtherStep();
    void modeNotADigitEndsTheFrame();
};

void TestAlarms::allFiveOverTemperature() {
    Display d;
    d.show(withChannels({{1, OverTh}, {2, OverTh}, {3, OverTh}, {4, OverTh}, {5, OverTh}}));

    // The order matters as well as the content: with no dew in the frame, the lines run from K1 to
    // K5.
    const QStringList expected = {
        QStringLiteral("Przekroczona Temperatura - K1"),
        QStringLiteral("Przekroczona Temperatura - K2"),
        QStringLiteral("Przekroczona Temperatura - K3"),
        QStringLiteral("Przekroczona Temperatura - K4"),
        QStringLiteral("Przekroczona Temperatura - K5"),
    };
    QCOMPARE(d.alarms, expected);
    for (int k = 1; k <= 5; ++k)
        QCOMPARE(d.eot(k).color, clRed);
    // The inner parentheses keep the commas of the braced value from splitting the macro's
    // arguments.
    QCOMPARE(d.verdict, (kpw::FrameVerdict{{true, true, true, true, true}, false}));
}

// Each row gives a whole frame, the two colours expected on K5, and the complete list of alarm
// lines in order. Channels a row leaves out stay quiet, so an extra line from one of them fails
// the row.
void TestAlarms::dew_data() {
    QTest::addColumn<FrameValues>("values");
    QTest::addColumn<Color>("eotK5");
    QTest::addColumn<Color>("espK5");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("K5 mode 1 'RWL'") << withChannels({{5, {.mode = "1", .relay = "RWL"}}})
                                     << clMaroon << clMaroon << QStringList{DewLine};
    QTest::newRow("K5 mode 9 'WL '") << withChannels({{5, {.mode = "9", .relay = "WL "}}})
                                     << clMaroon << clMaroon << QStringList{DewLine};
    // A reading that is not a number does not hold back the dew: the relay text RWL is enough.
    QTest::newRow("K5 mode 5 'RWL' with '---' reading")
        << withChannels({{5, {.mode = "5", .measured = "---", .relay = "RWL"}}}) << clMaroon
        << clMaroon << QStringList{DewLine};
    // Two letters do not fit the three-character relay field, so Display writes this row straight
    // into the fields. It shows that the trailing blank of 'WL ' is part of the match.
    QTest::newRow("K5 mode 9 'WL'")
        << withChannels({{5, {.mode = "9", .relay = "WL"}}}) << clLime << clSilver << QStringList{};
    // The relay text is matched with its case: 'wl ' here and 'rwl' below leave K5 lime and
    // silver.
    QTest::newRow("K5 mode 9 'wl '") << withChannels({{5, {.mode = "9", .relay = "wl "}}}) << clLime
                                     << clSilver << QStringList{};
    QTest::newRow("K5 mode 9 'WYL'") << withChannels({{5, {.mode = "9", .relay = "WYL"}}}) << clLime
                                     << clSilver << QStringList{};
    QTest::newRow("K5 mode 1 'rwl'") << withChannels({{5, {.mode = "1", .relay = "rwl"}}}) << clLime
                                     << clSilver << QStringList{};
    // The mode decides what 'WL ' means on K5: mode 9 above gives dew, while mode 3 with 031 over
    // TH 030 gives red and an over-temperature line.
    QTest::newRow("K5 mode 3 'WL ' over TH")
        << withChannels({{5, {.th = "030", .mode = "3", .measured = "031", .relay = "WL "}}})
        << clRed << clRed << QStringList{overTemperatureLine(5)};
    // The relay of a mode-8 channel is the one copied from K2.
    QTest::newRow("K5 mode 8 'RWL', K2 'ZWA'") << withChannels({{5, {.mode = "8", .relay = "RWL"}}})
                                               << clLime << clSilver << QStringList{};
    // K2's RWL has two effects. Copied to K5 it means dew, and on K2 itself it raises an
    // over-temperature line although the reading 025 is below TH 050. The dew line comes first,
    // ahead of the lower channel number.
    QTest::newRow("K5 mode 8, K2 'RWL'")
        << withChannels({{2, {.relay = "RWL"}}, {5, {.mode = "8"}}}) << clMaroon << clMaroon
        << QStringList{DewLine, overTemperatureLine(2)};
    // Dew wins over red on K5: 099 is far above TH 030, yet the field ends maroon and K5 gets no
    // over-temperature line. K1 still gets its own.
    QTest::newRow("K5 mode 9 'WL ' over TH, K1 over TH")
        << withChannels(
               {{1, OverTh}, {5, {.th = "030", .mode = "9", .measured = "099", .relay = "WL "}}})
        << clMaroon << clMaroon << QStringList{DewLine, overTemperatureLine(1)};
    // K4 reads 025 under TH 050, so its alarm comes from WYL in mode 1. The same text on K5 in
    // mode 9 raised nothing above.
    QTest::newRow("K5 'RWL' over TH, K4 mode 1 'WYL'")
        << withChannels({{4, {.mode = "1", .relay = "WYL"}},
                         {5, {.th = "000", .mode = "2", .measured = "001", .relay = "RWL"}}})
        << clMaroon << clMaroon << QStringList{DewLine, overTemperatureLine(4)};
}

void TestAlarms::dew() {
    QFETCH(FrameValues, values);
    QFETCH(Color, eotK5);
    QFETCH(Color, espK5);
    QFETCH(QStringList, lines);

    Display d;
    d.show(values);

    QCOMPARE(d.eot(5).color, eotK5);
    QCOMPARE(d.esp(5).color, espK5);
    QCOMPARE(d.alarms, lines);
    // The verdict says by name what the lines say.
    QCOMPARE(d.verdict.dew, lines.contains(DewLine));
    // Compared in both directions: a flag without its line fails, and so does a line without its
    // flag.
    for (int k = 1; k <= 5; ++k)
        QCOMPARE(d.verdict.overTemperature[k - 1], lines.contains(overTemperatureLine(k)));
    // Each alarm names its kind and channel: the dew on K5, an over-temperature on its own.
    for (const kpw::Alarm& a : d.raised)
        QCOMPARE(a.message, a.kind == kpw::AlarmKind::Dew ? QString(DewLine)
                                                          : overTemperatureLine(a.channel + 1));
    // Channels count from 0 here, so K5 is 4. Looking at the first alarm is enough, since the
    // expected lists put dew at the front; a frame without dew passes.
    QCOMPARE(d.raised.isEmpty() || d.raised.at(0).kind != kpw::AlarmKind::Dew ||
                 d.raised.at(0).channel == 4,
             true);
}

// Only the red of the presentation rules raises the over-temperature alarm, not a near colour.
void TestAlarms::onlyExactRedCounts_data() {
    QTest::addColumn<Color>("color");
    QTest::addColumn<bool>("alarm");

    // The low byte is the red part, which is why 0xFF0000 is blue and must not count. The next two
    // rows miss the exact value by a single step in one byte.
    QTest::newRow("0x0000FF red") << Color(0x0000FF) << true;
    QTest::newRow("0x0000FE") << Color(0x0000FE) << false;
    QTest::newRow("0x0100FF") << Color(0x0100FF) << false;
    QTest::newRow("0xFF0000") << Color(0xFF0000) << false;
    QTest::newRow("0x000080 maroon") << Color(0x000080) << false;
    QTest::newRow("0x00FFFF yellow") << Color(0x00FFFF) << false;
    QTest::newRow("0x00FF00 lime") << Color(0x00FF00) << false;
}

void TestAlarms::onlyExactRedCounts() {
    QFETCH(Color, color);
    QFETCH(bool, alarm);

    kpw::ChannelFields f;
    // The colour is set by hand on K3 (index 2), with no frame and no presentation rules run, so
    // the result depends on what the evaluation makes of the colour.
    f.eot[2].color = color;
    QStringList lines;
    QList<kpw::Alarm> raised;
    const kpw::FrameVerdict verdict = kpw::EvaluateAlarms(f, [&](const kpw::Alarm& a) {
        lines << a.message;
        raised << a;
    });
    QCOMPARE(verdict, (kpw::FrameVerdict{{false, false, alarm, false, false}, false}));

    QCOMPARE(lines, alarm ? QStringList{overTemperatureLine(3)} : QStringList{});
    if (alarm) {
        QCOMPARE(raised.at(0).kind, kpw::AlarmKind::OverTemperature);
        QCOMPARE(raised.at(0).channel, 2);
    }
    // Evaluation only reads the colour; it must not repaint the field.
    QCOMPARE(f.eot[2].color, color);
}

void TestAlarms::sameFrameTwice() {
    // K3 reads 025 under TH 050, so its line comes from 'WL ' in mode 4, while K2's comes from 031
    // over 030.
    const FrameValues values =
        withChannels({{2, OverTh}, {3, {.mode = "4", .relay = "WL "}}, {5, {.relay = "RWL"}}});
    const QStringList once = {DewLine, overTemperatureLine(2), overTemperatureLine(3)};

    Display d;
    d.show(values);
    QCOMPARE(d.alarms, once);
    d.show(values);
    // Display appends to its list across frames, so the doubled list shows that a repeated alarm
    // is written again and not suppressed.
    QCOMPARE(d.alarms, once + once);
}

void TestAlarms::quietFrameAfterDew() {
    Display d;
    d.show(withChannels({{1, OverTh}, {5, {.mode = "9", .relay = "WL "}}}));
    QCOMPARE(d.alarms, (QStringList{DewLine, overTemperatureLine(1)}));

    // Without clearing, the lines of the first frame would still be in the list and the emptiness
    // check would fail.
    d.alarms.clear();
    d.show(FrameValues{});
    QVERIFY(d.alarms.isEmpty());
    for (int k = 1; k <= 5; ++k) {
        // Maroon and red left from the previous frame would show here, as the same fields are
        // reused.
        QCOMPARE(d.eot(k).color, clLime);
        QCOMPARE(d.esp(k).color, clSilver);
    }
}

// A history line that cannot be written stops nothing else in the frame: every alarm line is
// tried, the record is written, and the frame's failures come out once, each message once.
void TestAlarms::failingHistoryStopsNoOtherStep_data() {
    QTest::addColumn<FrameValues>("values");
    QTest::addColumn<QList<int>>("failingLines"); // 1-based calls of the alarm writer that fail
    QTest::addColumn<bool>("recordFails");
    QTest::addColumn<QStringList>("attempted");
    QTest::addColumn<QString>("thrown");

    const FrameValues allFive =
        withChannels({{1, OverTh}, {2, OverTh}, {3, OverTh}, {4, OverTh}, {5, OverTh}});
    const QStringList allFiveLines = {overTemperatureLine(1), overTemperatureLine(2),
                                      overTemperatureLine(3), overTemperatureLine(4),
                                      overTemperatureLine(5)};
    QTest::newRow("second of five lines fails")
        << allFive << QList<int>{2} << false << allFiveLines << "alarm log locked";
    // Five equal messages collapse into one, while all five lines are still attempted.
    QTest::newRow("every line fails, told once")
        << allFive << QList<int>{1, 2, 3, 4, 5} << false << allFiveLines << "alarm log locked";
    // Dew is written first, so call 1 is the dew line and the two over-temperature lines are calls
    // 2 and 3.
    QTest::newRow("dew line fails, K1 and K2 still tried")
        << withChannels({{1, OverTh}, {2, OverTh}, {5, {.relay = "RWL"}}}) << QList<int>{1} << false
        << QStringList{DewLine, overTemperatureLine(1), overTemperatureLine(2)}
        << "alarm log locked";
    // Different messages are joined by a line break, the alarm line's failure ahead of the
    // record's.
    QTest::newRow("line and record fail")
        << withChannels({{3, OverTh}}) << QList<int>{1} << true
        << QStringList{overTemperatureLine(3)} << "alarm log locked\nrecord failed";
    QTest::newRow("record alone fails") << withChannels({{3, OverTh}}) << QList<int>{} << true
                                        << QStringList{overTemperatureLine(3)} << "record failed";
    QTest::newRow("nothing fails") << allFive << QList<int>{} << false << allFiveLines << "";
}

void TestAlarms::failingHistoryStopsNoOtherStep() {
    QFETCH(FrameValues, values);
    QFETCH(QList<int>, failingLines);
    QFETCH(bool, recordFails);
    QFETCH(QStringList, attempted);
    QFETCH(QString, thrown);

    kpw::ChannelFields fields;
    kpw::FrameVerdict verdict;
    QStringList calls;
    int records = 0;
    const kpw::AlarmLineWriter appendAlarmLog = [&](const kpw::Alarm& alarm) {
        // Noted before the throw, so a failed attempt is listed too and the list size is the
        // 1-based number of the current call.
        calls << alarm.message;
        if (failingLines.contains(int(calls.size())))
            throw kpw::HistoryError(QStringLiteral("alarm log locked"));
    };
    const kpw::RecordWriter appendRecord = [&] {
        // Counted before the throw, so a failing record still shows as one attempt.
        ++records;
        if (recordFails) throw kpw::HistoryError(QStringLiteral("record failed"));
    };

    // Stays empty when nothing is thrown, which is what the last row expects.
    QString message;
    try {
        kpw::processStatusFrame(kpwtest::frameText(values), fields, verdict, appendAlarmLog,
                                appendRecord);
    } catch (const kpw::HistoryError& e) {
        message = e.message();
    }
    QCOMPARE(message, thrown);
    QCOMPARE(calls, attempted);
    QCOMPARE(records, 1);
    // A line that failed is still part of the frame's verdict.
    for (int k = 1; k <= 5; ++k)
        QCOMPARE(verdict.overTemperature[k - 1], attempted.contains(overTemperatureLine(k)));
}

// A mode that is not a digit still ends the frame before its alarms and record.
void TestAlarms::modeNotADigitEndsTheFrame() {
    FrameValues values = withChannels({{1, OverTh}});
    // One character keeps the frame at 72; any other length would make frameText abort the test
    // program.
    values[2].mode = "x";
    kpw::ChannelFields fields;
    kpw::FrameVerdict verdict;
    // Both callbacks raise the same counter, so zero proves that neither ran, even though K1 is
    // over TH and comes before the bad mode on K3.
    int steps = 0;
    QVERIFY_THROWS_EXCEPTION(kpw::ConversionError,
                             kpw::processStatusFrame(
                                 kpwtest::frameText(values), fields, verdict,
                                 [&](const kpw::Alarm&) { ++steps; }, [&] { ++steps; }));
    QCOMPARE(steps, 0);
}

QTEST_GUILESS_MAIN(TestAlarms)
#include "tst_alarms.moc"
