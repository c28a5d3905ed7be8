// The start settings without a window: the folder's kpw58.ini, the start options, which of
// the two wins, and the lock that keeps one program per folder.
#include "folder_lock.h"
#include "start_options.h"
#include "start_settings.h"
#include "working_directory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace kpw;

namespace {

// Settings as one comparable line, so that a difference shows every value.
QString describe(const StartSettings& s) {
    auto opt = [](const std::optional<QString>& v) { return v ? *v : QStringLiteral("-"); };
    return QStringLiteral("adres=%1 port=%2 nr=%3 min=%4 polacz=%5")
        .arg(opt(s.address), opt(s.port), opt(s.serial),
             s.pollMinutes ? QString::number(*s.pollMinutes) : QStringLiteral("-"),
             s.connect ? QStringLiteral("tak") : QStringLiteral("nie"));
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// argv for planStart, kept alive for the call.
struct Argv {
    explicit Argv(const QStringList& arguments) {
        for (const QString& a : arguments)
            bytes.append(a.toLocal8Bit());
        for (QByteArray& b : bytes)
            pointers.push_back(b.data());
    }
    int argc() const { return int(pointers.size()); }
    char** argv() { return pointers.data(); }
    QList<QByteArray> bytes;
    std::vector<char*> pointers;
};

} // namespace

class TestStartSettings : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void settingsFile_data();
    void settingsFile();
    void unreadableFile();
    void options_data();
    void options();
    void precedence_data();
    void precedence();
    void oneProgramPerFolder();
};

void TestStartSettings::settingsFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("problems"); // a fragment of each reported line

    const QStringList none;
    QTest::newRow("complete") << QByteArray("[General]\nadres=192.168.1.20\nport=5858\n"
                                            "nr-seryjny=12345\npolacz=true\nsprawdzaj-co=15\n")
                              << "adres=192.168.1.20 port=5858 nr=12345 min=15 polacz=tak" << none;
    QTest::newRow("keys without a section, port with leading zeros")
        << QByteArray("adres=ctrl.local\nport=0502\nnr-seryjny=7\npolacz=0\n")
        << "adres=ctrl.local port=502 nr=7 min=- polacz=nie" << none;
    QTest::newRow("missing keys") << QByteArray("adres=10.0.0.5\n")
                                  << "adres=10.0.0.5 port=- nr=- min=- polacz=nie" << none;
    QTest::newRow("empty file") << QByteArray() << "adres=- port=- nr=- min=- polacz=nie" << none;
    QTest::newRow("quoted serial as the launcher writes it")
        << QByteArray("nr-seryjny=\"A \\\"1\\\",2;3\\\\4 \xc5\x82\"\n")
        << QStringLiteral("adres=- port=- nr=A \"1\",2;3\\4 ł min=- polacz=nie") << none;

    // A bad value is left out, the good ones stay, and the file never connects by itself.
    const QByteArray good = "adres=10.0.0.5\nnr-seryjny=12345\npolacz=true\n";
    QTest::newRow("bad port") << good + "port=58x8\n"
                              << "adres=10.0.0.5 port=- nr=12345 min=- polacz=nie"
                              << QStringList{"port: „58x8” nie jest numerem portu"};
    QTest::newRow("port 0") << good + "port=0\n"
                            << "adres=10.0.0.5 port=- nr=12345 min=- polacz=nie"
                            << QStringList{"„0” nie jest numerem portu"};
    QTest::newRow("port 65536") << good + "port=65536\n"
                                << "adres=10.0.0.5 port=- nr=12345 min=- polacz=nie"
                                << QStringList{"„65536” nie jest numerem portu"};
    QTest::newRow("bad minutes 0") << good + "port=1\nsprawdzaj-co=0\n"
                                   << "adres=10.0.0.5 port=1 nr=12345 min=- polacz=nie"
                                   << QStringList{"sprawdzaj-co: „0” nie jest liczbą minut"};
    QTest::newRow("bad minutes 61") << good + "port=1\nsprawdzaj-co=61\n"
                                    << "adres=10.0.0.5 port=1 nr=12345 min=- polacz=nie"
                                    << QStringList{"„61” nie jest liczbą minut"};
    QTest::newRow("bad minutes 2.5") << good + "port=1\nsprawdzaj-co=2.5\n"
                                     << "adres=10.0.0.5 port=1 nr=12345 min=- polacz=nie"
                                     << QStringList{"„2.5” nie jest liczbą minut"};
    QTest::newRow("bad connect value")
        << QByteArray("port=1\npolacz=tak\n") << "adres=- port=1 nr=- min=- polacz=nie"
        << QStringList{"polacz: „tak” nie jest wartością"};
    QTest::newRow("unquoted comma")
        << QByteArray("adres=10.0.0.5\nnr-seryjny=12,345\n")
        << "adres=10.0.0.5 port=- nr=- min=- polacz=nie"
        << QStringList{"nr-seryjny: wartość „12, 345” nie jest zwykłym tekstem"};
    QTest::newRow("empty address")
        << QByteArray("adres=\nport=1\n") << "adres=- port=1 nr=- min=- polacz=nie"
        << QStringList{"adres: adres jest pusty"};
    QTest::newRow("misspelt key and a section")
        << QByteArray("adres=10.0.0.5\nnr_seryjny=1\n[sterownik]\nport=1\n")
        << "adres=10.0.0.5 port=- nr=- min=- polacz=nie"
        << QStringList{"nieznany klucz „nr_seryjny”", "nieznany klucz „sterownik/port”"};
    QTest::newRow("not an INI file")
        << QByteArray("[General\nport=1\n") << "adres=- port=- nr=- min=- polacz=nie"
        << QStringList{"nie jest w formacie INI"};
}

void TestStartSettings::settingsFile() {
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QFETCH(QStringList, problems);
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(SettingsFileName));
    QVERIFY(writeFile(path, content));

    const SettingsFile file = readSettingsFile(path);
    QVERIFY(file.present);
    QCOMPARE(describe(file.settings), expected);
    QCOMPARE(file.problems.size(), problems.size());
    for (int i = 0; i < problems.size(); ++i)
        QVERIFY2(file.problems.join(u'\n').contains(problems[i]),
                 qPrintable(file.problems.join(u'\n')));
}

void TestStartSettings::unreadableFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(SettingsFileName));

    const SettingsFile missing = readSettingsFile(path);
    QVERIFY(!missing.present);
    QVERIFY(missing.problems.isEmpty());
    QVERIFY(missing.settings.isEmpty());

    QVERIFY(QDir(dir.path()).mkdir(QString::fromLatin1(SettingsFileName)));
    const SettingsFile folder = readSettingsFile(path);
    QCOMPARE(folder.problems, QStringList{"nie można odczytać pliku (to jest folder)"});
    QVERIFY(folder.settings.isEmpty());
    QVERIFY(QDir(dir.path()).rmdir(QString::fromLatin1(SettingsFileName)));

    if (geteuid() == 0) QSKIP("root reads a file without read permission");
    QVERIFY(writeFile(path, "adres=10.0.0.5\npolacz=true\n"));
    QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    const SettingsFile locked = readSettingsFile(path);
    QCOMPARE(locked.problems.size(), 1);
    QVERIFY(locked.problems.first().startsWith(u"nie można odczytać pliku"));
    QVERIFY(locked.settings.isEmpty());
}

void TestStartSettings::options_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("expected"); // the settings, or a fragment of the message

    const int run = int(StartOptions::Outcome::Run);
    const int help = int(StartOptions::Outcome::Help);
    const int error = int(StartOptions::Outcome::Error);
    QTest::newRow("none") << QStringList{} << run << "adres=- port=- nr=- min=- polacz=nie";
    QTest::newRow("all") << QStringList{"--adres",  "10.0.0.5",       "--port",
                                        "5858",     "--nr-seryjny",   "12345",
                                        "--polacz", "--sprawdzaj-co", "60"}
                         << run << "adres=10.0.0.5 port=5858 nr=12345 min=60 polacz=tak";
    QTest::newRow("with = and one dash")
        << QStringList{"--port=502", "-adres", "host", "--sprawdzaj-co=1"} << run
        << "adres=host port=502 nr=- min=1 polacz=nie";
    QTest::newRow("notifications off") << QStringList{"--bez-powiadomien", "--port", "502"} << run
                                       << "adres=- port=502 nr=- min=- polacz=nie";
    QTest::newRow("--help") << QStringList{"--port", "x", "--help"} << help << "";
    QTest::newRow("-h") << QStringList{"-h"} << help << "";
    QTest::newRow("port abc") << QStringList{"--port", "abc"} << error
                              << "--port: „abc” nie jest numerem portu (liczba całkowita od 1 do "
                                 "65535)";
    QTest::newRow("port 70000") << QStringList{"--port", "70000"} << error << "„70000”";
    QTest::newRow("port -1") << QStringList{"--port=-1"} << error << "„-1”";
    QTest::newRow("minutes 0") << QStringList{"--sprawdzaj-co", "0"} << error
                               << "--sprawdzaj-co: „0” nie jest liczbą minut";
    QTest::newRow("minutes 61") << QStringList{"--sprawdzaj-co", "61"} << error << "„61”";
    QTest::newRow("empty address")
        << QStringList{"--adres", ""} << error << "--adres: adres jest pusty";
    QTest::newRow("address with a blank")
        << QStringList{"--adres", "10.0.0.5 "} << error << "zawiera odstęp";
    QTest::newRow("serial with a control character")
        << QStringList{"--nr-seryjny", QStringLiteral("12\u000345")} << error
        << "zawiera znak sterujący";
    QTest::newRow("unknown option") << QStringList{"--polcz"} << error << "nieznana opcja --polcz";
    QTest::newRow("missing value")
        << QStringList{"--adres", "a", "--port"} << error << "brak wartości po --port";
    QTest::newRow("value on a flag")
        << QStringList{"--polacz=1"} << error << "opcja --polacz nie przyjmuje wartości";
    QTest::newRow("positional") << QStringList{"chlodnia-1"} << error
                                << "nieoczekiwany argument „chlodnia-1”";
}

void TestStartSettings::options() {
    QFETCH(QStringList, arguments);
    QFETCH(int, outcome);
    QFETCH(QString, expected);
    const StartOptions options = parseStartOptions(QStringList{"kpw58"} + arguments);
    QCOMPARE(int(options.outcome), outcome);
    if (options.outcome == StartOptions::Outcome::Run)
        QCOMPARE(describe(options.settings), expected);
    else if (options.outcome == StartOptions::Outcome::Error)
        QVERIFY2(options.message.contains(expected), qPrintable(options.message));
}

void TestStartSettings::precedence_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode"); // -1: the program goes on
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("problems");

    const QByteArray profile = "adres=10.0.0.5\nport=5858\nnr-seryjny=111\nsprawdzaj-co=5\n";
    QTest::newRow("no file, no options")
        << QByteArray() << QStringList{} << -1 << "adres=- port=- nr=- min=- polacz=nie" << 0;
    QTest::newRow("options win, the file fills the rest")
        << profile << QStringList{"--port", "6000", "--sprawdzaj-co", "2", "--polacz"} << -1
        << "adres=10.0.0.5 port=6000 nr=111 min=2 polacz=tak" << 0;
    QTest::newRow("--polacz with nothing to connect to")
        << QByteArray("adres=10.0.0.5\n") << QStringList{"--polacz"} << ExitBadOptions << "" << 0;
    QTest::newRow("the file's polacz without a port")
        << QByteArray("adres=10.0.0.5\nnr-seryjny=1\npolacz=true\n") << QStringList{} << -1
        << "adres=10.0.0.5 port=- nr=1 min=- polacz=nie" << 1;
    QTest::newRow("an option mends the file's bad port")
        << profile + "port=x\n"
        << QStringList{"--port", "6000", "--polacz"} << -1
        << "adres=10.0.0.5 port=6000 nr=111 min=5 polacz=tak" << 1;
    QTest::newRow("bad option, good file")
        << profile << QStringList{"--port", "0"} << ExitBadOptions << "" << 0;
}

void TestStartSettings::precedence() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);
    QFETCH(int, problems);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!file.isEmpty())
        QVERIFY(writeFile(dir.filePath(QString::fromLatin1(SettingsFileName)), file));

    Argv argv(QStringList{"kpw58"} + arguments);
    StartRequest request;
    {
        // The subject is the working directory itself: the start reads its kpw58.ini there.
        WorkingDirectoryGuard inDir(dir.path());
        QVERIFY(inDir.entered());
        request = planStart(argv.argc(), argv.argv());
    }

    QCOMPARE(request.exitCode.value_or(-1), exitCode);
    if (exitCode != -1) return;
    QCOMPARE(describe(request.settings), expected);
    QCOMPARE(request.fileProblems.size(), problems);
    if (problems > 0) {
        const QString text = settingsProblemsText(request);
        QVERIFY2(text.contains(dir.filePath(QString::fromLatin1(SettingsFileName))),
                 qPrintable(text));
    }
}

void TestStartSettings::oneProgramPerFolder() {
    QTemporaryDir dir;
    const QString lockPath = dir.filePath(QString::fromLatin1(LockFileName));
    {
        FolderLock first(dir.path());
        QCOMPARE(first.take(), FolderLock::Outcome::Taken);
        QVERIFY(QFile::exists(lockPath));

        FolderLock second(dir.path());
        QCOMPARE(second.take(), FolderLock::Outcome::HeldByOther);
        QCOMPARE(second.holderPid(), QCoreApplication::applicationPid());
        QVERIFY2(second.busyMessage().contains(QDir(dir.path()).absolutePath()),
                 qPrintable(second.busyMessage()));
    }
    QVERIFY(!QFile::exists(lockPath)); // released with its holder

    FolderLock again(dir.path());
    QCOMPARE(again.take(), FolderLock::Outcome::Taken);
}

QTEST_GUILESS_MAIN(TestStartSettings)
#include "tst_start_settings.moc"
