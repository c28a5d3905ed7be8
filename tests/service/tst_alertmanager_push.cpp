// SPDX-License-Identifier: GPL-3.0-or-later
// The push to Alertmanager against a fake one on loopback that records each request: a new
// alarm is an alert with its labels and Polish annotations, a normal one is ended, an
// acknowledgement is a silence by that person that is removed when the alarm ends, a shelving
// one that lasts its time, and an Alertmanager that fails is told once.
#include "alertmanager_push.h"
#include "desk_fixture.h"
#include "said_port.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace kpw;
using namespace kpw::test;

namespace {

// The method and path come from the request line. The body is a null document when the request
// carries no JSON, as with a plain GET or DELETE.
struct Recorded {
    QByteArray method;
    QByteArray path;
    QJsonDocument body;
};

// Answers every request with 200; a silence gets the next id.
class FakeAlertmanager final : public QTcpServer {
  public:
    QList<Recorded> requests;
    // Number of the last id given out. It is raised before use, so the first silence is s1 and the
    // second s2.
    int silences = 0;

    FakeAlertmanager() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] { read(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    // Copies the matches in order of arrival, so at(1) is the second such request since the start,
    // not since the last check. The prefix needs care: "/api/v2/silence/" with its slash does not
    // match "/api/v2/silences".
    QList<Recorded> matching(const QByteArray& method, const QByteArray& pathStart) const {
        QList<Recorded> out;
        for (const Recorded& r : requests)
            if (r.method == method && r.path.startsWith(pathStart)) out.append(r);
        return out;
    }

  private:
    // Gathers bytes per socket and handles a request once its headers and the announced body are
    // there; a remainder waits for the next readyRead, and a second request in the same buffer is
    // handled in the same call.
    void read(QTcpSocket* s) {
        QByteArray& buffer = buffers_[s];
        buffer += s->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0) return;
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            qsizetype length = 0;
            for (const QByteArray& line : lines)
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            if (buffer.size() < end + 4 + length) return;
            // "POST /api/v2/alerts HTTP/1.1" gives the method and the path. value() yields an
            // empty text where a part is missing, while an index would assert.
            const QList<QByteArray> first = lines[0].trimmed().split(' ');
            Recorded r{first.value(0), first.value(1),
                       QJsonDocument::fromJson(buffer.mid(end + 4, length))};
            buffer.remove(0, end + 4 + length);
            QByteArray answer = "{}";
            // The path must be equal here, so a POST to the alerts gets the plain "{}". The id in
            // the answer is what a later DELETE has to name.
            if (r.method == "POST" && r.path == "/api/v2/silences")
                answer = "{\"silenceID\":\"s" + QByteArray::number(++silences) + "\"}";
            // An empty list: whoever asks this server what it holds is told that there is nothing,
            // even after silences were posted.
            if (r.method == "GET") answer = "[]";
            // Recorded before the answer is written, so the client cannot react to an answer whose
            // request is not yet in the list.
            requests.append(r);
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                     QByteArray::number(answer.size()) + "\r\n\r\n" + answer);
        }
    }
    QHash<QTcpSocket*, QByteArray> buffers_;
};

const QString C1 = QStringLiteral("c1");

} // namespace

class TestAlertmanagerPush : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void alertsAndSilences();
    void summaries_data();
    void summaries();
    void failingAlertmanagerToldOnce();
};

// Channels are numbered from 0 while the texts count from K1, so 1 appears as K2 and 4 as K5; the
// lost link has -1 and its text names no channel. An empty optional stands for a reading or
// threshold that is not there.
void TestAlertmanagerPush::summaries_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("channel");
    QTest::addColumn<std::optional<double>>("value");
    QTest::addColumn<std::optional<double>>("threshold");
    QTest::addColumn<QString>("summary");
    const auto none = std::optional<double>();
    QTest::newRow("over, 31 of 30")
        << int(DeskAlarmKind::OverTemperature) << 1 << std::optional(31.0) << std::optional(30.0)
        << "Sterownik c1, K2: temperatura 31 °C powyżej progu 30 °C";
    QTest::newRow("over, ---")
        << int(DeskAlarmKind::OverTemperature) << 2 << none << std::optional(30.0)
        << "Sterownik c1, K3: przekroczona temperatura, brak odczytu temperatury (próg 30 °C)";
    QTest::newRow("dew, no reading") << int(DeskAlarmKind::Dew) << 4 << none << none
                                     << "Sterownik c1, K5: alarm rosy, temperatura brak odczytu";
    QTest::newRow("link lost") << int(DeskAlarmKind::LinkLost) << -1 << none << none
                               << "Sterownik c1: utracono połączenie";
}

void TestAlertmanagerPush::summaries() {
    QFETCH(int, kind);
    QFETCH(int, channel);
    QFETCH(std::optional<double>, value);
    QFETCH(std::optional<double>, threshold);
    QFETCH(QString, summary);
    DeskAlarm alarm;
    alarm.controller = C1;
    alarm.channel = channel;
    // The kind travels through the table as an int, so the column needs no type of its own, and is
    // turned back here.
    alarm.kind = DeskAlarmKind(kind);
    QCOMPARE(alarmSummary(alarm, AlarmContext{value, threshold}), summary);
}

// Follows one channel through two alarms on a single push: the first is acknowledged and then
// ends, the second is shelved and outlasts its shelving. The request counts run on from one half
// to the next, so the order of the steps matters.
void TestAlertmanagerPush::alertsAndSilences() {
    FakeAlertmanager am;
    QVERIFY(am.listen(QHostAddress::LocalHost, 0));
    DeskControllerConfig config = controllerConfig(C1);
    config.labels = {{QStringLiteral("budynek"), QStringLiteral("B2")}};
    DeskRig rig({config});
    QStringList log;
    // The address ends in a slash here and has none in the failure test. The checks want paths
    // beginning with /api/v2/, so a doubled slash would fail them. The push is declared after the
    // desk and the log it refers to, and so is destroyed before them.
    AlertmanagerPush push(*rig.desk, {QStringLiteral("http://127.0.0.1:%1/").arg(am.serverPort())},
                          [&](const QString& line) { log << line; });

    rig.desk->frameAccepted(C1, readingWith(31));
    QTRY_VERIFY(!am.matching("POST", "/api/v2/alerts").isEmpty());
    const QJsonObject alert =
        am.matching("POST", "/api/v2/alerts").at(0).body.array().at(0).toObject();
    const QJsonObject labels = alert[u"labels"].toObject();
    // Compares the whole object, so an extra label fails as well as a missing one. That matters
    // because labels are an alert's identity in Alertmanager: a changed set would be a different
    // alert.
    QCOMPARE(labels, (QJsonObject{{"alertname", "KPW58OverTemperature"},
                                  {"controller", "c1"},
                                  {"channel", "K1"},
                                  {"severity", "critical"},
                                  {"budynek", "B2"},
                                  {"zrodlo", "kpw58d"}}));
    const QJsonObject notes = alert[u"annotations"].toObject();
    QCOMPARE(notes[u"summary"].toString(),
             QStringLiteral("Sterownik c1, K1: temperatura 31 °C powyżej progu 30 °C"));
    QCOMPARE(notes[u"wartosc"].toString(), QStringLiteral("31"));
    QCOMPARE(notes[u"prog"].toString(), QStringLiteral("30"));
    QCOMPARE(notes[u"jednostka"].toString(), QStringLiteral("°C"));
    for (const QJsonValue& v : notes)
        QVERIFY(v.isString()); // Alertmanager takes texts only
    // A firing alert carries an end still ahead by the rig's clock, so Alertmanager would let it
    // lapse if the push stopped renewing it. The ended alert further down has exactly the present
    // time instead.
    QVERIFY(QDateTime::fromString(alert[u"endsAt"].toString(), Qt::ISODateWithMs) > rig.clock.now);

    const qint64 id = rig.find(C1, 0, DeskAlarmKind::OverTemperature)->id;
    QCOMPARE(rig.desk->acknowledge(id, QStringLiteral("jan"), QStringLiteral("drzwi")),
             AlarmDesk::Outcome::Done);
    QTRY_COMPARE(am.matching("POST", "/api/v2/silences").size(), 1);
    const QJsonObject silence = am.matching("POST", "/api/v2/silences").at(0).body.object();
    QCOMPARE(silence[u"createdBy"].toString(), QStringLiteral("jan"));
    QCOMPARE(silence[u"comment"].toString(), QStringLiteral("drzwi"));
    // The matchers are compared as a list, so their order counts too. Together they name one kind
    // of alarm on one channel, which keeps the silence from covering the controller's other
    // alarms.
    QStringList matchers;
    for (const QJsonValue& m : silence[u"matchers"].toArray()) {
        QVERIFY(m[u"isEqual"].toBool() && !m[u"isRegex"].toBool());
        matchers << m[u"name"].toString() + u'=' + m[u"value"].toString();
    }
    QCOMPARE(matchers, (QStringList{"alertname=KPW58OverTemperature", "controller=c1", "channel=K1",
                                    "zrodlo=kpw58d"}));

    // The alarm ends: its alert is ended at once and its silence removed.
    const qsizetype alertsBefore = am.matching("POST", "/api/v2/alerts").size();
    rig.desk->frameAccepted(C1, readingWith(20));
    QTRY_COMPARE(am.matching("DELETE", "/api/v2/silence/").size(), 1);
    QTRY_VERIFY(am.matching("POST", "/api/v2/alerts").size() > alertsBefore);
    // s1 is the id the fake server gave for the first silence, so the push must have kept it from
    // the answer.
    QCOMPARE(am.matching("DELETE", "/api/v2/silence/").at(0).path,
             QByteArray("/api/v2/silence/s1"));
    const QJsonObject ended =
        am.matching("POST", "/api/v2/alerts").last().body.array().at(0).toObject();
    QCOMPARE(QDateTime::fromString(ended[u"endsAt"].toString(), Qt::ISODateWithMs), rig.clock.now);

    // A shelving: a silence until its end, removed when it ends.
    rig.desk->frameAccepted(C1, readingWith(32));
    // Looked up again, because the alarm raised by 32 is a new one after the first has ended at
    // 20.
    const qint64 second = rig.find(C1, 0, DeskAlarmKind::OverTemperature)->id;
    QCOMPARE(rig.desk->shelve(second, QStringLiteral("anna"), 30, QStringLiteral("rozmrażanie")),
             AlarmDesk::Outcome::Done);
    QTRY_COMPARE(am.matching("POST", "/api/v2/silences").size(), 2);
    const QJsonObject shelved = am.matching("POST", "/api/v2/silences").at(1).body.object();
    QCOMPARE(shelved[u"createdBy"].toString(), QStringLiteral("anna"));
    // The 30 given to shelve() are minutes: the silence must end 1800 seconds after the rig's
    // present time.
    QCOMPARE(QDateTime::fromString(shelved[u"endsAt"].toString(), Qt::ISODateWithMs),
             rig.clock.now.addSecs(30 * 60));
    // Moves the rig's clock by the same 1800 seconds. The reading is still 32, so the alarm does
    // not end with the shelving: it goes back to unacknowledged while the second silence is
    // deleted.
    rig.advance(30 * 60);
    QTRY_COMPARE(am.matching("DELETE", "/api/v2/silence/").size(), 2);
    QCOMPARE(rig.find(C1, 0, DeskAlarmKind::OverTemperature)->state,
             AlarmState::ActiveUnacknowledged);
    // The log callback is where a failed push is told, as the next test shows, so none of the
    // requests above may have been reported as failed.
    QVERIFY(log.isEmpty());
}

void TestAlertmanagerPush::failingAlertmanagerToldOnce() {
    // Has to live until the end of the test, since the port it holds is the one the push is
    // refused on.
    const kpw::test::HeldPort held;
    const quint16 closed = held.port();
    QVERIFY(closed != 0);
    DeskRig rig({controllerConfig(C1)});
    QStringList log;
    AlertmanagerPush push(*rig.desk, {QStringLiteral("http://127.0.0.1:%1").arg(closed)},
                          [&](const QString& line) { log << line; });
    // Short enough for about six resends in the 300 ms waited below, so a message for each failure
    // would show up as a longer log.
    push.setResendIntervalMs(50);
    rig.desk->frameAccepted(C1, readingWith(31));
    QTRY_COMPARE(log.size(), 1);
    QTest::qWait(300); // several resends, all refused
    QCOMPARE(log.size(), 1);
    QVERIFY(log[0].contains(QString::number(closed)));
}

QTEST_GUILESS_MAIN(TestAlertmanagerPush)
#include "tst_alertmanager_push.moc"
