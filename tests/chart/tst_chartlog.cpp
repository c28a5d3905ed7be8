// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the history files for the chart: records in every regional shape, broken lines,
// incremental reading, gaps, the min/max summaries, the alarm log and the CSV export.
#include "alarm_log.h"
#include "csv_export.h"
#include "decimate.h"
#include "sample_log.h"
#include "temperature_log.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>
#include <sys/stat.h>

using namespace kpw;
using namespace kpw::chart;

namespace {

// Day 5, month 3 and hour 9 are all one-digit numbers, and read_data() and alarmLog() rely on the
// texts "5.03.2024" and "09:05:07" that this moment gives under pl_PL. With another moment the
// replace() calls in read_data() would match nothing, and the rows of damaged dates and times
// would hold intact records.
const QDateTime Morning(QDate(2024, 3, 5), QTime(9, 5, 7));

// `minute` picks only the measured values and is independent of `at`, so a test can give two
// records the same readings at different times, or the other way round.
QByteArray record(const QDateTime& at, const QLocale& locale, qint64 minute = 0) {
    return sample::recordLine(at, sample::dayReading(minute), locale);
}

// A record with the given text in every measured-temperature field of K1..K5.
QByteArray recordWith(const QStringList& measured, const char* lineEnd = "\r\n") {
    // Starts from a complete sample reading, so the fields other than the five replaced ones stay
    // those of an ordinary record.
    sample::Reading r = sample::dayReading(0);
    // QStringList::value() gives an empty string past the end of the list, so a list shorter than
    // five leaves the remaining fields empty instead of failing.
    for (int k = 0; k < 5; ++k)
        r.measured[k] = measured.value(k);
    // The time and the locale are fixed: two calls with the same texts give identical bytes, which
    // lets callers repeat, search and overwrite the line at known places.
    QByteArray line = sample::recordLine(Morning, r, QLocale(QStringLiteral("pl_PL")));
    // Takes off the CR LF that recordLine() puts at the end, so that `lineEnd` stands in its place
    // and not after it.
    line.chop(2);
    return line + lineEnd;
}

// The measured temperatures of one record as "4 22 16 nan 19".
QString measured(const Records& records, std::size_t i) {
    // QString::number() writes up to six significant digits without trailing zeros, so 21.5f
    // becomes "21.5" and -5.0f becomes "-5". NaN gets its own word so that a gap shows up in the
    // comparison as plainly as a number.
    QStringList texts;
    for (int k = 0; k < Channels; ++k) {
        const float v = records.values[seriesIndex(chart::Quantity::Measured, k)][i];
        texts << (std::isnan(v) ? QStringLiteral("nan") : QString::number(double(v)));
    }
    return texts.join(u' ');
}

// WriteOnly alone empties an existing file and keeps it in place under its name, while Append
// leaves the old bytes. A short write counts as a failure. The file is closed on return, so the
// bytes are flushed before a reader opens the path; empty `bytes` with WriteOnly simply empties
// the file.
bool writeFile(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode) {
    QFile file(path);
    return file.open(mode) && file.write(bytes) == bytes.size();
}

// Descriptors of this process that point at the file.
int openDescriptors(const QString& path) {
    // Each entry of /proc/self/fd is a link to what the descriptor has open, so counting the links
    // that lead to the path tells whether a reader still holds the file. Where there is no /proc
    // the list is empty and the result is 0.
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // The kernel reports resolved paths, so a temporary directory reached through a symbolic link
    // would never match without the canonical form.
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files))
        if (QFile::symLinkTarget(fds.filePath(fd)) == target) ++count;
    return count;
}

// Where two readings of the same bytes differ, or an empty text.
QString difference(const Records& a, const Records& b) {
    // The sizes are compared first because the loops below index both sides up to a.size().
    // Callers compare the result with an empty QString, so a failing test prints the first
    // difference found.
    if (a.size() != b.size())
        return QStringLiteral("%1 records against %2").arg(a.size()).arg(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a.keys[i] != b.keys[i])
            return QStringLiteral("record %1 at %2 against %3")
                .arg(i)
                .arg(a.keys[i], 0, 'f', 0)
                .arg(b.keys[i], 0, 'f', 0);
        for (int s = 0; s < SeriesCount; ++s) {
            const float x = a.values[s][i];
            const float y = b.values[s][i];
            // NaN is unequal to itself, so without the second condition two readings with the same
            // gap would be reported as different.
            if (!(x == y || (std::isnan(x) && std::isnan(y))))
                return QStringLiteral("record %1, series %2: %3 against %4")
                    .arg(i)
                    .arg(s)
                    .arg(double(x))
                    .arg(double(y));
        }
    }
    return {};
}

// Runs with the given time zone and sets the one before back at its end.
class ZoneScope {
  public:
    // The old value is saved before it is overwritten, and tzset() comes after qputenv() because
    // it makes the C library take up the new TZ. The zone belongs to the whole process, so code on
    // other threads would see it too.
    explicit ZoneScope(const QByteArray& zone) : old_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    // A null array means that TZ was not set, an empty one that it was set to nothing. The two
    // differ: with an empty TZ the C library uses UTC, without TZ the system's zone. Being a
    // destructor, this also runs when a failing QVERIFY or a QSKIP returns early from the test.
    ~ZoneScope() {
        if (old_.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", old_);
        tzset();
    }

  private:
    QByteArray old_;
};

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls init() before each
// test function and each of its data rows, so no row sees the files of another. A slot named with
// _data fills the table for the slot of the same name without it; a new test needs both names to
// match.
class TestChartLog : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();

    void read_data();
    void read();
    void temperatureTexts_data();
    void temperatureTexts();
    void unfinishedRecordWaitsForItsEnd();
    void appendedBytesAreReadOnce();
    void shorterFileIsReadAnew();
    void missingFileIsReportedAndFoundLater();
    void replacedFileIsReadAnew_data();
    void replacedFileIsReadAnew();
    void truncatedAlarmLogIsReadAnew();
    void wrongFileIsRefused_data();
    void wrongFileIsRefused();
    void hugeSparseFileIsRefused();
    void logGrownBySparseZerosIsNotReadThrough();
    void sameRecordsWholeAndInPieces_data();
    void sameRecordsWholeAndInPieces();
    void everyRecordAtItsOwnTime_data();
    void everyRecordAtItsOwnTime();
    void oneMarkPerColumn_data();
    void oneMarkPerColumn();
    void ambiguousDatesDecidedByTheWholeFile_data();
    void ambiguousDatesDecidedByTheWholeFile();

    void gapsAndDecimation();
    void bandHoldsEachColumnsLowAndHigh_data();
    void bandHoldsEachColumnsLowAndHigh();
    void summariesMatchAScan();

    void alarmLog();
    void csvExport();

  private:
    // QTemporaryDir removes its directory with its contents when destroyed, so the files of one
    // row vanish when init() puts the next directory in place, and the last ones go with the test
    // object.
    std::unique_ptr<QTemporaryDir> dir_;
    // Only a path: the file does not exist until a test writes it, which
    // missingFileIsReportedAndFoundLater() depends on.
    QString logPath_;
};

// The new directory is made before the assignment destroys the old one, so the two exist together
// for a moment and cannot share a name.
void TestChartLog::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    logPath_ = dir_->filePath(QString::fromLatin1(TemperatureLogName));
}

// The expected time and temperatures belong to the first record that is accepted, not to the first
// line. Rows that expect no record give an invalid time and an empty text, which read() does not
// look at.
void TestChartLog::read_data() {
    QTest::addColumn<QString>("locale"); // the settings of the reading machine
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QDateTime>("firstTime");
    QTest::addColumn<QString>("firstMeasured");

    // The header is neither a record nor a skipped line, and it may be missing: several rows below
    // start straight with a record and still expect nothing skipped.
    const QByteArray header = sample::headerLine();
    const QString day0 = QStringLiteral("3 19 15 11 17"); // sample::dayReading(0)
    // Written and read under the same locale. The second record is a minute later with the
    // readings of minute 1, so a count of 2 needs both lines to be understood.
    for (const char* name : {"pl_PL", "en_US", "en_GB", "de_DE", "C"}) {
        const QLocale locale{QString::fromLatin1(name)};
        QTest::newRow(name) << QString::fromLatin1(name)
                            << header + record(Morning, locale) +
                                   record(Morning.addSecs(60), locale, 1)
                            << 2 << 0 << Morning << day0;
    }
    // Day 5 and month 3 could be swapped without giving an impossible date, so the expected 5
    // March, not 3 May, shows that the file's own shape wins over the reading machine's.
    QTest::newRow("en_GB file read under pl_PL")
        << "pl_PL" << header + record(Morning, QLocale(QStringLiteral("en_GB"))) << 1 << 0
        << Morning << day0;
    QTest::newRow("unreadable settings file read under de_DE")
        << "de_DE" << header + record(Morning, QLocale::c()) << 1 << 0 << Morning << day0;
    // A field that holds no number costs only its own value: the record is still counted, nothing
    // is skipped, and the field becomes NaN. "1a" is no number, although it begins with one.
    QTest::newRow("no numbers and blanks make gaps")
        << "pl_PL" << header + recordWith({"---", "", "  ", "1a", "-05"}) << 1 << 0 << Morning
        << "nan nan nan nan -5";
    // Comma and point are both decimal marks whatever the locale, and leading zeros do not change
    // the base: "-012" is -12.
    QTest::newRow("decimal comma and point, blanks around")
        << "pl_PL" << recordWith({" 21,5", "-0.5 ", "+7", "100", "-012"}) << 1 << 0 << Morning
        << "21.5 -0.5 7 100 -12";
    QTest::newRow("LF line ends") << "pl_PL" << header + recordWith({"1", "2", "3", "4", "5"}, "\n")
                                  << 1 << 0 << Morning << "1 2 3 4 5";
    // The undamaged line from which the rows below are made. Each works on a copy, as
    // QByteArray::replace() changes its object. Where the damaged line should be skipped, an
    // intact one follows it, to show that reading picks up again at the next line.
    QByteArray line = recordWith({"1", "2", "3", "4", "5"});
    // A record has 32 fields. Cutting off the last one, "WYL", leaves 31, so the line is skipped
    // and only the intact one after it counts.
    QTest::newRow("31 fields") << "pl_PL" << QByteArray(line).replace(";WYL\r\n", "\r\n") + line
                               << 1 << 1 << Morning << "1 2 3 4 5";
    // A separator before the line end adds an empty 33rd field. Even an empty extra field makes
    // the line no record.
    QTest::newRow("33 fields") << "pl_PL" << QByteArray(line).replace("\r\n", ";\r\n") + line << 1
                               << 1 << Morning << "1 2 3 4 5";
    QTest::newRow("plain ; inside a field")
        << "pl_PL" << QByteArray(line).replace(";Pt100;", ";Pt;100;") + line << 1 << 1 << Morning
        << "1 2 3 4 5";
    // The same semicolon as in the row above, but within quotes it is text: the record keeps its
    // 32 fields and nothing is skipped.
    QTest::newRow("quoted ; inside a field")
        << "pl_PL" << QByteArray(line).replace(";Pt100;", ";\"Pt;100\";") << 1 << 0 << Morning
        << "1 2 3 4 5";
    // Within quotes a doubled quote stands for one quote, and CR LF or LF does not end the record.
    // A reader that split the bytes at line ends first would see three broken lines here instead
    // of one record.
    QTest::newRow("quoted quote, CR LF and LF inside fields")
        << "pl_PL"
        << QByteArray(line).replace(";Pt100;", ";\"a\"\"b\r\nc\nd\";").replace(";002;", ";\"002\";")
        << 1 << 0 << Morning << "1 2 3 4 5";
    // An open quote must not swallow the rest of the file: the damaged line is given up and the
    // record after it is still found.
    QTest::newRow("quote that never closes")
        << "pl_PL" << QByteArray(line).replace(";Pt100;", ";\"Pt100;") + line << 1 << 1 << Morning
        << "1 2 3 4 5";
    // Two damaged copies, one in the date and one in the time, before the intact line, hence two
    // skipped. The 33 fits neither a day nor a month.
    QTest::newRow("unreadable date and time")
        << "pl_PL"
        << QByteArray(line).replace("5.03.2024", "2024/33/5") +
               QByteArray(line).replace("09:05:07", "9 h 05") + line
        << 1 << 2 << Morning << "1 2 3 4 5";
    // Eight-byte times next to the ones the monitor writes: a field out of range, a byte just
    // past the digits in place of one.
    QByteArray nearTimes;
    // In ASCII ':' follows '9' and '/' comes just before '0', so "09:05:0:" and "0/:05:07" catch a
    // digit test that is off by one at either end. Six texts give six skipped lines; a new one
    // here needs the count in the row below raised.
    for (const char* time :
         {"09:60:07", "09:05:60", "24:05:07", "09:05:0:", "0/:05:07", "09-05-07"})
        nearTimes += QByteArray(line).replace("09:05:07", time);
    QTest::newRow("times that are no time")
        << "pl_PL" << nearTimes + line << 1 << 6 << Morning << "1 2 3 4 5";
    // An empty line counts as a skipped one, unlike the header.
    QTest::newRow("empty line") << "pl_PL"
                                << "\r\n" + line << 1 << 1 << Morning << "1 2 3 4 5";
    QTest::newRow("header only") << "pl_PL" << header << 0 << 0 << QDateTime() << QString();
    QTest::newRow("empty file") << "pl_PL" << QByteArray() << 0 << 0 << QDateTime() << QString();
    QByteArray binary;
    // Byte 10 is the line feed, so each run of 0..255 holds exactly one line end and four runs
    // give four skipped lines. The 245 bytes after the last line feed are an unfinished line and
    // are not counted.
    for (int repeat = 0; repeat < 4; ++repeat)
        for (int b = 0; b < 256; ++b)
            binary += char(b);
    QTest::newRow("binary: one skipped line per LF")
        << "pl_PL" << binary << 0 << 4 << QDateTime() << QString();
    // Bytes without a line end normally wait for the rest, as in unfinishedRecordWaitsForItsEnd().
    // 200000 of them are too many for one record, so they are given up and counted as one skipped
    // line, without an error.
    QTest::newRow("binary without line ends")
        << "pl_PL" << QByteArray(200000, '\x01') << 0 << 1 << QDateTime() << QString();
}

void TestChartLog::read() {
    QFETCH(QString, locale);
    QFETCH(QByteArray, bytes);
    QFETCH(int, records);
    QFETCH(int, skipped);
    QFETCH(QDateTime, firstTime);
    QFETCH(QString, firstMeasured);
    QVERIFY(writeFile(logPath_, bytes, QIODevice::WriteOnly));

    TemperatureLog log(logPath_, QLocale(locale));
    log.readNew();
    // Skipped lines are not an error: even the empty file and the binary ones must leave the
    // message empty.
    QVERIFY2(log.error().isEmpty(), qPrintable(log.error()));
    QCOMPARE(int(log.records().size()), records);
    QCOMPARE(int(log.skipped()), skipped);
    // Without a record, front() would read from an empty container. The keys are seconds since the
    // epoch held as doubles, which represent whole seconds of this size exactly, so an exact
    // comparison is right.
    if (records > 0) {
        QCOMPARE(log.records().keys.front(), double(firstTime.toSecsSinceEpoch()));
        QCOMPARE(measured(log.records(), 0), firstMeasured);
    }
    // The reader object still exists here, so this shows that it closes the file after reading and
    // not merely when it is destroyed.
    QCOMPARE(openDescriptors(logPath_), 0);
}

// Values in new rows must be exact in a float, as 4.25 is. A value such as 4.3 is rounded to float
// by temperatureValue() and would differ from the double in the table.
void TestChartLog::temperatureTexts_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("value"); // NaN: no number
    const double none = std::nan("");
    QTest::newRow("025") << QByteArray("025") << 25.0;
    QTest::newRow("-05") << QByteArray("-05") << -5.0;
    QTest::newRow("---") << QByteArray("---") << none;
    QTest::newRow("empty") << QByteArray("") << none;
    QTest::newRow("blank") << QByteArray(" ") << none;
    QTest::newRow("sign alone") << QByteArray("-") << none;
    QTest::newRow("comma") << QByteArray("4,25") << 4.25;
    // A point without digits after it is still a number, whereas "12x" and "1.2.3" are refused
    // although they begin with one: the whole text has to fit.
    QTest::newRow("trailing point") << QByteArray("4.") << 4.0;
    QTest::newRow("letters after") << QByteArray("12x") << none;
    QTest::newRow("two points") << QByteArray("1.2.3") << none;
}

void TestChartLog::temperatureTexts() {
    QFETCH(QByteArray, text);
    QFETCH(double, value);
    const float got = temperatureValue(text.constData(), text.size());
    // NaN does not equal itself under ==, so the rows without a number are tested with isnan(),
    // and the message shows the number that came out instead.
    if (std::isnan(value))
        QVERIFY2(std::isnan(got), qPrintable(QString::number(double(got))));
    else
        QCOMPARE(double(got), value);
}

void TestChartLog::unfinishedRecordWaitsForItsEnd() {
    const QLocale polish(QStringLiteral("pl_PL"));
    const QByteArray second = record(Morning.addSecs(60), polish, 1);
    // The cuts leave a single byte, a piece of forty bytes, and a record that lacks only its LF.
    // The last one shows that a CR alone does not complete a record. Each pass rewrites the file
    // and starts with a new reader.
    for (const qsizetype cut : {qsizetype(1), qsizetype(40), second.size() - 1}) {
        QVERIFY(writeFile(logPath_,
                          sample::headerLine() + record(Morning, polish) + second.left(cut),
                          QIODevice::WriteOnly));
        TemperatureLog log(logPath_, polish);
        QCOMPARE(log.readNew().added, std::size_t(1));
        // Half a record must not be counted as broken; otherwise it would stay in the count after
        // its other half arrives and it turns out to be good.
        QCOMPARE(log.skipped(), 0);
        // Appends exactly the bytes held back, so the file now has two whole records. One added,
        // not two, means that the first was not delivered again.
        QVERIFY(writeFile(logPath_, second.mid(cut), QIODevice::Append));
        QCOMPARE(log.readNew().added, std::size_t(1));
        QCOMPARE(log.skipped(), 0);
        QCOMPARE(log.records().keys.back(), double(Morning.addSecs(60).toSecsSinceEpoch()));
    }
}

// What was read is not read again: a change in place past the file's first bytes and before
// the read position goes unseen, and the file is not held open between reads.
void TestChartLog::appendedBytesAreReadOnce() {
    const QLocale polish(QStringLiteral("pl_PL"));
    const QByteArray first = recordWith({"1", "2", "3", "4", "5"});
    const QByteArray start = sample::headerLine() + first.repeated(35);
    // Keeps the edit below, which begins at start.size(), clear of the first 4096 bytes. A change
    // near the start makes the reader take the file for another one, as replacedFileIsReadAnew()
    // shows, and it would then be read whole.
    QVERIFY(start.size() > 4096);
    QVERIFY(writeFile(logPath_, start + first.repeated(5), QIODevice::WriteOnly));
    TemperatureLog log(logPath_, polish);
    log.readNew();
    {
        QFile file(logPath_);
        // ReadWrite opens the file without emptying it, which WriteOnly would do.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(start.size()));
        // The new line must be as long as the one it overwrites, so that the lines behind it stay
        // where they are. One-digit values in both give equal lengths, and the comparison with
        // first.size() checks it.
        QVERIFY(file.write(recordWith({"9", "9", "9", "9", "9"})) == first.size());
    }
    QVERIFY(writeFile(logPath_, record(Morning.addSecs(60), polish, 1), QIODevice::Append));
    QCOMPARE(log.readNew().added, std::size_t(1));
    // The file began with 35 records and 5 more, so index 35 is the first after `start`, the one
    // overwritten on disk with nines. It still shows the old values, and the total is 40 + 1.
    QCOMPARE(measured(log.records(), 35), QStringLiteral("1 2 3 4 5"));
    QCOMPARE(log.records().size(), std::size_t(41));
    QCOMPARE(log.readNew().added, std::size_t(0));
    QCOMPARE(openDescriptors(logPath_), 0);
}

void TestChartLog::shorterFileIsReadAnew() {
    const QLocale polish(QStringLiteral("pl_PL"));
    // The junk line gives the first reading a skipped count of 1, so that the 0 expected at the
    // end proves the count is cleared along with the records.
    QVERIFY(writeFile(logPath_, sample::headerLine() + record(Morning, polish) + "junk\r\n",
                      QIODevice::WriteOnly));
    TemperatureLog log(logPath_, polish);
    log.readNew();
    QCOMPARE(log.skipped(), 1);
    // A single record without header is shorter than what has been read, so the old read position
    // now lies past the end of the file.
    QVERIFY(writeFile(logPath_, record(Morning.addSecs(120), polish), QIODevice::WriteOnly));
    const TemperatureLog::Update update = log.readNew();
    QVERIFY(update.restarted);
    QCOMPARE(log.records().size(), std::size_t(1));
    QCOMPARE(log.records().keys.front(), double(Morning.addSecs(120).toSecsSinceEpoch()));
    QCOMPARE(log.skipped(), 0);
}

void TestChartLog::missingFileIsReportedAndFoundLater() {
    const QLocale polish(QStringLiteral("pl_PL"));
    // A FIFO or a directory in place of the log is reported at once, without waiting.
    const QString fifo = dir_->filePath(QStringLiteral("fifo.csv"));
    // Opening a FIFO for reading normally blocks until somebody opens it for writing. Nobody does
    // here, so a reader that opened it in the plain way would hang the test instead of failing it.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {fifo, dir_->path()}) {
        TemperatureLog other(path, polish);
        other.readNew();
        QVERIFY2(!other.error().isEmpty(), qPrintable(path));
        QCOMPARE(other.records().size(), std::size_t(0));
    }
    TemperatureLog log(logPath_, polish);
    log.readNew();
    QVERIFY(!log.error().isEmpty());
    QVERIFY(
        writeFile(logPath_, sample::headerLine() + record(Morning, polish), QIODevice::WriteOnly));
    // The same reader object recovers by itself once the file appears: the next readNew() delivers
    // the record and clears the message, with no need to construct it again.
    QCOMPARE(log.readNew().added, std::size_t(1));
    QVERIFY(log.error().isEmpty());
}

// A log replaced under its name, or rewritten in place, is read from its start: none of the
// old records stay and nothing of the new file is read from the old offset.
void TestChartLog::replacedFileIsReadAnew_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("newRecords");
    for (const char* how : {"rename", "copy in place"})
        for (const int records : {1, 3, 40}) // shorter, a little longer, far longer
            QTest::newRow(qPrintable(QStringLiteral("%1, %2 records").arg(how).arg(records)))
                << QString::fromLatin1(how) << records;
}

void TestChartLog::replacedFileIsReadAnew() {
    QFETCH(QString, how);
    QFETCH(int, newRecords);
    const QLocale polish(QStringLiteral("pl_PL"));
    QByteArray old = sample::headerLine();
    // The old file holds two records, the yardstick for the row's one, three or forty new ones.
    for (int m = 0; m < 2; ++m)
        old += record(Morning.addSecs(60 * m), polish, m);
    QVERIFY(writeFile(logPath_, old, QIODevice::WriteOnly));
    TemperatureLog log(logPath_, polish);
    QCOMPARE(log.readNew().added, std::size_t(2));

    // Both files begin with the same header and differ only from the first date on. With three or
    // forty records the new file is longer than the old one, so its size alone does not give the
    // change away.
    const QDateTime later = Morning.addDays(3);
    QByteArray fresh = sample::headerLine();
    for (int m = 0; m < newRecords; ++m)
        fresh += record(later.addSecs(60 * m), polish, 500 + m);
    // rename() puts a different file under the old name, while the other branch keeps the file and
    // changes its contents. The reader has to notice both.
    if (how == QLatin1String("rename")) {
        const QString other = dir_->filePath(QStringLiteral("new.csv"));
        QVERIFY(writeFile(other, fresh, QIODevice::WriteOnly));
        QCOMPARE(
            ::rename(QFile::encodeName(other).constData(), QFile::encodeName(logPath_).constData()),
            0);
    } else {
        QVERIFY(writeFile(logPath_, fresh, QIODevice::WriteOnly | QIODevice::Truncate));
    }
    const TemperatureLog::Update update = log.readNew();
    QVERIFY(update.restarted);
    // A fresh reader of the same file is the reference. The check of the first key below it makes
    // sure that what both agree on really is the new file's data.
    TemperatureLog whole(logPath_, polish);
    whole.readNew();
    QCOMPARE(difference(log.records(), whole.records()), QString());
    QCOMPARE(log.records().keys.front(), double(later.toSecsSinceEpoch()));
    QCOMPARE(log.skipped(), 0);
}

// An alarm log emptied (or replaced) loses its marks, and the reader says so, so the chart draws
// them anew.
void TestChartLog::truncatedAlarmLogIsReadAnew() {
    const QLocale polish(QStringLiteral("pl_PL"));
    const QString path = dir_->filePath(QString::fromLatin1(AlarmLogName));
    const QString over = QStringLiteral("Przekroczona Temperatura - K1");
    QVERIFY(writeFile(path,
                      sample::alarmLine(Morning, over, polish) +
                          sample::alarmLine(Morning.addSecs(60), over, polish),
                      QIODevice::WriteOnly));
    AlarmLog log(path, polish);
    QCOMPARE(log.readNew().added, std::size_t(2));
    // Emptying the file adds nothing, so `added` alone would look like a quiet interval.
    // `restarted` is what tells the caller that the marks it has drawn are gone.
    QVERIFY(writeFile(path, QByteArray(), QIODevice::WriteOnly | QIODevice::Truncate));
    const AlarmLog::Update update = log.readNew();
    QVERIFY(update.restarted);
    QCOMPARE(update.added, std::size_t(0));
    QVERIFY(log.marks(AlarmKind::Alarm).keys.empty());
    // Rewritten in place with one line of another day: only that line.
    QVERIFY(writeFile(path, sample::alarmLine(Morning.addDays(1), over, polish),
                      QIODevice::WriteOnly | QIODevice::Truncate));
    log.readNew();
    // 6.03.2024 and 7.03.2024 are equally long, so this rewrite leaves the size unchanged and the
    // reader can tell it only by the contents.
    QVERIFY(writeFile(path, sample::alarmLine(Morning.addDays(2), over, polish),
                      QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(log.readNew().restarted);
    QCOMPARE(log.marks(AlarmKind::Alarm).keys,
             std::vector<double>{double(Morning.addDays(2).toSecsSinceEpoch())});
}

void TestChartLog::wrongFileIsRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("records");
    const QLocale polish(QStringLiteral("pl_PL"));
    QByteArray text;
    for (int i = 0; i < 40; ++i)
        text += "Lorem ipsum dolor sit amet; consectetur adipiscing elit\n";
    QTest::newRow("text of many lines") << text << true << 0;
    // The record at the end would be valid, but it comes after forty lines that are none: by then
    // the file has been refused, so no record is delivered.
    QTest::newRow("text, then records") << text + record(Morning, polish) << true << 0;
    // Each text line is 56 bytes, so its line ends are at 55, 111 and 167. The search from 150
    // finds 167, and left(168) keeps exactly three whole lines: too few for a refusal.
    QTest::newRow("a few bad lines, then records")
        << sample::headerLine() + text.left(text.indexOf('\n', 150) + 1) + record(Morning, polish)
        << false << 1;
    QTest::newRow("header only") << sample::headerLine() << false << 0;
    // Two megabytes without a line end lead to a refusal, while the 200000 bytes in read_data()
    // are only one skipped line without an error.
    QTest::newRow("two megabytes without a line end")
        << QByteArray(2 << 20, 'x') + "\n" + record(Morning, polish) << true << 0;
    // Once a record has been seen at the start, the same forty lines no longer cause a refusal;
    // they are merely skipped.
    QTest::newRow("records, then text") << record(Morning, polish) + text << false << 1;
}

// A file that shows no record among its first lines is refused with a message and is not read
// further; a log with a few broken lines is read as ever.
void TestChartLog::wrongFileIsRefused() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, refused);
    QFETCH(int, records);
    QVERIFY(writeFile(logPath_, bytes, QIODevice::WriteOnly));
    TemperatureLog log(logPath_, QLocale(QStringLiteral("pl_PL")));
    log.readNew();
    QCOMPARE(log.refused(), refused);
    // The message and the flag go together: a refused file has a message, an accepted one has
    // none.
    QCOMPARE(log.error().isEmpty(), !refused);
    QCOMPARE(int(log.records().size()), records);
    // The alarm reader holds to the same rule.
    const QString alarms = dir_->filePath(QString::fromLatin1(AlarmLogName));
    QVERIFY(writeFile(alarms, bytes, QIODevice::WriteOnly));
    AlarmLog alarmLog(alarms, QLocale(QStringLiteral("pl_PL")));
    alarmLog.readNew();
    // Only the refused rows say anything about the alarm reader. The others hold temperature
    // records, which are not alarm lines, so what it makes of them is left open.
    if (refused) QVERIFY(!alarmLog.error().isEmpty());
}

// A terabyte of nothing (a sparse file) is refused after its first read, with memory for a few
// records at most, and reading it again costs nothing.
void TestChartLog::hugeSparseFileIsRefused() {
    const QString path = dir_->filePath(QStringLiteral("ogromny.csv"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 1 << 40 is one tebibyte and does not fit an int, so the shift has to be done in qint64.
        // Growing a file this way stores no data, but some file systems do not allow it, and then
        // the test is skipped.
        if (!file.resize(qint64(1) << 40)) QSKIP("no sparse files on this file system");
    }
    for (const QString& name : {path}) {
        TemperatureLog log(name, QLocale(QStringLiteral("pl_PL")));
        log.readNew();
        QVERIFY(log.refused());
        QVERIFY(!log.error().isEmpty());
        QCOMPARE(log.records().size(), std::size_t(0));
        // Room for at most 1048576 times, or 8 MiB of doubles. Memory reserved in proportion to
        // the file's size would go far beyond that.
        QVERIFY(log.records().keys.capacity() <= (std::size_t(1) << 20));
        // The refusal has to last: a second call, such as the chart's next refresh, must not start
        // over or clear the flag.
        log.readNew();
        QVERIFY(log.refused());
        AlarmLog alarms(name, QLocale(QStringLiteral("pl_PL")));
        alarms.readNew();
        QVERIFY(!alarms.error().isEmpty());
    }
}

// Bytes this process has read from files so far (Linux), or -1.
qint64 bytesRead() {
    // The rchar line of /proc/self/io counts the bytes that read calls have returned, from the
    // page cache as well as from the disk. Pages reached through a memory mapping are not
    // included, so a reader working that way would not show up in this number.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

// A log that `truncate -s 1T` made huge holds its records, then a hole of zeros: the zeros are
// one line that is no record, skipped without reading it through (a terabyte at a gigabyte a
// second would hold the window for a quarter of an hour), and a record after them is found.
void TestChartLog::logGrownBySparseZerosIsNotReadThrough() {
    const QLocale polish(QStringLiteral("pl_PL"));
    QByteArray bytes = sample::headerLine();
    for (int i = 0; i < 10; ++i)
        bytes += record(Morning.addSecs(60 * i), polish, i);
    QVERIFY(writeFile(logPath_, bytes, QIODevice::WriteOnly));
    TemperatureLog live(logPath_, polish);
    live.readNew();
    QCOMPARE(live.records().size(), std::size_t(10));
    constexpr qint64 Hole = qint64(16) << 30;
    {
        QFile file(logPath_);
        // QFile::resize() works here on the path without opening the file. The records stay in
        // front, and the 16 GiB added behind them read as zeros without taking up space.
        if (!file.resize(bytes.size() + Hole)) QSKIP("no sparse files on this file system");
    }
    // Taken after the first reading, so the sum covers what the live reader does with the hole and
    // with the record after it, and the whole pass of a fresh reader.
    const qint64 readBefore = bytesRead();
    if (readBefore < 0) QSKIP("no /proc/self/io");
    // The zeros have no line end yet, but they are already counted as one skipped line. The count
    // must not rise again when the line end arrives below, which the comparison with `whole`
    // confirms.
    live.readNew();
    QCOMPARE(live.records().size(), std::size_t(10));
    QCOMPARE(live.skipped(), 1);
    QVERIFY(!live.refused());
    // The CR LF ends the line of zeros, so that the record begins on a line of its own.
    QVERIFY(writeFile(logPath_, "\r\n" + record(Morning.addSecs(3600), polish), QIODevice::Append));
    live.readNew();
    QCOMPARE(live.records().size(), std::size_t(11));
    QCOMPARE(live.records().keys.back(), double(Morning.addSecs(3600).toSecsSinceEpoch()));
    TemperatureLog whole(logPath_, polish);
    whole.readNew();
    QCOMPARE(whole.records().size(), std::size_t(11));
    QCOMPARE(whole.skipped(), live.skipped());
    const qint64 read = bytesRead() - readBefore;
    // The limit is 64 MiB, a 256th of the hole, so even a single pass through the zeros would
    // break it.
    QVERIFY2(read < (qint64(64) << 20), qPrintable(QString::number(read)));
}

void TestChartLog::sameRecordsWholeAndInPieces_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<qsizetype>>("cuts"); // file sizes at which the chart reads
    const QLocale polish(QStringLiteral("pl_PL"));
    const QByteArray header = sample::headerLine();
    const QByteArray line = recordWith({"1", "2", "3", "4", "5"});

    // A quoted field holding line ends whose closing quote is the 4096th byte of its record.
    const qsizetype at = line.indexOf(";Pt100;") + 2;
    const qsizetype filler = 4095 - at;
    QByteArray text(filler, 'a');
    for (qsizetype i = 100; i < filler; i += 100)
        text[i] = '\n';
    // left(at - 1) keeps the line up to and including the ';', and mid(at + 4) continues with the
    // ';' after Pt100, so exactly the five characters of that field are exchanged for the quoted
    // text.
    const QByteArray quoted = line.left(at - 1) + '"' + text + '"' + line.mid(at + 4);
    QCOMPARE(quoted.indexOf('"', at), qsizetype(4095));
    const QByteArray before = header + line;
    const qsizetype closing = before.size() + 4095;
    // When the quote is the last byte present, the reader cannot know yet whether it closes the
    // field or is the first half of a doubled one. It must decide as it would with the next byte
    // in view.
    QTest::newRow("quote closing at the 4096th byte, read right after it")
        << before + quoted + line << QList<qsizetype>{closing + 1};
    // The first cut stops just short of the quote; the second comes one byte after it, when its
    // meaning is settled.
    QTest::newRow("quote closing at the 4096th byte, read before it")
        << before + quoted + line << QList<qsizetype>{closing, closing + 2};
    // Here the quote is doubled and the cut falls between the two halves, so a reader that took
    // the first for the closing one would go on outside the quotes and find other records than the
    // whole reading does.
    QTest::newRow("quoted quote at the 4096th byte")
        << before + QByteArray(quoted).replace(4095, 1, "\"\"") + line
        << QList<qsizetype>{closing + 1};

    // Five-minute records, then a long stretch of one-minute records with a ten-minute outage:
    // a gap at one-minute records, none at five.
    QByteArray spaced = header;
    qint64 second = 0;
    // `second` runs on into the next loop, so the one-minute stretch begins 300 s after the last
    // five-minute record and the times rise throughout.
    for (int i = 0; i < 5000; ++i, second += 300)
        spaced += record(Morning.addSecs(second), polish, i);
    const qsizetype firstPart = spaced.size();
    // ++i comes before the test in the step, so the 600 s lie between records 1999 and 2000 of
    // this stretch. For one-minute records the threshold is 180 s, as gapsAndDecimation() shows,
    // so this counts as an outage there.
    for (int i = 0; i < 4500; ++i, second += i == 2000 ? 600 : 60)
        spaced += record(Morning.addSecs(second), polish, i);
    // At the cut the reader in pieces has seen only five-minute spacing. Whatever it concluded
    // from that about gaps must be brought into line once the one-minute records arrive.
    QTest::newRow("gaps: five-minute records, then one-minute records")
        << spaced << QList<qsizetype>{firstPart};

    // Line ends and long lines cut anywhere.
    QByteArray mixed = header + line + "\r\n" + QByteArray(100 << 10, 'y') + "\r\n" + line +
                       QByteArray(line).replace(";Pt100;", ";\"P;t\r\n1\"\"00\";") + line;
    QList<qsizetype> everyFew;
    // Each cut costs a reading, so only the header and the 600 bytes after it are cut at every
    // byte. Beyond that the step is 997, which puts the cuts at shifting places in the lines and
    // several times inside the 102400 bytes of 'y'.
    for (qsizetype cut = 1; cut < mixed.size(); cut += cut < header.size() + 600 ? 1 : 997)
        everyFew << cut;
    QTest::newRow("broken lines, cut at every byte and every 997 bytes") << mixed << everyFew;
    QList<qsizetype> crlf;
    // A file of i + 1 bytes ends with the CR at i and gets its LF with the next piece. This
    // includes the CR inside the quoted field, where the pair is text and not a line end.
    for (qsizetype i = 0; i < mixed.size(); ++i)
        if (mixed[i] == '\r') crlf << i + 1;
    QTest::newRow("cut between CR and LF") << mixed << crlf;
}

// The records, their times and the gaps between them do not depend on how the bytes arrived.
void TestChartLog::sameRecordsWholeAndInPieces() {
    QFETCH(QByteArray, bytes);
    QFETCH(QList<qsizetype>, cuts);
    const QLocale polish(QStringLiteral("pl_PL"));
    QVERIFY(writeFile(logPath_, bytes, QIODevice::WriteOnly));
    TemperatureLog whole(logPath_, polish);
    whole.readNew();
    // Two empty results would also be equal, so the comparison below means something only if the
    // reference found records.
    QVERIFY(whole.records().size() > 0);

    QVERIFY(writeFile(logPath_, QByteArray(), QIODevice::WriteOnly));
    TemperatureLog pieces(logPath_, polish);
    qsizetype written = 0;
    // The last piece brings the file to its full size. The cuts must rise, since each piece is the
    // stretch from `written` to the next cut.
    cuts << bytes.size();
    for (const qsizetype cut : cuts) {
        QVERIFY(writeFile(logPath_, bytes.mid(written, cut - written), QIODevice::Append));
        written = cut;
        // Growth must never be taken for a replacement, not even from an empty file or from one
        // that held a single byte when its beginning was first seen.
        QVERIFY(!pieces.readNew().restarted);
    }
    QCOMPARE(difference(pieces.records(), whole.records()), QString());
    QCOMPARE(pieces.skipped(), whole.skipped());
    QCOMPARE(pieces.gapThreshold(), whole.gapThreshold());
    QCOMPARE(pieces.gapStarts(), whole.gapStarts());
}

void TestChartLog::everyRecordAtItsOwnTime_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("from"); // UTC; records every minute for a day and a half
    // Summer time begins and ends; Lord Howe moves by half an hour at 02:00, Santiago and
    // São Paulo at midnight (the day's start falls into the gap).
    QTest::newRow("Warsaw, spring")
        << QByteArray("Europe/Warsaw") << QDateTime(QDate(2024, 3, 30), QTime(12, 0), Qt::UTC);
    QTest::newRow("Warsaw, autumn")
        << QByteArray("Europe/Warsaw") << QDateTime(QDate(2024, 10, 26), QTime(12, 0), Qt::UTC);
    QTest::newRow("Lord Howe, spring")
        << QByteArray("Australia/Lord_Howe") << QDateTime(QDate(2023, 9, 30), QTime(0, 0), Qt::UTC);
    QTest::newRow("Lord Howe, autumn")
        << QByteArray("Australia/Lord_Howe") << QDateTime(QDate(2023, 4, 1), QTime(0, 0), Qt::UTC);
    QTest::newRow("Santiago, spring")
        << QByteArray("America/Santiago") << QDateTime(QDate(2023, 9, 2), QTime(12, 0), Qt::UTC);
    QTest::newRow("Sao Paulo, spring")
        << QByteArray("America/Sao_Paulo") << QDateTime(QDate(2018, 11, 3), QTime(12, 0), Qt::UTC);
    QTest::newRow("UTC") << QByteArray("UTC")
                         << QDateTime(QDate(2024, 3, 30), QTime(12, 0), Qt::UTC);
}

// Records written every minute by a clock that follows the zone's changes come back at the
// instants they were taken, one minute apart, across the hour skipped and the hour repeated.
void TestChartLog::everyRecordAtItsOwnTime() {
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, from);
    // For a zone it does not know, the C library falls back to UTC, where the clock never changes:
    // the test would pass without having tested a transition.
    if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/") + QString::fromLatin1(zone)))
        QSKIP("time zone data missing");
    // Set before the first local time is formed and kept until the end, so writing and reading
    // happen in the same zone.
    const ZoneScope scope(zone);
    const QLocale polish(QStringLiteral("pl_PL"));
    const int count = 36 * 60;
    QByteArray bytes = sample::headerLine();
    QByteArray alarms;
    const qint64 start = from.toSecsSinceEpoch();
    for (int m = 0; m < count; ++m) {
        // The steps are taken in absolute seconds, so the written clock jumps as a real one does.
        // In Warsaw's autumn row, minutes 720 and 780 are both written as 02:00 and must come back
        // 3600 s apart; in the spring row, 01:59 at minute 779 is followed by 03:00 at minute 780.
        const QDateTime at = QDateTime::fromSecsSinceEpoch(start + 60 * m, Qt::LocalTime);
        bytes += record(at, polish, m);
        alarms += sample::alarmLine(at, QStringLiteral("Utracono połączenie #1#"), polish);
    }
    QVERIFY(writeFile(logPath_, bytes, QIODevice::WriteOnly));
    TemperatureLog log(logPath_, polish);
    log.readNew();
    QCOMPARE(int(log.records().size()), count);
    const QString alarmPath = dir_->filePath(QString::fromLatin1(AlarmLogName));
    QVERIFY(writeFile(alarmPath, alarms, QIODevice::WriteOnly));
    AlarmLog alarmLog(alarmPath, polish);
    alarmLog.readNew();
    // The alarm lines carry the same times as the records, so the repeated hour has to be resolved
    // in the same way by both readers.
    QCOMPARE(int(alarmLog.marks(AlarmKind::Link).keys.size()), count);
    for (int m = 0; m < count; ++m) {
        QCOMPARE(qint64(log.records().keys[std::size_t(m)]), start + 60 * m);
        QCOMPARE(qint64(alarmLog.marks(AlarmKind::Link).keys[std::size_t(m)]), start + 60 * m);
    }
}

void TestChartLog::oneMarkPerColumn_data() {
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<int>("columns");
    QTest::newRow("a day, 997 columns") << 1709625907.1 << 1709625907.1 + 86400 * 1.3 << 997;
    QTest::newRow("an hour, 1000 columns") << 1700000000.0 << 1700003600.0 << 1000;
    QTest::newRow("a year, 1873 columns") << 1672531200.3 << 1704067200.7 << 1873;
    QTest::newRow("ten minutes, 333 columns") << 1700000000.9 << 1700000601.3 << 333;
}

// Marks that share a second, and marks right at the edges of the pixel columns: one mark per
// column that has any, and a mark's column is the column of the records at its time.
void TestChartLog::oneMarkPerColumn() {
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(int, columns);
    std::vector<double> keys;
    for (int c = 0; c <= columns; ++c) {
        const double edge = columnEdge(from, to, columns, c);
        // Near 1.7 billion seconds neighbouring doubles are about 0.00000024 s apart, so
        // nextafter() gives a key just that far left of the edge. The whole seconds around it are
        // what a log can really contain.
        for (const double key :
             {std::nextafter(edge, -INFINITY), edge, std::floor(edge), std::ceil(edge)})
            for (int repeat = 0; repeat < 3; ++repeat) // several alarm lines in one second
                keys.push_back(key);
    }
    // The rounded keys of neighbouring edges can overlap when columns are narrow, so the order in
    // which they were made is not the order of time that a log's keys have.
    std::sort(keys.begin(), keys.end());
    std::vector<double> marks;
    decimateMarks(keys, from, to, columns, marks);
    std::set<int> expected;
    // The first and last edges also produce keys just outside the view, such as floor(from) when
    // `from` has a fraction. Those must not call for a mark.
    for (const double key : keys)
        if (key >= from && key <= to) expected.insert(columnOf(key, from, to, columns));
    std::set<int> drawn;
    // insert() reports false when the column is already there, so a second mark in one column
    // fails at once. The comparison of the sets below covers the rest: no column left without its
    // mark, and none marked without a key.
    for (const double key : marks)
        QVERIFY2(drawn.insert(columnOf(key, from, to, columns)).second,
                 qPrintable(QString::number(key, 'f', 6)));
    QCOMPARE(drawn, expected);
    // The records' columns agree with the marks'.
    const Columns layout = makeColumns(keys, {}, from, to, columns);
    QVERIFY(!layout.each);
    QCOMPARE(layout.level, -1); // edges not moved to summary blocks: few records per column
    // `start` has one entry more than there are columns: column c holds the records from start[c]
    // up to but not including start[c + 1], and an empty column has two equal entries.
    for (int c = 0; c < columns; ++c)
        for (std::size_t i = layout.start[std::size_t(c)]; i < layout.start[std::size_t(c) + 1];
             ++i)
            QCOMPARE(columnOf(keys[i], from, to, columns), c);
}

void TestChartLog::ambiguousDatesDecidedByTheWholeFile_data() {
    QTest::addColumn<QString>("written"); // the settings of the writing machine
    QTest::addColumn<QString>("reading"); // and of the reading one
    QTest::addColumn<QDate>("first");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("alarmDay"); // the one day with alarm lines; -1: every day
    // Days 13 to 20 cannot be months, so these lines can be read in one way only, and they settle
    // the earlier ones.
    QTest::newRow("d/M/yy, 1-20 December, read under M/d/yy")
        << "en_AU"
        << "en_US" << QDate(2023, 12, 1) << 20 << "d/M/yy" << -1;
    // Here each line on its own fits both shapes: 1/12/23 and 2/12/23 are successive days as
    // d/M/yy, but 12 January and 12 February as M/d/yy. Only the dates taken together show which
    // one is meant.
    QTest::newRow("d/M/yy, 1-12 December, read under M/d/yy")
        << "en_AU"
        << "en_US" << QDate(2023, 12, 1) << 12 << "d/M/yy" << -1;
    QTest::newRow("M/d/yy, 1-12 January, read under d/M/yy")
        << "en_US"
        << "en_AU" << QDate(2024, 1, 1) << 12 << "M/d/yy" << -1;
    // The reading machine's shape is the right one here, and it has to survive the check against
    // the whole file.
    QTest::newRow("d/M/yy, 3-25 March, read under d/M/yy")
        << "en_AU"
        << "en_AU" << QDate(2024, 3, 3) << 23 << "d/M/yy" << -1;
    // The alarm lines of one day fit both shapes: the temperature log beside them decides.
    QTest::newRow("d/M/yy, alarms of 5 December alone, read under M/d/yy")
        << "en_AU"
        << "en_US" << QDate(2023, 12, 1) << 20 << "d/M/yy" << 4;
    QTest::newRow("M/d/yy, alarms of 3 January alone, read under d/M/yy")
        << "en_US"
        << "en_AU" << QDate(2024, 1, 1) << 12 << "M/d/yy" << 2;
}

// Every record lands on the day it was written, whether the file is read whole or as it grows
// (the first day alone fits both shapes), and the log tells the shape it took.
void TestChartLog::ambiguousDatesDecidedByTheWholeFile() {
    QFETCH(QString, written);
    QFETCH(QString, reading);
    QFETCH(QDate, first);
    QFETCH(int, days);
    QFETCH(QString, format);
    QFETCH(int, alarmDay);
    const QLocale writer(written);
    QByteArray bytes = sample::headerLine();
    QByteArray alarms;
    std::vector<double> expected;
    std::vector<double> expectedMarks;
    qsizetype firstDay = 0;
    qsizetype alarmsFirstDay = 0;
    for (int d = 0; d < days; ++d) {
        for (int h = 0; h < 24; h += 6) {
            const QDateTime at(first.addDays(d), QTime(h, 30));
            bytes += record(at, writer, d * 24 + h);
            expected.push_back(double(at.toSecsSinceEpoch()));
            // Leaves out only the alarm line, as the record of this hour has already been added.
            // The temperature log covers every day even when the alarms cover one.
            if (alarmDay >= 0 && d != alarmDay) continue;
            alarms += sample::alarmLine(at, QStringLiteral("Utracono połączenie #1#"), writer);
            expectedMarks.push_back(double(at.toSecsSinceEpoch()));
        }
        // The byte counts after the first day are where the growing run splits both files. When
        // the alarms fall on a later day, the first part of the alarm log is empty.
        if (d == 0) {
            firstDay = bytes.size();
            alarmsFirstDay = alarms.size();
        }
    }
    const QString alarmPath = dir_->filePath(QString::fromLatin1(AlarmLogName));
    for (const bool growing : {false, true}) {
        QVERIFY(writeFile(logPath_, growing ? bytes.left(firstDay) : bytes, QIODevice::WriteOnly));
        QVERIFY(writeFile(alarmPath, growing ? alarms.left(alarmsFirstDay) : alarms,
                          QIODevice::WriteOnly));
        TemperatureLog log(logPath_, QLocale(reading));
        AlarmLog alarmLog(alarmPath, QLocale(reading));
        // As the window reads them: the alarm log after the temperature log.
        const auto readBoth = [&] {
            log.readNew();
            alarmLog.setPreferredDate(log.chosenDate());
            alarmLog.readNew();
        };
        readBoth();
        if (growing) {
            QVERIFY(writeFile(logPath_, bytes.mid(firstDay), QIODevice::Append));
            QVERIFY(writeFile(alarmPath, alarms.mid(alarmsFirstDay), QIODevice::Append));
            readBoth();
        }
        // In the growing run this includes the first day, read when nothing had settled its shape:
        // records already delivered must be moved to their right day once the later lines decide.
        const auto& keys = log.records().keys;
        QCOMPARE(std::vector<double>(keys.begin(), keys.end()), expected);
        QCOMPARE(alarmLog.marks(AlarmKind::Link).keys, expectedMarks);
        QCOMPARE(log.dateFormat(), format);
        QCOMPARE(log.skipped(), 0);
    }
}

// One-minute records with a half-hour outage and a sensor that reads "---" for a while.
void TestChartLog::gapsAndDecimation() {
    const QLocale polish(QStringLiteral("pl_PL"));
    const int count = 3000;
    const auto outage = [](qint64 m) { return m >= 1000 && m < 1030; };
    QVERIFY(sample::writeSampleFiles(dir_->path(), Morning, count, polish, outage));
    TemperatureLog log(logPath_, polish);
    log.readNew();
    // Minutes 1000 to 1029 are not written, so minute 999 is record 999 and minute 1030 is record
    // 1000. A gap is noted by the index of the first record after it, hence 1000, and the
    // threshold is three times the 60 s between records.
    QCOMPARE(log.records().size(), std::size_t(count - 30));
    QCOMPARE(log.gapThreshold(), 180.0);
    QCOMPARE(log.gapStarts(), std::vector<std::uint32_t>{1000});
    const double before = log.records().keys[999];
    const double after = log.records().keys[1000];

    const double from = log.records().keys.front();
    const double to = log.records().keys.back();
    const int k4 = seriesIndex(chart::Quantity::Measured, 3);
    // The view spans 2999 minutes, so a column covers about half an hour, 90 s and 18 s in turn:
    // many records to a column, one or two, and fewer than one.
    for (int columns : {100, 2000, 10000}) {
        Points points;
        decimate(log, k4, from, to, columns, points);
        QVERIFY(!points.keys.empty());
        QVERIFY(std::is_sorted(points.keys.begin(), points.keys.end()));
        // No line across the outage: a break lies between the last point before it and the
        // first after it.
        bool broken = false;
        // Written as i + 1 < size() because size() - 1 would wrap round to a huge number for an
        // empty list.
        for (std::size_t i = 0; i + 1 < points.keys.size(); ++i) {
            if (points.keys[i] <= before && points.keys[i + 1] >= after)
                QVERIFY2(std::isnan(points.values[i]) || std::isnan(points.values[i + 1]),
                         qPrintable(QString::number(columns)));
            if (points.keys[i] > before && points.keys[i] < after)
                broken = broken || std::isnan(points.values[i]);
        }
        QVERIFY(broken);
        // The "---" minutes of K4 (200..259 of the day) are a break, never a zero.
        QVERIFY(std::none_of(points.values.begin(), points.values.end(),
                             [](double v) { return v == 0; }));
        const auto lo = std::min_element(points.values.begin(), points.values.end(),
                                         [](double a, double b) { return !(b <= a); });
        QVERIFY(*lo >= 9.0);
        // Two points for each column and a few for breaks and ends: at 100 columns no more than
        // 208 points for 2970 records.
        QVERIFY(points.keys.size() <= std::size_t(2 * columns + 8));
    }
    Points fine;
    // Eighty minutes over 2000 columns leave room for a point per record, so point 20 is about
    // twenty minutes in, near minute 210 and within the "---" stretch. The ends, minutes 190 and
    // 270, lie outside it and must be numbers.
    decimate(log, k4, from + 190 * 60, from + 270 * 60, 2000, fine);
    QVERIFY(std::isnan(fine.values[20]));
    QVERIFY(!std::isnan(fine.values.front()));
    QVERIFY(!std::isnan(fine.values.back()));
}

void TestChartLog::bandHoldsEachColumnsLowAndHigh_data() {
    QTest::addColumn<int>("series");
    QTest::addColumn<int>("columns");
    QTest::newRow("K2, 50 columns") << seriesIndex(chart::Quantity::Measured, 1) << 50;
    QTest::newRow("K2, 700 columns") << seriesIndex(chart::Quantity::Measured, 1) << 700;
    // K4 reads "---" for an hour a day: columns of NaN only, and columns partly NaN.
    QTest::newRow("K4, 60 columns") << seriesIndex(chart::Quantity::Measured, 3) << 60;
    QTest::newRow("K4, 400 columns") << seriesIndex(chart::Quantity::Measured, 3) << 400;
    // The view of 178740 s gives about 137 s per column here, barely more than two records,
    // against roughly an hour in the row with 50 columns.
    QTest::newRow("K4, 1300 columns") << seriesIndex(chart::Quantity::Measured, 3) << 1300;
}

// Every stretch of a column (between gaps) is in the band at its key with the low and high a
// scan of its records gives; nothing of the band lies inside the outage.
void TestChartLog::bandHoldsEachColumnsLowAndHigh() {
    QFETCH(int, series);
    QFETCH(int, columns);
    const QLocale polish(QStringLiteral("pl_PL"));
    QVERIFY(sample::writeSampleFiles(dir_->path(), Morning, 3000, polish,
                                     [](qint64 m) { return m >= 1000 && m < 1030; }));
    TemperatureLog log(logPath_, polish);
    log.readNew();
    const auto& keys = log.records().keys;
    const auto& values = log.records().values[series];
    // The view begins and ends ten minutes inside the log, so there are records on both sides that
    // must not enter the first and last columns.
    const Columns layout = makeColumns(log, keys.front() + 600, keys.back() - 600, columns);
    QVERIFY(!layout.each);
    Band band;
    decimateBand(log, series, layout, band);
    QCOMPARE(band.lows.size(), band.keys.size());
    QCOMPARE(band.highs.size(), band.keys.size());
    QVERIFY(std::is_sorted(band.keys.begin(), band.keys.end()));

    const auto& gaps = log.gapStarts();
    int checked = 0;
    for (int c = 0; c < layout.count; ++c) {
        const std::size_t a = layout.start[std::size_t(c)];
        const std::size_t b = layout.start[std::size_t(c) + 1];
        // Splits the column's records into stretches [s, e) at the gaps. As a gap is noted by the
        // record after it, `e` stops in front of that record; starting at s + 1 keeps a stretch
        // that itself begins after a gap from ending at once.
        for (std::size_t s = a; s < b;) {
            std::size_t e = s + 1;
            while (e < b && std::find(gaps.begin(), gaps.end(), std::uint32_t(e)) == gaps.end())
                ++e;
            // A stretch of a single record is passed over; the count below makes sure that enough
            // others are checked.
            if (e - s >= 2) {
                // The starting values are the wrong way round on purpose: if the stretch holds
                // nothing but NaN they stay so, and lo > hi tells that there was no number.
                float lo = INFINITY, hi = -INFINITY;
                for (std::size_t i = s; i < e; ++i)
                    if (!std::isnan(values[i]))
                        lo = std::min(lo, values[i]), hi = std::max(hi, values[i]);
                // A stretch has its entry midway between its first and last record: for records at
                // 0, 60 and 120 s that is 60. The sum must be formed just as here, since it is
                // compared for equality below.
                const double key = (keys[s] + keys[e - 1]) / 2;
                // Its own entry, or inside a level stretch kept as its two ends.
                const auto at = std::lower_bound(band.keys.begin(), band.keys.end(), key);
                QVERIFY2(at != band.keys.end(), qPrintable(QString::number(c)));
                const std::size_t i = std::size_t(at - band.keys.begin());
                // If the key has no entry of its own, it lies between entries i - 1 and i. Both
                // must then have this stretch's low and high, or the band drawn between them would
                // be wrong here.
                const std::size_t j = *at == key ? i : i - 1;
                QVERIFY2(*at == key || i > 0, qPrintable(QString::number(c)));
                for (std::size_t k : {i, j}) {
                    if (lo > hi) { // no number in the stretch: the band breaks there
                        QVERIFY(std::isnan(band.lows[k]) && std::isnan(band.highs[k]));
                    } else {
                        QCOMPARE(band.lows[k], double(lo));
                        QCOMPARE(band.highs[k], double(hi));
                    }
                }
                ++checked;
            }
            s = e;
        }
    }
    // Guards against a pass in which hardly anything was compared, for example because most
    // columns were empty.
    QVERIFY(checked >= layout.count / 2);
    // The outage holds a break and no band.
    const double before = keys[999];
    const double after = keys[1000];
    bool broken = false;
    for (std::size_t i = 0; i < band.keys.size(); ++i) {
        // Minute 999 and minute 1030 themselves belong to the data; only keys strictly between
        // them lie in the outage, and at least one must be there to interrupt the band.
        if (band.keys[i] <= before || band.keys[i] >= after) continue;
        QVERIFY(std::isnan(band.lows[i]) && std::isnan(band.highs[i]));
        broken = true;
    }
    QVERIFY(broken);
}

void TestChartLog::summariesMatchAScan() {
    std::vector<float> values(5000);
    // A fixed seed gives the same values and ranges in each run, so a failure can be repeated.
    QRandomGenerator random(58);
    for (float& v : values)
        v = random.bounded(10) == 0 ? NAN : float(random.bounded(2000)) / 10.f - 50.f;
    MinMax summary;
    // extend() takes the whole series so far, not just the new part. The first step ends at 1234,
    // which is no multiple of 4, so the second has to continue from an uneven place.
    summary.extend(std::vector<float>(values.begin(), values.begin() + 1234));
    summary.extend(values); // grown in two steps, as a followed file is
    for (int trial = 0; trial < 2000; ++trial) {
        // `a` is at most 4999 and `b` may be 5000, one past the end. Equal bounds are allowed: the
        // range is empty, the low stays at +infinity, the high at -infinity and the count at 0,
        // and the summary must answer the same.
        std::size_t a = random.bounded(int(values.size()));
        std::size_t b = random.bounded(int(values.size()) + 1);
        if (a > b) std::swap(a, b);
        float lo = INFINITY, hi = -INFINITY;
        double sum = 0;
        std::size_t count = 0;
        for (std::size_t i = a; i < b; ++i) {
            if (std::isnan(values[i])) continue;
            lo = std::min(lo, values[i]), hi = std::max(hi, values[i]);
            sum += double(values[i]);
            ++count;
        }
        const auto got = summary.range(values, a, b);
        QCOMPARE(got.first, lo);
        QCOMPARE(got.second, hi);
        // The mean of a view: the same numbers counted, their sum to far below a tenth.
        const auto [blockSum, blockCount] = summary.sum(values, a, b);
        QCOMPARE(blockCount, count);
        // The summary adds the numbers in another order than this loop, so the last digits may
        // differ, and the sums are compared with a tolerance.
        QVERIFY2(std::abs(blockSum - sum) < 1e-6, qPrintable(QString::number(blockSum - sum)));
        // Runs through levels 0 to 3 in turn. Whichever level is asked for, the answer must be the
        // exact one and not that of whole blocks around the range.
        const std::size_t level = std::size_t(trial % 4);
        QCOMPARE(summary.rangeAtLevel(values, a, b, level), got);
    }
}

void TestChartLog::alarmLog() {
    const QLocale polish(QStringLiteral("pl_PL"));
    const QString path = dir_->filePath(QString::fromLatin1(AlarmLogName));
    // Four complete lines, one of them in the American shape, two that are no alarm lines (the
    // second lacks the bracket before the time), and a last one without its CR LF, which has to
    // wait.
    QByteArray lines =
        sample::alarmLine(Morning, QStringLiteral("Przekroczona Temperatura - K2"), polish) +
        sample::alarmLine(Morning.addSecs(5), QStringLiteral("Możliwe powstawanie rosy"), polish) +
        sample::alarmLine(Morning.addSecs(9), QStringLiteral("Nie można nawiązać połączenia #1#"),
                          polish) +
        "no date here\r\n(5.03.2024)09:05:07)x\r\n" +
        sample::alarmLine(Morning.addSecs(20), QStringLiteral("Utracono połączenie #2#"),
                          QLocale(QStringLiteral("en_US"))) +
        sample::alarmLine(Morning.addSecs(30), QStringLiteral("Utracono"), polish).chopped(2);
    QVERIFY(writeFile(path, lines, QIODevice::WriteOnly));
    AlarmLog log(path, polish);
    QCOMPARE(log.readNew().added, std::size_t(4));
    QCOMPARE(log.skipped(), 2);
    const AlarmLog::Marks& alarms = log.marks(AlarmKind::Alarm);
    // The references are kept across the next readNew(), and `link` is used again at the end, so
    // marks() must return the reader's own lists and not copies.
    const AlarmLog::Marks& link = log.marks(AlarmKind::Link);
    const double t0 = double(Morning.toSecsSinceEpoch());
    QCOMPARE(alarms.keys, (std::vector<double>{t0, t0 + 5}));
    QCOMPARE(link.keys, (std::vector<double>{t0 + 9, t0 + 20}));
    // A mark does not hold its text but an index into messages(), hence the two steps from the
    // mark to its wording.
    QCOMPARE(log.messages()[link.messages[1]], QStringLiteral("Utracono połączenie #2#"));
    QCOMPARE(log.messages()[alarms.messages[0]], QStringLiteral("Przekroczona Temperatura - K2"));
    QVERIFY(writeFile(path, "\r\n", QIODevice::Append)); // the unfinished line is complete now
    QCOMPARE(log.readNew().added, std::size_t(1));
    QCOMPARE(link.keys.back(), t0 + 30);
}

void TestChartLog::csvExport() {
    const QLocale polish(QStringLiteral("pl_PL"));
    // The five texts cover a leading zero, a negative number, the two kinds of missing value and a
    // decimal comma.
    QVERIFY(writeFile(logPath_,
                      sample::headerLine() + recordWith({"021", "-05", "---", "", "4,5"}) +
                          record(Morning.addSecs(3600), polish),
                      QIODevice::WriteOnly));
    TemperatureLog log(logPath_, polish);
    log.readNew();
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    const double t0 = double(Morning.toSecsSinceEpoch());
    QVERIFY(writeCsv(log, t0 - 1, t0 + 60, out)); // the second record lies outside
    // Numbers are written anew and not copied from the log: "021" becomes 21, and "4,5" becomes
    // 4.5, as a comma would start a new cell. A missing value leaves its cell empty, so each line
    // keeps its 16 columns.
    QCOMPARE(out.data(),
             QByteArray("czas,K1,K2,K3,K4,K5,TL K1,TL K2,TL K3,TL K4,TL K5,"
                        "TH K1,TH K2,TH K3,TH K4,TH K5\n"
                        "2024-03-05 09:05:07,21,-5,,,4.5,2,18,12,8,15,8,25,20,14,24\n"));
}

// Sets up a QCoreApplication without a display. The class is declared in a source file, so its
// generated moc code has to be included below, after the declaration.
QTEST_GUILESS_MAIN(TestChartLog)
#include "tst_chartlog.moc"
