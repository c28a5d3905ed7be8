/*
 * Checks the alarm log and the temperature log that a History writes, by running it on real files
 * in a throwaway folder and comparing the bytes left on disk. init() puts a fresh folder in dir_
 * for every data row, inFolder() binds a History to it, and a stepping clock with a fixed locale
 * makes the texts predictable. A typical case prepares files, calls FormCreate() as at start,
 * appends, and reads the files back. Failure cases provoke real system errors with size limits,
 * modes, pipes and links, then look for the reason in the thrown HistoryError. The program also
 * starts itself as a child, where an environment variable makes main() print locale texts instead
 * of running tests.
 */
#include "errors.h"
#include "format_pieces.h"
#include "history.h"
#include "working_directory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using namespace kpw;

namespace {

// 32 columns: date, time, then six quantities for the channels K1 to K5. The order is part of what
// the tests pin down, low limits (TL) before high ones (TH), and differs from the order in which
// fill() takes its texts.
const QByteArray Header =
    "Data;Godzina;Temp. TL (K1);Temp. TL (K2);Temp. TL (K3);Temp. TL (K4);Temp. TL (K5);"
    "Temp. TH (K1);Temp. TH (K2);Temp. TH (K3);Temp. TH (K4);Temp. TH (K5);"
    "Temp. odczytana (K1);Temp. odczytana (K2);Temp. odczytana (K3);Temp. odczytana (K4);"
    "Temp. odczytana (K5);Tryb pracy (K1);Tryb pracy (K2);Tryb pracy (K3);Tryb pracy (K4);"
    "Tryb pracy (K5);Rodzaj czujnika (K1);Rodzaj czujnika (K2);Rodzaj czujnika (K3);"
    "Rodzaj czujnika (K4);Rodzaj czujnika (K5);Stan przekaznika (K1);Stan przekaznika (K2);"
    "Stan przekaznika (K3);Stan przekaznika (K4);Stan przekaznika (K5)";
// Built from Header, so it must stay below it: constants of one source file are initialised in the
// order they are written. The CR LF belongs to the expected bytes.
const QByteArray HeaderLine = Header + "\r\n";

// A named locale keeps the expected texts, such as 5.03.2024 and 09:05:07, independent of the
// regional settings of the machine that runs the tests.
const QLocale Polish("pl_PL");

// A clock that hands out the given instants one per call and then stays at the last one.
History::Clock steppingClock(QList<QDateTime> instants) {
    // The position sits behind a shared pointer, so copies of the returned callable advance one
    // common counter, and the lambda can count without being mutable.
    auto next = std::make_shared<qsizetype>(0);
    return [instants = std::move(instants), next]() {
        // With two instants the calls return index 0, 1, 1, 1 and so on. The list must hold at
        // least one instant, since an empty one would give index -1.
        const qsizetype i = std::min(*next, instants.size() - 1);
        ++*next;
        return instants.at(i);
    };
}

QDateTime at(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

QString pathIn(const QTemporaryDir& dir, const char* name) {
    return dir.filePath(QString::fromUtf8(name));
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one, so a comparison with
    // QByteArray("") also proves that the file exists.
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write counts as failure too, so a case does not go on with a half-prepared file.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

bool exists(const QString& path) {
    struct stat st {};
    // lstat looks at the entry itself and does not follow links, so a dangling link counts as
    // existing here, where a check that follows links would report nothing.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString reason(int error) {
    // Asks the C++ library for the text of an errno value instead of spelling it out, so the
    // checks do not depend on the wording the system uses. The text comes in the local 8-bit
    // encoding.
    return QString::fromLocal8Bit(std::generic_category().message(error));
}

// The message of the HistoryError that f throws, or an empty string when it throws none.
template <typename F> QString historyErrorOf(F&& f) {
    // Only HistoryError is caught. Another exception type passes through and fails the test rather
    // than being mistaken for a reported file error.
    try {
        f();
    } catch (const HistoryError& e) {
        // An error without text must not look like success, because callers read an empty result
        // as "nothing was thrown".
        return e.message().isEmpty() ? QStringLiteral("<empty message>") : e.message();
    }
    return {};
}

// Files of this directory that the process still holds open.
QStringList openHistoryFiles() {
    QStringList open;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // Linux shows each open descriptor as a link in this folder. QDir::System keeps entries whose
    // target is not an ordinary file, such as a pipe or a device, which the filter would otherwise
    // drop.
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        // Matching the end of the target finds the logs in whichever folder they were opened, so
        // the check also works for cases that change folders.
        if (target.endsWith(QLatin1String(AlarmLogName)) ||
            target.endsWith(QLatin1String(TemperatureLogName)) || target == "/dev/full")
            open << target;
    }
    return open;
}

// Field texts given in the order of the ChannelFields members: etg, etd, etp, eot, esp, ercz.
void fill(ChannelFields& channels, const QStringList& texts) {
    for (int g = 0; g < 6; ++g)
        for (int k = 0; k < 5; ++k)
            channels.group(Quantities[g])[k].text = texts.value(g * 5 + k);
}

} // namespace

// Qt Test runs the private slots through the meta-object; a slot with the suffix _data fills the
// table whose rows the slot of the same name then fetches. Since Q_OBJECT stands in a source file,
// the generated .moc has to be included at the end of it.
class TestHistory : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();

    void formCreate_data();
    void formCreate();
    void formCreateStopsAtAlarmLogFailure();
    void formCreateInReadOnlyDirectory();
    void formCreateRemovesHalfWrittenTemperatureLog();

    void record_data();
    void record();
    void fieldQuoting_data();
    void fieldQuoting();
    void alarmLinesAndRecordShareTheReading();
    void namesFollowTheWorkingDirectory();
    void setDirectoryHoldsAgainstTheWorkingDirectory();

    void regionalTexts_data();
    void regionalTexts();
    void everyLocaleGivesAPlainTime();
    void formatPieces_data();
    void formatPieces();
    void systemSettingsFollowLcTime_data();
    void systemSettingsFollowLcTime();

    void missingFile_data();
    void missingFile();
    void remadeLogWithoutRoomForItsHeader();
    void diskFull_data();
    void diskFull();
    void readOnlyFile();
    void partialWriteIsTakenBack();
    void fifoWithoutReaderFailsAtOnce();
    void links_data();
    void links();
    void danglingLinkAtStartMakesNoFileElsewhere();

  private:
    // A file of the case's own folder, and the same path for system calls.
    QString path(const char* name) const { return pathIn(*dir_, name); }
    // Encoded the way Qt encodes file names for the system, so chmod, symlink and mkfifo reach the
    // same file as QFile does. The result is a temporary: constData() on it is valid only within
    // the full expression of the call.
    QByteArray systemPath(const char* name) const { return QFile::encodeName(path(name)); }
    // A history that keeps its files in the case's own folder.
    History inFolder(History::Clock clock = {}) const {
        // The clock is fixed at construction, whereas the folder and the locale are set
        // afterwards. Cases that compare date texts therefore still have to call setLocale()
        // themselves.
        History history(std::move(clock));
        history.setDirectory(dir_->path());
        return history;
    }

    // Valid only between init() and cleanup(); path() and inFolder() dereference it without a
    // check.
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestHistory::init() {
    // Assigning a new folder for every row means that no row sees files or modes left by the one
    // before.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// Runs after failed and skipped rows too. Some cases take write permission from the folder, and
// without it the files inside could not be deleted, so the mode is put back before reset() removes
// the folder.
void TestHistory::cleanup() {
    ::chmod(QFile::encodeName(dir_->path()).constData(), 0755);
    dir_.reset();
}

// Rows combine absent, empty and filled files. A missing alarm log is made empty and a missing
// temperature log gets the header; whatever exists is kept byte for byte, even an empty
// temperature log or one with a foreign first line.
void TestHistory::formCreate_data() {
    QTest::addColumn<bool>("alarmPresent");
    QTest::addColumn<QByteArray>("alarmBefore");
    QTest::addColumn<bool>("csvPresent");
    QTest::addColumn<QByteArray>("csvBefore");
    QTest::addColumn<QByteArray>("alarmAfter");
    QTest::addColumn<QByteArray>("csvAfter");

    QTest::newRow("neither present")
        << false << QByteArray() << false << QByteArray() << QByteArray("") << HeaderLine;
    QTest::newRow("both present and empty")
        << true << QByteArray("") << true << QByteArray("") << QByteArray("") << QByteArray("");
    QTest::newRow("log without header")
        << true << QByteArray("(1)(2)x\r\n") << true << QByteArray("a;b\r\n")
        << QByteArray("(1)(2)x\r\n") << QByteArray("a;b\r\n");
    QTest::newRow("only alarm log") << true << QByteArray("(1)(2)x\r\n") << false << QByteArray()
                                    << QByteArray("(1)(2)x\r\n") << HeaderLine;
    QTest::newRow("only temperature log")
        << false << QByteArray() << true << QByteArray("z") << QByteArray("") << QByteArray("z");
}

void TestHistory::formCreate() {
    QFETCH(bool, alarmPresent);
    QFETCH(QByteArray, alarmBefore);
    QFETCH(bool, csvPresent);
    QFETCH(QByteArray, csvBefore);
    QFETCH(QByteArray, alarmAfter);
    QFETCH(QByteArray, csvAfter);
    // The flag, not the bytes, decides whether a file is made, because an empty file and no file
    // lead to different results for the temperature log.
    if (alarmPresent) QVERIFY(writeAll(path(AlarmLogName), alarmBefore));
    if (csvPresent) QVERIFY(writeAll(path(TemperatureLogName), csvBefore));

    History history = inFolder();
    history.FormCreate();

    QCOMPARE(readAll(path(AlarmLogName)), alarmAfter);
    QCOMPARE(readAll(path(TemperatureLogName)), csvAfter);
    // Pins the length as a number as well, 552 bytes of header and 2 for CR LF, so an accidental
    // edit of the Header constant above does not pass unnoticed.
    if (!csvPresent) QCOMPARE(QFileInfo(path(TemperatureLogName)).size(), 554);
    QVERIFY(openHistoryFiles().isEmpty());
}

void TestHistory::formCreateStopsAtAlarmLogFailure() {
    // A folder under the log's name lets the open for writing fail with EISDIR, for root as well,
    // so this case needs no skip.
    QVERIFY(QDir().mkdir(path(AlarmLogName)));
    History history = inFolder();
    const QString message = historyErrorOf([&] { history.FormCreate(); });
    QVERIFY2(message.contains(AlarmLogName), qPrintable(message));
    QVERIFY2(message.contains(reason(EISDIR)), qPrintable(message));
    // Shows the order of the start: the alarm log comes first, and its failure ends FormCreate()
    // before the temperature log is touched.
    QVERIFY(!exists(path(TemperatureLogName)));
}

void TestHistory::formCreateInReadOnlyDirectory() {
    const QByteArray folder = QFile::encodeName(dir_->path());
    QVERIFY(::chmod(folder.constData(), 0555) == 0);
    // Root passes permission checks whatever the mode says, so the expected EACCES would not
    // occur. access() asks the system directly instead of comparing user ids.
    if (::access(folder.constData(), W_OK) == 0)
        QSKIP("permissions are not enforced for this user (root)");
    History history = inFolder();
    const QString message = historyErrorOf([&] { history.FormCreate(); });
    QVERIFY2(message.contains(AlarmLogName), qPrintable(message));
    QVERIFY2(message.contains(reason(EACCES)), qPrintable(message));
    QVERIFY(!exists(path(TemperatureLogName)));
}

// A file size limit lets the header be written only in part: the start must not leave a
// temperature log behind that has half a header and would never get a whole one.
void TestHistory::formCreateRemovesHalfWrittenTemperatureLog() {
    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // Writing past the size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored the write fails with EFBIG, the error the history has to handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so an ordinary user can raise it again afterwards. Of the
    // 554 header bytes 100 fit, which gives a partial write; the alarm log is made empty and is
    // not affected.
    small.rlim_cur = 100;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);

    History history = inFolder();
    // The message is only stored here and checked after the limit and the handler are restored. A
    // failing QVERIFY returns at once, and the limit would then stay in force for the rest of the
    // process, for later cases and for test output written to a file.
    const QString message = historyErrorOf([&] { history.FormCreate(); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY2(message.contains(TemperatureLogName), qPrintable(message));
    QVERIFY2(message.contains(reason(EFBIG)), qPrintable(message));
    // The alarm log was made before the failure and stays; only the half-written temperature log
    // is taken away.
    QCOMPARE(readAll(path(AlarmLogName)), QByteArray(""));
    QVERIFY(!exists(path(TemperatureLogName)));

    // The same object starts again once there is room. As the partial file is gone, the log counts
    // as missing and gets its whole header; a leftover of 100 bytes would have been kept as an
    // existing file.
    history.FormCreate();
    QCOMPARE(readAll(path(TemperatureLogName)), HeaderLine);
}

// Input texts are listed in the order fill() expects, the expected line in column order. The first
// row tells all thirty apart: H1 is given first but lands in column 8, after date, time and L1 to
// L5.
void TestHistory::record_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("distinct texts, TL before TH")
        << QStringList{"H1", "H2", "H3", "H4", "H5", "L1", "L2", "L3", "L4", "L5",
                       "P1", "P2", "P3", "P4", "P5", "T1", "T2", "T3", "T4", "T5",
                       "S1", "S2", "S3", "S4", "S5", "C1", "C2", "C3", "C4", "C5"}
        << QByteArray("5.03.2024;09:05:07;L1;L2;L3;L4;L5;H1;H2;H3;H4;H5;T1;T2;T3;T4;T5;"
                      "P1;P2;P3;P4;P5;C1;C2;C3;C4;C5;S1;S2;S3;S4;S5");
    // 30 separators follow the time, one before each of the 30 fields, so a record without values
    // still has all 32 columns.
    QTest::newRow("all empty") << QStringList()
                               << QByteArray("5.03.2024;09:05:07;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;");
    // The text has index 24, the fifth channel of esp, which is the last column; the line
    // therefore ends without a separator.
    QTest::newRow("last field only")
        << QStringList{"", "", "", "", "", "", "", "", "", "",    "", "", "", "", "",
                       "", "", "", "", "", "", "", "", "", "ZAL", "", "", "", "", ""}
        << QByteArray("5.03.2024;09:05:07;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;ZAL");
    // Leading and trailing blanks are data and must not be trimmed: " 1 " is index 17 (eot of K3)
    // and "WL " is index 20 (esp of K1).
    QTest::newRow("blanks kept") << QStringList{"",    "", "", "", "", "", "", "",    "", "",
                                                "",    "", "", "", "", "", "", " 1 ", "", "",
                                                "WL ", "", "", "", "", "", "", "",    "", ""}
                                 << QByteArray("5.03.2024;09:05:07"
                                               ";;;;;"
                                               ";;;;;"
                                               ";;; 1 ;;"
                                               ";;;;;"
                                               ";;;;;"
                                               ";WL ;;;;");
    // In the expected bytes the literal is split after \xb0 because C is itself a hexadecimal
    // digit and would be read as part of the escape.
    QTest::newRow("non-ASCII as UTF-8")
        << QStringList{"", "", "", "",    "", "", "", "", "", "", "", "", "",
                       "", "", "", "",    "", "", "", "", "", "", "", "", "Pt-100 \u00b0C",
                       "", "", "", "Żółw"}
        << QByteArray("5.03.2024;09:05:07"
                      ";;;;;"
                      ";;;;;"
                      ";;;;;"
                      ";;;;;"
                      ";Pt-100 \xc2\xb0"
                      "C;;;;\xc5\xbb\xc3\xb3\xc5\x82w"
                      ";;;;;");
}

void TestHistory::record() {
    QFETCH(QStringList, texts);
    QFETCH(QByteArray, expected);
    ChannelFields channels;
    fill(channels, texts);

    History history = inFolder(steppingClock({at(2024, 3, 5, 9, 5, 7)}));
    history.setLocale(Polish);
    history.FormCreate();
    // Needed before the append: a record writes the reading the history already holds and does not
    // ask the clock itself.
    history.takeClockReading();
    history.AppendTemperatureRecord(channels);

    const QByteArray written = readAll(path(TemperatureLogName));
    QVERIFY(written.startsWith(HeaderLine));
    QCOMPARE(written.mid(HeaderLine.size()), expected + "\r\n");
    // 32 columns need 31 separators, once in the header and once in the record, so the two lines
    // have the same width.
    QCOMPARE(written.count(';'), 2 * 31);
    QCOMPARE(readAll(path(AlarmLogName)), QByteArray(""));
    QVERIFY(openHistoryFiles().isEmpty());
}

// Each alarm line reads the clock afresh (date-and-time first, then the time of day, so a
// reading across midnight shows the old date with the new time); the record that follows
// carries the reading of the last alarm line, and a new message brings a new reading.
void TestHistory::fieldQuoting_data() {
    // Rows pair a field's text with its bytes in the file. A quote inside a quoted field is
    // doubled, so W"L becomes "W""L" and a lone quote becomes four. Blanks, dashes and non-ASCII
    // letters alone do not cause quoting.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("plain") << "WYL" << QByteArray("WYL");
    QTest::newRow("blank") << "" << QByteArray("");
    QTest::newRow("trailing blank") << "WL " << QByteArray("WL ");
    QTest::newRow("---") << "---" << QByteArray("---");
    QTest::newRow(";") << "W;L" << QByteArray("\"W;L\"");
    QTest::newRow("\"") << "W\"L" << QByteArray("\"W\"\"L\"");
    QTest::newRow("only \"") << "\"" << QByteArray("\"\"\"\"");
    QTest::newRow("CR") << "x\r" << QByteArray("\"x\r\"");
    QTest::newRow("LF") << "x\n" << QByteArray("\"x\n\"");
    QTest::newRow("CR LF") << "x\r\n" << QByteArray("\"x\r\n\"");
    QTest::newRow("all of them") << "\";\r\n" << QByteArray("\"\"\";\r\n\"");
    QTest::newRow("byte above 0x7F") << QString::fromLatin1("\xb0") << QByteArray("\xc2\xb0");
    QTest::newRow("byte above 0x7F with ;")
        << QString::fromLatin1("\xb0;") << QByteArray("\"\xc2\xb0;\"");
}

// A field that holds the separator, a quote or a line break is quoted as spreadsheets read it;
// any other field is written exactly as before, so ordinary records keep their bytes. The text
// goes into the relay state of K1 (column 28) and the mode of K3 (column 20).
void TestHistory::fieldQuoting() {
    QFETCH(QString, text);
    QFETCH(QByteArray, written);
    ChannelFields channels;
    channels.esp[0].text = text;
    channels.etp[2].text = text;
    // The reading is filled by hand with its two parts, the date-and-time and the time of day, so
    // the record text can be checked without a history, a clock or a file.
    ClockReading reading{at(2024, 3, 5, 9, 5, 7), QTime(9, 5, 7)};

    // Column 20 has 19 separators before it, one of them between date and time, which leaves 18
    // after the time. Eight more lead to column 28 and four follow for K2 to K5.
    const QByteArray record = temperatureRecordText(reading, channels, Polish).toUtf8();
    QCOMPARE(record,
             "5.03.2024;09:05:07;;;;;;;;;;;;;;;;;;" + written + ";;;;;;;;" + written + ";;;;");
}

void TestHistory::alarmLinesAndRecordShareTheReading() {
    // One reading takes two instants from the clock, so the six instants serve three readings: two
    // alarm lines and one explicit takeClockReading().
    History history = inFolder(steppingClock({at(2024, 3, 5, 23, 59, 59), at(2024, 3, 6, 0, 0, 0),
                                              at(2024, 3, 6, 14, 5, 9), at(2024, 3, 6, 14, 5, 9),
                                              at(2024, 3, 7, 8, 0, 1), at(2024, 3, 7, 8, 0, 1)}));
    history.setLocale(Polish);
    int icons = 0;
    history.onAlarmLine = [&] { ++icons; };
    history.FormCreate();
    ChannelFields channels;

    history.AppendAlarmLog(QStringLiteral("Możliwe powstawanie rosy"));
    history.AppendAlarmLog(QStringLiteral("Przekroczona Temperatura - K1"));
    // Takes no instant of its own: it repeats 6.03.2024 14:05:09 from the second alarm line. Had
    // it asked the clock, it would show 7.03.2024 already.
    history.AppendTemperatureRecord(channels);
    history.takeClockReading();
    history.AppendTemperatureRecord(channels);

    // onAlarmLine is called once per alarm line written; records and takeClockReading() do not
    // call it.
    QCOMPARE(icons, 2);
    // The first line joins the date of 23:59:59 on 5 March with the time 00:00:00 of the following
    // instant, which shows that the parts come from two separate clock calls.
    QCOMPARE(readAll(path(AlarmLogName)),
             QByteArray("(5.03.2024)(00:00:00)Mo\xc5\xbcliwe powstawanie rosy\r\n"
                        "(6.03.2024)(14:05:09)Przekroczona Temperatura - K1\r\n"));
    QCOMPARE(readAll(path(TemperatureLogName)),
             HeaderLine + "6.03.2024;14:05:09;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;\r\n"
                          "7.03.2024;08:00:01;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;\r\n");
    QCOMPARE(history.reading().dateTime, at(2024, 3, 7, 8, 0, 1));
    QVERIFY(openHistoryFiles().isEmpty());
}

// Without a folder (the program's case) the names are resolved against the working directory
// at each open, so a line goes wherever the working directory is at that moment.
void TestHistory::namesFollowTheWorkingDirectory() {
    // Built directly and not with inFolder(), because setDirectory() would take away the
    // dependence on the working directory that is tested here.
    History history(steppingClock({at(2024, 3, 5, 9, 5, 7)}));
    history.setLocale(Polish);
    QTemporaryDir other;
    QVERIFY(other.isValid());
    // The subject is the working directory itself, so this case moves it.
    WorkingDirectoryGuard inDir(dir_->path());
    QVERIFY(inDir.entered());
    history.FormCreate();
    QCOMPARE(readAll(path(AlarmLogName)), QByteArray(""));
    QCOMPARE(readAll(path(TemperatureLogName)), HeaderLine);

    QVERIFY(inDir.moveTo(other.path()));
    // Content already in the second folder proves that the append adds to the end and does not
    // truncate or replace the file found there.
    QVERIFY(writeAll(pathIn(other, AlarmLogName), "old\r\n"));
    history.AppendAlarmLog(QStringLiteral("x"));
    QCOMPARE(readAll(pathIn(other, AlarmLogName)), QByteArray("old\r\n(5.03.2024)(09:05:07)x\r\n"));
    // The log in the first folder stays empty, so no file was kept open and no path remembered
    // from the start.
    QCOMPARE(readAll(path(AlarmLogName)), QByteArray(""));
}

// A history given a folder makes, appends to and remakes its files there, wherever the working
// directory is; its messages name the file as the program's do.
void TestHistory::setDirectoryHoldsAgainstTheWorkingDirectory() {
    QTemporaryDir other;
    QVERIFY(other.isValid());
    // The subject is independence from the working directory, so this case moves it elsewhere.
    WorkingDirectoryGuard inDir(other.path());
    QVERIFY(inDir.entered());
    const QString alarmPath = path(AlarmLogName);
    const QString csvPath = path(TemperatureLogName);
    History history = inFolder(steppingClock({at(2024, 3, 5, 9, 5, 7)}));
    history.setLocale(Polish);
    QCOMPARE(history.directory(), dir_->path());

    history.FormCreate();
    QCOMPARE(readAll(alarmPath), QByteArray(""));
    QCOMPARE(readAll(csvPath), HeaderLine);

    history.AppendAlarmLog(QStringLiteral("x"));
    // Removing the log makes the next append create it again, so the remaking is covered as well
    // as the first making, both while the working directory is elsewhere.
    QVERIFY(QFile::remove(csvPath));
    ChannelFields channels;
    history.AppendTemperatureRecord(channels);
    QCOMPARE(readAll(alarmPath), QByteArray("(5.03.2024)(09:05:07)x\r\n"));
    QCOMPARE(readAll(csvPath), HeaderLine + "5.03.2024;09:05:07;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;\r\n");
    // An empty folder at the end means that none of the steps so far fell back to the working
    // directory.
    QVERIFY(QDir(other.path()).isEmpty());

    // A folder in place of the alarm log provokes an error, so that the wording of the message can
    // be checked.
    QVERIFY(QFile::remove(alarmPath));
    QVERIFY(QDir().mkdir(alarmPath));
    const QString message = historyErrorOf([&] { history.AppendAlarmLog(QStringLiteral("y")); });
    // The message holds the bare file name in quotes; the full path, which a user of the program
    // would not expect, must not appear.
    QVERIFY2(message.contains(QStringLiteral("\"%1\"").arg(QLatin1String(AlarmLogName))),
             qPrintable(message));
    QVERIFY2(!message.contains(dir_->path()), qPrintable(message));
    QVERIFY(openHistoryFiles().isEmpty());
}

// Rows pair a locale and an instant with the expected texts. Dates follow the locale's short form.
// Times keep the locale's hour width and its separator but use 24 hours: en_US gives 9:05:07
// without a leading zero and 14:05:09 without PM. C and POSIX give the same form as en_US.
void TestHistory::regionalTexts_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");

    const QDateTime morning = at(2024, 3, 5, 9, 5, 7);
    const QDateTime afternoon = at(2024, 3, 5, 14, 5, 9);
    QTest::newRow("pl_PL morning") << "pl_PL" << morning << "5.03.2024"
                                   << "09:05:07";
    QTest::newRow("pl_PL afternoon") << "pl_PL" << afternoon << "5.03.2024"
                                     << "14:05:09";
    QTest::newRow("en_US morning") << "en_US" << morning << "3/5/24"
                                   << "9:05:07";
    QTest::newRow("en_US afternoon, no PM") << "en_US" << afternoon << "3/5/24"
                                            << "14:05:09";
    // A 12-hour clock would show this hour as 12; the expected text has 0.
    QTest::newRow("en_US midnight, not 12") << "en_US" << at(2005, 12, 31, 0, 0, 0) << "12/31/05"
                                            << "0:00:00";
    QTest::newRow("en_GB") << "en_GB" << morning << "05/03/2024"
                           << "09:05:07";
    QTest::newRow("de_DE") << "de_DE" << morning << "05.03.24"
                           << "09:05:07";
    QTest::newRow("C falls back") << "C" << morning << "3/5/24"
                                  << "9:05:07";
    QTest::newRow("C afternoon") << "C" << afternoon << "3/5/24"
                                 << "14:05:09";
    QTest::newRow("POSIX falls back") << "POSIX" << at(2005, 1, 2, 3, 4, 5) << "1/2/05"
                                      << "3:04:05";
    QTest::newRow("fi_FI dots in time") << "fi_FI" << morning << "5.3.2024"
                                        << "9.05.07";
    QTest::newRow("da_DK dots, leading zero") << "da_DK" << morning << "05.03.2024"
                                              << "09.05.07";
    // This locale puts words between the fields; a text with letters as separators gives way to
    // colons.
    QTest::newRow("fr_CA words between fields") << "fr_CA" << morning << "2024-03-05"
                                                << "09:05:07";
    QTest::newRow("ko_KR hour suffix") << "ko_KR" << afternoon << "24. 3. 5."
                                       << "14:05:09";
    // The locale has digits of its own, yet the logs are to hold Latin ones.
    QTest::newRow("fa_IR own digits") << "fa_IR" << morning << "2024/3/5"
                                      << "9:05:07";
}

void TestHistory::regionalTexts() {
    QFETCH(QString, locale);
    QFETCH(QDateTime, when);
    QFETCH(QString, date);
    QFETCH(QString, time);
    const QLocale regional(locale);

    QCOMPARE(dateText(when.date(), regional), date);
    QCOMPARE(timeText(when.time(), regional), time);

    // The same texts reach the alarm log and the record.
    History history = inFolder(steppingClock({when}));
    history.setLocale(regional);
    history.FormCreate();
    // The alarm line also takes the reading that the record below repeats, so no
    // takeClockReading() is needed. The single instant serves both clock calls.
    history.AppendAlarmLog(QStringLiteral("m"));
    ChannelFields channels;
    history.AppendTemperatureRecord(channels);
    QCOMPARE(QString::fromUtf8(readAll(path(AlarmLogName))), "(" + date + ")(" + time + ")m\r\n");
    QVERIFY(
        readAll(path(TemperatureLogName)).startsWith(HeaderLine + (date + ";" + time).toUtf8()));
}

// Whatever a locale's time format looks like, the time text is a plain 24-hour clock with
// Latin digits, one separator without letters, and no AM/PM marker.
void TestHistory::everyLocaleGivesAPlainTime() {
    // Group 2 takes the first separator, which may hold neither letters nor digits, and \2 demands
    // the same one again. So 9.05.07 passes, while 9:05.07 fails, as does 2:05:09 PM, both for its
    // hour and for the text after the seconds.
    const QRegularExpression shape(QStringLiteral("^(0?9|14)([^\\p{L}\\p{N}]+)05\\2(07|09)$"));
    const auto locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    // Guards the loop below: with an empty or very short list the case would pass without having
    // tested much.
    QVERIFY(locales.size() > 100);
    for (const QLocale& locale : locales) {
        // One morning and one afternoon time, since only an hour after 12 shows whether the clock
        // runs to 24.
        for (const QTime& t : {QTime(9, 5, 7), QTime(14, 5, 9)}) {
            const QString text = timeText(t, locale);
            QVERIFY2(shape.match(text).hasMatch(),
                     qPrintable(locale.name() + ": \"" + text + "\""));
        }
        const QString date = dateText(QDate(2024, 3, 5), locale);
        // Date formats differ too much for one pattern, so only the Latin digits of day and month
        // are required. This catches a locale whose own digits were left in.
        QVERIFY2(date.contains(u'5') && date.contains(u'3'),
                 qPrintable(locale.name() + ": \"" + date + "\""));
    }
    // An invalid time or date gives an empty text rather than zeros or a placeholder.
    QCOMPARE(timeText(QTime(), Polish), QString());
    QCOMPARE(dateText(QDate(), Polish), QString());
}

// A format shown as its pieces: fields as letter×run, literal text in brackets.
void TestHistory::formatPieces_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("pieces");
    QTest::newRow("plain time") << "HH:mm:ss"
                                << "H2[:]m2[:]s2";
    QTest::newRow("one-letter fields") << "d.M.yy"
                                       << "d1[.]M1[.]y2";
    QTest::newRow("quoted text with letters") << "HH 'h' mm"
                                              << "H2[ h ]m2";
    QTest::newRow("doubled quote outside quotes") << "H''mm"
                                                  << "H1[']m2";
    QTest::newRow("doubled quote inside quotes") << "h 'o''clock' AP"
                                                 << "h1[ o'clock ]A1P1";
    QTest::newRow("unclosed quote runs to the end") << "HH 'mm ss"
                                                    << "H2[ mm ss]";
    QTest::newRow("literal only") << "'abc'"
                                  << "[abc]";
    QTest::newRow("empty") << ""
                           << "";
}

void TestHistory::formatPieces() {
    QFETCH(QString, format);
    QFETCH(QString, pieces);
    QString shown;
    // Rebuilds the notation of the table: for HH:mm the pieces H with run 2, a literal colon and m
    // with run 2 become H2[:]m2. Neighbouring pieces are not merged, so a literal split in two
    // would show as two brackets.
    for (const FormatPiece& piece : splitFormat(format))
        shown += piece.isLiteral() ? u'[' + piece.literal + u']'
                                   : piece.letter + QString::number(piece.run);
    QCOMPARE(shown, pieces);
}

// LC_TIME decides over LANG in both directions, and an unknown locale name gives the same texts as
// C. The rows use Polish against C because their date and time forms both differ.
void TestHistory::systemSettingsFollowLcTime_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QByteArray>("texts");
    QTest::newRow("nothing set") << QStringList() << QByteArray("3/5/24 9:05:07");
    QTest::newRow("LANG=C") << QStringList{"LANG=C"} << QByteArray("3/5/24 9:05:07");
    QTest::newRow("LANG=POSIX") << QStringList{"LANG=POSIX"} << QByteArray("3/5/24 9:05:07");
    QTest::newRow("unknown locale") << QStringList{"LANG=xx_YY"} << QByteArray("3/5/24 9:05:07");
    QTest::newRow("LANG=pl_PL") << QStringList{"LANG=pl_PL.UTF-8"}
                                << QByteArray("5.03.2024 09:05:07");
    QTest::newRow("LC_TIME=pl_PL under LANG=C")
        << QStringList{"LANG=C", "LC_TIME=pl_PL.UTF-8"} << QByteArray("5.03.2024 09:05:07");
    QTest::newRow("LC_TIME=C under LANG=pl_PL")
        << QStringList{"LANG=pl_PL.UTF-8", "LC_TIME=C"} << QByteArray("3/5/24 9:05:07");
    QTest::newRow("LC_TIME=en_US under LANG=de_DE")
        << QStringList{"LANG=de_DE.UTF-8", "LC_TIME=en_US.UTF-8"} << QByteArray("3/5/24 9:05:07");
}

// The system locale is fixed when the process starts, so each setting runs in a child process
// of this test program that prints the texts of the default (system) locale.
void TestHistory::systemSettingsFollowLcTime() {
    QFETCH(QStringList, environment);
    QFETCH(QByteArray, texts);
    // Starts empty instead of copying the parent's environment, so LANG or LC_TIME of the user who
    // runs the tests cannot change the result.
    QProcessEnvironment env;
    env.insert("KPW58_PRINT_SYSTEM_TEXTS", "1");
    // Splits at the first equals sign only: "LC_TIME=C" gives the name LC_TIME and the value C,
    // and further equals signs would stay in the value.
    for (const QString& setting : environment)
        env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    // Also false when the child could not be started; the limit of 30 seconds keeps a hanging
    // child from blocking the run.
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    // Compared as a whole, so the child must print nothing else, not even a line end.
    QCOMPARE(child.readAllStandardOutput(), texts);
}

void TestHistory::missingFile_data() {
    QTest::addColumn<bool>("alarmLog");
    QTest::newRow("alarm log") << true;
    QTest::newRow("temperature log") << false;
}

// A history file moved away while the program runs (to be archived, say) is made again by the
// next append, as at start, and that append goes in; nothing is reported. Where it cannot be
// made (its directory is gone) the append fails with the reason.
void TestHistory::missingFile() {
    QFETCH(bool, alarmLog);
    const char* name = alarmLog ? AlarmLogName : TemperatureLogName;
    History history = inFolder(steppingClock({at(2024, 3, 5, 9, 5, 7)}));
    history.setLocale(Polish);
    int icons = 0;
    history.onAlarmLine = [&] { ++icons; };
    history.FormCreate();
    ChannelFields channels;
    channels.esp[0].text = QStringLiteral("WYL");
    // Only the records need this reading; alarm lines take their own. The clock has a single
    // instant, so both kinds of line stay the same on repeated appends.
    history.takeClockReading();
    const auto append = [&] {
        if (alarmLog)
            history.AppendAlarmLog(QStringLiteral("Utracono połączenie #1#"));
        else
            history.AppendTemperatureRecord(channels);
    };
    const QByteArray line = alarmLog ? QByteArray("(5.03.2024)(09:05:07)Utracono po\xc5\x82\xc4\x85"
                                                  "czenie #1#\r\n")
                                     : QByteArray("5.03.2024;09:05:07;;;;;;;;;;;;;;;;;;;;;;;;;;"
                                                  "WYL;;;;\r\n");
    // What a newly made file holds before its first line: nothing for the alarm log, the header
    // for the temperature log.
    const QByteArray fresh = alarmLog ? QByteArray() : HeaderLine;
    append();
    // Renaming keeps the old file alive under another name. Its unchanged content, checked below,
    // shows that the next append opened the log by name and did not write on into the moved file.
    QVERIFY(QFile::rename(path(name), path("archive")));

    QCOMPARE(historyErrorOf(append), QString());
    QCOMPARE(readAll(path(name)), fresh + line);
    QCOMPARE(readAll(path("archive")), fresh + line);
    // Two alarm lines went in, one before the move and one after it, and the remaking itself
    // caused no extra call.
    QCOMPARE(icons, alarmLog ? 2 : 0);
    QVERIFY(openHistoryFiles().isEmpty());

    // Emptied (": > file", or a crash between its making and its header): the next append
    // gives it its first content before the line; the alarm log has none.
    QVERIFY(QFile::resize(path(name), 0));
    QCOMPARE(historyErrorOf(append), QString());
    QCOMPARE(readAll(path(name)), fresh + line);
    // The second append after the emptying must add only its line. A header written again would
    // show up here.
    QCOMPARE(historyErrorOf(append), QString());
    QCOMPARE(readAll(path(name)), fresh + line + line);
    QCOMPARE(icons, alarmLog ? 4 : 0);

    // The history's folder itself removed: nothing can be made there.
    QTemporaryDir doomed;
    QVERIFY(doomed.isValid());
    // The folder of a living history can be changed; the next append uses the new one, which is
    // deleted right after this call.
    history.setDirectory(doomed.path());
    QVERIFY(doomed.remove());
    const QString message = historyErrorOf(append);
    QVERIFY2(message.contains(name), qPrintable(message));
    QVERIFY2(message.contains(reason(ENOENT)), qPrintable(message));
    // Still the count from before: an append that fails does not report a new alarm line.
    QCOMPARE(icons, alarmLog ? 4 : 0);
    QVERIFY(openHistoryFiles().isEmpty());
}

// A temperature log made again by an append whose header does not fit whole is removed, not
// left without its header; the next append makes it afresh.
void TestHistory::remadeLogWithoutRoomForItsHeader() {
    History history = inFolder(steppingClock({at(2024, 3, 5, 9, 5, 7)}));
    history.setLocale(Polish);
    ChannelFields channels;
    // FormCreate() is left out on purpose of this case, so the log is missing and the append below
    // has to make it. The reading has to be taken first for the same reason as in record().
    history.takeClockReading();

    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Room for 100 of the header's 554 bytes, so the header fails partway and the record itself is
    // not reached.
    small.rlim_cur = 100;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    const QString message = historyErrorOf([&] { history.AppendTemperatureRecord(channels); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    QVERIFY2(message.contains(TemperatureLogName), qPrintable(message));
    QVERIFY2(message.contains(reason(EFBIG)), qPrintable(message));
    QVERIFY(!exists(path(TemperatureLogName)));

    // With the limit lifted the log holds the header and one record only; nothing is left of the
    // failed attempt.
    history.AppendTemperatureRecord(channels);
    QCOMPARE(readAll(path(TemperatureLogName)),
             HeaderLine + "5.03.2024;09:05:07;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;\r\n");
}

void TestHistory::diskFull_data() {
    QTest::addColumn<bool>("alarmLog");
    QTest::newRow("alarm log") << true;
    QTest::newRow("temperature log") << false;
}

// A file that cannot grow: the process's file size limit at the file's size stands in for a
// full disk (/dev/full, a device, is refused before any write).
void TestHistory::diskFull() {
    QFETCH(bool, alarmLog);
    const char* name = alarmLog ? AlarmLogName : TemperatureLogName;
    History history = inFolder(steppingClock({at(2024, 3, 5, 9, 5, 7)}));
    history.setLocale(Polish);
    int icons = 0;
    history.onAlarmLine = [&] { ++icons; };
    ChannelFields channels;
    history.takeClockReading();
    auto append = [&] {
        if (alarmLog)
            history.AppendAlarmLog(QStringLiteral("Utracono połączenie #2#"));
        else
            history.AppendTemperatureRecord(channels);
    };
    // The files are written directly, so their sizes are known before the limit is set: 0 bytes
    // for the alarm log and 554 for the temperature log.
    QVERIFY(writeAll(path(AlarmLogName), "") && writeAll(path(TemperatureLogName), HeaderLine));
    const QByteArray before = readAll(path(name));

    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = saved;
    // The limit equals the current size, so not one byte more can be written. This is the case
    // without a partial write; partialWriteIsTakenBack() covers the other.
    full.rlim_cur = static_cast<rlim_t>(before.size());
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &full) == 0);
    const QString message = historyErrorOf(append);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY2(message.contains(name), qPrintable(message));
    QVERIFY2(message.contains(reason(EFBIG)), qPrintable(message));
    // The callback belongs to a line that is in the file, so a failed append must not trigger it.
    QCOMPARE(icons, 0);
    QCOMPARE(readAll(path(name)), before);
    QVERIFY(openHistoryFiles().isEmpty());

    // Once the disk has room again the next line goes in as usual.
    append();
    QCOMPARE(icons, alarmLog ? 1 : 0);
    QCOMPARE(readAll(path(name)),
             before + (alarmLog ? "(5.03.2024)(09:05:07)Utracono po\xc5\x82\xc4\x85"
                                  "czenie #2#\r\n"
                                : "5.03.2024;09:05:07;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;"
                                  "\r\n"));
}

void TestHistory::readOnlyFile() {
    History history = inFolder(steppingClock({at(2024, 3, 5, 9, 5, 7)}));
    history.setLocale(Polish);
    int icons = 0;
    history.onAlarmLine = [&] { ++icons; };
    history.FormCreate();
    // The log exists but cannot be opened for writing, unlike formCreateInReadOnlyDirectory(),
    // where the folder prevents the making of it.
    QVERIFY(::chmod(systemPath(AlarmLogName).constData(), 0444) == 0);
    if (::access(systemPath(AlarmLogName).constData(), W_OK) == 0)
        QSKIP("permissions are not enforced for this user (root)");

    const QString message = historyErrorOf([&] { history.AppendAlarmLog(QStringLiteral("x")); });
    QVERIFY2(message.contains(AlarmLogName), qPrintable(message));
    QVERIFY2(message.contains(reason(EACCES)), qPrintable(message));
    QCOMPARE(icons, 0);
    QCOMPARE(readAll(path(AlarmLogName)), QByteArray(""));
}

// A line that only partly fits (here: a file size limit just above the current size) is cut
// back out, so the log never holds half a line, and the next line is tried afresh.
void TestHistory::partialWriteIsTakenBack() {
    History history = inFolder(steppingClock({at(2024, 3, 5, 9, 5, 7)}));
    history.setLocale(Polish);
    history.FormCreate();
    history.AppendAlarmLog(QStringLiteral("first"));
    const QByteArray before = readAll(path(AlarmLogName));

    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The first line has 28 bytes, so the limit is 38. The next line needs 45 bytes, of which only
    // the ten of "(5.03.2024" fit, and these must be gone again afterwards.
    small.rlim_cur = static_cast<rlim_t>(before.size() + 10);
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    const QString message =
        historyErrorOf([&] { history.AppendAlarmLog(QStringLiteral("a line too long to fit")); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY2(message.contains(AlarmLogName), qPrintable(message));
    QVERIFY2(message.contains(reason(EFBIG)), qPrintable(message));
    QCOMPARE(readAll(path(AlarmLogName)), before);

    // Follows directly after the first line. Without the cut, this text would be glued to the
    // remains of the failed one.
    history.AppendAlarmLog(QStringLiteral("second"));
    QCOMPARE(readAll(path(AlarmLogName)), before + "(5.03.2024)(09:05:07)second\r\n");
}

// Another program's pipe in place of the log must give an error, not freeze the program, and
// is not even opened: a reader that comes later gets nothing.
void TestHistory::fifoWithoutReaderFailsAtOnce() {
    // Opening a pipe for writing normally waits until a reader comes. No reader exists here, so a
    // plain blocking open would hang the test instead of failing it.
    QVERIFY(::mkfifo(systemPath(AlarmLogName).constData(), 0644) == 0);
    History history = inFolder();
    history.FormCreate(); // an existing entry of that name is left alone
    QCOMPARE(readAll(path(TemperatureLogName)), HeaderLine);
    const QString message = historyErrorOf([&] { history.AppendAlarmLog(QStringLiteral("x")); });
    QVERIFY2(message.contains(AlarmLogName), qPrintable(message));
    // Expects the refusal for something that is not a regular file, not an errno text: the
    // decision comes from the kind of entry found under the name.
    QVERIFY2(message.contains(QStringLiteral("to nie jest zwykły plik")), qPrintable(message));
    QVERIFY(openHistoryFiles().isEmpty());
}

// A link is followed only if it belongs to the user and sits in a folder that others cannot write;
// the sticky bit does not make an open folder acceptable. For another user's dangling link the
// refusal names the ownership, not the missing target.
void TestHistory::links_data() {
    QTest::addColumn<bool>("otherOwner"); // the link belongs to another user (needs root)
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("dangling");
    QTest::addColumn<QString>("refusal"); // empty: the line goes to the link's file

    const QString planted = QStringLiteral("mógł podłożyć inny użytkownik");
    QTest::newRow("own link, own folder: a log kept elsewhere")
        << false << 0700 << false << QString();
    QTest::newRow("own link, folder the group writes") << false << 0770 << false << planted;
    QTest::newRow("own link, folder everybody writes (sticky)")
        << false << 01777 << false << planted;
    QTest::newRow("another user's link, own folder") << true << 0700 << false << planted;
    QTest::newRow("another user's dangling link") << true << 0700 << true << planted;
    QTest::newRow("own dangling link")
        << false << 0700 << true << QStringLiteral("do pliku, którego nie ma");
}

// A history file replaced by a link to another file the user can write: the line goes there
// only when nobody else could have planted the link. A refused one writes nothing anywhere.
void TestHistory::links() {
    QFETCH(bool, otherOwner);
    QFETCH(int, folderMode);
    QFETCH(bool, dangling);
    QFETCH(QString, refusal);
    // Changing a link's owner is a privilege of root, so these rows are skipped for ordinary
    // users.
    if (otherOwner && ::geteuid() != 0) QSKIP("giving a link to another user needs root");

    // A second folder keeps the target apart from the links, so the folder mode set below applies
    // to the links' folder only.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("cudzy.txt"));
    const QByteArray before = "someone else's line\r\n";
    // Without this file the links lead nowhere, which is all the dangling rows need.
    if (!dangling) QVERIFY(writeAll(target, before));
    for (const char* name : {AlarmLogName, TemperatureLogName}) {
        QVERIFY(::symlink(QFile::encodeName(target).constData(), systemPath(name).constData()) ==
                0);
        // lchown changes the link itself; chown would follow it and change the target, or fail
        // where there is none.
        if (otherOwner) QVERIFY(::lchown(systemPath(name).constData(), 65534, 65534) == 0);
    }
    // Set last, after the links are in place. cleanup() puts the mode back before the folder is
    // removed.
    QVERIFY(::chmod(QFile::encodeName(dir_->path()).constData(), mode_t(folderMode)) == 0);

    History history = inFolder(steppingClock({at(2024, 3, 5, 9, 5, 7)}));
    history.setLocale(Polish);
    const QString alarm = historyErrorOf([&] { history.AppendAlarmLog(QStringLiteral("x")); });
    ChannelFields channels;
    const QString record = historyErrorOf([&] { history.AppendTemperatureRecord(channels); });

    if (refusal.isEmpty()) {
        QVERIFY2(alarm.isEmpty() && record.isEmpty(), qPrintable(alarm + u'\n' + record));
        // Both logs point to the same target, so the record follows the alarm line there. Only the
        // beginning is compared, up to the end of the alarm line.
        QVERIFY(readAll(target).startsWith(before + "(5.03.2024)(09:05:07)x\r\n"));
        return;
    }
    for (const auto& [message, name] :
         {std::pair{alarm, AlarmLogName}, std::pair{record, TemperatureLogName}}) {
        QVERIFY2(message.contains(QLatin1String(name)), qPrintable(message));
        QVERIFY2(message.contains(refusal), qPrintable(message));
    }
    // A plain creating open follows a dangling link and makes the target, so for these rows the
    // absence of the file is the proof; for the others it is the unchanged content.
    if (dangling)
        QVERIFY(!exists(target));
    else
        QCOMPARE(readAll(target), before);
    QVERIFY(openHistoryFiles().isEmpty());
}

// The start makes a missing log only as a new file: a link that leads nowhere is reported, and
// no file appears where it points.
void TestHistory::danglingLinkAtStartMakesNoFileElsewhere() {
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("nowy.csv"));
    // Only the temperature log is a link. The alarm log is missing in the ordinary way and is
    // still made, as the last check shows.
    QVERIFY(::symlink(QFile::encodeName(target).constData(),
                      systemPath(TemperatureLogName).constData()) == 0);
    History history = inFolder();
    const QString message = historyErrorOf([&] { history.FormCreate(); });
    QVERIFY2(message.contains(TemperatureLogName), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("do pliku, którego nie ma")), qPrintable(message));
    QVERIFY(!exists(target));
    QCOMPARE(readAll(path(AlarmLogName)), QByteArray(""));
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Branch for the child process of systemSettingsFollowLcTime(). It must come before the tests
    // are run, or each child would run the whole suite and start children of its own.
    if (qEnvironmentVariableIsSet("KPW58_PRINT_SYSTEM_TEXTS")) {
        const QDateTime when = at(2024, 3, 5, 9, 5, 7);
        // No locale is passed, so the default one is used, which follows the environment the
        // parent has set.
        const QByteArray texts = (dateText(when.date()) + ' ' + timeText(when.time())).toUtf8();
        // A short write gives exit code 1, which the parent checks before it compares the text.
        return std::fwrite(texts.constData(), 1, texts.size(), stdout) == size_t(texts.size()) ? 0
                                                                                               : 1;
    }
    TestHistory test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_history.moc"
