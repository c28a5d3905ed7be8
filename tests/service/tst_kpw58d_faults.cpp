// SPDX-License-Identifier: GPL-3.0-or-later
// kpw58d against faults: controllers that close, stay silent, lie or refuse; a restart with a dead
// controller; a huge bad file on reload beside polling; too few file descriptors. The network
// scenarios (an outage healed, TCP alone dropped, a name look-up that hangs at the stop) run in a
// network namespace of their own (see netns_helper.h).
#include "kpw58d_process.h"
#include "netns_helper.h"
#include "simulator.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

using namespace kpw58d_test;
using kpw::ControllerSimulator;
using Behaviour = ControllerSimulator::Behaviour;

namespace {

constexpr int ChildLimitMs = 150000;
constexpr int MetricWaitMs = 25000;
// A stop must end the program within a second.
constexpr int StopLimitMs = 1000;
// The outage of the network scenario, and how soon readings must be back after it heals.
constexpr int OutageMs = 60000;
constexpr int BackWithinMs = 15000;

const QString RulesTable = QStringLiteral("kpw58_faults");

QString nft(const QString& rules) {
    return nstools::setUp(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")},
                          rules.toUtf8());
}

// Drops, on the way in, every packet that matches one of the rules (with counters).
QString drop(const QStringList& matches) {
    QString rules = QStringLiteral("table inet %1 {\n  chain in {\n"
                                   "    type filter hook input priority 0;\n")
                        .arg(RulesTable);
    for (const QString& match : matches)
        rules += QStringLiteral("    %1 counter drop\n").arg(match);
    return nft(rules + QStringLiteral("  }\n}\n"));
}

QString lift() {
    return nstools::setUp(QStringLiteral("nft"), {QStringLiteral("delete"), QStringLiteral("table"),
                                                  QStringLiteral("inet"), RulesTable});
}

// Packets the rules have dropped so far.
qint64 droppedPackets() {
    QString out;
    nstools::runTool(
        QStringLiteral("nft"),
        {QStringLiteral("list"), QStringLiteral("table"), QStringLiteral("inet"), RulesTable}, {},
        &out, 10000);
    qint64 sum = 0;
    static const QRegularExpression counter(QStringLiteral("counter packets (\\d+)"));
    for (auto it = counter.globalMatch(out); it.hasNext();)
        sum += it.next().captured(1).toLongLong();
    return sum;
}

qint64 number(const QByteArray& text) {
    return text.isEmpty() ? -1 : qint64(text.toDouble());
}

// ---- child side: runs inside the namespace ----

// The controller's traffic dropped (all of it, or TCP alone), then let through again: the
// service notices, and the readings are back soon after the heal.
int outage(bool tcpOnly) {
    ControllerSimulator sim;
    sim.setSerial(QStringLiteral("1"));
    if (!sim.listen(0)) return nstools::cannotSetUp(QStringLiteral("simulator"));
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("k.ini"));
    writeFile(ini, section("c", sim.port(),
                           "katalog=" + dir.filePath(QStringLiteral("c")).toUtf8() + "\n"));
    // A period of 5 s caps the back-off at 5 s; the outage itself keeps its length.
    Daemon d(
        {QStringLiteral("--config"), ini, QStringLiteral("--okres-ms"), QStringLiteral("5000")});
    if (d.waitForPort() == 0) return nstools::cannotSetUp(QStringLiteral("kpw58d: ") + d.err());
    auto frames = [&] { return number(d.value("kpw58_frames_total", "c")); };
    (void)QTest::qWaitFor([&] { return frames() >= 1; }, MetricWaitMs);
    nstools::print("first_frame", frames() >= 1);

    const QString port = QString::number(sim.port());
    QStringList rules = {QStringLiteral("tcp dport ") + port, QStringLiteral("tcp sport ") + port};
    if (!tcpOnly) rules << QStringLiteral("icmp type echo-request");
    if (const QString e = drop(rules); !e.isEmpty()) return nstools::cannotSetUp(e);
    const qint64 start = nstools::monotonicMs();
    const qint64 lossesBefore = number(d.value("kpw58_link_losses_total", "c"));
    qint64 noticedMs = -1;
    const int holdMs = tcpOnly ? MetricWaitMs : OutageMs;
    while (nstools::monotonicMs() - start < holdMs) {
        QTest::qWait(500);
        if (noticedMs < 0 && d.value("kpw58_link_up", "c") == "0") {
            noticedMs = nstools::monotonicMs() - start;
            if (tcpOnly) break;
        }
    }
    nstools::print("noticed_ms", noticedMs);
    nstools::print("losses", number(d.value("kpw58_link_losses_total", "c")) - lossesBefore);
    nstools::print("failures", number(d.value("kpw58_connection_failures_total", "c")));

    const qint64 framesAtHeal = frames();
    if (const QString e = lift(); !e.isEmpty()) return nstools::cannotSetUp(e);
    const qint64 healed = nstools::monotonicMs();
    (void)QTest::qWaitFor([&] { return frames() > framesAtHeal; }, 2 * BackWithinMs);
    nstools::print("back_ms", frames() > framesAtHeal ? nstools::monotonicMs() - healed : -1);
    nstools::print("link_up", d.value("kpw58_link_up", "c") == "1");
    nstools::print("stderr", d.err().replace(u'\n', u'|'));
    return 0;
}

// The controller reached by a host name; once connected, the name vanishes from /etc/hosts and
// the name server never answers, so the watchdog's echo waits on its look-up. SIGTERM must end
// the program all the same.
int lookupHangsAtStop() {
    QTemporaryDir dir;
    const QString hosts = dir.filePath(QStringLiteral("hosts"));
    writeFile(hosts, "127.0.0.1 localhost sterownik-testowy\n");
    writeFile(dir.filePath(QStringLiteral("resolv.conf")),
              "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
    writeFile(dir.filePath(QStringLiteral("nsswitch.conf")), "hosts: files dns\n");
    for (const char* name : {"hosts", "resolv.conf", "nsswitch.conf"}) {
        const QString e =
            nstools::setUp(QStringLiteral("mount"),
                           {QStringLiteral("--bind"), dir.filePath(QString::fromLatin1(name)),
                            QStringLiteral("/etc/") + QString::fromLatin1(name)});
        if (!e.isEmpty()) return nstools::cannotSetUp(e);
    }
    if (const QString e = drop({QStringLiteral("udp dport 53"), QStringLiteral("tcp dport 53")});
        !e.isEmpty())
        return nstools::cannotSetUp(e);
    ControllerSimulator sim;
    sim.setSerial(QStringLiteral("1"));
    if (!sim.listen(0)) return nstools::cannotSetUp(QStringLiteral("simulator"));
    const QString ini = dir.filePath(QStringLiteral("k.ini"));
    writeFile(ini, "[c]\nadres=sterownik-testowy\nport=" + QByteArray::number(sim.port()) +
                       "\nnr-seryjny=1\nkatalog=" + dir.filePath(QStringLiteral("c")).toUtf8() +
                       "\n");
    Daemon d(
        {QStringLiteral("--config"), ini, QStringLiteral("--okres-ms"), QStringLiteral("1000")});
    if (d.waitForPort() == 0) return nstools::cannotSetUp(QStringLiteral("kpw58d: ") + d.err());
    (void)QTest::qWaitFor([&] { return number(d.value("kpw58_frames_total", "c")) >= 1; },
                          MetricWaitMs);
    nstools::print("connected", number(d.value("kpw58_frames_total", "c")) >= 1);
    // Written in place: the bind mount shows the same file.
    writeFile(hosts, "127.0.0.1 localhost\n");
    // The watchdog's next echo asks the name server.
    (void)QTest::qWaitFor([&] { return droppedPackets() > 0; }, MetricWaitMs);
    nstools::print("asked_name_server", droppedPackets() > 0);
    QTest::qWait(500);
    nstools::print("stop_ms", d.stop());
    return 0;
}

int runChild(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (const int refused = nstools::refuseOutsideOwnNamespace()) return refused;
    if (const QString e = nstools::setUp(QStringLiteral("ip"), {"link", "set", "lo", "up"});
        !e.isEmpty())
        return nstools::cannotSetUp(e);
    const QString scenario = nstools::childScenario();
    if (scenario == QStringLiteral("outage")) return outage(false);
    if (scenario == QStringLiteral("tcp-only")) return outage(true);
    if (scenario == QStringLiteral("lookup")) return lookupHangsAtStop();
    std::fprintf(stderr, "unknown scenario %s\n", qPrintable(scenario));
    return 2;
}

} // namespace

class TestKpw58dFaults : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void reconnectsAfterACloseAtOneMinute();
    void emptyFileIsAWarning();
    void deadControllersCountedAndToldOnce();
    void restartWithADeadControllerStaysStale();
    void hugeBadReloadBesidePolling();
    void tooFewDescriptors();
    void historyFailureToldWhenItStartsAndEnds();
    void outageHealed();
    void tcpAloneDropped();
    void stopsWhileALookUpHangs();
};

#define RUN_CHILD(name, mounts)                                                                    \
    nstools::NamespaceRun run;                                                                     \
    run.scenario = QStringLiteral(name);                                                           \
    run.ownMounts = mounts;                                                                        \
    run.limitMs = ChildLimitMs;                                                                    \
    const nstools::ChildResult result = nstools::runInNamespace(run);                              \
    if (!result.skipReason.isEmpty()) QSKIP(qPrintable(result.skipReason));                        \
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure + u'\n' + result.errors))

void TestKpw58dFaults::initTestCase() {
    QVERIFY2(QFile::exists(program()), "KPW58D names the built program");
}

// A controller that answers and then closes, at the production period of one minute: the
// service is back within seconds each time (not at the next tick), counts each close as a lost
// link, and does not tell every close.
void TestKpw58dFaults::reconnectsAfterACloseAtOneMinute() {
    ControllerSimulator sim;
    sim.setSerial(u"1"_qs);
    sim.setBehaviour(Behaviour::CloseAfterAnswer);
    QVERIFY(sim.listen());
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"k.ini"_qs);
    QVERIFY(writeFile(ini, section("c", sim.port(), "katalog=" + dir.filePath(u"c"_qs).toUtf8())));
    Daemon d({u"--config"_qs, ini});
    QVERIFY2(d.waitForPort() != 0, qPrintable(d.err()));
    QTRY_VERIFY_WITH_TIMEOUT(number(d.value("kpw58_frames_total", "c")) >= 3, MetricWaitMs);
    QVERIFY(number(d.value("kpw58_link_losses_total", "c")) >= 2);
    QCOMPARE(d.err().count(u"Sterownik c: połączono"_qs), 1);
    QCOMPARE(d.err().count(u"zamknął"_qs), 0);
    // Every frame has K2 over its threshold: told once, with the value and the threshold.
    QCOMPARE(d.err().count(u"Sterownik c: K2: przekroczenie temperatury (31 °C, próg 30 °C)"_qs),
             1);
}

// A file without controllers is good, and a warning.
void TestKpw58dFaults::emptyFileIsAWarning() {
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"k.ini"_qs);
    QVERIFY(writeFile(ini, "; nothing yet\n"));
    Daemon d({u"--config"_qs, ini});
    QVERIFY2(d.waitForPort() != 0, qPrintable(d.err()));
    QTRY_VERIFY_WITH_TIMEOUT(d.err().contains(u"0 sterowników"_qs), MetricWaitMs);
    QVERIFY2(d.err().contains(u"Ostrzeżenie: plik konfiguracji nie opisuje żadnego sterownika"_qs),
             qPrintable(d.err()));
}

// Each kind of dead controller moves its counter and is told once, however often the service
// tries it again.
void TestKpw58dFaults::deadControllersCountedAndToldOnce() {
    struct Case {
        QByteArray name;
        Behaviour behaviour;
        const char* counter;
        qint64 atLeast;
        QString told;
    };
    const Case cases[] = {
        {"milczy", Behaviour::Silent, "kpw58_unanswered_requests_total", 1,
         u"nie odpowiada na zapytania"_qs},
        {"smieci", Behaviour::Garbage, "kpw58_rejected_answers_total", 1,
         u"odpowiada, ale nie ramką stanu"_qs},
        {"krotka", Behaviour::Short, "kpw58_rejected_answers_total", 1,
         u"odpowiada, ale nie ramką stanu"_qs},
        {"zamyka", Behaviour::CloseMidFrame, "kpw58_link_losses_total", 4,
         u"zamyka każde połączenie"_qs},
        {"odmawia", Behaviour::Refuse, "kpw58_connection_failures_total", 4,
         u"nie można nawiązać połączenia"_qs},
    };
    std::vector<std::unique_ptr<ControllerSimulator>> sims;
    QByteArray config;
    QTemporaryDir dir;
    for (const Case& c : cases) {
        auto sim = std::make_unique<ControllerSimulator>();
        sim->setSerial(u"1"_qs);
        QVERIFY(sim->listen());
        sim->setBehaviour(c.behaviour);
        config += section(c.name, sim->port(),
                          "katalog=" + dir.filePath(QString::fromUtf8(c.name)).toUtf8() + "\n");
        sims.push_back(std::move(sim));
    }
    const QString ini = dir.filePath(u"k.ini"_qs);
    QVERIFY(writeFile(ini, config));
    Daemon d({u"--config"_qs, ini, u"--okres-ms"_qs, u"500"_qs});
    QVERIFY2(d.waitForPort() != 0, qPrintable(d.err()));
    for (const Case& c : cases)
        QTRY_VERIFY2_WITH_TIMEOUT(number(d.value(c.counter, c.name)) >= c.atLeast,
                                  qPrintable(c.name + ": " + d.scrape()), MetricWaitMs);
    // Another round of giving up and trying again tells nothing new.
    QTest::qWait(6000);
    const QByteArray m = d.scrape();
    for (const Case& c : cases) {
        const QString line = u"Sterownik "_qs + QString::fromUtf8(c.name) + u": "_qs + c.told;
        QVERIFY2(d.err().count(line) == 1, qPrintable(c.name + u":\n"_qs + d.err()));
        QCOMPARE(sample(m, "kpw58_frames_total{controller=\"" + c.name + "\"}"), QByteArray("0"));
    }
    for (const char* gone : {"milczy", "smieci", "zamyka"})
        QVERIFY2(number(sample(m, "kpw58_link_losses_total{controller=\"" + QByteArray(gone) +
                                      "\"}")) >= 1,
                 gone);
}

// After a restart the last frame's time comes back from the controller's temperature log, so a
// dead controller's readings stay stale; its labels are on controller_info.
void TestKpw58dFaults::restartWithADeadControllerStaysStale() {
    ControllerSimulator sim;
    sim.setSerial(u"1"_qs);
    QVERIFY(sim.listen());
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"k.ini"_qs);
    QVERIFY(writeFile(ini, section("c", sim.port(),
                                   "katalog=" + dir.filePath(u"c"_qs).toUtf8() +
                                       "\netykiety = budynek=B2, pomieszczenie=chłodnia mięsa\n")));
    qint64 lastFrame = 0;
    {
        Daemon d({u"--config"_qs, ini, u"--okres-ms"_qs, u"200"_qs});
        QVERIFY2(d.waitForPort() != 0, qPrintable(d.err()));
        QTRY_VERIFY_WITH_TIMEOUT(number(d.value("kpw58_frames_total", "c")) >= 2, MetricWaitMs);
        sim.setBehaviour(Behaviour::Refuse);
        QTest::qWait(500);
        lastFrame = number(d.value("kpw58_last_frame_timestamp_seconds", "c"));
        QVERIFY(lastFrame > 0);
        QVERIFY(d.stop() >= 0);
    }
    Daemon d({u"--config"_qs, ini, u"--okres-ms"_qs, u"200"_qs});
    QVERIFY2(d.waitForPort() != 0, qPrintable(d.err()));
    QTest::qWait(1500);
    const QByteArray m = d.scrape();
    // The log keeps whole seconds.
    QCOMPARE(number(sample(m, "kpw58_last_frame_timestamp_seconds{controller=\"c\"}")), lastFrame);
    QCOMPARE(sample(m, "kpw58_link_up{controller=\"c\"}"), QByteArray("0"));
    QVERIFY(!m.contains("kpw58_temperature_celsius{controller=\"c\""));
    QVERIFY2(m.contains("kpw58_controller_info{controller=\"c\",address=\"127.0.0.1\",port=\"" +
                        QByteArray::number(sim.port()) +
                        "\",serial=\"1\",budynek=\"B2\",pomieszczenie=\"chłodnia mięsa\"} 1"),
             m.constData());
}

// A file of four megabytes of bad lines on reload: a hundred problems and a count, the old
// controllers polled all the while, and the reload's failure in the metrics.
void TestKpw58dFaults::hugeBadReloadBesidePolling() {
    ControllerSimulator sim;
    sim.setSerial(u"1"_qs);
    QVERIFY(sim.listen());
    QElapsedTimer clock;
    clock.start();
    QList<qint64> requests;
    QObject::connect(&sim, &ControllerSimulator::requestReceived, &sim,
                     [&](const QByteArray&, bool) { requests << clock.elapsed(); });
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"k.ini"_qs);
    const QByteArray good =
        section("c", sim.port(), "katalog=" + dir.filePath(u"c"_qs).toUtf8() + "\n");
    QVERIFY(writeFile(ini, good));
    constexpr int PeriodMs = 100;
    Daemon d({u"--config"_qs, ini, u"--okres-ms"_qs, QString::number(PeriodMs)});
    QVERIFY2(d.waitForPort() != 0, qPrintable(d.err()));
    QTRY_VERIFY_WITH_TIMEOUT(requests.size() >= 3, MetricWaitMs);
    QCOMPARE(sample(d.scrape(), "kpw58_config_last_reload_successful"), QByteArray("1"));

    QByteArray bad = "[c]\n";
    while (bad.size() < 4 * 1024 * 1024 - 4)
        bad += "x\n";
    QVERIFY(writeFile(ini, bad));
    const qint64 reloaded = clock.elapsed();
    d.signal(SIGHUP);
    QTRY_VERIFY_WITH_TIMEOUT(d.err().contains(u"pokazane pierwsze 100"_qs), MetricWaitMs);
    QTest::qWait(500);
    const qint64 done = clock.elapsed();
    // Polling went on while the file was read: no gap of many periods between two requests.
    qint64 longestGap = 0;
    for (qsizetype i = 1; i < requests.size(); ++i)
        if (requests[i] > reloaded && requests[i - 1] < done)
            longestGap = std::max(longestGap, requests[i] - requests[i - 1]);
    QVERIFY2(longestGap < 20 * PeriodMs, qPrintable(QString::number(longestGap)));
    QVERIFY(d.err().count(u"k.ini:"_qs) <= 101);
    const QByteArray m = d.scrape();
    QCOMPARE(sample(m, "kpw58_config_last_reload_successful"), QByteArray("0"));
    const qint64 goodAt = number(sample(m, "kpw58_config_last_reload_success_timestamp_seconds"));
    QVERIFY(goodAt > 0);
    QVERIFY(m.contains("kpw58_link_up{controller=\"c\"} 1"));

    QVERIFY(writeFile(ini, good));
    d.signal(SIGHUP);
    QTRY_COMPARE_WITH_TIMEOUT(sample(d.scrape(), "kpw58_config_last_reload_successful"),
                              QByteArray("1"), MetricWaitMs);
}

// A descriptor limit too small for the file: said plainly at the start, and the controllers it
// holds are watched and scraped.
void TestKpw58dFaults::tooFewDescriptors() {
    QTemporaryDir dir;
    QByteArray config;
    constexpr int Controllers = 40;
    for (int i = 0; i < Controllers; ++i)
        config += section("c" + QByteArray::number(i), 1 + i,
                          "katalog=" + dir.filePath(QString::number(i)).toUtf8() + "\n");
    const QString ini = dir.filePath(u"k.ini"_qs);
    QVERIFY(writeFile(ini, config));
    Daemon d({u"--config"_qs, ini, u"--okres-ms"_qs, u"500"_qs}, [] {
        const rlimit small{100, 100};
        ::setrlimit(RLIMIT_NOFILE, &small);
    });
    QVERIFY2(d.waitForPort() != 0, qPrintable(d.err()));
    QTRY_VERIFY_WITH_TIMEOUT(d.err().contains(u"RLIMIT_NOFILE"_qs), MetricWaitMs);
    QVERIFY2(d.err().contains(u"a plik opisuje 40 sterowników"_qs), qPrintable(d.err()));
    QTest::qWait(1500);
    const QByteArray m = d.scrape();
    const int held = int(m.count("kpw58_link_up{"));
    QVERIFY2(held > 0 && held < Controllers, m.constData());
    QVERIFY2(d.err().contains(QStringLiteral("wystarcza na %1").arg(held)), qPrintable(d.err()));
    QVERIFY(d.stop() >= 0);
}

// The temperature log made impossible to write (a folder in its place) for several periods:
// every record lost is counted, the failure is told once with the controller's name, and once
// more when records are written again.
void TestKpw58dFaults::historyFailureToldWhenItStartsAndEnds() {
    ControllerSimulator sim;
    sim.setSerial(u"1"_qs);
    QVERIFY(sim.listen());
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"c"_qs);
    const QString ini = dir.filePath(u"k.ini"_qs);
    QVERIFY(writeFile(ini, section("c", sim.port(), "katalog=" + folder.toUtf8() + "\n")));
    Daemon d({u"--config"_qs, ini, u"--okres-ms"_qs, u"200"_qs});
    QVERIFY2(d.waitForPort() != 0, qPrintable(d.err()));
    QTRY_VERIFY_WITH_TIMEOUT(number(d.value("kpw58_frames_total", "c")) >= 2, MetricWaitMs);
    const QString log = folder + u"/KPW58_Temperatury.csv"_qs;
    QVERIFY(QFile::remove(log));
    QVERIFY(QDir().mkpath(log));
    QTRY_VERIFY_WITH_TIMEOUT(number(d.value("kpw58_history_write_errors_total", "c")) >= 4,
                             MetricWaitMs);
    QVERIFY(QDir(log).removeRecursively());
    QTRY_VERIFY_WITH_TIMEOUT(d.err().contains(u"Sterownik c: zapis historii znów działa"_qs),
                             MetricWaitMs);
    QTest::qWait(600);
    const QString err = d.err();
    QCOMPARE(err.count(u"KPW58_Temperatury.csv"_qs), 1);
    QVERIFY2(err.contains(u"Sterownik c: zapis historii: Nie można otworzyć pliku "
                          "\"KPW58_Temperatury.csv\""_qs),
             qPrintable(err));
    QCOMPARE(err.count(u"znów działa"_qs), 1);
    for (const QString& line : err.split(u'\n', Qt::SkipEmptyParts))
        QVERIFY2(line.startsWith(u"Sterownik c: "_qs) || line.startsWith(u"kpw58d"_qs) ||
                     line.contains(u"sterownik"_qs),
                 qPrintable(line));
}

// Everything to the controller dropped for a minute, then let through: the lost link is seen, and
// readings come back within seconds of the heal.
void TestKpw58dFaults::outageHealed() {
    RUN_CHILD("outage", false);
    QCOMPARE(result.value("first_frame"), u"1"_qs);
    QVERIFY2(result.value("noticed_ms").toInt() >= 0, qPrintable(result.value("stderr")));
    QVERIFY(result.value("losses").toInt() >= 1);
    QVERIFY(result.value("failures").toInt() >= 2);
    qInfo("readings back %s ms after the heal", qPrintable(result.value("back_ms")));
    const int back = result.value("back_ms").toInt();
    QVERIFY2(back >= 0 && back <= BackWithinMs, qPrintable(result.value("stderr")));
    QCOMPARE(result.value("link_up"), u"1"_qs);
}

// TCP alone dropped while the echo is still answered: the unanswered requests end the link.
void TestKpw58dFaults::tcpAloneDropped() {
    RUN_CHILD("tcp-only", false);
    QCOMPARE(result.value("first_frame"), u"1"_qs);
    qInfo("noticed after %s ms", qPrintable(result.value("noticed_ms")));
    QVERIFY2(result.value("noticed_ms").toInt() >= 0, qPrintable(result.value("stderr")));
    QVERIFY(result.value("losses").toInt() >= 1);
    const int back = result.value("back_ms").toInt();
    QVERIFY2(back >= 0 && back <= BackWithinMs, qPrintable(result.value("stderr")));
}

void TestKpw58dFaults::stopsWhileALookUpHangs() {
    RUN_CHILD("lookup", true);
    QCOMPARE(result.value("connected"), u"1"_qs);
    QCOMPARE(result.value("asked_name_server"), u"1"_qs);
    const int stop = result.value("stop_ms").toInt();
    QVERIFY2(stop >= 0 && stop < StopLimitMs, qPrintable(result.value("stop_ms")));
}

int main(int argc, char** argv) {
    if (nstools::isNamespaceChild()) return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestKpw58dFaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kpw58d_faults.moc"
