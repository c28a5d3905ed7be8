// SPDX-License-Identifier: GPL-3.0-or-later
// The program as its own process: --help and bad options end without a window, the toolkit's
// own options start it, a profile folder with --polacz connects and polls against the loopback
// controller, a start without profile or option stays the specified one and leaves only the two
// history files, and a second program in a folder (also a read-only one) ends at once without a
// box, having asked the first to show its window.
#include "simulator.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>

using namespace kpw;

namespace {

constexpr int StartMs = 15000; // the program up, its history files made
constexpr int EndMs = 10000;   // a program that ends by itself has ended
constexpr int SettleMs = 1000; // still running after this, it runs
constexpr int PollMinuteMs = 60000;
constexpr int PollMarginMs = 20000;
constexpr int ExitBadOptions = 2;
constexpr int ExitFolderBusy = 3;

const QStringList HistoryFiles = {QStringLiteral("KPW58_Alarmy.txt"),
                                  QStringLiteral("KPW58_Temperatury.csv")};

// Every file of a folder with its bytes and modification time.
QStringList snapshot(const QString& folder) {
    QStringList entries;
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        QFile f(info.filePath());
        const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?");
        entries << QStringLiteral("%1 %2 %3")
                       .arg(info.fileName(), QString::fromLatin1(bytes.toHex()),
                            QString::number(info.lastModified().toMSecsSinceEpoch()));
    }
    return entries;
}

QStringList fileNames(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

qsizetype lines(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().count("\r\n") : -1;
}

bool hasHistory(const QString& folder) {
    for (const QString& f : HistoryFiles)
        if (!QFile::exists(QDir(folder).filePath(f))) return false;
    return true;
}

// Every entry of a folder, hidden ones and folders included.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

// One program process; ended at the end of the test if it still runs.
struct Program {
    QProcess process;
    enum class Display { Offscreen, None };
    Program(const QString& folder, const QStringList& arguments,
            Display display = Display::Offscreen) {
        process.setWorkingDirectory(folder);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (display == Display::None) {
            // The X11 platform without a display: any window or box would end the program.
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("KPW58_PROGRAM"), arguments);
    }
    ~Program() {
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished(EndMs);
    }
    bool running() const { return process.state() == QProcess::Running; }
    QString err() { return QString::fromLocal8Bit(process.readAllStandardError()); }
};

} // namespace

class TestStartProgram : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void help();
    void badOptions_data();
    void badOptions();
    void profileWithPolacz();
    void toolkitOptions_data();
    void toolkitOptions();
    void noProfileNoOption();
    void secondProgramInOneFolder();
    void secondProgramInReadOnlyFolder();
    void killedProgramLeavesNoLock();
};

void TestStartProgram::initTestCase() {
    if (qEnvironmentVariableIsEmpty("KPW58_PROGRAM"))
        QSKIP("KPW58_PROGRAM is not set; run under CTest");
    // The programs' local sockets in a folder of this run, not in the user's own.
    static QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
}

void TestStartProgram::help() {
    QTemporaryDir dir;
    Program p(dir.path(), {QStringLiteral("--help")});
    QVERIFY(p.process.waitForFinished(EndMs));
    QCOMPARE(p.process.exitCode(), 0);
    const QString out = QString::fromUtf8(p.process.readAllStandardOutput());
    QVERIFY2(out.startsWith(u"Użycie: kpw58"), qPrintable(out));
    for (const char* option : {"--adres", "--port", "--nr-seryjny", "--polacz", "--sprawdzaj-co"})
        QVERIFY2(out.contains(QString::fromLatin1(option)), option);
    QCOMPARE(fileNames(dir.path()), QStringList{});
}

void TestStartProgram::badOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("port 0") << QStringList{"--port", "0"} << "--port: „0” nie jest numerem portu";
    QTest::newRow("minutes 61") << QStringList{"--sprawdzaj-co", "61"}
                                << "--sprawdzaj-co: „61” nie jest liczbą minut";
    QTest::newRow("unknown option") << QStringList{"--adress", "x"} << "nieznana opcja --adress";
    QTest::newRow("unknown short option") << QStringList{"-p", "5858"} << "nieznana opcja -p\n";
    QTest::newRow("--polacz without a controller")
        << QStringList{"--polacz"}
        << "--polacz: do połączenia brak adresu, portu, numeru seryjnego";
}

// Nothing is shown and nothing is written: not even the history files of a window.
void TestStartProgram::badOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir dir;
    Program p(dir.path(), arguments);
    QVERIFY(p.process.waitForFinished(EndMs));
    QCOMPARE(p.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.process.exitCode(), ExitBadOptions);
    const QString err = p.err();
    QVERIFY2(err.contains(message), qPrintable(err));
    QCOMPARE(fileNames(dir.path()), QStringList{});
}

// The profile folder names the controller and the polling period; --polacz connects. The
// first automatic request comes one polling period after the connection, so this waits for
// a minute.
void TestStartProgram::profileWithPolacz() {
    ControllerSimulator sim;
    sim.setSerial(QStringLiteral("12345"));
    QVERIFY(sim.listen());
    QSignalSpy connections(&sim, &ControllerSimulator::clientConnected);
    QSignalSpy requests(&sim, &ControllerSimulator::requestReceived);

    QTemporaryDir dir;
    QFile ini(dir.filePath(QStringLiteral("kpw58.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[General]\nadres=127.0.0.1\nport=%1\nnr-seryjny=12345\n"
                             "sprawdzaj-co=1\n")
                  .arg(sim.port())
                  .toUtf8());
    ini.close();

    Program p(dir.path(), {QStringLiteral("--polacz")});
    QVERIFY(connections.wait(StartMs));
    QVERIFY(hasHistory(dir.path()));
    QVERIFY2(requests.isEmpty(), "a request before the first polling period");
    QVERIFY(requests.wait(PollMinuteMs + PollMarginMs));
    QCOMPARE(requests.first().at(1).toBool(), true); // the profile's serial number
    QTRY_COMPARE_WITH_TIMEOUT(lines(dir.filePath(HistoryFiles[1])), 2, StartMs); // header, record
    QVERIFY(p.running());
    QCOMPARE(connections.size(), 1);
}

void TestStartProgram::toolkitOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("-style Fusion") << QStringList{"-style", "Fusion"};
    QTest::newRow("-platform offscreen") << QStringList{"-platform", "offscreen"};
    QTest::newRow("--style=Fusion -reverse -name")
        << QStringList{"--style=Fusion", "-reverse", "-name", "chlodnia"};
}

// Qt's standard options are part of every Qt program's command line.
void TestStartProgram::toolkitOptions() {
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    Program p(dir.path(), arguments + QStringList{"--port", "5858"});
    QTRY_VERIFY_WITH_TIMEOUT(hasHistory(dir.path()) || !p.running(), StartMs);
    QTest::qWait(SettleMs);
    QVERIFY2(p.running(), qPrintable(p.err()));
}

// No profile and no option: the specified start, which leaves the two history files in the
// folder and nothing else.
void TestStartProgram::noProfileNoOption() {
    QTemporaryDir dir;
    Program p(dir.path(), {});
    QTRY_VERIFY_WITH_TIMEOUT(hasHistory(dir.path()), StartMs);
    QTest::qWait(SettleMs);
    QVERIFY2(p.running(), qPrintable(p.err()));
    QCOMPARE(entries(dir.path()), HistoryFiles);
    QCOMPARE(lines(dir.filePath(HistoryFiles[1])), 1); // the header only: nothing was read
}

// The second program asks the first to show its window (the first answers with its process
// id), names the folder on stderr and ends at once: no box waits for anybody, and it needs no
// display to do so.
void TestStartProgram::secondProgramInOneFolder() {
    QTemporaryDir dir;
    Program first(dir.path(), {});
    QTRY_VERIFY_WITH_TIMEOUT(hasHistory(dir.path()), StartMs);
    QTest::qWait(SettleMs);
    QVERIFY(first.running());
    const QStringList before = snapshot(dir.path());

    Program second(dir.path(), {}, Program::Display::None);
    QVERIFY(second.process.waitForFinished(EndMs));
    const QString err = second.err();
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(second.process.exitCode() == ExitFolderBusy, qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("W folderze %1 pracuje już monitor KPW58 (proces %2)")
                              .arg(QDir(dir.path()).absolutePath())
                              .arg(first.process.processId())),
             qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("okno tamtego programu przywołano na wierzch")),
             qPrintable(err));
    QCOMPARE(snapshot(dir.path()), before);
    QCOMPARE(entries(dir.path()), HistoryFiles);
    QVERIFY(first.running());

    // Through another path to the same folder it is the same folder.
    QTemporaryDir other;
    const QString viaLink = other.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(dir.path(), viaLink));
    Program third(viaLink, {});
    QVERIFY(third.process.waitForFinished(EndMs));
    QCOMPARE(third.process.exitCode(), ExitFolderBusy);
}

// A folder nobody may write in whose logs are writable: two programs would write the same
// records there, so the second is refused as anywhere else.
void TestStartProgram::secondProgramInReadOnlyFolder() {
    QTemporaryDir dir;
    for (const QString& f : HistoryFiles) {
        QFile file(dir.filePath(f));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QByteArray folder = QFile::encodeName(dir.path());
    QVERIFY(::chmod(folder.constData(), 0555) == 0);
    Program first(dir.path(), {});
    QTest::qWait(SettleMs);
    QVERIFY2(first.running(), qPrintable(first.err()));
    Program second(dir.path(), {});
    const bool ended = second.process.waitForFinished(EndMs);
    ::chmod(folder.constData(), 0755);
    QVERIFY(ended);
    QCOMPARE(second.process.exitCode(), ExitFolderBusy);
    QVERIFY(first.running());
    QCOMPARE(entries(dir.path()), HistoryFiles);
}

// The kernel lets go of the folder with the process: a program killed without a chance to
// clean up leaves nothing behind, and the next start works there at once.
void TestStartProgram::killedProgramLeavesNoLock() {
    QTemporaryDir dir;
    {
        Program crashed(dir.path(), {});
        QTRY_VERIFY_WITH_TIMEOUT(hasHistory(dir.path()), StartMs);
        crashed.process.kill();
        QVERIFY(crashed.process.waitForFinished(EndMs));
    }
    QCOMPARE(entries(dir.path()), HistoryFiles);

    Program next(dir.path(), {});
    QTest::qWait(SettleMs);
    QVERIFY2(next.running(), qPrintable(next.err()));
    Program second(dir.path(), {});
    QVERIFY(second.process.waitForFinished(EndMs));
    QCOMPARE(second.process.exitCode(), ExitFolderBusy);
    QVERIFY2(second.err().contains(QStringLiteral("(proces %1)").arg(next.process.processId())),
             "the second start did not reach the running program");
}

QTEST_GUILESS_MAIN(TestStartProgram)
#include "tst_start_program.moc"
