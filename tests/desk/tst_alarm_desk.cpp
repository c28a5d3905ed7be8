// SPDX-License-Identifier: GPL-3.0-or-later
// The alarm lifecycle as scripts of frames, clock steps and people's actions on one
// controller's K1 over-temperature (upper threshold 30 °C), then the other conditions and the
// threshold changes seen in frames.
#include "desk_fixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kpw;
using namespace kpw::test;

// Each test builds its own DeskRig, so no alarm or audit row passes from one to another. Qt Test
// pairs a slot ending in _data with the test of the same name and runs that test once per row.
class TestAlarmDesk : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void lifecycle_data();
    void lifecycle();
    void perChannelSettings();
    void linkLostAndStale();
    void dew();
    void refusedActions_data();
    void refusedActions();
    void thresholdChangesAudited();
    void removedControllerEndsItsAlarms();
};

namespace {

const QString C1 = QStringLiteral("chlodnia-1");

// A condition still waiting out its delay has no listed alarm, so it reads as "normal" here, the
// same as one that never occurred.
QString stateNow(const DeskRig& rig) {
    const DeskAlarm* a = rig.find(C1, 0, DeskAlarmKind::OverTemperature);
    return a ? stateName(a->state) : QStringLiteral("normal");
}

} // namespace

void TestAlarmDesk::lifecycle_data() {
    QTest::addColumn<int>("delayMinutes");
    QTest::addColumn<double>("hysteresis");
    // Steps: "f T" a frame with K1 at T °C; "t S" S seconds pass; "ack", "shelve M"; "restart"
    // (the program starts again on the same file); "reload" (the same configuration again);
    // "=STATE" what K1's over-temperature must be now.
    QTest::addColumn<QString>("script");

    QTest::newRow("no delay: alarms at the first red frame")
        << 0 << 0.0 << "f 25; =normal; f 31; =active_unacknowledged";
    // The red frames span 240 s, less than the 300 s delay. The frame at 25 drops the pending
    // condition, so the following 400 s raise nothing.
    QTest::newRow("delay: an excursion shorter than the delay never alarms")
        << 5 << 0.0 << "f 31; t 120; f 31; t 120; =normal; f 25; t 400; =normal";
    // At 299 s the 300 s delay is not over; at 301 s it is. No second frame arrives, so the
    // evaluation after the clock step must raise the alarm.
    QTest::newRow("delay: a condition held for the delay alarms by the clock alone")
        << 5 << 0.0 << "f 31; t 299; =normal; t 2; =active_unacknowledged";
    // The frame at 25 throws away the 240 s already waited. The second red frame counts from zero:
    // normal after 240 s, although 480 s have passed since the first one, and alarming at 301 s.
    QTest::newRow("delay: starts again after the condition lapses")
        << 5 << 0.0 << "f 31; t 240; f 25; f 31; t 240; =normal; t 61; =active_unacknowledged";
    // With TH 30 and a band of 2 the alarm clears at 28. A reading of 30 is no longer red and 28.5
    // is still inside the band, so both leave it active; 28 itself already clears it.
    QTest::newRow("deadband: stays until the reading is the band below TH")
        << 0 << 2.0
        << "f 31; f 30; =active_unacknowledged; f 28.5; =active_unacknowledged; f 28; "
           "=cleared_unacknowledged";
    // The band only delays clearing. Raising an alarm still takes a red frame, and 29 is under TH.
    QTest::newRow("deadband: a reading inside the band does not alarm")
        << 0 << 2.0 << "f 29; =normal";
    // 30 is not above TH, so without a band the same reading that leaves the alarm active in the
    // deadband row clears it here.
    QTest::newRow("no deadband: clears as soon as the red goes")
        << 0 << 0.0 << "f 31; f 30; =cleared_unacknowledged";
    // An hour passes to show that time alone does not remove a cleared alarm; the acknowledgement
    // does.
    QTest::newRow("clear before acknowledgement stays until acknowledged")
        << 0 << 0.0 << "f 31; f 25; t 3600; =cleared_unacknowledged; ack; =normal";
    QTest::newRow("acknowledged, then cleared: normal")
        << 0 << 0.0 << "f 31; ack; =active_acknowledged; f 25; =normal";
    QTest::newRow("cleared and back before anyone saw it: unacknowledged again")
        << 0 << 0.0 << "f 31; f 25; f 32; =active_unacknowledged";
    // The frame at 25 ends the acknowledged alarm, so its acknowledgement must not carry over to
    // the next excursion.
    QTest::newRow("new excursion after an acknowledged one ended: a new alarm")
        << 0 << 0.0 << "f 31; ack; f 25; f 31; =active_unacknowledged";
    // Ten minutes are 600 s. The dip to 25 and the return to 31 do not end the shelving; at 599 s
    // it still holds, and at 601 s the alarm is back, unacknowledged because the condition is
    // present.
    QTest::newRow("shelved and back while the condition holds")
        << 0 << 0.0
        << "f 31; shelve 10; =shelved; f 25; f 31; t 599; =shelved; t 2; =active_unacknowledged";
    // The condition lapsed while the alarm was shelved, so the end of the shelving leaves nothing
    // to acknowledge.
    QTest::newRow("shelved and the condition gone by its end: normal")
        << 0 << 0.0 << "f 31; shelve 10; f 25; t 601; =normal";
    QTest::newRow("a cleared alarm may be shelved too")
        << 0 << 0.0 << "f 31; f 25; shelve 5; =shelved; t 301; =normal";
    // The acknowledgement has to come back from the file, and the first red frame after the
    // restart must not be taken for a new excursion.
    QTest::newRow("restart: an acknowledged alarm stays acknowledged")
        << 0 << 0.0
        << "f 31; ack; restart; =active_acknowledged; f 31; =active_acknowledged; f 25; =normal";
    QTest::newRow("restart: cleared and unacknowledged stays")
        << 0 << 0.0
        << "f 31; f 25; restart; =cleared_unacknowledged; f 25; =cleared_unacknowledged";
    // The alarm was raised at 301 s. After the restart the red frame must find it still active
    // instead of starting another 300 s wait.
    QTest::newRow("restart: an alarm past its delay does not wait it out again")
        << 5 << 0.0 << "f 31; t 301; =active_unacknowledged; restart; f 31; =active_unacknowledged";
    // The rig's clock is not reset by a restart, so the stored end of the shelving is reached 601
    // s later. No frame comes in between, so the desk must also remember that the condition held.
    QTest::newRow("restart: a shelving ends at its time")
        << 0 << 0.0 << "f 31; shelve 10; restart; =shelved; t 601; =active_unacknowledged";
    // With a band of 3 the alarm clears at 27. A reading of 29 would not raise an alarm by itself,
    // so it stays active only if the state before the restart was restored.
    QTest::newRow("restart: the deadband holds across it")
        << 0 << 3.0 << "f 31; restart; f 29; =active_unacknowledged; f 27; =cleared_unacknowledged";
    QTest::newRow("reload: an acknowledged alarm stays acknowledged")
        << 0 << 0.0 << "f 31; ack; reload; =active_acknowledged";
}

void TestAlarmDesk::lifecycle() {
    QFETCH(int, delayMinutes);
    QFETCH(double, hysteresis);
    QFETCH(QString, script);
    DeskRig rig({controllerConfig(C1, delayMinutes, hysteresis)});
    int step = 0;
    // Steps are separated by semicolons and trimmed, so a row may break its script anywhere around
    // them.
    for (const QString& raw : script.split(u';')) {
        const QString s = raw.trimmed();
        const QStringList words = s.split(u' ');
        ++step;
        // Names the step's number and text in failure messages, because one script can check the
        // state several times.
        const QByteArray where = QStringLiteral("step %1 (%2)").arg(step).arg(s).toUtf8();
        if (words[0] == u"f") {
            rig.desk->frameAccepted(C1, readingWith(words[1].toDouble()));
        } else if (words[0] == u"t") {
            rig.advance(words[1].toLongLong());
        } else if (s == u"ack") {
            // The alarm is looked up afresh in each step; a restart replaces the whole desk, so a
            // pointer from an earlier step would dangle.
            const DeskAlarm* a = rig.find(C1, 0, DeskAlarmKind::OverTemperature);
            QVERIFY2(a, where.constData());
            QCOMPARE(rig.desk->acknowledge(a->id, QStringLiteral("jan"),
                                           QStringLiteral("drzwi otwarte")),
                     AlarmDesk::Outcome::Done);
        } else if (words[0] == u"shelve") {
            const DeskAlarm* a = rig.find(C1, 0, DeskAlarmKind::OverTemperature);
            QVERIFY2(a, where.constData());
            QCOMPARE(rig.desk->shelve(a->id, QStringLiteral("jan"), words[1].toInt(),
                                      QStringLiteral("odszranianie")),
                     AlarmDesk::Outcome::Done);
        } else if (s == u"restart") {
            rig.open();
        } else if (s == u"reload") {
            // Applies an unchanged configuration to the running desk, which must not disturb its
            // alarms.
            rig.desk->configure(rig.configs, QStringLiteral("przeładowanie"));
        } else if (s.startsWith(u'=')) {
            const QString got = stateNow(rig);
            QVERIFY2(got == s.mid(1), (where + " got " + got.toUtf8()).constData());
        } else {
            QFAIL(("unknown step " + where).constData());
        }
    }
    // Whatever the script did, the trail it left checks.
    QVERIFY(rig.desk->audit().check().ok);
}

void TestAlarmDesk::perChannelSettings() {
    DeskControllerConfig c = controllerConfig(C1, 0, 0);
    // Channel settings are indexed from 0, so index 1 is K2. Channels without a value of their own
    // follow the controller's, here no delay and no band.
    c.channelDelayMinutes[1] = 10; // K2 waits ten minutes
    c.channelHysteresisC[0] = 5;   // K1 has a 5 °C band
    DeskRig rig({c});
    DeskReading r = readingWith(31);
    r.channels[1] = channelReading(40);
    // K1 at 31 and K2 at 40 are both over 30. K1 alarms at once, while K2 has to wait out its own
    // 600 s.
    rig.desk->frameAccepted(C1, r);
    QVERIFY(rig.find(C1, 0, DeskAlarmKind::OverTemperature));
    QVERIFY(!rig.find(C1, 1, DeskAlarmKind::OverTemperature));
    rig.advance(601);
    QVERIFY(rig.find(C1, 1, DeskAlarmKind::OverTemperature));
    // K1's band of 5 puts its clearing point at 25, so 26 must leave the alarm active. With the
    // controller's band of 0 it would clear.
    r.channels[0] = channelReading(26);
    rig.desk->frameAccepted(C1, r);
    QCOMPARE(rig.find(C1, 0, DeskAlarmKind::OverTemperature)->state,
             AlarmState::ActiveUnacknowledged);
}

// Link lost: the link down longer than one period; stale: no frame for three periods.
void TestAlarmDesk::linkLostAndStale() {
    DeskRig rig({controllerConfig(C1)});
    rig.desk->linkChanged(C1, true);
    rig.desk->frameAccepted(C1, readingWith(20));
    // The poll period is 60 s, so three periods are 180 s: nothing at 170 s, stale at 181 s.
    // Channel -1 stands for the controller as a whole.
    rig.advance(170);
    QVERIFY(!rig.find(C1, -1, DeskAlarmKind::Stale));
    rig.advance(11);
    QVERIFY(rig.find(C1, -1, DeskAlarmKind::Stale));
    QVERIFY(rig.desk->controllers().at(C1).stale);
    // A new frame ends the stale condition, but the alarm stays listed because nobody acknowledged
    // it.
    rig.desk->frameAccepted(C1, readingWith(20));
    QCOMPARE(rig.find(C1, -1, DeskAlarmKind::Stale)->state, AlarmState::ClearedUnacknowledged);

    rig.desk->linkChanged(C1, false);
    // One period is 60 s, counted from the moment the link went down: 59 s is too short, 61 s is
    // enough.
    rig.advance(59);
    QVERIFY(!rig.find(C1, -1, DeskAlarmKind::LinkLost));
    rig.advance(2);
    QCOMPARE(rig.find(C1, -1, DeskAlarmKind::LinkLost)->state, AlarmState::ActiveUnacknowledged);
    // The returning link clears the alarm by itself; neither a frame nor a clock step follows
    // before the check.
    rig.desk->linkChanged(C1, true);
    QCOMPARE(rig.find(C1, -1, DeskAlarmKind::LinkLost)->state, AlarmState::ClearedUnacknowledged);
}

void TestAlarmDesk::dew() {
    DeskRig rig({controllerConfig(C1)});
    DeskReading r = readingWith(20);
    // Dew is a flag of the whole reading, not of a channel, yet its alarm is filed under index 4,
    // shown as K5.
    r.dew = true;
    rig.desk->frameAccepted(C1, r);
    const DeskAlarm* a = rig.find(C1, 4, DeskAlarmKind::Dew);
    QVERIFY(a);
    QCOMPARE(a->channelName(), QStringLiteral("K5"));
    r.dew = false;
    rig.desk->frameAccepted(C1, r);
    QCOMPARE(rig.find(C1, 4, DeskAlarmKind::Dew)->state, AlarmState::ClearedUnacknowledged);
}

void TestAlarmDesk::refusedActions_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("outcome");
    // Outcomes travel through the data table as int, so the enum needs no metatype registration
    // for QFETCH.
    const int bad = int(AlarmDesk::Outcome::BadInput);
    const int wrong = int(AlarmDesk::Outcome::WrongState);
    QTest::newRow("empty comment") << ""
                                   << "ack  " << bad;
    QTest::newRow("blank comment") << ""
                                   << "ack    " << bad;
    QTest::newRow("acknowledged twice") << "ack"
                                        << "ack x" << wrong;
    // Splitting at the blanks gives "shelve", "10" and an empty word, so the reason handed over is
    // empty.
    QTest::newRow("shelve without reason") << ""
                                           << "shelve 10 " << bad;
    QTest::newRow("shelve for no time") << ""
                                        << "shelve 0 x" << bad;
    // A week is 7 × 24 × 60 = 10080 minutes, so 10081 is the first value beyond it.
    QTest::newRow("shelve beyond a week") << ""
                                          << "shelve 10081 x" << bad;
    QTest::newRow("shelve twice") << "shelve"
                                  << "shelve 5 x" << wrong;
    QTest::newRow("acknowledge a shelved alarm") << "shelve"
                                                 << "ack x" << wrong;
}

void TestAlarmDesk::refusedActions() {
    QFETCH(QString, before);
    QFETCH(QString, action);
    QFETCH(int, outcome);
    DeskRig rig({controllerConfig(C1)});
    rig.desk->frameAccepted(C1, readingWith(31));
    const qint64 id = rig.find(C1, 0, DeskAlarmKind::OverTemperature)->id;
    if (before == u"ack") rig.desk->acknowledge(id, QStringLiteral("a"), QStringLiteral("x"));
    if (before == u"shelve") rig.desk->shelve(id, QStringLiteral("a"), 5, QStringLiteral("x"));
    // The state is copied before the attempt, so the comparison afterwards does not depend on the
    // alarm object the action may touch.
    const AlarmState was = rig.desk->alarm(id)->state;
    // The number of audit rows is taken after the preparing action, which may have written a row
    // of its own. From here on a refusal must add none.
    const qint64 rows = rig.desk->audit().check().rows;
    const QStringList words = action.split(u' ');
    AlarmDesk::Outcome got;
    if (words[0] == u"ack")
        got = rig.desk->acknowledge(id, QStringLiteral("jan"), action.mid(4));
    else
        got =
            rig.desk->shelve(id, QStringLiteral("jan"), words[1].toInt(), words.mid(2).join(u' '));
    QCOMPARE(int(got), outcome);
    QCOMPARE(rig.desk->alarm(id)->state, was);
    QCOMPARE(rig.desk->audit().check().rows, rows);
    // The rig holds a single alarm, so id + 100 names none. The comment is valid, which leaves the
    // unknown id as the only ground for refusal.
    QCOMPARE(rig.desk->acknowledge(id + 100, QStringLiteral("jan"), QStringLiteral("x")),
             AlarmDesk::Outcome::NotFound);
}

void TestAlarmDesk::thresholdChangesAudited() {
    DeskRig rig({controllerConfig(C1)});
    rig.desk->frameAccepted(C1, readingWith(20, 30));
    // The first frame only sets the thresholds to compare with, and this identical one must not
    // write a row.
    rig.desk->frameAccepted(C1, readingWith(20, 30));
    DeskReading r = readingWith(20, 30);
    // The expected audit comment carries the threshold as the frame's text, "035", not as the
    // number 35.
    r.channels[1].highText = QStringLiteral("035");
    r.channels[1].high = 35;
    rig.desk->frameAccepted(C1, r);
    rig.open(); // a change across a restart is seen too
    r.channels[1].lowText = QStringLiteral("-05");
    // The frame still has TH "035", so only TL may be reported. A desk that had forgotten the
    // thresholds seen before the restart would either miss the TL change or report TH again.
    rig.desk->frameAccepted(C1, r);
    QStringList seen;
    for (const AuditEntry& e : rig.desk->audit().rows())
        if (e.action == u"threshold") {
            // The change was noticed in a frame, not made by someone logged in at the desk, so the
            // row names no user.
            QVERIFY(e.user.isEmpty());
            seen << e.comment;
        }
    QCOMPARE(seen,
             (QStringList{QStringLiteral("K2 TH 030 → 035"), QStringLiteral("K2 TL 000 → -05")}));
}

void TestAlarmDesk::removedControllerEndsItsAlarms() {
    DeskRig rig({controllerConfig(C1), controllerConfig(QStringLiteral("c2"))});
    // The spy watches this particular desk. Calling rig.open() later in the test would replace the
    // desk and leave the spy without signals.
    QSignalSpy changes(rig.desk.get(), &AlarmDesk::alarmChanged);
    rig.desk->frameAccepted(C1, readingWith(31));
    rig.desk->frameAccepted(QStringLiteral("c2"), readingWith(31));
    QCOMPARE(changes.count(), 2);
    rig.configs = {controllerConfig(QStringLiteral("c2"))};
    rig.desk->configure(rig.configs, QStringLiteral("1 sterownik"));
    // The alarm was neither cleared nor acknowledged; leaving the configuration is enough to
    // remove it, while the same alarm on c2 stays.
    QVERIFY(!rig.find(C1, 0, DeskAlarmKind::OverTemperature));
    QVERIFY(rig.find(QStringLiteral("c2"), 0, DeskAlarmKind::OverTemperature));
    // Listeners are told of the removal by a last signal that carries the alarm in its normal
    // state.
    QCOMPARE(changes.last().at(0).value<DeskAlarm>().state, AlarmState::Normal);
    const QList<AuditEntry> rows = rig.desk->audit().rows();
    // The text passed to configure() becomes the comment of the reload's audit row.
    QVERIFY(std::any_of(rows.begin(), rows.end(), [](const AuditEntry& e) {
        return e.action == u"config_reload" && e.comment == u"1 sterownik";
    }));
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAlarmDesk)
#include "tst_alarm_desk.moc"
