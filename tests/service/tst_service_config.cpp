// The service's configuration file: sections, keys, defaults, every problem named with its
// line, and what a re-read file changes.
#include "counted_text.h"
#include "desk_database.h"
#include "service_config.h"
#include "service_options.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kpw;

namespace {

// Gives each test the same file name and data root, so expected problems begin with "k.ini:" and a
// section without "katalog" lands in "/dane/" plus its name. Changing either string breaks the
// expectations below.
ServiceConfig parse(const QByteArray& text) {
    return parseServiceConfig(text, QStringLiteral("k.ini"), QStringLiteral("/dane"));
}

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in "_data" fills the rows
// for the slot of the same name without the ending. No state is shared: each test parses its own
// text, so the order of the slots doesn't matter.
class TestServiceConfig : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void goodFileWithDefaults();
    void valuesTakenLiterally_data();
    void valuesTakenLiterally();
    void problemsNamedWithTheirLines_data();
    void problemsNamedWithTheirLines();
    void manyProblemsToldShort();
    void labels();
    void alarmDelayAndDeadband();
    void readmeExampleAsItStands();
    void unreadableFile();
    void diffOfTwoFiles();
    void options_data();
    void options();
    void polishPlurals_data();
    void polishPlurals();
};

// The text mixes CRLF and LF ends, both comment signs, a blank line, indented keys and blanks
// around "=", so one good file covers the tolerated layouts. The second section sets the optional
// keys that the first leaves out.
void TestServiceConfig::goodFileWithDefaults() {
    const ServiceConfig c = parse("# chłodnie\r\n"
                                  "\n"
                                  "[chlodnia-1]\r\n"
                                  "adres = 192.168.1.21\r\n"
                                  "port = 05858\n"
                                  "nr-seryjny=1001\n"
                                  "; the polling period is left at its default\n"
                                  "[Mroznia_2]\n"
                                  "  adres=10.0.0.2  \n"
                                  "port=1\n"
                                  "nr-seryjny=x\n"
                                  "sprawdzaj-co=60\n"
                                  "katalog=/srv/kpw58/m2/\n"
                                  "polacz=true\n");
    QVERIFY2(c.isGood(), qPrintable(c.problems.join(u'\n')));
    // QCOMPARE leaves the function when it fails, so the indexing below is reached with two
    // controllers present.
    QCOMPARE(c.controllers.size(), 2);
    const ControllerConfig& a = c.controllers[0];
    QCOMPARE(a.name, QStringLiteral("chlodnia-1"));
    QCOMPARE(a.address, QStringLiteral("192.168.1.21"));
    // The port is kept as text but in normal form: "05858" loses its leading zero. diffOfTwoFiles
    // relies on this when it writes port 1 as "0001".
    QCOMPARE(a.port, QStringLiteral("5858"));
    QCOMPARE(a.serial, QStringLiteral("1001"));
    // The first section has no "sprawdzaj-co", so this is the default of one minute.
    QCOMPARE(a.pollMinutes, 1);
    QCOMPARE(a.folder, QStringLiteral("/dane/chlodnia-1"));
    QCOMPARE(a.line, 3);
    const ControllerConfig& b = c.controllers[1];
    QCOMPARE(b.name, QStringLiteral("Mroznia_2"));
    QCOMPARE(b.address, QStringLiteral("10.0.0.2"));
    // Sixty is the highest value accepted; a row of the problems test shows 61 refused.
    QCOMPARE(b.pollMinutes, 60);
    // The slash at the end is dropped, so that two spellings of one folder compare equal when
    // controllers are checked for sharing it.
    QCOMPARE(b.folder, QStringLiteral("/srv/kpw58/m2"));
    // Without a data root the default is the system's state folder.
    const ServiceConfig d = parseServiceConfig("[x]\nadres=h\nport=1\nnr-seryjny=1\n", {});
    // value(0) yields a default-built controller if the list is empty, so a failed parse shows up
    // here as a wrong folder and not as an index out of range.
    QCOMPARE(d.controllers.value(0).folder, QStringLiteral("/var/lib/kpw58/x"));
}

// Each row is the raw text after "nr-seryjny=" and the serial number it must give. The serial
// suits this because it takes free text, so nothing but the line reader shapes the result.
void TestServiceConfig::valuesTakenLiterally_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("serial");
    // QSettings would decode "@Variant(...)" and "@ByteArray(...)" and split a value at commas;
    // these rows require the characters to come through as written. The doubled backslashes put a
    // real backslash and a digit in the text, not a zero byte.
    QTest::newRow("@Variant") << QByteArray("@Variant(\\0\\0\\0\\x7f)")
                              << u"@Variant(\\0\\0\\0\\x7f)"_qs;
    QTest::newRow("@ByteArray") << QByteArray("@ByteArray(12)") << u"@ByteArray(12)"_qs;
    QTest::newRow("comma") << QByteArray("12,34") << u"12,34"_qs;
    // A pair of quotes around the value is removed, and blanks inside it are kept, as the next row
    // shows.
    QTest::newRow("quoted comma") << QByteArray("\"12,34\"") << u"12,34"_qs;
    QTest::newRow("quoted blanks") << QByteArray("\" 12 \"") << u" 12 "_qs;
    // The key ends at the first "="; later ones belong to the value. The label keys depend on
    // this, since "etykiety=port=5" must give the value "port=5".
    QTest::newRow("equals sign") << QByteArray("a=b") << u"a=b"_qs;
    QTest::newRow("Polish") << QByteArray("zażółć") << u"zażółć"_qs;
    // Comments after a value end it where kpw58.ini ends it: at ";" outside quotes; "#" after
    // a blank as well.
    QTest::newRow("; comment") << QByteArray("1001   ; numer z tabliczki") << u"1001"_qs;
    QTest::newRow("; without blank") << QByteArray("12;34") << u"12"_qs;
    QTest::newRow("# comment") << QByteArray("1001 # numer") << u"1001"_qs;
    // Without a blank before it "#" is part of the value, unlike ";", which cuts "12;34" down to
    // "12" two rows above.
    QTest::newRow("# inside a value") << QByteArray("a#b") << u"a#b"_qs;
    // Both comment signs are plain text between the quotes; the ";" after the closing quote starts
    // the comment.
    QTest::newRow("quoted ; then comment") << QByteArray("\"a;b # c\" ; d") << u"a;b # c"_qs;
}

void TestServiceConfig::valuesTakenLiterally() {
    QFETCH(QByteArray, line);
    QFETCH(QString, serial);
    // The other three keys are valid, so a problem can come from the tested line alone.
    const ServiceConfig c = parse("[a]\nadres=h\nport=1\nnr-seryjny=" + line + "\n");
    QVERIFY2(c.isGood(), qPrintable(c.problems.join(u'\n')));
    QCOMPARE(c.controllers.value(0).serial, serial);
}

// Each row is a whole file and the start of every problem it must give, in order. Problems found
// while reading lines (headers, unknown or repeated keys) come before those found when a section's
// values are checked, so the expected line numbers need not rise.
void TestServiceConfig::problemsNamedWithTheirLines_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("expected"); // the beginnings of the problems, in order
    const QByteArray good = "adres=h\nport=1\nnr-seryjny=1\n";
    // The stray key is the single problem: the section after it is still read normally.
    QTest::newRow("key before any section")
        << QByteArray("adres=h\n[a]\n" + good) << QStringList{u"k.ini:1: klucz „adres”"_qs};
    QTest::newRow("bad names, each problem in the section too")
        << QByteArray("[a b]\nport=0\n[-a]\n" + good + "[.a]\n" + good + "[a/b]\n" + good)
        << QStringList{u"k.ini:1: nazwa „a b”"_qs,
                       u"k.ini:3: nazwa „-a”"_qs,
                       u"k.ini:7: nazwa „.a”"_qs,
                       u"k.ini:11: nazwa „a/b”"_qs,
                       u"k.ini:1: sterownik „a b”: brak klucza „adres”"_qs,
                       u"k.ini:2: port: „0”"_qs,
                       u"k.ini:1: sterownik „a b”: brak klucza „nr"_qs};
    QTest::newRow("name too long") << QByteArray("[" + QByteArray(65, 'a') + "]\n" + good)
                                   << QStringList{u"k.ini:1: nazwa"_qs};
    // The second "[a]" gives one problem in all: its keys are not reported as repeats of those in
    // the first section.
    QTest::newRow("repeated section")
        << QByteArray("[a]\n" + good + "[a]\n" + good)
        << QStringList{u"k.ini:5: sterownik „a” jest już opisany w wierszu 1"_qs};
    QTest::newRow("section without bracket") << QByteArray("[a\n" + good + "port=x\n")
                                             << QStringList{u"k.ini:1: nagłówek sekcji bez „]”"_qs,
                                                            u"k.ini:5: klucz „port” powtórzony"_qs};
    QTest::newRow("unknown and repeated keys")
        << QByteArray("[a]\n" + good + "adress=x\nport=2\n")
        << QStringList{u"k.ini:5: nieznany klucz „adress”"_qs,
                       u"k.ini:6: klucz „port” powtórzony (pierwszy raz w wierszu 3)"_qs};
    QTest::newRow("missing keys at the section's line")
        << QByteArray("\n[a]\nsprawdzaj-co=5\n")
        << QStringList{u"k.ini:2: sterownik „a”: brak klucza „adres”"_qs,
                       u"k.ini:2: sterownik „a”: brak klucza „port”"_qs,
                       u"k.ini:2: sterownik „a”: brak klucza „nr-seryjny”"_qs};
    // An empty value is told apart from a missing key: "adres=" is reported as empty at its own
    // line. Port 65536 is one above the largest, zero minutes is below the least, and "polacz" is
    // refused with "false" though the good file above has it with "true".
    QTest::newRow("bad values")
        << QByteArray("[a]\nadres=\nport=65536\nnr-seryjny=\nsprawdzaj-co=0\npolacz=false\n"
                      "katalog=wzgledny\n")
        << QStringList{u"k.ini:2: adres: adres jest pusty"_qs,
                       u"k.ini:3: port: „65536”"_qs,
                       u"k.ini:4: nr-seryjny: numer seryjny jest pusty"_qs,
                       u"k.ini:5: sprawdzaj-co: „0”"_qs,
                       u"k.ini:6: polacz:"_qs,
                       u"k.ini:7: katalog: folder „wzgledny” nie jest ścieżką bezwzględną"_qs};
    QTest::newRow("minutes beyond an hour, with a sign, a fraction")
        << QByteArray("[a]\n" + good + "sprawdzaj-co=61\n[b]\n" + good + "sprawdzaj-co=+5\n[c]\n" +
                      good + "sprawdzaj-co=1.5\n")
        << QStringList{u"k.ini:5: sprawdzaj-co"_qs, u"k.ini:10: sprawdzaj-co"_qs,
                       u"k.ini:15: sprawdzaj-co"_qs};
    // "/x//y/" and "/x/y" are compared in cleaned form, and the message quotes the cleaned one.
    // The later section is blamed, at the line of its "katalog".
    QTest::newRow("one folder, two controllers")
        << QByteArray("[a]\n" + good + "katalog=/x/y\n[b]\n" + good + "katalog=/x//y/\n")
        << QStringList{u"k.ini:10: sterownik „b”: folder „/x/y” należy już do sterownika „a”"_qs};
    // Section "a" names no folder, so it holds "/dane/a" from the data root given by parse(); the
    // check therefore has to run on the final folders and not on the written "katalog" values.
    QTest::newRow("a default folder named by another")
        << QByteArray("[a]\n" + good + "[b]\n" + good + "katalog=/dane/a\n")
        << QStringList{u"k.ini:9: sterownik „b”: folder „/dane/a”"_qs};
    QTest::newRow("neither section nor key")
        << QByteArray("[a]\n" + good + "just words\n")
        << QStringList{u"k.ini:5: wiersz „just words” nie jest"_qs};
    // One bad label per section, in order: a name starting with a digit, a name used twice, a name
    // reserved by the program, no value, a name starting with two underscores, and a word without
    // "=".
    QTest::newRow("bad labels")
        << QByteArray("[a]\n" + good + "etykiety=1x=a\n[b]\n" + good + "etykiety=x=1, x=2\n[c]\n" +
                      good + "etykiety=port=5\n[d]\n" + good + "etykiety=a=\n[e]\n" + good +
                      "etykiety=__a=1\n[f]\n" + good + "etykiety=słowo\n")
        << QStringList{u"k.ini:5: etykiety: nazwa etykiety „1x”"_qs,
                       u"k.ini:10: etykiety: etykieta „x” powtórzona"_qs,
                       u"k.ini:15: etykiety: etykietę „port” nadaje"_qs,
                       u"k.ini:20: etykiety: etykieta „a” nie ma wartości"_qs,
                       u"k.ini:25: etykiety: nazwa etykiety „__a”"_qs,
                       u"k.ini:30: etykiety: „słowo” nie ma postaci"_qs};
    QTest::newRow("bad alarm delay and deadband")
        << QByteArray("[a]\n" + good + "opoznienie-alarmu=-1\nhistereza=abc\n" +
                      "opoznienie-alarmu-K6=5\nhisteresa-K1=2\nhistereza-K2=51\n" +
                      "opoznienie-alarmu-K3=1441\n")
        << QStringList{u"k.ini:7: nieznany klucz „opoznienie-alarmu-K6”"_qs,
                       u"k.ini:8: nieznany klucz „histeresa-K1”"_qs,
                       u"k.ini:5: opoznienie-alarmu: „-1” nie jest liczbą od 0 do 1440"_qs,
                       u"k.ini:6: histereza: „abc” nie jest liczbą od 0 do 50"_qs,
                       u"k.ini:9: histereza-K2: „51”"_qs,
                       u"k.ini:10: opoznienie-alarmu-K3: „1441”"_qs};
    // An empty list of problems means that the file must be good.
    QTest::newRow("a comment after a section")
        << QByteArray("[a] ; pierwszy\n" + good) << QStringList{};
    // The bad bytes are inside a comment and are still reported, so the encoding is checked before
    // comments are skipped.
    QTest::newRow("not UTF-8") << QByteArray("[a]\n" + good + "; \xff\xfe\n")
                               << QStringList{u"k.ini:5: wiersz nie jest tekstem UTF-8"_qs};
}

void TestServiceConfig::problemsNamedWithTheirLines() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, expected);
    const ServiceConfig c = parse(text);
    QCOMPARE(c.isGood(), expected.isEmpty());
    // One problem anywhere empties the whole list, good sections included, so a caller can't start
    // half of a faulty file.
    if (!expected.isEmpty()) QVERIFY2(c.controllers.isEmpty(), "a bad file starts nothing");
    // Comparing the counts first catches surplus problems, which the loop would not see, and keeps
    // its index within c.problems.
    QCOMPARE(c.problems.size(), expected.size());
    // Just the beginnings are compared, so the rest of a message can be reworded without touching
    // the rows.
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(c.problems[i].startsWith(expected[i]),
                 qPrintable(c.problems[i] + u" ≠ "_qs + expected[i]));
}

// A file of nothing but bad lines, each a long one: the first hundred problems, each quoting
// its line short, and one line that counts the rest.
void TestServiceConfig::manyProblemsToldShort() {
    QByteArray text = "[a]\n";
    constexpr int BadLines = 5000;
    for (int i = 0; i < BadLines; ++i)
        text += QByteArray(500, 'x') + '\n';
    const ServiceConfig c = parse(text);
    // The extra entry is the closing line with the count of the problems left out.
    QCOMPARE(c.problems.size(), MaxConfigProblems + 1);
    QVERIFY(c.problems[0].startsWith(u"k.ini:2: wiersz „"_qs));
    // Each bad line is 500 characters long, so a problem that quoted it whole would exceed this
    // bound.
    for (const QString& p : c.problems)
        QVERIFY2(p.size() < 200, qPrintable(p));
    // 5000 bad lines and the section's three missing keys, less the hundred shown.
    QVERIFY2(c.problems.last().contains(u"4903 problemy"_qs), qPrintable(c.problems.last()));
    QVERIFY(c.controllers.isEmpty());
}

void TestServiceConfig::labels() {
    // The list is split at commas and each part at "=". The blank inside "chłodnia mięsa" stays,
    // while the blanks before the comment go.
    const ServiceConfig c = parse("[a]\nadres=h\nport=1\nnr-seryjny=1\n"
                                  "etykiety = budynek=B2, pomieszczenie=chłodnia mięsa  ; c\n"
                                  "[b]\nadres=h\nport=2\nnr-seryjny=1\n");
    QVERIFY2(c.isGood(), qPrintable(c.problems.join(u'\n')));
    // Labels keep the order they have in the file; the comparison of lists depends on it.
    const QList<ControllerLabel> expected = {{u"budynek"_qs, u"B2"_qs},
                                             {u"pomieszczenie"_qs, u"chłodnia mięsa"_qs}};
    QCOMPARE(c.controllers[0].labels, expected);
    QVERIFY(c.controllers[1].labels.isEmpty());
    // New labels change no watching: the controller is not restarted, only relabelled.
    const ServiceConfig relabelled = parse("[a]\nadres=h\nport=1\nnr-seryjny=1\n"
                                           "etykiety = budynek=B3\n"
                                           "[b]\nadres=h\nport=2\nnr-seryjny=1\n");
    const ConfigDiff d = diffConfigs(c, relabelled);
    QVERIFY(d.changed.isEmpty());
    // Section "b" has the same empty labels in both files, so it must not be listed here. The list
    // holds names, whereas the added and changed ones hold whole controllers.
    QCOMPARE(d.relabelled, QStringList{u"a"_qs});
}

// The desk's keys for the whole controller and per channel; none of them restarts a watch.
void TestServiceConfig::alarmDelayAndDeadband() {
    // A decimal comma and a decimal point are both accepted, as "1,5" and "0.5" show. The comma
    // does not split the value here as it does in the label list.
    const ServiceConfig c = parse("[a]\nadres=h\nport=1\nnr-seryjny=1\n"
                                  "opoznienie-alarmu = 5 ; drzwi\nhistereza = 1,5\n"
                                  "opoznienie-alarmu-K2 = 0\nhistereza-K5 = 0.5\n"
                                  "[b]\nadres=h\nport=2\nnr-seryjny=1\n");
    QVERIFY2(c.isGood(), qPrintable(c.problems.join(u'\n')));
    const ControllerConfig& a = c.controllers[0];
    QCOMPARE(a.alarmDelayMinutes, 5);
    QCOMPARE(a.hysteresisC, 1.5);
    // The arrays count from 0, so K2 is at index 1 and K5 at index 4. A written zero is a value of
    // the channel's own, distinct from std::nullopt for K1, which has no key: K2 has no delay
    // although the controller's is 5.
    QCOMPARE(a.channelAlarmDelayMinutes[1], std::optional(0));
    QCOMPARE(a.channelAlarmDelayMinutes[0], std::nullopt);
    QCOMPARE(a.channelHysteresisC[4], std::optional(0.5));
    QCOMPARE(c.controllers[1].alarmDelayMinutes, 0);
    QCOMPARE(c.controllers[1].hysteresisC, 0.0);
    // Compared with the first file, the delay of "a" goes from 5 to 10, and its deadband and both
    // channel keys are gone. All of that must still leave the list of changed controllers empty.
    const ServiceConfig longer = parse("[a]\nadres=h\nport=1\nnr-seryjny=1\n"
                                       "opoznienie-alarmu = 10\n"
                                       "[b]\nadres=h\nport=2\nnr-seryjny=1\n");
    QVERIFY(diffConfigs(c, longer).changed.isEmpty());
}

// The README's example of kpw58d.ini, copied as it stands, is a good file.
void TestServiceConfig::readmeExampleAsItStands() {
    // KPW58_SOURCE_DIR has to be a string literal defined by the build, because it is joined to
    // the file name at compile time.
    QFile readme(QStringLiteral(KPW58_SOURCE_DIR "/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QByteArray text = readme.readAll();
    // The heading is found first and the search for the block starts from it, so an ini block
    // earlier in the README is not taken by mistake. Renaming the heading fails the test.
    const qsizetype section = text.indexOf("## The service kpw58d");
    QVERIFY(section >= 0);
    const qsizetype begin = text.indexOf("```ini\n", section);
    QVERIFY(begin >= 0);
    // Seven is the length of the opening fence: three backticks, "ini" and the newline. Searching
    // from there finds the closing fence and not the opening one again.
    const qsizetype end = text.indexOf("```", begin + 7);
    const QByteArray example = text.mid(begin + 7, end - begin - 7);
    const ServiceConfig c = parse(example);
    QVERIFY2(c.isGood(), qPrintable(c.problems.join(u'\n')));
    // An empty example would also parse as good, so the presence of controllers is checked
    // separately.
    QVERIFY(!c.controllers.isEmpty());
    // A blank in a folder or serial, or a ";" in an address, would mean that a comment after the
    // value had been read as part of it.
    for (const ControllerConfig& controller : c.controllers) {
        QVERIFY2(!controller.folder.contains(u' ') && !controller.serial.contains(u' '),
                 qPrintable(controller.folder));
        QVERIFY(!controller.address.contains(u';'));
    }
}

void TestServiceConfig::unreadableFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A file that can't be read is reported as a problem in the result, the same way as a bad
    // line, so callers have one check to make.
    const ServiceConfig missing = readServiceConfig(dir.filePath(u"brak.ini"_qs));
    QCOMPARE(missing.problems.size(), 1);
    QVERIFY(missing.problems[0].contains(u"nie można odczytać"_qs));
    // A folder gets a message of its own instead of the general one about reading.
    const ServiceConfig folder = readServiceConfig(dir.path());
    QVERIFY(folder.problems.value(0).contains(u"to jest folder"_qs));
    // An empty file is a good file that watches nothing.
    QFile empty(dir.filePath(u"pusty.ini"_qs));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    const ServiceConfig none = readServiceConfig(empty.fileName());
    // The list of controllers is empty for a bad file too, so isGood() is what tells "watch
    // nothing" from "could not be used".
    QVERIFY(none.isGood());
    QVERIFY(none.controllers.isEmpty());
}

// Controllers are matched by section name. Each section here stands for one case: kept, removed,
// added, or changed in port, minutes or folder.
void TestServiceConfig::diffOfTwoFiles() {
    const ServiceConfig before = parse("[stay]\nadres=h\nport=1\nnr-seryjny=1\n"
                                       "[go]\nadres=h\nport=2\nnr-seryjny=1\n"
                                       "[port]\nadres=h\nport=3\nnr-seryjny=1\n"
                                       "[minutes]\nadres=h\nport=4\nnr-seryjny=1\n"
                                       "[folder]\nadres=h\nport=5\nnr-seryjny=1\n");
    // Lines move and the port is written differently: the same settings.
    const ServiceConfig after = parse("\n\n[new]\nadres=h\nport=9\nnr-seryjny=1\n"
                                      "[stay]\nnr-seryjny=1\nport=0001\nadres=h\n"
                                      "[port]\nadres=h\nport=33\nnr-seryjny=1\n"
                                      "[minutes]\nadres=h\nport=4\nnr-seryjny=1\n"
                                      "sprawdzaj-co=2\n"
                                      "[folder]\nadres=h\nport=5\nnr-seryjny=1\nkatalog=/f\n");
    // Needed first: a file with problems has no controllers, so the diff would show everything as
    // added or removed.
    QVERIFY(before.isGood() && after.isGood());
    const ConfigDiff d = diffConfigs(before, after);
    QCOMPARE(d.added.size(), 1);
    QCOMPARE(d.added[0].name, u"new"_qs);
    QCOMPARE(d.removed, QStringList{u"go"_qs});
    QStringList changed;
    for (const ControllerConfig& c : d.changed)
        changed << c.name;
    QCOMPARE(changed, (QStringList{u"port"_qs, u"minutes"_qs, u"folder"_qs}));
    // A changed entry carries the new settings, 33 and not 3, so the watch can be restarted from
    // it directly.
    QCOMPARE(d.changed[0].port, u"33"_qs);
    // Section "stay" has moved, has its keys in another order and writes its port as "0001". Its
    // line number differs between the two files, so that field must not count in the comparison.
    QCOMPARE(d.unchanged, QStringList{u"stay"_qs});
    // Unchanged controllers don't make a diff non-empty.
    QVERIFY(diffConfigs(after, after).isEmpty());
}

// An empty "listen" means that the addresses are not compared, not that there must be none.
// Outcomes are passed as int and compared as int in options().
void TestServiceConfig::options_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("listen");
    using O = ServiceOptions::Outcome;
    // Without "--listen" the service is bound to the loopback address alone, on port 9658.
    QTest::newRow("config only") << QStringList{u"--config"_qs, u"a.ini"_qs} << int(O::Run)
                                 << u"127.0.0.1:9658"_qs;
    // Covers both spellings, "--option value" and "--option=value", and an option given twice. The
    // row's name is looked up in options() for further checks, so rename it in both places.
    QTest::newRow("desk options") << QStringList{u"--config"_qs,
                                                 u"a"_qs,
                                                 u"--alertmanager"_qs,
                                                 u"http://127.0.0.1:9093"_qs,
                                                 u"--alertmanager=https://am2:9093/"_qs,
                                                 u"--bez-tls"_qs,
                                                 u"--czas-sesji"_qs,
                                                 u"720"_qs}
                                  << int(O::Run) << QString();
    QTest::newRow("alertmanager not a URL")
        << QStringList{u"--config"_qs, u"a"_qs, u"--alertmanager"_qs, u"127.0.0.1:9093"_qs}
        << int(O::Error) << QString();
    QTest::newRow("alertmanager other scheme")
        << QStringList{u"--config"_qs, u"a"_qs, u"--alertmanager=ftp://h/"_qs} << int(O::Error)
        << QString();
    QTest::newRow("session too short")
        << QStringList{u"--config"_qs, u"a"_qs, u"--czas-sesji"_qs, u"4"_qs} << int(O::Error)
        << QString();
    // The tasks on the desk's database need no "--config", in contrast to running and to
    // "--sprawdz", which is an error without it further down.
    QTest::newRow("add a user without a configuration")
        << QStringList{u"--baza"_qs, u"d.sqlite"_qs, u"--dodaj-uzytkownika"_qs,
                       u"ewa"_qs,    u"--rola"_qs,   u"operator"_qs}
        << int(O::AddUser) << QString();
    QTest::newRow("a user without a role")
        << QStringList{u"--dodaj-uzytkownika"_qs, u"ewa"_qs} << int(O::Error) << QString();
    QTest::newRow("audit check") << QStringList{u"--sprawdz-dziennik"_qs} << int(O::CheckAudit)
                                 << QString();
    QTest::newRow("check") << QStringList{u"--config=a.ini"_qs, u"--sprawdz"_qs} << int(O::Check)
                           << u"127.0.0.1:9658"_qs;
    // The brackets serve to separate the address from the port. They are gone from the parsed
    // address, hence the expected "::1:80".
    QTest::newRow("listen IPv6") << QStringList{u"--config"_qs, u"a"_qs, u"--listen"_qs,
                                                u"[::1]:80"_qs}
                                 << int(O::Run) << u"::1:80"_qs;
    QTest::newRow("listen all") << QStringList{u"--config"_qs, u"a"_qs, u"--listen=0.0.0.0:9100"_qs}
                                << int(O::Run) << u"0.0.0.0:9100"_qs;
    QTest::newRow("listen every address")
        << QStringList{u"--config"_qs, u"a"_qs, u"--listen=:9100"_qs} << int(O::Run)
        << u"any:9100"_qs;
    QTest::newRow("listen localhost, twice")
        << QStringList{u"--config"_qs, u"a"_qs, u"--listen"_qs, u"localhost:1"_qs,
                       u"--listen=[::1]:2"_qs}
        << int(O::Run) << u"127.0.0.1:1 ::1:1 ::1:2"_qs;
    QTest::newRow("version") << QStringList{u"--version"_qs} << int(O::Version) << QString();
    QTest::newRow("web config") << QStringList{u"--config"_qs, u"a"_qs, u"--web.config.file"_qs,
                                               u"w.yml"_qs}
                                << int(O::Run) << u"127.0.0.1:9658"_qs;
    QTest::newRow("web config without path")
        << QStringList{u"--config"_qs, u"a"_qs, u"--web.config.file"_qs} << int(O::Error)
        << QString();
    QTest::newRow("help") << QStringList{u"--help"_qs} << int(O::Help) << QString();
    QTest::newRow("no config") << QStringList{u"--sprawdz"_qs} << int(O::Error) << QString();
    QTest::newRow("config without path")
        << QStringList{u"--config"_qs} << int(O::Error) << QString();
    QTest::newRow("listen without port")
        << QStringList{u"--config"_qs, u"a"_qs, u"--listen"_qs, u"127.0.0.1"_qs} << int(O::Error)
        << QString();
    // Host names other than "localhost" are refused, so parsing the options needs no name lookup.
    QTest::newRow("listen host name")
        << QStringList{u"--config"_qs, u"a"_qs, u"--listen"_qs, u"example:1"_qs} << int(O::Error)
        << QString();
    QTest::newRow("listen port too big")
        << QStringList{u"--config"_qs, u"a"_qs, u"--listen"_qs, u"127.0.0.1:65536"_qs}
        << int(O::Error) << QString();
    QTest::newRow("unknown option")
        << QStringList{u"--config"_qs, u"a"_qs, u"--verbose"_qs} << int(O::Error) << QString();
}

void TestServiceConfig::options() {
    QFETCH(QStringList, arguments);
    QFETCH(int, outcome);
    QFETCH(QString, listen);
    // The parser expects the program's name as the first argument, as in the list from
    // QCoreApplication::arguments().
    arguments.prepend(u"kpw58d"_qs);
    const ServiceOptions o = parseServiceOptions(arguments);
    QCOMPARE(int(o.outcome), outcome);
    // An error without a message would leave the user with no reason for the refusal.
    if (o.outcome == ServiceOptions::Outcome::Error) QVERIFY(!o.message.isEmpty());
    QStringList addresses;
    // Flattens the addresses to "host:port" words in the order given. The address for all
    // interfaces is written as "any", since its usual text form would not say that it is
    // QHostAddress::Any.
    for (const ListenAddress& a : o.listen)
        for (const QHostAddress& h : a.hosts)
            addresses << (h == QHostAddress::Any ? u"any"_qs : h.toString()) + u':' +
                             QString::number(a.port);
    if (!listen.isEmpty()) QCOMPARE(addresses.join(u' '), listen);
    // The tag is a C string; wrapping it in QByteArray makes "==" compare the characters and not
    // the pointers.
    if (QByteArray(QTest::currentDataTag()) == "desk options") {
        QCOMPARE(o.alertmanagers.size(), 2);
        QVERIFY(o.passwordsWithoutTls);
        QCOMPARE(o.sessionMinutes, 720);
        // The row gives no "--baza", so the default path must be filled in.
        QCOMPARE(o.deskPath, QString::fromLatin1(DefaultDeskDatabase));
    }
}

// Polish has three forms: one for exactly 1, one for numbers ending in 2 to 4, and one for the
// rest. Numbers ending in 12 to 14 belong to the rest, so 112 differs from 22 and 1002. The
// singular does not return at 21.
void TestServiceConfig::polishPlurals_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << u"0 sterowników"_qs;
    QTest::newRow("1") << 1 << u"1 sterownik"_qs;
    QTest::newRow("2") << 2 << u"2 sterowniki"_qs;
    QTest::newRow("4") << 4 << u"4 sterowniki"_qs;
    QTest::newRow("5") << 5 << u"5 sterowników"_qs;
    QTest::newRow("12") << 12 << u"12 sterowników"_qs;
    QTest::newRow("14") << 14 << u"14 sterowników"_qs;
    QTest::newRow("21") << 21 << u"21 sterowników"_qs;
    QTest::newRow("22") << 22 << u"22 sterowniki"_qs;
    QTest::newRow("112") << 112 << u"112 sterowników"_qs;
    QTest::newRow("1002") << 1002 << u"1002 sterowniki"_qs;
}

void TestServiceConfig::polishPlurals() {
    QFETCH(int, count);
    QFETCH(QString, text);
    // The forms go in the order for 1, for 2 to 4, and for 5 and more; swapping the last two would
    // still compile.
    QCOMPARE(countedText(count, "sterownik", "sterowniki", "sterowników"), text);
}

// Makes a main() with a QCoreApplication, so no display is needed. The moc include has to follow
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestServiceConfig)
#include "tst_service_config.moc"
