// SPDX-License-Identifier: GPL-3.0-or-later
// The start settings without a window: the folder's kpw58.ini, the start options, which of
// the two wins, and the lock that keeps one program per folder.
#include "folder_lock.h"
#include "start_options.h"
#include "start_settings.h"
#include "working_directory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace kpw;

namespace {

// Settings as one comparable line, so that a difference shows every value.
QString describe(const StartSettings& s) {
    // An unset value prints as "-", so a key that was left out shows up differently from one that
    // was set to an empty text.
    auto opt = [](const std::optional<QString>& v) { return v ? *v : QStringLiteral("-"); };
    // The multi-argument arg() fills the places in one pass, so a "%1" inside an address or a
    // serial stays as it is. Settings with nothing set give "adres=- port=- nr=- min=-
    // polacz=nie".
    return QStringLiteral("adres=%1 port=%2 nr=%3 min=%4 polacz=%5")
        .arg(opt(s.address), opt(s.port), opt(s.serial),
             s.pollMinutes ? QString::number(*s.pollMinutes) : QStringLiteral("-"),
             s.connect ? QStringLiteral("tak") : QStringLiteral("nie"));
}

// Returns false when the file cannot be opened or not every byte is taken. An existing file is
// emptied first, and without the Text flag a "\r\n" in the bytes reaches the disk unchanged. The
// file is closed on return, so the caller can read it back at once.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// argv for planStart, kept alive for the call.
struct Argv {
    explicit Argv(const QStringList& arguments) {
        for (const QString& a : arguments)
            bytes.append(a.toLocal8Bit());
        // The pointers lead into the arrays held by bytes. The non-const data() gives each
        // argument a writable buffer of its own that ends in a zero byte, so bytes must not change
        // once the pointers are taken.
        for (QByteArray& b : bytes)
            pointers.push_back(b.data());
    }
    int argc() const { return int(pointers.size()); }
    // Valid only as long as this object lives, so a caller keeps the Argv in a named variable past
    // the call to planStart.
    char** argv() { return pointers.data(); }
    QList<QByteArray> bytes;
    std::vector<char*> pointers;
};

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot with a partner ending in
// _data runs once for each row that the partner adds. The object has no fields: each test that
// needs a folder makes its own temporary one, so the tests do not depend on each other's files.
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
    void controllerNameForPeople_data();
    void controllerNameForPeople();
    void notificationsInThePlan_data();
    void notificationsInThePlan();
    void oneProgramPerFolder();
    void lockHoldsInReadOnlyFolder();
    void unreadableFolderLockedInRuntimeFolder();
    void oldLockEntriesDoNotMatter_data();
    void oldLockEntriesDoNotMatter();
    void launcherSerialsReadBack_data();
    void launcherSerialsReadBack();
};

// The values streamed into a row must follow the columns in order and type, and the column names
// must match the QFETCH names in settingsFile().
void TestStartSettings::settingsFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("problems"); // a fragment of each reported line

    const QStringList none;
    QTest::newRow("complete") << QByteArray("[General]\nadres=192.168.1.20\nport=5858\n"
                                            "nr-seryjny=12345\npolacz=true\nsprawdzaj-co=15\n")
                              << "adres=192.168.1.20 port=5858 nr=12345 min=15 polacz=tak" << none;
    // QSettings gives the keys of [General] no prefix, so a file with that section and one with no
    // section mean the same. The port is kept as a number, "0502" becoming "502", and 0 is
    // accepted as "no" for polacz.
    QTest::newRow("keys without a section, port with leading zeros")
        << QByteArray("adres=ctrl.local\nport=0502\nnr-seryjny=7\npolacz=0\n")
        << "adres=ctrl.local port=502 nr=7 min=- polacz=nie" << none;
    QTest::newRow("missing keys") << QByteArray("adres=10.0.0.5\n")
                                  << "adres=10.0.0.5 port=- nr=- min=- polacz=nie" << none;
    QTest::newRow("empty file") << QByteArray() << "adres=- port=- nr=- min=- polacz=nie" << none;
    // The file holds nr-seryjny="A \"1\",2;3\\4 ł". The quotes keep the comma and the semicolon
    // inside the value, the backslashes escape the inner quotes and the backslash, and \xc5\x82 is
    // ł in UTF-8.
    QTest::newRow("quoted serial as the launcher writes it")
        << QByteArray("nr-seryjny=\"A \\\"1\\\",2;3\\\\4 \xc5\x82\"\n")
        << QStringLiteral("adres=- port=- nr=A \"1\",2;3\\4 ł min=- polacz=nie") << none;

    // A bad value is left out, the good ones stay, and the file never connects by itself.
    const QByteArray good = "adres=10.0.0.5\nnr-seryjny=12345\npolacz=true\n";
    // The text in good asks for a connection, yet polacz comes back as "nie": one problem in the
    // file is enough to drop it. That holds also for the rows with bad minutes, where address,
    // port and serial are complete.
    QTest::newRow("bad port") << good + "port=58x8\n"
                              << "adres=10.0.0.5 port=- nr=12345 min=- polacz=nie"
                              << QStringList{"port: „58x8” nie jest numerem portu"};
    QTest::newRow("port 0") << good + "port=0\n"
                            << "adres=10.0.0.5 port=- nr=12345 min=- polacz=nie"
                            << QStringList{"„0” nie jest numerem portu"};
    // One above the highest port, 65535. Together with the row for 0 it fixes both ends of the
    // range.
    QTest::newRow("port 65536") << good + "port=65536\n"
                                << "adres=10.0.0.5 port=- nr=12345 min=- polacz=nie"
                                << QStringList{"„65536” nie jest numerem portu"};
    QTest::newRow("bad minutes 0") << good + "port=1\nsprawdzaj-co=0\n"
                                   << "adres=10.0.0.5 port=1 nr=12345 min=- polacz=nie"
                                   << QStringList{"sprawdzaj-co: „0” nie jest liczbą minut"};
    // The interval runs from 1 to 60 whole minutes. The rows 0 and 61 lie just outside it, and 2.5
    // is refused rather than rounded.
    QTest::newRow("bad minutes 61") << good + "port=1\nsprawdzaj-co=61\n"
                                    << "adres=10.0.0.5 port=1 nr=12345 min=- polacz=nie"
                                    << QStringList{"„61” nie jest liczbą minut"};
    QTest::newRow("bad minutes 2.5") << good + "port=1\nsprawdzaj-co=2.5\n"
                                     << "adres=10.0.0.5 port=1 nr=12345 min=- polacz=nie"
                                     << QStringList{"„2.5” nie jest liczbą minut"};
    // "tak" is only how describe() prints a true value; as a value in the file it is refused and
    // reported.
    QTest::newRow("bad connect value")
        << QByteArray("port=1\npolacz=tak\n") << "adres=- port=1 nr=- min=- polacz=nie"
        << QStringList{"polacz: „tak” nie jest wartością"};
    // QSettings splits a value at an unquoted comma, so 12,345 arrives as the list "12" and "345".
    // The message shows the parts joined by a comma and a blank, and the serial stays unset
    // instead of taking one of them.
    QTest::newRow("unquoted comma")
        << QByteArray("adres=10.0.0.5\nnr-seryjny=12,345\n")
        << "adres=10.0.0.5 port=- nr=- min=- polacz=nie"
        << QStringList{"nr-seryjny: wartość „12, 345” nie jest zwykłym tekstem"};
    // A key that is present but empty counts as a problem, while a key that is absent is simply
    // unset and goes unreported.
    QTest::newRow("empty address")
        << QByteArray("adres=\nport=1\n") << "adres=- port=1 nr=- min=- polacz=nie"
        << QStringList{"adres: adres jest pusty"};
    // QSettings puts the section's name in front of its keys, so port under [sterownik] becomes
    // "sterownik/port". It is reported as unknown and does not set the port.
    QTest::newRow("misspelt key and a section")
        << QByteArray("adres=10.0.0.5\nnr_seryjny=1\n[sterownik]\nport=1\n")
        << "adres=10.0.0.5 port=- nr=- min=- polacz=nie"
        << QStringList{"nieznany klucz „nr_seryjny”", "nieznany klucz „sterownik/port”"};
    // Lines count from 1 and the section header is the first, so the bad line is number 2. Its
    // "\r" is not part of the message, and the comment and the blank line are not reported. The
    // count of one problem also shows that the line is not listed a second time as an unknown key.
    QTest::newRow("a line without =, once, with its number")
        << QByteArray("[General]\nadres 127.0.0.1\r\nport=5858\n; a comment\n\nnr-seryjny=1\n")
        << "adres=- port=5858 nr=1 min=- polacz=nie"
        << QStringList{"wiersz 2: „adres 127.0.0.1” nie ma postaci klucz=wartość"};
    // The unclosed bracket makes the whole file unusable: the good port on the next line is not
    // taken either.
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
    // The counts are compared first, because the loop below only looks for the expected fragments
    // and would pass over an extra problem. It searches the joined text, so the order of the
    // reports does not matter.
    QCOMPARE(file.problems.size(), problems.size());
    for (int i = 0; i < problems.size(); ++i)
        QVERIFY2(file.problems.join(u'\n').contains(problems[i]),
                 qPrintable(file.problems.join(u'\n')));
}

// Puts one thing after another at the same path: nothing, a folder, a FIFO, and a file without
// read permission. Each step clears the path for the next one.
void TestStartSettings::unreadableFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(SettingsFileName));

    // A missing file is an ordinary start: present is false and there is nothing to report.
    const SettingsFile missing = readSettingsFile(path);
    QVERIFY(!missing.present);
    QVERIFY(missing.problems.isEmpty());
    QVERIFY(missing.settings.isEmpty());

    QVERIFY(QDir(dir.path()).mkdir(QString::fromLatin1(SettingsFileName)));
    const SettingsFile folder = readSettingsFile(path);
    QCOMPARE(folder.problems, QStringList{"nie można odczytać pliku (to jest folder)"});
    QVERIFY(folder.settings.isEmpty());
    // The name has to be free again, since mkfifo fails on a path that exists.
    QVERIFY(QDir(dir.path()).rmdir(QString::fromLatin1(SettingsFileName)));

    // A FIFO nobody writes to would hold the start for good: refused without being opened.
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
    const SettingsFile fifo = readSettingsFile(path);
    QCOMPARE(fifo.problems, QStringList{"nie można odczytać pliku (to nie jest zwykły plik)"});
    QVERIFY(fifo.settings.isEmpty());
    // Without this, writeFile() below would open the FIFO for writing and wait for a reader that
    // does not come.
    QVERIFY(QFile::remove(path));

    // Placed this late so that the three cases above are still checked when the tests run as root.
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

    // The outcomes travel through an int column, so the enum needs no metatype of its own;
    // options() casts the parsed outcome in the same way.
    const int run = int(StartOptions::Outcome::Run);
    const int help = int(StartOptions::Outcome::Help);
    const int error = int(StartOptions::Outcome::Error);
    QTest::newRow("none") << QStringList{} << run << "adres=- port=- nr=- min=- polacz=nie";
    QTest::newRow("all") << QStringList{"--adres",  "10.0.0.5",       "--port",
                                        "5858",     "--nr-seryjny",   "12345",
                                        "--polacz", "--sprawdzaj-co", "60"}
                         << run << "adres=10.0.0.5 port=5858 nr=12345 min=60 polacz=tak";
    // A long option works with one dash or two, and its value may follow "=" or come as the next
    // argument.
    QTest::newRow("with = and one dash")
        << QStringList{"--port=502", "-adres", "host", "--sprawdzaj-co=1"} << run
        << "adres=host port=502 nr=- min=1 polacz=nie";
    // describe() does not show the notifications, so this row only proves that the option is
    // accepted and changes no setting. Its effect is checked in notificationsInThePlan().
    QTest::newRow("notifications off") << QStringList{"--bez-powiadomien", "--port", "502"} << run
                                       << "adres=- port=502 nr=- min=- polacz=nie";
    // Help wins over a bad value, even one that stands before it. The last column stays empty
    // because options() compares nothing more for this outcome.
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
    // The trailing blank is an error and is not trimmed off silently.
    QTest::newRow("address with a blank")
        << QStringList{"--adres", "10.0.0.5 "} << error << "zawiera odstęp";
    QTest::newRow("serial with a control character")
        << QStringList{"--nr-seryjny", QStringLiteral("12\u000345")} << error
        << "zawiera znak sterujący";
    QTest::newRow("unknown option") << QStringList{"--polcz"} << error << "nieznana opcja --polcz";
    // The message repeats the single dash. Only the option is reported, not the 5858 left over
    // behind it.
    QTest::newRow("unknown short option, named as typed")
        << QStringList{"-p", "5858"} << error << "nieznana opcja -p";
    QTest::newRow("unknown option with a value, named as typed")
        << QStringList{"-prot=5858"} << error << "nieznana opcja -prot";
    // The toolkit's own options are the application object's; the rest is read as usual.
    QTest::newRow("-style Fusion") << QStringList{"-style", "Fusion", "--port", "502"} << run
                                   << "adres=- port=502 nr=- min=- polacz=nie";
    QTest::newRow("--style=Fusion -reverse") << QStringList{"--style=Fusion", "-reverse"} << run
                                             << "adres=- port=- nr=- min=- polacz=nie";
    // The toolkit options' values have to be skipped along with their names: a bare "chlodnia"
    // left in the list would be an unexpected argument, like "chlodnia-1" in the positional row
    // below.
    QTest::newRow("-platform offscreen -name, its value not an argument")
        << QStringList{"-platform", "offscreen", "-name", "chlodnia", "-adres", "h"} << run
        << "adres=h port=- nr=- min=- polacz=nie";
    // Here --polacz is the window title. Reading it as an option would ask for a connection with
    // no address, port or serial.
    QTest::newRow("a toolkit option's value that looks like ours")
        << QStringList{"-qwindowtitle", "--polacz"} << run
        << "adres=- port=- nr=- min=- polacz=nie";
    QTest::newRow("profile") << QStringList{"--profil", "chlodnia-1"} << run
                             << "adres=- port=- nr=- min=- polacz=nie";
    // Unlike an address, a profile name may contain a blank.
    QTest::newRow("profile's display name")
        << QStringList{"--profil", "chłodnia 1"} << run << "adres=- port=- nr=- min=- polacz=nie";
    QTest::newRow("profile name with a line break")
        << QStringList{"--profil", "chłodnia\n1"} << error
        << "nazwa profilu zawiera znak sterujący";
    // The first length above the limit of 64.
    QTest::newRow("profile name of 65 characters")
        << QStringList{"--profil", QString(65, u'ł')} << error << "ma więcej niż 64 znaki";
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
    // The parser expects the program's name as the first element, as in argv, so each row's
    // arguments follow "kpw58".
    const StartOptions options = parseStartOptions(QStringList{"kpw58"} + arguments);
    QCOMPARE(int(options.outcome), outcome);
    // A run must match the settings in full, an error only has to contain the fragment, and for
    // help the outcome above is the whole check.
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

    // Has no polacz key, so a connection in the rows that use it can only come from the option.
    const QByteArray profile = "adres=10.0.0.5\nport=5858\nnr-seryjny=111\nsprawdzaj-co=5\n";
    QTest::newRow("no file, no options")
        << QByteArray() << QStringList{} << -1 << "adres=- port=- nr=- min=- polacz=nie" << 0;
    QTest::newRow("options win, the file fills the rest")
        << profile << QStringList{"--port", "6000", "--sprawdzaj-co", "2", "--polacz"} << -1
        << "adres=10.0.0.5 port=6000 nr=111 min=2 polacz=tak" << 0;
    // The port and the serial are missing. Asked for on the command line, an impossible connection
    // ends the start with ExitBadOptions; in the next row the file asks for it, and the program
    // goes on unconnected with one problem to show.
    QTest::newRow("--polacz with nothing to connect to")
        << QByteArray("adres=10.0.0.5\n") << QStringList{"--polacz"} << ExitBadOptions << "" << 0;
    QTest::newRow("the file's polacz without a port")
        << QByteArray("adres=10.0.0.5\nnr-seryjny=1\npolacz=true\n") << QStringList{} << -1
        << "adres=10.0.0.5 port=- nr=1 min=- polacz=nie" << 1;
    // The file now has port twice and the later line counts, so its port is bad and left out. The
    // option supplies 6000 and the connection is made, but the file's problem is still reported.
    QTest::newRow("an option mends the file's bad port")
        << profile + "port=x\n"
        << QStringList{"--port", "6000", "--polacz"} << -1
        << "adres=10.0.0.5 port=6000 nr=111 min=5 polacz=tak" << 1;
    // A bad option ends the start; the good port 5858 in the file does not stand in for it.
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
    // An empty column means no file at all here, not an empty file.
    if (!file.isEmpty())
        QVERIFY(writeFile(dir.filePath(QString::fromLatin1(SettingsFileName)), file));

    Argv argv(QStringList{"kpw58"} + arguments);
    // Declared outside the block so that it outlives the guard; the checks below run after the
    // guard is gone.
    StartRequest request;
    {
        // The subject is the working directory itself: the start reads its kpw58.ini there.
        WorkingDirectoryGuard inDir(dir.path());
        QVERIFY(inDir.entered());
        request = planStart(argv.argc(), argv.argv());
    }

    QCOMPARE(request.exitCode.value_or(-1), exitCode);
    // When the program is to end, the settings are not examined, which is why those rows leave
    // expected empty.
    if (exitCode != -1) return;
    QCOMPARE(describe(request.settings), expected);
    QCOMPARE(request.fileProblems.size(), problems);
    if (problems > 0) {
        // The text has to give the file's full path, although the start found the file through the
        // working directory.
        const QString text = settingsProblemsText(request);
        QVERIFY2(text.contains(dir.filePath(QString::fromLatin1(SettingsFileName))),
                 qPrintable(text));
    }
}

void TestStartSettings::controllerNameForPeople_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain start") << QStringList{} << "";
    // The toolkit's option and its value come first and must not hide the profile behind them.
    QTest::newRow("profile") << QStringList{"-style", "Fusion", "--profil", "chlodnia-2"}
                             << "chlodnia-2";
    QTest::newRow("display name") << QStringList{"--profil", "chłodnia 1"} << "chłodnia 1";
    // The profile itself is fine and stands before the error, yet a parse that fails leaves the
    // name empty.
    QTest::newRow("bad options") << QStringList{"--profil", "x", "--port", "0"} << "";
}

void TestStartSettings::controllerNameForPeople() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, name);
    QCOMPARE(parseStartOptions(QStringList{"kpw58"} + arguments).profileName, name);
}

// The one parse of the command line says whether the desktop alerts are wanted, in whichever
// form the parser accepts the option.
void TestStartSettings::notificationsInThePlan_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode"); // -1: the program goes on
    QTest::addColumn<bool>("notifications");
    QTest::newRow("none") << QStringList{} << -1 << true;
    QTest::newRow("--bez-powiadomien") << QStringList{"--bez-powiadomien"} << -1 << false;
    QTest::newRow("-bez-powiadomien") << QStringList{"-bez-powiadomien"} << -1 << false;
    QTest::newRow("after a toolkit option")
        << QStringList{"-style", "Fusion", "-bez-powiadomien"} << -1 << false;
    // Taken as the window title, the text does not switch the alerts off.
    QTest::newRow("as a toolkit option's value")
        << QStringList{"-qwindowtitle", "--bez-powiadomien"} << -1 << true;
    // A refused command line leaves notifications at true, here and for the misspelt option below,
    // which lacks its last letter and is not completed.
    QTest::newRow("with a value") << QStringList{"--bez-powiadomien=1"} << ExitBadOptions << true;
    QTest::newRow("misspelt") << QStringList{"--bez-powiadomie"} << ExitBadOptions << true;
}

void TestStartSettings::notificationsInThePlan() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(bool, notifications);
    // The folder stays empty, so planStart finds no kpw58.ini and the result depends on the
    // arguments alone.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Argv argv(QStringList{"kpw58"} + arguments);
    // Declared after dir and therefore destroyed before it, so the guard has ended by the time the
    // folder is removed.
    WorkingDirectoryGuard inDir(dir.path());
    QVERIFY(inDir.entered());
    const StartRequest request = planStart(argv.argc(), argv.argv());
    QCOMPARE(request.exitCode.value_or(-1), exitCode);
    QCOMPARE(request.notifications, notifications);
}

// The lock puts nothing in the folder; a second holder is refused until the first lets go,
// also when it names the folder by another path.
void TestStartSettings::oneProgramPerFolder() {
    QTemporaryDir dir;
    QTemporaryDir other;
    const QString viaLink = other.filePath(QStringLiteral("link"));
    // A second path to the same folder, kept in another one so that the locked folder stays empty
    // for the check below.
    QVERIFY(QFile::link(dir.path(), viaLink));
    {
        const FolderLock first = FolderLock::tryAcquire(dir.path());
        QCOMPARE(first.state(), FolderLock::State::Acquired);
        // The temporary path may itself lead through a link, so it is resolved before comparing.
        QCOMPARE(first.canonicalFolder(), QFileInfo(dir.path()).canonicalFilePath());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{});

        // Both attempts come from this one process, so the lock must also refuse its own process.
        // flock does that between two separate opens of a folder; POSIX fcntl locks, which belong
        // to the process, would let the second one through.
        const FolderLock second = FolderLock::tryAcquire(dir.path());
        QCOMPARE(second.state(), FolderLock::State::Busy);
        QCOMPARE(FolderLock::tryAcquire(viaLink).state(), FolderLock::State::Busy);
        // The lock is a temporary and is let go at the end of the statement. A held folder does
        // not block a different one.
        QCOMPARE(FolderLock::tryAcquire(other.path()).state(), FolderLock::State::Acquired);
        // The process number is handed in by the caller, so 4321 is only there to be found again
        // in the text.
        const QString busy = folderBusyMessage(second.folder(), 4321);
        QVERIFY2(
            busy.contains(QStringLiteral("W folderze %1 pracuje już monitor KPW58 (proces 4321)")
                              .arg(QDir(dir.path()).absolutePath())),
            qPrintable(busy));
    }
    // Leaving the block destroyed first, which frees the folder without a call to release().
    FolderLock again = FolderLock::tryAcquire(dir.path());
    QCOMPARE(again.state(), FolderLock::State::Acquired);
    // The lock passes to moved. The emptied object must not free it, which the Busy on the next
    // line shows.
    FolderLock moved = std::move(again);
    QCOMPARE(FolderLock::tryAcquire(dir.path()).state(), FolderLock::State::Busy);
    // Frees the folder while the object still exists, so the next attempt succeeds before moved
    // goes out of scope.
    moved.release();
    QCOMPARE(FolderLock::tryAcquire(dir.path()).state(), FolderLock::State::Acquired);

    // A folder that does not exist gives Failed with a reason, kept apart from Busy, which means
    // that another holder has it.
    const FolderLock missing = FolderLock::tryAcquire(dir.filePath(QStringLiteral("nie-ma")));
    QCOMPARE(missing.state(), FolderLock::State::Failed);
    QVERIFY(!missing.errorText().isEmpty());
    QVERIFY(folderLockFailedMessage(missing).contains(missing.folder()));
}

// A folder nobody may write in (its logs still writable) is held like any other.
void TestStartSettings::lockHoldsInReadOnlyFolder() {
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    // Mode 0555 allows listing and entering but not creating a file, so for an ordinary user a
    // lock that needs a new file here would fail.
    QVERIFY(::chmod(folder.constData(), 0555) == 0);
    const FolderLock first = FolderLock::tryAcquire(dir.path());
    const FolderLock second = FolderLock::tryAcquire(dir.path());
    ::chmod(folder.constData(), 0755);
    // Compared only after the mode is restored: a failing QCOMPARE returns at once and would leave
    // a folder that QTemporaryDir may be unable to remove.
    QCOMPARE(first.state(), FolderLock::State::Acquired);
    QCOMPARE(second.state(), FolderLock::State::Busy);
}

// A folder that cannot be opened to lock it (no read permission here; an NFS mount, where flock
// needs a write lock, likewise) is locked through a file of the user's own in the runtime
// directory: still nothing in the folder, still one program. Root reads every folder, so as
// root this case runs again as another user.
void TestStartSettings::unreadableFolderLockedInRuntimeFolder() {
    if (geteuid() == 0) {
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("setpriv is missing (Debian package util-linux)");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child must not inherit settings that point to places closed to it: root's runtime
        // directory, a private TMPDIR, or the current folder. It makes its own runtime directory
        // further down.
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(QStringLiteral("/"));
        // Starts this same test program as user and group 65534, with root's extra groups dropped.
        // The function's name as the last argument makes Qt Test run this case alone.
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                     QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                     QStringLiteral("unreadableFolderLockedInRuntimeFolder")});
        // False both when the child takes longer than 30 seconds and when it could not be started.
        QVERIFY(child.waitForFinished(30000));
        const QByteArray out = child.readAllStandardOutput() + child.readAllStandardError();
        QVERIFY2(child.exitCode() == 0, out.constData());
        // The exit code is not enough, because a skipped test ends with 0 as well. The PASS line
        // proves that the case really ran.
        QVERIFY2(out.contains("PASS   : TestStartSettings::unreadableFolderLockedInRuntimeFolder"),
                 out.constData());
        // As root the rest would prove nothing, since mode 0300 does not keep root from reading
        // the folder.
        return;
    }
    QTemporaryDir dir;
    QTemporaryDir runtime;
    // Set before the first attempt, so that the lock file lands in a folder whose contents can be
    // counted at the end.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QByteArray folder = QFile::encodeName(dir.path());
    // Mode 0300 lets the owner write and enter but not read, so opening the folder to lock it
    // fails. A file could still be created in it, which gives the check for an empty folder below
    // its point.
    QVERIFY(::chmod(folder.constData(), 0300) == 0);
    const FolderLock first = FolderLock::tryAcquire(dir.path());
    const FolderLock second = FolderLock::tryAcquire(dir.path());
    ::chmod(folder.constData(), 0700);
    // Cleared before the checks, because a failing one returns at once and the variable would stay
    // set for the tests that follow.
    qunsetenv("XDG_RUNTIME_DIR");
    QCOMPARE(first.state(), FolderLock::State::Acquired);
    QCOMPARE(second.state(), FolderLock::State::Busy);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{});
    // Two attempts, one file: both must arrive at the same name for the same folder, or the second
    // would not be refused.
    QCOMPARE(QDir(runtime.path()).entryList(QDir::Files).size(), 1);
}

void TestStartSettings::oldLockEntriesDoNotMatter_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("another user's kpw58.lock") << "file";
    QTest::newRow("a dangling link") << "link";
    QTest::newRow("a directory") << "directory";
}

// What an earlier lock file left (a crashed program's, another user's) does not stop a start.
void TestStartSettings::oldLockEntriesDoNotMatter() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString old = dir.filePath(QStringLiteral("kpw58.lock"));
    if (kind == u"file") {
        QVERIFY(writeFile(old, "99999\nkpw58\nelsewhere\n"));
        // Only root can give a file away. For an ordinary user the row runs with a file of his
        // own.
        if (geteuid() == 0) QVERIFY(::chown(QFile::encodeName(old).constData(), 65534, 65534) == 0);
    } else if (kind == u"link") {
        // The target is not created, so the link exists while a check that follows it finds
        // nothing.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), old));
    } else {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("kpw58.lock")));
    }
    QCOMPARE(FolderLock::tryAcquire(dir.path()).state(), FolderLock::State::Acquired);
}

void TestStartSettings::launcherSerialsReadBack_data() {
    QTest::addColumn<QString>("serial");
    // In an INI file QSettings reads "@@1" as "@1", "@Invalid()" as no value and "@ByteArray(x)"
    // as the bytes "x", so such serials must be written escaped. "a@b" has the sign inside, where
    // it means nothing special. The last rows test quotes, a backslash, a comma and the signs that
    // can begin a comment.
    for (const char* serial : {"12345", "@1", "@@1", "@String(5)", "@Invalid()", "@", "a@b",
                               "@ByteArray(x)", "\"@1\"", "\\@1", "1,2", ";x", "#x"})
        QTest::newRow(serial) << QString::fromUtf8(serial);
}

// Every serial number (and address) that the launcher's --nowy writes, the program reads back
// unchanged: QSettings gives a leading "@" a meaning of its own.
void TestStartSettings::launcherSerialsReadBack() {
    QFETCH(QString, serial);
    const QString launcher = qEnvironmentVariable("KPW58_LAUNCHER");
    if (launcher.isEmpty()) QSKIP("KPW58_LAUNCHER is not set; run under CTest");
    QTemporaryDir home;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The three variables send what the launcher writes into the temporary home, away from the
    // tester's own profiles.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    p.setProcessEnvironment(env);
    // The serial doubles as the address, so both keys are tested with the same text; a serial with
    // a comma goes with a plain host name instead.
    const QString address = serial.contains(u',') ? QStringLiteral("host") : serial;
    // The arguments are passed as a list without a command line to quote, so quotes, "#" and ";"
    // reach the launcher exactly as they stand in the row.
    p.start(QStringLiteral("sh"), {launcher, QStringLiteral("--nowy"), QStringLiteral("p"),
                                   QStringLiteral("--adres"), address, QStringLiteral("--port"),
                                   QStringLiteral("5858"), QStringLiteral("--nr-seryjny"), serial});
    QVERIFY(p.waitForFinished(10000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());

    // The path is made of XDG_DATA_HOME, the folder kpw58 and the name "p" given after --nowy.
    const SettingsFile file =
        readSettingsFile(home.filePath(QStringLiteral("data/kpw58/p/kpw58.ini")));
    QVERIFY2(file.problems.isEmpty(), qPrintable(file.problems.join(u'\n')));
    QCOMPARE(file.settings.serial.value_or(QStringLiteral("<none>")), serial);
    QCOMPARE(file.settings.address.value_or(QStringLiteral("<none>")), address);
}

// Creates a QCoreApplication, so no display is needed, and the application's file path used for
// the child process above is available.
QTEST_GUILESS_MAIN(TestStartSettings)
#include "tst_start_settings.moc"
