// SPDX-License-Identifier: GPL-3.0-or-later
// kpw58d as a process: a bad file starts and writes nothing, --sprawdz, the folders and their
// locks, the metrics address, SIGHUP with good and bad files, SIGTERM and SIGINT; and the
// same answers give the same history files as the main window writes.
#include "folder_lock.h"
#include "kpw58d_process.h"
#include "said_port.h"
#include "scripted_controller.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kpw58d_test;

namespace {

// A stop must end the program within a second.
constexpr int StopLimitMs = 1000;

} // namespace

class TestKpw58d : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void badFileStartsNothing();
    void checkOnly();
    void runsReloadsAndStops_data();
    void runsReloadsAndStops();
    void folderHeldByAnotherProgram();
    void misbehavingControllersStayInTheirSections();
    void sameFilesAsTheWindow();
    void tellsSystemd();
    void reloadKeepsWhatIsWritten();
};

void TestKpw58d::initTestCase() {
    QVERIFY2(QFile::exists(program()), "KPW58D names the built program");
}

void TestKpw58d::badFileStartsNothing() {
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"k.ini"_qs);
    QVERIFY(writeFile(ini, section("a", 1) + "[b c]\n" + section("d", 99999).mid(4) + "x=1\n"));
    QProcess p;
    p.start(program(), {u"--config"_qs, ini, u"--katalog-danych"_qs, dir.filePath(u"dane"_qs),
                        u"--listen"_qs, u"127.0.0.1:0"_qs});
    QVERIFY(p.waitForFinished(StartWaitMs));
    QCOMPARE(p.exitCode(), 2);
    const QStringList lines =
        QString::fromUtf8(p.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith(ini + u":5: nazwa „b c”"_qs));
    QVERIFY(lines[1].startsWith(ini + u":9: nieznany klucz „x”"_qs));
    QVERIFY(lines[2].startsWith(ini + u":7: port"_qs));
    QVERIFY2(!QFile::exists(dir.filePath(u"dane"_qs)), "nothing written");
    QVERIFY(p.readAllStandardOutput().isEmpty());
    // A missing file and a bad option are bad input too.
    p.start(program(), {u"--config"_qs, dir.filePath(u"brak.ini"_qs)});
    QVERIFY(p.waitForFinished(StartWaitMs));
    QCOMPARE(p.exitCode(), 2);
    p.start(program(), {u"--config"_qs, ini, u"--listen"_qs, u"nowhere"_qs});
    QVERIFY(p.waitForFinished(StartWaitMs));
    QCOMPARE(p.exitCode(), 2);
}

void TestKpw58d::checkOnly() {
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"k.ini"_qs);
    QVERIFY(
        writeFile(ini, section("a", 1) +
                           section("b", 2, "katalog=" + dir.filePath(u"b"_qs).toUtf8() + "\n")));
    QProcess p;
    p.start(program(), {u"--config"_qs, ini, u"--sprawdz"_qs, u"--katalog-danych"_qs,
                        dir.filePath(u"dane"_qs)});
    QVERIFY(p.waitForFinished(StartWaitMs));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(QString::fromUtf8(p.readAllStandardOutput()).contains(u"sterowników: 2"_qs));
    QVERIFY(!QFile::exists(dir.filePath(u"dane"_qs)));
    QVERIFY(!QFile::exists(dir.filePath(u"b"_qs)));
}

void TestKpw58d::runsReloadsAndStops_data() {
    QTest::addColumn<int>("stopSignal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestKpw58d::runsReloadsAndStops() {
    QFETCH(int, stopSignal);
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"k.ini"_qs);
    const QString data = dir.filePath(u"dane"_qs);
    // Controllers on ports where nothing listens: they only keep trying.
    QVERIFY(writeFile(ini, section("a", 1) + section("b", 2)));
    Daemon d({u"--config"_qs, ini, u"--katalog-danych"_qs, data});
    const quint16 port = d.waitForPort();
    QVERIFY2(port != 0, qPrintable(d.err()));
    QByteArray m = scrape(port);
    QVERIFY2(m.contains("kpw58_link_up{controller=\"a\"} 0"), m.constData());
    QVERIFY(m.contains("kpw58_link_up{controller=\"b\"} 0"));
    // Each folder is made and locked as the monitor locks it.
    for (const char* name : {"a", "b"}) {
        const kpw::FolderLock lock = kpw::FolderLock::tryAcquire(data + u'/' + QLatin1String(name));
        QCOMPARE(lock.state(), kpw::FolderLock::State::Busy);
    }

    // A bad file: the old one keeps running, and the reason is told.
    QVERIFY(writeFile(ini, section("a", 1) + "[b]\nport=x\n"));
    d.signal(SIGHUP);
    QVERIFY2(d.waitForErr(ini + u":6: port"_qs), qPrintable(d.err()));
    QVERIFY(d.waitForErr(u"według poprzedniego"_qs));
    m = scrape(port);
    QVERIFY(m.contains("controller=\"a\"") && m.contains("controller=\"b\""));

    // A good one: b goes and lets its folder go, c comes, a changes its period.
    QVERIFY(writeFile(ini, section("a", 1) + "sprawdzaj-co=7\n" + section("c", 3)));
    d.signal(SIGHUP);
    QVERIFY2(d.waitForErr(u"dodane 1, usunięte 1, zmienione 1"_qs), qPrintable(d.err()));
    m = scrape(port);
    QVERIFY(m.contains("kpw58_poll_period_seconds{controller=\"a\"} 420"));
    QVERIFY(m.contains("controller=\"c\""));
    QVERIFY(!m.contains("controller=\"b\""));
    const kpw::FolderLock freed = kpw::FolderLock::tryAcquire(data + u"/b"_qs);
    QCOMPARE(freed.state(), kpw::FolderLock::State::Acquired);
    // An unknown path stays unknown.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(s.waitForConnected(StartWaitMs));
    s.write("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
    QVERIFY(s.waitForReadyRead(StartWaitMs));
    QVERIFY(s.readAll().startsWith("HTTP/1.1 404"));

    QElapsedTimer stop;
    stop.start();
    d.signal(stopSignal);
    QVERIFY(d.process().waitForFinished(StartWaitMs));
    const qint64 took = stop.elapsed();
    QCOMPARE(d.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(d.process().exitCode(), 0);
    QVERIFY2(took < StopLimitMs, qPrintable(QString::number(took)));
    // The folders are free again.
    const kpw::FolderLock after = kpw::FolderLock::tryAcquire(data + u"/a"_qs);
    QCOMPARE(after.state(), kpw::FolderLock::State::Acquired);
}

void TestKpw58d::folderHeldByAnotherProgram() {
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"k.ini"_qs);
    const QString data = dir.filePath(u"dane"_qs);
    QVERIFY(QDir().mkpath(data + u"/a"_qs));
    auto window = std::make_unique<kpw::FolderLock>(kpw::FolderLock::tryAcquire(data + u"/a"_qs));
    QCOMPARE(window->state(), kpw::FolderLock::State::Acquired);
    QVERIFY(writeFile(ini, section("a", 1) + section("b", 2)));
    Daemon d({u"--config"_qs, ini, u"--katalog-danych"_qs, data, u"--okres-ms"_qs, u"300"_qs});
    QVERIFY(d.waitForPort() != 0);
    const QString refused = u"Sterownik a: nie uruchomiony: w folderze"_qs;
    QVERIFY2(d.waitForErr(refused), qPrintable(d.err()));
    QByteArray m = scrape(d.waitForPort());
    QVERIFY(!m.contains("controller=\"a\""));
    QVERIFY(m.contains("controller=\"b\""));
    // Tried again once a period, and told once.
    QTest::qWait(1000);
    QCOMPARE(d.err().count(refused), 1);
    // Once the window has closed, the service takes the folder by itself.
    window.reset();
    QVERIFY2(d.waitForErr(u"Sterownik a: 127.0.0.1:1"_qs), qPrintable(d.err()));
    QVERIFY(scrape(d.waitForPort()).contains("controller=\"a\""));
    QCOMPARE(d.err().count(refused), 1);
    d.signal(SIGTERM);
    QVERIFY(d.process().waitForFinished(StartWaitMs));
    QCOMPARE(d.process().exitCode(), 0);
}

void TestKpw58d::misbehavingControllersStayInTheirSections() {
    const QString sim = QString::fromLocal8Bit(qgetenv("KPW58_SIM"));
    QVERIFY(QFile::exists(sim));
    QTemporaryDir dir;
    const QString data = dir.filePath(u"dane"_qs);
    // One sound controller among a flood, a liar, a silent one and one that refuses.
    const char* behaviours[] = {"normal", "flood", "garbage", "silent", "refuse"};
    std::vector<std::unique_ptr<QProcess>> sims;
    QByteArray ini;
    for (const char* behaviour : behaviours) {
        const QString log = dir.filePath(QStringLiteral("sim-%1.log").arg(behaviour));
        auto p = std::make_unique<QProcess>();
        p->setStandardOutputFile(log);
        p->start(sim, {u"--port"_qs, u"0"_qs, u"--serial"_qs, u"1"_qs, u"--behaviour"_qs,
                       QString::fromLatin1(behaviour)});
        const quint16 port = kpw::test::waitForPortInLog(log, kpw::test::SimulatorSays, *p);
        QVERIFY2(port != 0, behaviour);
        sims.push_back(std::move(p));
        ini += section(behaviour, port);
    }
    const QString config = dir.filePath(u"k.ini"_qs);
    QVERIFY(writeFile(config, ini));
    constexpr int PeriodMs = 300;
    Daemon d({u"--config"_qs, config, u"--katalog-danych"_qs, data, u"--okres-ms"_qs,
              QString::number(PeriodMs)});
    const quint16 port = d.waitForPort();
    QVERIFY2(port != 0, qPrintable(d.err()));
    auto frames = [&](const QByteArray& name) {
        return sample(scrape(port), "kpw58_frames_total{controller=\"" + name + "\"}").toInt();
    };
    QTRY_VERIFY_WITH_TIMEOUT(frames("normal") >= 3, 20000);
    const int before = frames("normal");
    QTest::qWait(10 * PeriodMs);
    const int after = frames("normal");
    // About one frame a period; under load some periods may run late, never stop.
    QVERIFY2(after - before >= 3, qPrintable(QStringLiteral("%1 → %2").arg(before).arg(after)));
    const QByteArray m = scrape(port);
    for (const char* bad : {"flood", "garbage", "silent", "refuse"})
        QCOMPARE(sample(m, "kpw58_frames_total{controller=\"" + QByteArray(bad) + "\"}"),
                 QByteArray("0"));
    QCOMPARE(sample(m, "kpw58_link_up{controller=\"normal\"}"), QByteArray("1"));
    QVERIFY(sample(m, "kpw58_connection_failures_total{controller=\"refuse\"}").toInt() >= 1);

    // Connected, with echoes and requests under way: still ended within a second.
    QElapsedTimer stop;
    stop.start();
    d.signal(SIGTERM);
    QVERIFY(d.process().waitForFinished(StartWaitMs));
    QVERIFY2(stop.elapsed() < StopLimitMs, qPrintable(QString::number(stop.elapsed())));
    QCOMPARE(d.process().exitCode(), 0);
    // The sound controller's temperature log: its header and one record per accepted frame,
    // nothing half-written at the stop.
    QFile log(data + u"/normal/KPW58_Temperatury.csv"_qs);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray records = log.readAll();
    QVERIFY(records.endsWith("\r\n"));
    QVERIFY(records.count("\r\n") - 1 >= after);
    for (auto& p : sims) {
        p->kill();
        p->waitForFinished();
    }
}

// A history file without its clock readings: the date and time of each alarm line
// "(date)(time)message" and the first two fields of each record. The window's script runs on a
// fixed clock, the service on the real one; all else must be the same bytes.
QByteArray withoutClock(const QString& path, bool records) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "missing " + path.toUtf8();
    QByteArray out;
    bool header = records;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty()) continue;
        qsizetype cut = 0;
        if (header)
            header = false;
        else if (records)
            cut = line.indexOf(';', line.indexOf(';') + 1) + 1;
        else
            cut = line.indexOf(')', line.indexOf(')') + 1) + 1;
        out += line.mid(cut) + '\n';
    }
    return out;
}

// The scripted conversation: through the main window (a program of its own), and through
// kpw58d polling a controller that gives the script's answers one request after another and
// then falls silent. Both pairs of history files hold the same lines and records.
void TestKpw58d::sameFilesAsTheWindow() {
    const QString windowScript = qEnvironmentVariable("KPW58_WINDOW_SCRIPT");
    if (windowScript.isEmpty()) QSKIP("KPW58_WINDOW_SCRIPT names no window script");
    QTemporaryDir dir;
    const QString windowDir = dir.filePath(u"okno"_qs);
    const QString serviceDir = dir.filePath(u"usluga"_qs);
    QVERIFY(QDir().mkpath(windowDir));
    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
    window.setProcessEnvironment(environment);
    window.start(windowScript, {windowDir});
    QVERIFY(window.waitForFinished(StartWaitMs));
    QVERIFY2(window.exitCode() == 0, window.readAllStandardError().constData());

    kpw::ControllerSimulator sim;
    sim.setSerial(QString::fromLatin1(script::Serial));
    QVERIFY(sim.listen());
    const auto answers = script::answers();
    int asked = 0;
    // Each request is answered from the channels set here, just before its answer goes out.
    QObject::connect(&sim, &kpw::ControllerSimulator::requestReceived, &sim,
                     [&](const QByteArray&, bool matched) {
                         if (!matched) return;
                         if (asked < answers.size())
                             script::setAnswer(sim, answers[asked]);
                         else
                             sim.setBehaviour(kpw::ControllerSimulator::Behaviour::Silent);
                         ++asked;
                     });
    const QString config = dir.filePath(u"k.ini"_qs);
    QVERIFY(writeFile(config, "[skrypt]\nadres=127.0.0.1\nport=" + QByteArray::number(sim.port()) +
                                  "\nnr-seryjny=" + script::Serial +
                                  "\nkatalog=" + serviceDir.toUtf8() + "\n"));
    constexpr int PeriodMs = 200;
    Daemon d({u"--config"_qs, config, u"--okres-ms"_qs, QString::number(PeriodMs)});
    QVERIFY2(d.waitForPort() != 0, qPrintable(d.err()));
    const QString records = serviceDir + u"/KPW58_Temperatury.csv"_qs;
    QTRY_VERIFY_WITH_TIMEOUT(asked > answers.size() + 1, 20000);
    d.signal(SIGTERM);
    QVERIFY(d.process().waitForFinished(StartWaitMs));
    QCOMPARE(d.process().exitCode(), 0);

    const QByteArray windowRecords = withoutClock(windowDir + u"/KPW58_Temperatury.csv"_qs, true);
    QCOMPARE(windowRecords.count('\n'), 1 + answers.size());
    QCOMPARE(withoutClock(records, true), windowRecords);
    const QByteArray windowAlarms = withoutClock(windowDir + u"/KPW58_Alarmy.txt"_qs, false);
    QVERIFY(windowAlarms.count('\n') >= 6);
    QCOMPARE(withoutClock(serviceDir + u"/KPW58_Alarmy.txt"_qs, false), windowAlarms);
}

// A controller whose settings change is restarted at SIGHUP while it is being polled: its
// history goes on in the same files, with one header, every line whole, and no record lost or
// written twice (each answered request gives at most one record, and every record before the
// reload is still there, unchanged).
void TestKpw58d::reloadKeepsWhatIsWritten() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"c"_qs);
    kpw::ControllerSimulator sim;
    sim.setSerial(u"1"_qs);
    QVERIFY(sim.listen());
    int answered = 0;
    QObject::connect(&sim, &kpw::ControllerSimulator::requestReceived, &sim,
                     [&](const QByteArray&, bool matched) { answered += matched; });
    const QString config = dir.filePath(u"k.ini"_qs);
    QVERIFY(writeFile(config, section("c", sim.port(), "katalog=" + folder.toUtf8() + "\n")));
    constexpr int PeriodMs = 100;
    Daemon d({u"--config"_qs, config, u"--okres-ms"_qs, QString::number(PeriodMs)});
    QVERIFY2(d.waitForPort() != 0, qPrintable(d.err()));
    const QString log = folder + u"/KPW58_Temperatury.csv"_qs;
    const auto records = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(records().count("\r\n") >= 4, StartWaitMs);

    QVERIFY(writeFile(config, section("c", sim.port(), "katalog=" + folder.toUtf8() + "\n") +
                                  "sprawdzaj-co=2\n"));
    d.signal(SIGHUP);
    QVERIFY2(d.waitForErr(u"zmienione 1"_qs), qPrintable(d.err()));
    const QByteArray before = records();
    QTRY_VERIFY_WITH_TIMEOUT(records().count("\r\n") >= before.count("\r\n") + 3, StartWaitMs);
    d.signal(SIGTERM);
    QVERIFY(d.process().waitForFinished(StartWaitMs));

    const QByteArray after = records();
    QVERIFY(after.startsWith(before.left(before.lastIndexOf("\r\n") + 2)));
    QVERIFY(after.endsWith("\r\n"));
    const QList<QByteArray> lines = after.left(after.size() - 1).split('\n');
    int headers = 0;
    for (const QByteArray& line : lines) {
        QVERIFY2(line.endsWith('\r'), line.constData());
        QCOMPARE(line.count(';'), 31);
        headers += line.startsWith("Data;") ? 1 : 0;
    }
    QCOMPARE(headers, 1);
    QVERIFY2(
        lines.size() - 1 <= answered,
        qPrintable(QStringLiteral("%1 records, %2 answers").arg(lines.size() - 1).arg(answered)));
}

// What systemd hears on the socket it names in NOTIFY_SOCKET: ready once started, the
// watchdog's keep-alive at half its time, reloading and ready again at SIGHUP, stopping at the
// end.
void TestKpw58d::tellsSystemd() {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(u"notify"_qs));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    ::sockaddr_un address{};
    address.sun_family = AF_UNIX;
    QVERIFY(std::size_t(path.size()) < sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    QVERIFY(::bind(fd, reinterpret_cast<const ::sockaddr*>(&address), sizeof(address)) == 0);
    QStringList heard;
    const auto listen = [&] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0) break;
            heard += QString::fromUtf8(buffer, n).split(u'\n');
        }
        return heard;
    };

    const QString config = dir.filePath(u"k.ini"_qs);
    QVERIFY(writeFile(config, section("a", 1)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"NOTIFY_SOCKET"_qs, QString::fromUtf8(path));
    environment.insert(u"WATCHDOG_USEC"_qs, u"400000"_qs);
    environment.remove(u"WATCHDOG_PID"_qs);
    Daemon d({u"--config"_qs, config, u"--katalog-danych"_qs, dir.filePath(u"dane"_qs)},
             environment);
    QVERIFY2(d.waitForPort() != 0, qPrintable(d.err()));
    QTRY_VERIFY_WITH_TIMEOUT(listen().contains(u"READY=1"_qs), StartWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(listen().count(u"WATCHDOG=1"_qs) >= 3, StartWaitMs);
    QVERIFY(heard.contains(u"STATUS=obserwowane sterowniki: 1"_qs));

    d.signal(SIGHUP);
    QTRY_VERIFY_WITH_TIMEOUT(listen().contains(u"RELOADING=1"_qs), StartWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(listen().lastIndexOf(u"READY=1"_qs) > heard.indexOf(u"RELOADING=1"_qs),
                             StartWaitMs);
    d.signal(SIGTERM);
    QVERIFY(d.process().waitForFinished(StartWaitMs));
    QCOMPARE(d.process().exitCode(), 0);
    QVERIFY(listen().contains(u"STOPPING=1"_qs));
    ::close(fd);
}

QTEST_GUILESS_MAIN(TestKpw58d)
#include "tst_kpw58d.moc"
