// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_fixture.h"

#include "errors.h"

#include <QTest>

using kpw::clAqua;
using kpw::clLime;
using kpw::clMaroon;
using kpw::clRed;
using kpw::clSilver;
using kpw::clYellow;
using kpw::Color;
using kpw::ThresholdBlue;
using kpwtest::ChannelValues;
using kpwtest::Display;
using kpwtest::FrameValues;
using kpwtest::withChannel;
using kpwtest::withChannels;

// Feeds five-channel frames, K1 to K5, through the display rules and checks the resulting texts,
// colours and alarm lines. Each test with a Display builds a frame whose chosen channels differ
// from the fixture's default values, shows it on a new Display and reads the fields back;
// showSensorKindAlone calls its one function directly. The default values set off no rule, so a
// lime reading and a silver relay field mean that nothing marked the channel. A kind field that is
// still empty at the end shows that the step filling it did not reach that channel.
class TestRules : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Qt Test pairs slots by name: upperThreshold_data builds the table once, then upperThreshold
    // runs for each row. Renaming one slot of a pair without the other leaves the test without its
    // data.
    void upperThreshold_data();
    void upperThreshold();
    void sensorKind_data();
    void sensorKind();
    void showSensorKindAlone_data();
    void showSensorKindAlone();
    void relayRules_data();
    void relayRules();
    void modeEight_data();
    void modeEight();
    void resultingColours_data();
    void resultingColours();
    void k5LeftToDewTest_data();
    void k5LeftToDewTest();
    void modeNotADigit_data();
    void modeNotADigit();
    void modeFieldEmpty_data();
    void modeFieldEmpty();
};

// Every case is repeated on each of the five channels, so 17 cases give 85 rows. A rule that is
// wired to the wrong channel then fails on that channel's rows alone.
void TestRules::upperThreshold_data() {
    // QFETCH finds a column by this name and checks its type, so names, types and the order of the
    // streamed values have to change together with the test body.
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("measured");
    QTest::addColumn<QString>("th");
    QTest::addColumn<Color>("eotColor");
    QTest::addColumn<Color>("espColor");

    struct Case {
        const char* measured;
        const char* th;
        Color eot;
        Color esp;
    };
    // The comparison is strict: "031" over "030" is red, "030" against "030" stays lime. Dashes in
    // either value give a yellow reading with a silver relay field, even as part of a longer text
    // such as "12---". Leading blanks, a tab and a plus sign are accepted. Text with a trailing
    // blank is not read as its digits: "25 " is above "-05" but not above "000", which fits a
    // value of 0 and rules out 25.
    const Case cases[] = {
        {"031", "030", clRed, clRed},        {"030", "030", clLime, clSilver},
        {"---", "030", clYellow, clSilver},  {"099", "---", clYellow, clSilver},
        {"---", "---", clYellow, clSilver},  {" 25", "030", clLime, clSilver},
        {"25 ", "-05", clRed, clRed},        {"25 ", "000", clLime, clSilver},
        {"-05", "-06", clRed, clRed},        {"+31", "030", clRed, clRed},
        {"\t31", "030", clRed, clRed},       {"031", " 30", clRed, clRed},
        {"031", "30 ", clRed, clRed},        {"-20", "abc", clLime, clSilver},
        {"0x1", "-01", clRed, clRed},        {"12---", "030", clYellow, clSilver},
        {"031", "x---", clYellow, clSilver},
    };
    for (int k = 1; k <= 5; ++k) {
        for (const Case& c : cases) {
            // The row name quotes both values, because blanks and tabs are what tells several of
            // these cases apart.
            QTest::addRow("K%d: '%s' vs TH '%s'", k, c.measured, c.th)
                << k << QString(c.measured) << QString(c.th) << c.eot << c.esp;
        }
    }
}

void TestRules::upperThreshold() {
    QFETCH(int, channel);
    QFETCH(QString, measured);
    QFETCH(QString, th);
    QFETCH(Color, eotColor);
    QFETCH(Color, espColor);

    Display d;
    // Only the threshold and the reading are set here. Mode and relay text keep their defaults, so
    // no relay rule can add a colour to the result.
    d.show(withChannel(channel, {.th = th, .measured = measured}));

    // All five channels are checked: the one under test must have the row's colours, and the other
    // four must keep lime and silver. This catches a mark that spills over to a neighbour.
    for (int k = 1; k <= 5; ++k) {
        QCOMPARE(d.eot(k).color, k == channel ? eotColor : clLime);
        QCOMPARE(d.esp(k).color, k == channel ? espColor : clSilver);
    }
    // The rule may change colours but not texts, so the reading and the threshold must appear
    // exactly as sent, blanks and tabs included.
    QCOMPARE(d.eot(channel).text, measured);
    QCOMPARE(d.etg(channel).text, th);
}

void TestRules::sensorKind_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("kind");

    // Mode 8 is left out because its kind is not a fixed word; it depends on channel B and is
    // covered by showSensorKindAlone and modeEight. The nine modes here on five channels give 45
    // rows.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "---"},   {"1", "PTC"},   {"2", "czas"},  {"3", "PTC"},   {"4", "PTC"},
        {"5", "Pt100"}, {"6", "Pt100"}, {"7", "Pt100"}, {"9", "Pt100"},
    };
    for (int k = 1; k <= 5; ++k) {
        for (const auto& [mode, kind] : cases)
            QTest::addRow("K%d mode %s", k, mode) << k << QString(mode) << QString(kind);
    }
}

void TestRules::sensorKind() {
    QFETCH(int, channel);
    QFETCH(QString, mode);
    QFETCH(QString, kind);

    Display d;
    d.show(withChannel(channel, {.mode = mode}));

    // The other channels keep the default mode "5" and so must show "Pt100". For modes 5, 6, 7 and
    // 9 the tested channel shows that same word, so in those rows the mode text is what tells it
    // from its neighbours.
    for (int k = 1; k <= 5; ++k) {
        QCOMPARE(d.ercz(k).text, k == channel ? kind : QStringLiteral("Pt100"));
        QCOMPARE(d.etp(k).text, k == channel ? mode : QStringLiteral("5"));
        // The rules leave the colours of the mode and sensor-kind fields alone.
        QCOMPARE(d.etp(k).color, clSilver);
        QCOMPARE(d.ercz(k).color, clSilver);
    }
}

// Modes that no one-character field can hold, and the copy of channel B's kind.
void TestRules::showSensorKindAlone_data() {
    // Here the mode can be longer than one character. The "old" in the expected kind is the text
    // the field holds before the call, so it stands for "left untouched".
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("kindB");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");

    QTest::newRow("8 copies 'PTC'") << "8"
                                    << "PTC"
                                    << "PTC" << QString();
    // The copy is taken as it is, even when empty: "old" has to be replaced by an empty text, not
    // kept.
    QTest::newRow("8 copies empty") << "8"
                                    << ""
                                    << "" << QString();
    // A number outside the known modes is no error. "10" and "-1" convert well, match no mode and
    // leave the kind field as it was.
    QTest::newRow("10") << "10"
                        << "PTC"
                        << "old" << QString();
    QTest::newRow("-1") << "-1"
                        << "PTC"
                        << "old" << QString();
    // The mode is compared as a number, not as text: "+2" counts as 2 and gives "czas", and "07"
    // below counts as 7 and gives "Pt100".
    QTest::newRow("+2") << "+2"
                        << "PTC"
                        << "czas" << QString();
    QTest::newRow("07") << "07"
                        << "PTC"
                        << "Pt100" << QString();
    // Text that is not an integer throws, with the text quoted in the message, and the kind field
    // keeps "old". The same holds for a blank, an empty text, a lone minus and "1 " with a
    // trailing blank, so this conversion is stricter than the one behind the threshold rule.
    QTest::newRow("x") << "x"
                       << "PTC"
                       << "old"
                       << "\"x\" is an invalid integer";
    QTest::newRow("blank") << " "
                           << "PTC"
                           << "old"
                           << "\" \" is an invalid integer";
    QTest::newRow("empty") << ""
                           << "PTC"
                           << "old"
                           << "\"\" is an invalid integer";
    QTest::newRow("-") << "-"
                       << "PTC"
                       << "old"
                       << "\"-\" is an invalid integer";
    QTest::newRow("'1 '") << "1 "
                          << "PTC"
                          << "old"
                          << "\"1 \" is an invalid integer";
}

void TestRules::showSensorKindAlone() {
    QFETCH(QString, mode);
    QFETCH(QString, kindB);
    QFETCH(QString, kind);
    QFETCH(QString, error);

    const kpw::FieldValue modeField{mode, kpw::clSilver};
    // Starts with a text that is no sensor kind, so an untouched field can be told from a
    // rewritten one.
    kpw::FieldValue kindField{QStringLiteral("old"), kpw::clSilver};
    const kpw::FieldValue kindBField{kindB, kpw::clSilver};

    // Stays empty when nothing is thrown, which lets one comparison cover both the rows that
    // expect a message and those that expect none.
    QString thrown;
    try {
        kpw::ShowSensorKind(modeField, kindField, kindBField);
    } catch (const kpw::ConversionError& e) {
        thrown = e.message();
    }
    QCOMPARE(thrown, error);
    QCOMPARE(kindField.text, kind);
    // The source of the copy must come out unchanged, in the rows that fail as well.
    QCOMPARE(kindBField.text, kindB);
}

// Relay texts are matched exactly, including case and the trailing blank: in mode 3 "WL " is red,
// while "WL", " WL" and "wl " do nothing. Mode 1 reacts to "WYL", modes 3, 4 and 9 react to "WL ",
// and "RWL" reacts in each mode listed with it. The 28 cases on five channels give 140 rows.
void TestRules::relayRules_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("relay");
    QTest::addColumn<Color>("eotColor");
    QTest::addColumn<Color>("espColor");

    // K5 has no mode-9 relay rule; its "RWL" and mode 9 with "WL " are the dew alarm.
    struct Case {
        // Two pairs of colours are kept for each case because K5 ends maroon where K1 to K4 end
        // red, for "RWL" and for mode 9 with "WL ". In the other cases the two pairs are equal.
        const char* mode;
        const char* relay;
        Color eotK1to4;
        Color espK1to4;
        Color eotK5;
        Color espK5;
    };
    const Case cases[] = {
        {"1", "WL ", clLime, clSilver, clLime, clSilver},
        {"1", "WL", clLime, clSilver, clLime, clSilver},
        {"1", "wl ", clLime, clSilver, clLime, clSilver},
        {"1", "WYL", clRed, clRed, clRed, clRed},
        {"1", "wyl", clLime, clSilver, clLime, clSilver},
        {"1", "RWL", clRed, clRed, clMaroon, clMaroon},
        {"3", "WL ", clRed, clRed, clRed, clRed},
        {"3", "WL", clLime, clSilver, clLime, clSilver},
        {"3", " WL", clLime, clSilver, clLime, clSilver},
        {"3", "wl ", clLime, clSilver, clLime, clSilver},
        {"3", "WYL", clLime, clSilver, clLime, clSilver},
        {"3", "RWL", clRed, clRed, clMaroon, clMaroon},
        {"4", "WL ", clRed, clRed, clRed, clRed},
        {"4", "WL", clLime, clSilver, clLime, clSilver},
        {"4", "wl ", clLime, clSilver, clLime, clSilver},
        {"4", "WYL", clLime, clSilver, clLime, clSilver},
        {"4", "RWL", clRed, clRed, clMaroon, clMaroon},
        {"9", "WL ", clRed, clRed, clMaroon, clMaroon},
        {"9", "WL", clLime, clSilver, clLime, clSilver},
        {"9", "wl ", clLime, clSilver, clLime, clSilver},
        {"9", "WYL", clLime, clSilver, clLime, clSilver},
        {"9", "RWL", clRed, clRed, clMaroon, clMaroon},
        {"9", "rwl", clLime, clSilver, clLime, clSilver},
        {"2", "WL ", clLime, clSilver, clLime, clSilver},
        {"5", "WYL", clLime, clSilver, clLime, clSilver},
        {"5", "RWL", clRed, clRed, clMaroon, clMaroon},
        {"0", "RWL", clRed, clRed, clMaroon, clMaroon},
        {"5", "ZER", clLime, clSilver, clLime, clSilver},
    };
    for (int k = 1; k <= 5; ++k) {
        for (const Case& c : cases) {
            // Picks the colour pair by channel. For mode 9 with "WL ", K4 expects red and K5
            // expects maroon.
            QTest::addRow("K%d mode %s relay '%s'", k, c.mode, c.relay)
                << k << QString(c.mode) << QString(c.relay) << (k < 5 ? c.eotK1to4 : c.eotK5)
                << (k < 5 ? c.espK1to4 : c.espK5);
        }
    }
}

void TestRules::relayRules() {
    QFETCH(int, channel);
    QFETCH(QString, mode);
    QFETCH(QString, relay);
    QFETCH(Color, eotColor);
    QFETCH(Color, espColor);

    Display d;
    d.show(withChannel(channel, {.mode = mode, .relay = relay}));

    // One relay rule colours both fields of its channel, the reading and the relay text, and must
    // leave the other four channels alone.
    for (int k = 1; k <= 5; ++k) {
        QCOMPARE(d.eot(k).color, k == channel ? eotColor : clLime);
        QCOMPARE(d.esp(k).color, k == channel ? espColor : clSilver);
    }
    QCOMPARE(d.esp(channel).text, relay);

    // The expected alarm list follows from the colour: red gives the over-temperature line of that
    // channel, maroon gives the dew line, lime gives none. The whole list is compared, so an extra
    // line fails the row too.
    QStringList lines;
    if (eotColor == clRed) lines << kpwtest::overTemperatureLine(channel);
    if (eotColor == clMaroon) lines << kpwtest::DewLine;
    QCOMPARE(d.alarms, lines);
}

// A channel in mode 8 gives up its own readings: both thresholds and the measured value become
// "---", the thresholds turn aqua, and the relay text and colour are taken from K2. K2 itself is
// the exception, as the last two rows show.
void TestRules::modeEight_data() {
    QTest::addColumn<FrameValues>("values");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("thText");
    QTest::addColumn<QString>("tlText");
    QTest::addColumn<Color>("thresholdColor");
    QTest::addColumn<QString>("eotText");
    QTest::addColumn<Color>("eotColor");
    QTest::addColumn<QString>("espText");
    QTest::addColumn<Color>("espColor");

    // K3's own 99 over 30 would mark it red, but its reading is replaced and ends lime. The red
    // relay field comes from K2, where mode 3 with "WL " had already marked it before the copy.
    QTest::newRow("K3 over TH, K2 mode 3 'WL '")
        << withChannels({{2, {.mode = "3", .relay = "WL "}},
                         {3, {.th = "030", .mode = "8", .measured = "099", .relay = "WYL"}}})
        << 3 << "Copy B"
        << "---"
        << "---" << clAqua << "---" << clLime << "WL " << clRed;
    // Dashes in K3's own reading would normally turn it yellow; mode 8 sets it to lime. K2 is in
    // the default mode 5, where "WL " has no rule, so silver is what gets copied.
    QTest::newRow("K3 '---', K2 mode 5 'WL '")
        << withChannels({{2, {.relay = "WL "}}, {3, {.mode = "8", .measured = "---"}}}) << 3
        << "Copy B"
        << "---"
        << "---" << clAqua << "---" << clLime << "WL " << clSilver;
    // K2's relay text has no rule in mode 5. Its red comes from the threshold step, 31 over 30,
    // and that step has to run before the copy for K3 to receive it.
    QTest::newRow("K3, K2 over TH 'WYL'")
        << withChannels({{2, {.th = "030", .measured = "031", .relay = "WYL"}}, {3, {.mode = "8"}}})
        << 3 << "Copy B"
        << "---"
        << "---" << clAqua << "---" << clLime << "WYL" << clRed;
    // K2's own mode-9 mark comes after the copy.
    QTest::newRow("K3, K2 mode 9 'WL '")
        << withChannels({{2, {.mode = "9", .relay = "WL "}}, {3, {.mode = "8"}}}) << 3 << "Copy B"
        << "---"
        << "---" << clAqua << "---" << clLime << "WL " << clSilver;
    // The reading is red here, unlike in the rows above. The copied "RWL" now stands in K3's own
    // relay field, so the "RWL" rule runs on K3 and marks both of its fields after the copy.
    QTest::newRow("K3, K2 'RWL'") << withChannels({{2, {.relay = "RWL"}}, {3, {.mode = "8"}}}) << 3
                                  << "Copy B"
                                  << "---"
                                  << "---" << clAqua << "---" << clRed << "RWL" << clRed;
    // K1's own "RWL" must be gone before the "RWL" rule looks at it; otherwise the reading would
    // end red instead of lime.
    QTest::newRow("K1, K2 mode 1 'WYL'")
        << withChannels({{1, {.mode = "8", .relay = "RWL"}}, {2, {.mode = "1", .relay = "WYL"}}})
        << 1 << "Copy B"
        << "---"
        << "---" << clAqua << "---" << clLime << "WYL" << clRed;
    QTest::newRow("K4, K2 'ZER'") << withChannels({{2, {.relay = "ZER"}},
                                                   {4, {.mode = "8", .relay = "WL "}}})
                                  << 4 << "Copy B"
                                  << "---"
                                  << "---" << clAqua << "---" << clLime << "ZER" << clSilver;
    // The same order matters for the dew alarm: K5's own "RWL" is replaced by K2's "WYL" first, so
    // K5 does not turn maroon.
    QTest::newRow("K5 own 'RWL', K2 'WYL'")
        << withChannels({{2, {.relay = "WYL"}}, {5, {.mode = "8", .relay = "RWL"}}}) << 5
        << "Copy B"
        << "---"
        << "---" << clAqua << "---" << clLime << "WYL" << clSilver;
    QTest::newRow("K5, K2 mode 4 'WL '")
        << withChannels({{2, {.mode = "4", .relay = "WL "}}, {5, {.mode = "8"}}}) << 5 << "Copy B"
        << "---"
        << "---" << clAqua << "---" << clLime << "WL " << clRed;
    // K2 in mode 8 has nothing to copy from but itself. It keeps its thresholds and reading, the
    // threshold rule still marks it, and its kind is a copy of its own field, which is empty on a
    // new Display.
    QTest::newRow("K2 over TH")
        << withChannel(2, {.th = "030", .tl = "010", .mode = "8", .measured = "031"}) << 2 << ""
        << "030"
        << "010" << ThresholdBlue << "031" << clRed << "ZWA" << clRed;
    QTest::newRow("K2 'WYL'") << withChannel(2, {.mode = "8", .relay = "WYL"}) << 2 << ""
                              << "050"
                              << "020" << ThresholdBlue << "025" << clLime << "WYL" << clSilver;
}

void TestRules::modeEight() {
    QFETCH(FrameValues, values);
    QFETCH(int, channel);
    QFETCH(QString, kind);
    QFETCH(QString, thText);
    QFETCH(QString, tlText);
    QFETCH(Color, thresholdColor);
    QFETCH(QString, eotText);
    QFETCH(Color, eotColor);
    QFETCH(QString, espText);
    QFETCH(Color, espColor);

    Display d;
    d.show(values);

    QCOMPARE(d.ercz(channel).text, kind);
    QCOMPARE(d.etg(channel).text, thText);
    QCOMPARE(d.etd(channel).text, tlText);
    QCOMPARE(d.etg(channel).color, thresholdColor);
    QCOMPARE(d.etd(channel).color, thresholdColor);
    QCOMPARE(d.eot(channel).text, eotText);
    QCOMPARE(d.eot(channel).color, eotColor);
    QCOMPARE(d.esp(channel).text, espText);
    QCOMPARE(d.esp(channel).color, espColor);
    // Mode 8 rewrites the other texts of the channel but leaves the mode field showing "8".
    QCOMPARE(d.etp(channel).text, QStringLiteral("8"));
    // The channels that are not in mode 8 must keep blue thresholds and must not show "Copy B". K2
    // is among them in most rows, which shows that being copied from does not change it in this
    // respect.
    for (int k = 1; k <= 5; ++k) {
        if (k == channel) continue;
        QCOMPARE(d.etg(k).color, ThresholdBlue);
        QCOMPARE(d.etd(k).color, ThresholdBlue);
        QVERIFY(d.ercz(k).text != QStringLiteral("Copy B"));
    }
}

// Which colour a channel's measured and relay fields end in when several rules apply.
void TestRules::resultingColours_data() {
    QTest::addColumn<FrameValues>("values");
    QTest::addColumn<int>("channel");
    QTest::addColumn<Color>("eotColor");
    QTest::addColumn<QString>("eotText");
    QTest::addColumn<Color>("espColor");
    QTest::addColumn<QString>("espText");

    // Both steps apply: the dashes ask for yellow, then mode 9 with "WL " sets red, and the later
    // red stays.
    QTest::newRow("K1 mode 9 'WL ' with '---' readings")
        << withChannel(1, {.th = "---", .mode = "9", .measured = "---", .relay = "WL "}) << 1
        << clRed << "---" << clRed << "WL ";
    QTest::newRow("K4 mode 8 copying 'RWL'")
        << withChannels({{2, {.relay = "RWL"}}, {4, {.mode = "8"}}}) << 4 << clRed << "---" << clRed
        << "RWL";
    QTest::newRow("K2 mode 8 'RWL'")
        << withChannel(2, {.mode = "8", .relay = "RWL"}) << 2 << clRed << "025" << clRed << "RWL";
    // K1's own red from 99 over 30 disappears in both fields. The reading is reset by mode 8, and
    // the relay field takes K2's default "ZWA" in silver.
    QTest::newRow("K1 mode 8 over TH")
        << withChannel(1, {.th = "030", .mode = "8", .measured = "099", .relay = "WYL"}) << 1
        << clLime << "---" << clSilver << "ZWA";
    QTest::newRow("K5 mode 8 copying red 'WL '")
        << withChannels({{2, {.mode = "4", .relay = "WL "}}, {5, {.mode = "8"}}}) << 5 << clLime
        << "---" << clRed << "WL ";
    QTest::newRow("K3 mode 1 'WYL' with '---' reading")
        << withChannel(3, {.mode = "1", .measured = "---", .relay = "WYL"}) << 3 << clRed << "---"
        << clRed << "WYL";
    QTest::newRow("K4 '100' over TH '099'") << withChannel(4, {.th = "099", .measured = "100"}) << 4
                                            << clRed << "100" << clRed << "ZWA";
    QTest::newRow("K2 mode 8 over TH")
        << withChannel(2, {.th = "030", .mode = "8", .measured = "099"}) << 2 << clRed << "099"
        << clRed << "ZWA";
    // The dashes in the threshold make the reading yellow first; the relay rule for mode 4 then
    // turns it red, on K5 just as on the other channels.
    QTest::newRow("K5 mode 4 'WL ' with '---' TH")
        << withChannel(5, {.th = "---", .mode = "4", .relay = "WL "}) << 5 << clRed << "025"
        << clRed << "WL ";
    // The counterpart of the row above: "WYL" has no rule in mode 3, so nothing covers the yellow,
    // and the relay field stays silver.
    QTest::newRow("K2 mode 3 'WYL' with '---' TH")
        << withChannel(2, {.th = "---", .mode = "3", .relay = "WYL"}) << 2 << clYellow << "025"
        << clSilver << "WYL";
    QTest::newRow("K5 mode 9 'WYL' with '---' reading")
        << withChannel(5, {.mode = "9", .measured = "---", .relay = "WYL"}) << 5 << clYellow
        << "---" << clSilver << "WYL";
    QTest::newRow("K1 mode 9 'WYL' below TH") << withChannel(1, {.mode = "9", .relay = "WYL"}) << 1
                                              << clLime << "025" << clSilver << "WYL";
    QTest::newRow("K3 mode 1 'WL ' below TH") << withChannel(3, {.mode = "1", .relay = "WL "}) << 3
                                              << clLime << "025" << clSilver << "WL ";
}

void TestRules::resultingColours() {
    QFETCH(FrameValues, values);
    QFETCH(int, channel);
    QFETCH(Color, eotColor);
    QFETCH(QString, eotText);
    QFETCH(Color, espColor);
    QFETCH(QString, espText);

    Display d;
    d.show(values);

    QCOMPARE(d.eot(channel).color, eotColor);
    QCOMPARE(d.eot(channel).text, eotText);
    QCOMPARE(d.esp(channel).color, espColor);
    QCOMPARE(d.esp(channel).text, espText);
}

// The mode-9 relay rule does not run on K5: its "RWL" and mode 9 with "WL " are the dew alarm's.
void TestRules::k5LeftToDewTest_data() {
    // Inputs that relayRules expects to end maroon on K5 are repeated here without the alarm step.
    // What remains is the state the dew alarm starts from, so a rule that coloured K5 too early
    // would show up.
    QTest::addColumn<FrameValues>("values");
    QTest::addColumn<QString>("eotText");
    QTest::addColumn<Color>("eotColor");
    QTest::addColumn<QString>("espText");

    QTest::newRow("K5 mode 9 'WL '")
        << withChannel(5, {.mode = "9", .relay = "WL "}) << "025" << clLime << "WL ";
    QTest::newRow("K5 mode 1 'RWL'")
        << withChannel(5, {.mode = "1", .relay = "RWL"}) << "025" << clLime << "RWL";
    // The threshold step still runs without the alarms: dashes give yellow, and "RWL" does not
    // turn it red as it would on K1 to K4.
    QTest::newRow("K5 mode 9 'RWL' with '---' TH")
        << withChannel(5, {.th = "---", .mode = "9", .relay = "RWL"}) << "025" << clYellow << "RWL";
    QTest::newRow("K5 mode 8, K2 'RWL'")
        << withChannels({{2, {.relay = "RWL"}}, {5, {.mode = "8"}}}) << "---" << clLime << "RWL";
}

void TestRules::k5LeftToDewTest() {
    QFETCH(FrameValues, values);
    QFETCH(QString, eotText);
    QFETCH(Color, eotColor);
    QFETCH(QString, espText);

    Display d;
    d.showWithoutAlarms(values);

    QCOMPARE(d.eot(5).text, eotText);
    QCOMPARE(d.eot(5).color, eotColor);
    QCOMPARE(d.esp(5).text, espText);
    // Silver in every row: no step before the alarms may colour K5's relay field for these inputs.
    QCOMPARE(d.esp(5).color, clSilver);
}

// The frame's handling ends at the bad mode: earlier kinds stay, no later step runs.
void TestRules::modeNotADigit_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("mode");

    // The bad mode sits on a different channel in each row, which moves the point where the
    // handling stops. For K3, the kinds of K1 and K2 are already written and those of K3 to K5 are
    // not.
    QTest::newRow("'x' on K3") << 3 << "x";
    QTest::newRow("blank on K1") << 1 << " ";
    QTest::newRow("'+' on K2") << 2 << "+";
    QTest::newRow("'a' on K4") << 4 << "a";
    QTest::newRow("'-' on K5") << 5 << "-";
}

void TestRules::modeNotADigit() {
    QFETCH(int, channel);
    QFETCH(QString, mode);

    // Every other channel would be marked red by the relay-off rule; the bad channel is over
    // its threshold, which the first step marks before the error.
    FrameValues values;
    // Assigning a braced value resets the members not named in it to their defaults, so these
    // channels differ from a default frame in mode and relay only.
    for (ChannelValues& c : values)
        c = {.mode = "1", .relay = "WYL"};
    // Channels count from 1 and the frame's elements from 0. The "RWL" would add an alarm line if
    // the alarm step were still reached.
    values[channel - 1] = {.th = "030", .mode = mode, .measured = "099", .relay = "RWL"};

    Display d;
    QString thrown;
    try {
        d.show(values);
    } catch (const kpw::ConversionError& e) {
        thrown = e.message();
    }
    // Also fails when nothing was thrown, as the message is then empty.
    QCOMPARE(thrown, QStringLiteral("\"%1\" is an invalid integer").arg(mode));

    for (int k = 1; k <= 5; ++k) {
        // Kinds are filled from K1 upwards: channels before the bad one show "PTC" for mode 1,
        // while the bad one and those after it stay empty.
        QCOMPARE(d.ercz(k).text, k < channel ? QStringLiteral("PTC") : QString());
        QCOMPARE(d.eot(k).color, k == channel ? clRed : clLime);
        QCOMPARE(d.esp(k).color, k == channel ? clRed : clSilver);
    }
    // The field texts are in place before the modes are converted, so the bad mode itself can be
    // seen on the display.
    QCOMPARE(d.etp(channel).text, mode);
    QVERIFY(d.alarms.isEmpty());
}

// An empty mode on any one channel skips the sensor-kind step for the whole frame, unlike a bad
// mode, which stops everything after it. The relay rules, the mode-8 copy and the alarms still
// run.
void TestRules::modeFieldEmpty_data() {
    QTest::addColumn<FrameValues>("values");
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<QList<Color>>("eotColors");
    QTest::addColumn<QStringList>("alarms");

    // K1, K2, K4 and K5 have valid modes, yet their kinds stay empty too: the step is skipped as a
    // whole, not channel by channel.
    QTest::newRow("empty on K3") << withChannels({{1, {.mode = "1"}},
                                                  {2, {.mode = "2"}},
                                                  {3, {.mode = ""}},
                                                  {4, {.mode = "5"}},
                                                  {5, {.mode = "9"}}})
                                 << QStringList{"", "", "", "", ""}
                                 << QList<Color>{clLime, clLime, clLime, clLime, clLime}
                                 << QStringList{};
    // The "x" on K4 raises no error because no mode is converted here. K3 still shows "Copy B",
    // which therefore comes from the mode-8 step and not from the sensor-kind step.
    QTest::newRow("empty on K1, 'x' on K4")
        << withChannels({{1, {.mode = ""}},
                         {2, {.mode = "1", .relay = "WYL"}},
                         {3, {.mode = "8"}},
                         {4, {.mode = "x"}},
                         {5, {.mode = "4", .relay = "WL "}}})
        << QStringList{"", "", "Copy B", "", ""}
        << QList<Color>{clLime, clRed, clLime, clLime, clRed}
        << QStringList{kpwtest::overTemperatureLine(2), kpwtest::overTemperatureLine(5)};
    // The bad mode now comes before the empty one in channel order. As there is still no error,
    // all modes must be tested for emptiness before the first one is converted.
    QTest::newRow("empty on K5, 'x' on K1")
        << withChannels({{1, {.mode = "x"}},
                         {2, {.mode = "1", .relay = "WYL"}},
                         {3, {.mode = "8"}},
                         {4, {.mode = "3", .relay = "WL "}},
                         {5, {.mode = ""}}})
        << QStringList{"", "", "Copy B", "", ""}
        << QList<Color>{clLime, clRed, clLime, clRed, clLime}
        << QStringList{kpwtest::overTemperatureLine(2), kpwtest::overTemperatureLine(4)};
}

void TestRules::modeFieldEmpty() {
    QFETCH(FrameValues, values);
    QFETCH(QStringList, kinds);
    QFETCH(QList<Color>, eotColors);
    QFETCH(QStringList, alarms);

    Display d;
    // Called without a try block: a ConversionError here would leave the test function and fail
    // the run.
    d.show(values);

    for (int k = 1; k <= 5; ++k) {
        QCOMPARE(d.ercz(k).text, kinds[k - 1]);
        QCOMPARE(d.eot(k).color, eotColors[k - 1]);
    }
    // Alarm lines are compared in order, lower channel first, for example K2 before K5.
    QCOMPARE(d.alarms, alarms);
}

// The guiless main creates a QCoreApplication, so these tests need no screen but cannot create
// widgets. The moc include below is needed because the class with Q_OBJECT is defined in a source
// file.
QTEST_GUILESS_MAIN(TestRules)
#include "tst_rules.moc"
