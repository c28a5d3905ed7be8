// SPDX-License-Identifier: GPL-3.0-or-later
// The report as an inspector gets it: the CSV's rows and the PDF read back with poppler's
// pdftotext and pdffonts, on small folders whose figures are known by hand; the alarm desk's
// acknowledgements from a database made here and from one the alarm desk made itself; the
// program's options and its Polish errors.
#include "audit_trail.h"
#include "desk_fixture.h"
#include "report.h"
#include "sample_log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <ctime>
#include <sys/stat.h>

using namespace kpw;
using namespace kpw::inspection;

namespace {

// Used both to write the log's numbers and to render the report, so the PDF is expected with a
// decimal comma ("11,0") while the CSV keeps a point ("11.0") under the same locale.
const QLocale Polish(QStringLiteral("pl_PL"));
// Kept as bytes because both qputenv and the QTimeZone constructor take bytes; the requests
// convert it with fromLatin1. In December this zone is UTC+1, hence the +01:00 in the expected CSV
// times.
const QByteArray Zone("Europe/Warsaw");

// Replaces whatever the file held, since WriteOnly truncates. A file that cannot be opened and a
// short write both give false, so callers wrap it in QVERIFY. The QFile closes on return, so the
// bytes are on disk before another reader or program opens the path.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A cold room from `first` for `days` days, one record a minute: K1 at 5 °C (TL 2, TH 8) but
// 11 °C from 10:00 to 10:30 on the first day (an excursion of 30 min, 90 °C·min); K2 to K5 at
// 4 °C. Minutes for which `skip` holds are left out (the link was down).
QByteArray coldRoomLog(const QDate& first, int days, const std::function<bool(qint64)>& skip = {}) {
    // The header comes first even if `skip` drops every minute. Two results put end to end
    // therefore give a log with a second header in its middle, which brokenLogSaysSo relies on.
    QByteArray text = sample::headerLine();
    const QTimeZone tz(Zone);
    for (qint64 m = 0; m < qint64(days) * 1440; ++m) {
        // `skip` gets the minute counted from midnight of the first day, not the minute of the
        // day: 02:00 on the second day is 1440 + 120 = 1560.
        if (skip && skip(m)) continue;
        // Adding seconds to local midnight steps through elapsed time, so the record's clock time
        // follows the zone even over a clock change.
        const QDateTime at = QDateTime(first, QTime(0, 0), tz).addSecs(60 * m);
        // Starts from a full sample reading and then overwrites the limits and temperatures of the
        // five channels, so the figures the tests expect depend on the values set here.
        sample::Reading r = sample::dayReading(0);
        for (int k = 0; k < 5; ++k) {
            r.tl[k] = sample::degrees(2);
            r.th[k] = sample::degrees(8);
            r.measured[k] = sample::degrees(4);
        }
        // Minutes 600 to 629 are thirty readings of 11 °C, 3 °C above TH, which gives 30 × 3 = 90
        // °C·min. The reading at minute 630 is 5 °C again and ends the excursion at 10:30. Without
        // the day in the condition, only the first day has it, since m keeps counting past 1440.
        r.measured[0] = sample::degrees(m >= 600 && m < 630 ? 11 : 5);
        text += sample::recordLine(at, r, Polish);
    }
    return text;
}

// The alarm desk's database as the report reads it, with one acknowledgement.
bool writeDesk(const QString& path, qint64 raisedAt, qint64 acknowledgedAt, const QString& user,
               const QString& comment) {
    // Declared outside the inner block because the result must outlive the connection, which has
    // to be gone before removeDatabase is called.
    bool ok = false;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(path);
        QSqlQuery q(db);
        // The steps are chained so that the insert is prepared only once the table exists;
        // preparing it against an absent table would fail.
        ok = db.open() &&
             q.exec(QStringLiteral(
                 "CREATE TABLE acknowledgements (controller TEXT, channel TEXT, raised_at INTEGER, "
                 "acknowledged_at INTEGER, user_name TEXT, comment TEXT)")) &&
             q.prepare(QStringLiteral("INSERT INTO acknowledgements VALUES (?, ?, ?, ?, ?, ?)"));
        // One row that should match and two decoys: the same moment on K2, and K1 a day later
        // (86400 s). A report that matched by channel alone or by time alone could pick up a wrong
        // row.
        for (const auto& [channel, raised] :
             {std::pair{QStringLiteral("K1"), raisedAt}, std::pair{QStringLiteral("K2"), raisedAt},
              std::pair{QStringLiteral("K1"), raisedAt + 86400}}) {
            q.addBindValue(QStringLiteral("chlodnia-1"));
            q.addBindValue(channel);
            q.addBindValue(raised);
            q.addBindValue(acknowledgedAt);
            // The decoys carry another user name, so an acknowledgement taken from the wrong row
            // shows up in the expected text. The comment is the same in all three rows and could
            // not reveal it.
            q.addBindValue(channel == QStringLiteral("K1") && raised == raisedAt
                               ? user
                               : QStringLiteral("inny"));
            q.addBindValue(comment);
            // The first failure sticks: later rows are still bound but no longer executed, and the
            // caller gets false.
            ok = ok && q.exec();
        }
        db.close();
    }
    // Qt wants no QSqlDatabase or QSqlQuery object left on a connection when it is removed; the
    // block above has destroyed both. Removing it also frees the name "fixture" for another call.
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    return ok;
}

// Returns the text as pdftotext lays it out on standard output ("-"). If the file cannot be
// written or the tool does not run, the text is empty, so a check for expected words fails. A
// check that a word is absent would pass on empty text, so it needs a positive check beside it.
// Each call overwrites r.pdf in `dir`.
QString pdfText(const QByteArray& pdf, const QString& dir) {
    const QString path = dir + QStringLiteral("/r.pdf");
    if (!writeFile(path, pdf)) return {};
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Picks the rows whose first field is exactly `kind`; the semicolon in the prefix keeps a longer
// kind with the same beginning out. The split is on plain line breaks and knows nothing of quotes,
// so it suits fixtures whose fields hold no line break.
QStringList csvRows(const QByteArray& csv, const QString& kind) {
    QStringList out;
    for (const QString& line : QString::fromUtf8(csv).split(u'\n'))
        if (line.startsWith(kind + u';')) out << line;
    return out;
}

} // namespace

// Two levels of test: some slots call renderReport or prepareReport in this process, while program
// and acknowledgedOnTheDesk start the built program named by KPW58_RAPORT. Each test builds its
// own temporary folder, so they share nothing but the process's TZ and havePoppler_.
class TestInspectionReport : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    // Runs after the last test; tzset is needed because the C library keeps the zone it read
    // earlier until told to read TZ again.
    void cleanupTestCase() { qunsetenv("TZ"), tzset(); }
    void csvAndPdfOfAKnownFolder();
    void monthOnTwoPagesWithFontsEmbedded();
    void completeLogSaysSo();
    void brokenLogSaysSo();
    void zoneOfTheLogNotOfTheProcess();
    void acknowledgedOnTheDesk();
    void program_data();
    void program();

  private:
    // Set once in initTestCase. Where it is false, the tests skip from the first PDF check
    // onwards, so the CSV checks before that point still count.
    bool havePoppler_ = false;
};

void TestInspectionReport::initTestCase() {
    // Gives the process the log's zone whatever the machine is set to. zoneOfTheLogNotOfTheProcess
    // changes TZ and has to put this value back for the tests that follow.
    qputenv("TZ", Zone);
    tzset();
    havePoppler_ = !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() &&
                   !QStandardPaths::findExecutable(QStringLiteral("pdffonts")).isEmpty();
}

// Three days with an excursion, a gap of two hours on the second day, labels, address and serial
// number, and an acknowledgement on the desk: every figure where the inspector looks for it.
void TestInspectionReport::csvAndPdfOfAKnownFolder() {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/chlodnia-1");
    QVERIFY(QDir().mkpath(folder));
    const QDate first(2026, 12, 1);
    const QByteArray log =
        coldRoomLog(first, 3, [](qint64 m) { return m >= 1440 + 120 && m < 1440 + 240; });
    QVERIFY(writeFile(folder + QStringLiteral("/KPW58_Temperatury.csv"), log));
    QVERIFY(writeFile(folder + QStringLiteral("/KPW58_Alarmy.txt"),
                      sample::alarmLine(QDateTime(first.addDays(1), QTime(2, 0), QTimeZone(Zone)),
                                        QStringLiteral("Utracono połączenie #1#"), Polish)));
    QVERIFY(
        writeFile(folder + QStringLiteral("/kpw58.ini"), "adres = 10.0.0.9\nnr-seryjny = 0042\n"));
    const QString ini = dir.path() + QStringLiteral("/kpw58d.ini");
    // The trailing "; komentarz" and "# x" test that comments are cut from values, and the last
    // line that labels are split at commas while a label's value keeps its inner space. `katalog`
    // points at the folder being reported.
    QVERIFY(writeFile(ini,
                      QStringLiteral("[chlodnia-1]\nadres = 192.168.1.21 ; komentarz\nport = 5858\n"
                                     "nr-seryjny = 1001\nkatalog = %1\n"
                                     "etykiety = budynek=B2, pomieszczenie=chłodnia mięsa   # x\n")
                          .arg(folder)
                          .toUtf8()));
    const qint64 excursionStart =
        QDateTime(first, QTime(10, 0), QTimeZone(Zone)).toSecsSinceEpoch();
    const QString desk = dir.path() + QStringLiteral("/desk.sqlite");
    // The alarm is raised 30 s after the excursion's first reading, so the report has to match the
    // two without equal times. The acknowledgement at 600 s is the 10:10:00 expected in the CSV.
    // The semicolon in the comment is there to force quoting.
    QVERIFY(writeDesk(desk, excursionStart + 30, excursionStart + 600, QStringLiteral("Zofia Żółć"),
                      QStringLiteral("drzwi otwarte; zamknięte")));

    ReportRequest request;
    request.folder = folder;
    request.configuration = ini;
    request.first = first;
    // The last day is included: 1 to 3 December becomes a period ending at midnight on 4 December,
    // 259200 s long.
    request.last = first.addDays(2);
    request.zone = QString::fromLatin1(Zone);
    // Counted from zero, so these are K1 and K2. K3 to K5 are in the log too, which gives the
    // check that K3 is absent from the PDF its meaning.
    request.channels = {0, 1};
    request.deskDatabase = desk;
    request.locale = Polish;
    // A fixed clock makes the "Utworzono" line of the report predictable.
    request.now = QDateTime(QDate(2027, 1, 4), QTime(9, 0), QTimeZone(Zone));
    // Hashed before the report is made, to compare with the hash afterwards. The lambda closes the
    // file before renderReport opens the database. An unreadable file would hash as empty and then
    // differ from the later hash.
    const QByteArray deskBefore = QCryptographicHash::hash(
        [&] {
            QFile f(desk);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }(),
        QCryptographicHash::Sha256);
    const ReportOutput out = renderReport(request);
    QCOMPARE(out.error, QString());
    // The desk's database is only read.
    QFile deskFile(desk);
    QVERIFY(deskFile.open(QIODevice::ReadOnly));
    QCOMPARE(QCryptographicHash::hash(deskFile.readAll(), QCryptographicHash::Sha256), deskBefore);
    // SQLite puts these files beside a database when it writes in journal or WAL mode; finding one
    // would mean the report did more than read.
    QVERIFY(!QFile::exists(desk + QStringLiteral("-journal")) &&
            !QFile::exists(desk + QStringLiteral("-wal")));

    // CSV: the period, one row per channel asked for, one per excursion, the gap.
    const QStringList period = csvRows(out.csv, QStringLiteral("okres"));
    QCOMPARE(period.size(), 1);
    // Fields 2 to 6 are start, end, length in seconds, readings present and readings expected:
    // 4200 of 4320 here.
    QCOMPARE(period[0].split(u';').mid(2, 5),
             (QStringList{QStringLiteral("2026-12-01T00:00:00+01:00"),
                          QStringLiteral("2026-12-04T00:00:00+01:00"), QStringLiteral("259200"),
                          QString::number(3 * 1440 - 120), QString::number(3 * 1440)}));
    const QStringList channels = csvRows(out.csv, QStringLiteral("kanał"));
    QCOMPARE(channels.size(), 2);
    // A plain split is enough for channel rows, whose fields here hold no quoted semicolon. The
    // excursion row below has one, so it is compared by its beginning and its end instead.
    const QStringList k1 = channels[0].split(u';');
    QCOMPARE(k1[1], QStringLiteral("K1"));
    QCOMPARE(k1[7], QStringLiteral("5.0"));  // min
    QCOMPARE(k1[9], QStringLiteral("11.0")); // max
    QCOMPARE(k1[10], QStringLiteral("2026-12-01T10:00:00+01:00"));
    // In seconds: thirty one-minute readings above TH make 30 × 60 = 1800.
    QCOMPARE(k1[13], QStringLiteral("1800")); // above TH
    QCOMPARE(k1[16],
             QStringLiteral("7200")); // without a reading: the gap less the last minute held
    // The channel's number of excursions: one for K1, none for K2, which stays at 4 °C throughout.
    QCOMPARE(k1[17], QStringLiteral("1"));
    QCOMPARE(channels[1].split(u';')[17], QStringLiteral("0"));
    const QStringList excursions = csvRows(out.csv, QStringLiteral("wykroczenie"));
    QCOMPARE(excursions.size(), 1);
    QVERIFY2(excursions[0].startsWith(QStringLiteral(
                 "wykroczenie;K1;2026-12-01T10:00:00+01:00;2026-12-01T10:30:00+01:00;1800;")),
             qPrintable(excursions[0]));
    // From the right: comment, time and user of the acknowledgement, the limit crossed, the °C·min
    // above it, and the time and value of the peak. The comment is quoted because it contains the
    // separator; the one with a comma in acknowledgedOnTheDesk is not.
    QVERIFY2(excursions[0].endsWith(
                 QStringLiteral(";powyżej TH;11.0;2026-12-01T10:00:00+01:00;90.0;8.0;Zofia Żółć;"
                                "2026-12-01T10:10:00+01:00;\"drzwi otwarte; zamknięte\"")),
             qPrintable(excursions[0]));
    const QStringList gaps = csvRows(out.csv, QStringLiteral("luka"));
    QCOMPARE(gaps.size(), 1);
    // The channel field is empty because the gap concerns the whole log. It runs from the last
    // reading before to the first after, 01:59 to 04:00, 121 min or 7260 s, which is 60 s more
    // than the time without a reading in K1's row.
    QVERIFY(gaps[0].startsWith(
        QStringLiteral("luka;;2026-12-02T01:59:00+01:00;2026-12-02T04:00:00+01:00;7260")));
    // Three days times two channels.
    QCOMPARE(csvRows(out.csv, QStringLiteral("dzień")).size(), 6);

    if (!havePoppler_) QSKIP("pdftotext/pdffonts missing (Debian package poppler-utils)");
    const QString text = pdfText(out.pdf, dir.path());
    // The report must print the SHA-256 of the log's own bytes, so that a printed copy can be tied
    // to one exact file. It is computed here from the bytes that were written, not from anything
    // the report returns.
    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(log, QCryptographicHash::Sha256).toHex());
    for (const QString& expected :
         {QStringLiteral("Raport temperatur: chlodnia-1"),
          QStringLiteral("Budynek: B2"),
          QStringLiteral("Pomieszczenie: chłodnia mięsa"),
          QStringLiteral("Adres: 192.168.1.21"),
          QStringLiteral("Nr seryjny: 1001"),
          QStringLiteral("strefa czasowa Europe/Warsaw"),
          QStringLiteral("kpw58-raport 1.0"),
          QStringLiteral("Utworzono: 04.01.2027 09:00:00"),
          QStringLiteral("UWAGA: dane niepełne: 4200 z 4320"),
          QStringLiteral("Kompletność zapisu"),
          QStringLiteral("Wykroczenia poza progi"),
          QStringLiteral("01.12.2026 10:00:00"),
          QStringLiteral("01.12.2026 10:30:00"),
          QStringLiteral("30 min"),
          QStringLiteral("11,0"),
          QStringLiteral("90,0"),
          QStringLiteral("Zofia Żółć"),
          QStringLiteral("drzwi otwarte; zamknięte"),
          QStringLiteral("02.12.2026 01:59:00 – 02.12.2026 04:00:00 (2 h 01 min)"),
          QStringLiteral("Utracono połączenie #1#"),
          QStringLiteral("Utracone połączenia: 1"),
          sha}) {
        QVERIFY2(text.contains(expected),
                 qPrintable(expected + QStringLiteral(" missing in:\n") + text));
    }
    QVERIFY(!text.contains(QStringLiteral("K3")));
}

// A month of five channels takes two A4 pages, with Liberation Sans embedded.
void TestInspectionReport::monthOnTwoPagesWithFontsEmbedded() {
    if (!havePoppler_) QSKIP("pdftotext/pdffonts missing (Debian package poppler-utils)");
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.path() + QStringLiteral("/KPW58_Temperatury.csv"),
                      coldRoomLog(QDate(2026, 12, 1), 31)));
    ReportRequest request;
    request.folder = dir.path();
    request.first = QDate(2026, 12, 1);
    request.last = QDate(2026, 12, 31);
    request.zone = QString::fromLatin1(Zone);
    request.locale = Polish;
    // Leaves the CSV out, as this test looks at the PDF alone.
    request.csv = false;
    const ReportOutput out = renderReport(request);
    QCOMPARE(out.error, QString());
    const QString path = dir.path() + QStringLiteral("/m.pdf");
    QVERIFY(writeFile(path, out.pdf));
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    QVERIFY(info.waitForFinished(30000));
    const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
    // The line break after the 2 stops a count such as 20 from matching.
    QVERIFY2(infoText.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))),
             qPrintable(infoText));
    QVERIFY2(infoText.contains(QStringLiteral(" pts (A4)")), qPrintable(infoText));
    QProcess fonts;
    fonts.start(QStringLiteral("pdffonts"), {path});
    QVERIFY(fonts.waitForFinished(30000));
    const QStringList lines =
        QString::fromUtf8(fonts.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Without this, a PDF with no font listed would pass, because the loop below would have
    // nothing to check.
    QVERIFY(lines.size() >= 3); // the two heading lines and a font
    for (const QString& line : lines.mid(2)) {
        QVERIFY2(line.startsWith(QStringLiteral("LiberationSans")), qPrintable(line));
        // Fields are counted from the right because a font's type may itself contain spaces. A
        // pdffonts row ends with emb, sub, uni and the two numbers of the object ID, so the fifth
        // from the end is "emb", whether the font is embedded.
        QVERIFY2(line.contains(QRegularExpression(QStringLiteral("\\byes\\b"))) &&
                     line.section(QRegularExpression(QStringLiteral("\\s+")), -5, -5) ==
                         QStringLiteral("yes"),
                 qPrintable(line));
    }
    const QString text = pdfText(out.pdf, dir.path());
    QVERIFY(text.contains(QStringLiteral("strona 2 z 2")));
    QVERIFY(text.contains(QStringLiteral("31.12.2026")));
}

// A whole log says that it is whole, and no warning stands on its first page.
void TestInspectionReport::completeLogSaysSo() {
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.path() + QStringLiteral("/KPW58_Temperatury.csv"),
                      coldRoomLog(QDate(2026, 12, 1), 2)));
    ReportRequest request;
    request.folder = dir.path();
    request.first = QDate(2026, 12, 1);
    request.last = QDate(2026, 12, 2);
    request.zone = QString::fromLatin1(Zone);
    request.locale = Polish;
    QString error;
    // Stops before rendering, so the findings can be compared as text without poppler. A false
    // result means no report can be made, and `error` then says why.
    const auto data = prepareReport(request, &error);
    QVERIFY2(data, qPrintable(error));
    // value(0) gives an empty string for an empty list, so the test then fails with a comparison
    // instead of crashing. The completeness statement has to come first. Two days of 1440 minutes
    // make the 2880.
    QCOMPARE(data->findings.value(0),
             QStringLiteral("Dane kompletne: 2880 z 2880 oczekiwanych pomiarów "
                            "(okres odczytu 1 min, zmierzony)."));
    // The space after "Dziennik" matters: it catches findings about the temperature log, but not
    // "Dziennika alarmów", which is expected just below.
    for (const QString& f : data->findings)
        QVERIFY2(!f.contains(QStringLiteral("UWAGA")) && !f.contains(QStringLiteral("Dziennik ")),
                 qPrintable(f));
    // The alarm log is missing: said, and the report is made all the same.
    QVERIFY(data->findings.join(u'\n').contains(QStringLiteral("Dziennika alarmów ")));
    QVERIFY(data->findings.join(u'\n').contains(
        QStringLiteral("nie można użyć: nie ma takiego pliku")));
}

// A log made anew in the middle of the period, cut off before its end and in its last line, with
// a desk database that lacks the table: each said on the first page, the report made all the
// same.
void TestInspectionReport::brokenLogSaysSo() {
    QTemporaryDir dir;
    const QDate first(2026, 12, 1);
    QByteArray log = coldRoomLog(first, 1) + coldRoomLog(first.addDays(1), 1);
    // Removes the line break and the end of the 23:59 record. That record no longer counts, which
    // leaves 1440 + 1439 = 2879 readings and makes 23:58 the last one.
    log.chop(30);
    QVERIFY(writeFile(dir.path() + QStringLiteral("/KPW58_Temperatury.csv"), log));
    const QString desk = dir.path() + QStringLiteral("/pusta.sqlite");
    {
        // A valid SQLite file with some other table, so opening it works and it is the lookup of
        // acknowledgements that fails. The block ends the connection object before removeDatabase,
        // as in writeDesk.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("empty"));
        db.setDatabaseName(desk);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE alarms (id INTEGER)")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("empty"));
    ReportRequest request;
    request.folder = dir.path();
    request.first = first;
    // One day beyond the log's two: 4320 readings are expected, and the third day is the one
    // without any.
    request.last = first.addDays(2);
    request.zone = QString::fromLatin1(Zone);
    request.locale = Polish;
    request.deskDatabase = desk;
    QString error;
    const auto data = prepareReport(request, &error);
    QVERIFY2(data, qPrintable(error));
    const QString all = data->findings.join(u'\n');
    for (const QString& expected :
         {QStringLiteral("UWAGA: dane niepełne: 2879 z 4320"),
          QStringLiteral("Dziennik założony na nowo (nagłówek w wierszu 1442)"),
          QStringLiteral("Ostatni wiersz pliku jest niepełny"),
          QStringLiteral(
              "Dziennik kończy się przed końcem okresu: ostatni pomiar 02.12.2026 23:58:00"),
          QStringLiteral("dni bez pomiarów: 1"), QStringLiteral("Potwierdzenia niedostępne: baza")})
        QVERIFY2(all.contains(expected),
                 qPrintable(expected + QStringLiteral(" missing in:\n") + all));
    QCOMPARE(data->figures.completeness.daysWithout, std::vector<QDate>{first.addDays(2)});
}

// A log written on Lord Howe Island read where the process runs in UTC: --strefa decides how its
// local times are read, and the process's own zone is as before afterwards.
void TestInspectionReport::zoneOfTheLogNotOfTheProcess() {
    // QVERIFY and QCOMPARE leave the function on failure, so the zone is put back by a destructor;
    // otherwise one failed check here would leave a foreign TZ to the tests after it.
    struct RestoreZone {
        ~RestoreZone() {
            qputenv("TZ", Zone);
            tzset();
        }
    } restore;
    QTemporaryDir dir;
    const QDate first(2026, 4, 4);
    // The process has the island's zone while the log is written and is switched to UTC before it
    // is read, so a reader that used the process's zone would get other times.
    qputenv("TZ", "Australia/Lord_Howe");
    tzset();
    QByteArray log = sample::headerLine();
    const QTimeZone lordHowe("Australia/Lord_Howe");
    for (int m = 0; m < 3 * 1440 + 30; ++m) { // elapsed minutes: the 24.5-hour day included
        const QDateTime at = QDateTime(first, QTime(0, 0), lordHowe).addSecs(60 * m);
        sample::Reading r = sample::dayReading(0);
        for (int k = 0; k < 5; ++k) {
            r.tl[k] = sample::degrees(2);
            r.th[k] = sample::degrees(8);
            // Tests the local hour, which on 5 April covers 01:00 to 01:59 and then 01:30 to 01:59
            // again: 60 + 30 = 90 readings of 9 °C, 1 °C above TH.
            r.measured[k] =
                sample::degrees(at.time().hour() == 1 && at.date() == first.addDays(1) ? 9 : 5);
        }
        log += sample::recordLine(at, r, Polish);
    }
    QVERIFY(writeFile(dir.path() + QStringLiteral("/KPW58_Temperatury.csv"), log));
    qputenv("TZ", "UTC");
    tzset();
    ReportRequest request;
    request.folder = dir.path();
    request.first = first;
    request.last = first.addDays(2);
    request.zone = QStringLiteral("Australia/Lord_Howe");
    request.locale = Polish;
    QString error;
    const auto data = prepareReport(request, &error);
    QVERIFY2(data, qPrintable(error));
    // prepareReport may change TZ while it works, but has to leave it as it found it.
    QCOMPARE(qgetenv("TZ"), QByteArray("UTC"));
    const Figures& f = data->figures;
    // 4350 readings over 72.5 hours. A reader that took each day as 24 hours, or dropped the
    // repeated half hour as duplicates, would miss 30 of them.
    QCOMPARE(f.completeness.present, qint64(3 * 1440 + 30));
    QVERIFY(f.completeness.complete());
    QCOMPARE(f.period.to - f.period.from, double((3 * 24 + 0.5) * 3600));
    // Clocks go back from 02:00 to 01:30 on 5 April there: 01:00 to 02:00 lasts 90 minutes.
    const ChannelFigures& k1 = f.channels[0];
    QCOMPARE(k1.above, 90.0 * 60);
    // The repeated half hour must continue the excursion, not start a second one.
    QCOMPARE(int(k1.excursions.size()), 1);
    // The offset is part of the text because local time alone is ambiguous here. 01:00 at +11:00
    // is 14:00 UTC and 02:00 at +10:30 is 15:30 UTC, which gives the 90 minutes.
    QCOMPARE(localTimeText(k1.excursions[0].start, lordHowe),
             QStringLiteral("05.04.2026 01:00:00 UTC+11:00"));
    QCOMPARE(localTimeText(k1.excursions[0].end, lordHowe),
             QStringLiteral("05.04.2026 02:00:00 UTC+10:30"));
}

void TestInspectionReport::program_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message"); // on stderr, or on stdout for --help
    // Valid dates without a folder. Rows add it so that the option under test is the sole fault,
    // and "no folder" uses it alone.
    const QStringList good{QStringLiteral("--od"), QStringLiteral("2026-12-01"),
                           QStringLiteral("--do"), QStringLiteral("2026-12-02")};
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                          << QStringLiteral("Użycie: kpw58-raport");
    QTest::newRow("no folder") << good << 2 << QStringLiteral("brak katalogu sterownika");
    QTest::newRow("no --od") << QStringList{QStringLiteral("@"), QStringLiteral("--do"),
                                            QStringLiteral("2026-12-02")}
                             << 2 << QStringLiteral("brak opcji --od RRRR-MM-DD");
    QTest::newRow("13th month") << QStringList{QStringLiteral("@"), QStringLiteral("--od"),
                                               QStringLiteral("2026-13-01"), QStringLiteral("--do"),
                                               QStringLiteral("2026-12-02")}
                                << 2
                                << QStringLiteral("--od: \"2026-13-01\" nie jest datą RRRR-MM-DD");
    // These dates are attached with "=", while other rows pass the value as a separate argument;
    // both forms must be understood.
    QTest::newRow("end before start")
        << QStringList{QStringLiteral("@"), QStringLiteral("--od=2026-12-05"),
                       QStringLiteral("--do=2026-12-01")}
        << 2 << QStringLiteral("--do jest wcześniej niż --od");
    QTest::newRow("unknown option")
        << (QStringList{QStringLiteral("@"), QStringLiteral("--kanał=K1")} + good) << 2
        << QStringLiteral("nieznana opcja --kanał=K1");
    QTest::newRow("K7") << (QStringList{QStringLiteral("@"), QStringLiteral("--kanaly"),
                                        QStringLiteral("K1,K7")} +
                            good)
                        << 2 << QStringLiteral("--kanaly: \"K1,K7\" nie jest kanałem K1 do K5");
    QTest::newRow("zone") << (QStringList{QStringLiteral("@"), QStringLiteral("--strefa"),
                                          QStringLiteral("Mars/Olympus")} +
                              good)
                          << 2 << QStringLiteral("nieznana strefa czasowa \"Mars/Olympus\"");
    // The value begins with a dash, yet must be taken as the option's value and refused as a
    // number, not read as another option.
    QTest::newRow("negative energy")
        << (QStringList{QStringLiteral("@"), QStringLiteral("--mkt-dh"), QStringLiteral("-5")} +
            good)
        << 2 << QStringLiteral("--mkt-dh: \"-5\" nie jest dodatnią liczbą");
    QTest::newRow("period zero") << (QStringList{QStringLiteral("@"), QStringLiteral("--okres=0")} +
                                     good)
                                 << 2
                                 << QStringLiteral("--okres: \"0\" nie jest dodatnią liczbą minut");
    // The option is the last argument, so there is nothing left to take as its value.
    QTest::newRow("value missing") << QStringList{QStringLiteral("@"), QStringLiteral("--od")} << 2
                                   << QStringLiteral("opcja --od wymaga wartości");
    QTest::newRow("folder missing") << (QStringList{QStringLiteral("@/nie-ma")} + good) << 2
                                    << QStringLiteral("nie ma katalogu");
    QTest::newRow("empty folder") << (QStringList{QStringLiteral("@/pusty")} + good) << 2
                                  << QStringLiteral("nie ma dziennika temperatur ani alarmów");
    // A file that is no log is refused after its first lines; a FIFO is never opened.
    QTest::newRow("not a log") << (QStringList{QStringLiteral("@/smieci")} + good) << 2
                               << QStringLiteral("to nie jest dziennik temperatur KPW58");
    QTest::newRow("FIFO") << (QStringList{QStringLiteral("@/fifo")} + good) << 2
                          << QStringLiteral("to nie jest zwykły plik");
    // Also covers lenient input: a channel in lower case, one without its K, and a decimal comma.
    // The channels are given in reverse, and program() checks that K1 still comes first.
    QTest::newRow("good") << (QStringList{QStringLiteral("@"), QStringLiteral("--pdf"),
                                          QStringLiteral("@/r.pdf"), QStringLiteral("--csv"),
                                          QStringLiteral("@/r.csv"), QStringLiteral("--kanaly"),
                                          QStringLiteral("k2,1"), QStringLiteral("--mkt-dh"),
                                          QStringLiteral("83,144"), QStringLiteral("--okres"),
                                          QStringLiteral("1")} +
                              good)
                          << 0 << QStringLiteral("r.csv");
}

// The desk's own database, made by the desk: K1's over-temperature from 10:00 to 10:30 raised
// from the frames and acknowledged by an operator at 10:07 with a comment; kpw58-raport reads
// who, when and the comment for that excursion, and the audit chain still holds after it.
void TestInspectionReport::acknowledgedOnTheDesk() {
    // The path of the built program comes from the environment; without it there is nothing to
    // start, so the test is skipped, not failed.
    const QString program = qEnvironmentVariable("KPW58_RAPORT");
    if (program.isEmpty()) QSKIP("KPW58_RAPORT not set (run through CTest)");
    QTemporaryDir dir;
    // The folder bears the name under which the controller is configured on the desk below. No
    // option passes that name to the program, so the folder's name has to stay the same as the
    // desk's.
    const QString folder = dir.path() + QStringLiteral("/chlodnia-1");
    QVERIFY(QDir().mkpath(folder));
    const QDate first(2026, 12, 1);
    QVERIFY(writeFile(folder + QStringLiteral("/KPW58_Temperatury.csv"), coldRoomLog(first, 1)));
    const QString deskPath = dir.path() + QStringLiteral("/kpw58d.sqlite");
    {
        // The block makes the desk and then its database go away before the program opens the
        // file. They are destroyed in reverse order, so the desk, which was given `db`, goes
        // first.
        test::DeskClock clock;
        DeskDatabase db;
        QVERIFY2(db.open(deskPath), qPrintable(db.errorText()));
        AlarmDesk desk(db, clock.function());
        desk.configure({test::controllerConfig(QStringLiteral("chlodnia-1"))});
        const QDateTime start(first, QTime(9, 55), QTimeZone(Zone));
        // Frames for 09:55 to 10:35, matching the log in the folder: 11 °C from m = 5 (10:00) to m
        // = 34 (10:29), and 5 °C from m = 35, when the alarm clears.
        for (int m = 0; m <= 40; ++m) {
            // Set before the frame is handed over, because the desk takes its time from this
            // clock; the reading gets the same moment.
            clock.now = start.addSecs(60 * m).toUTC();
            const bool over = m >= 5 && m < 35; // 10:00 to 10:30
            DeskReading r = test::readingWith(over ? 11 : 5, 8);
            r.time = clock.now;
            desk.frameAccepted(QStringLiteral("chlodnia-1"), r);
            // m = 12 is 10:07, in the middle of the excursion, so the alarm is acknowledged while
            // it is still active.
            if (m == 12) {
                QCOMPARE(desk.alarms().size(), 1);
                QCOMPARE(desk.acknowledge(desk.alarms().at(0).id, QStringLiteral("Zofia Żółć"),
                                          QStringLiteral("drzwi otwarte, zamknięte")),
                         AlarmDesk::Outcome::Done);
            }
        }
        QVERIFY(desk.alarms().isEmpty()); // acknowledged and cleared: normal
    }
    const QString csv = dir.path() + QStringLiteral("/r.csv");
    const QString pdf = dir.path() + QStringLiteral("/r.pdf");
    QProcess p;
    // The same date for --od and --do asks for one whole day.
    p.start(program,
            {folder, QStringLiteral("--od"), first.toString(Qt::ISODate), QStringLiteral("--do"),
             first.toString(Qt::ISODate), QStringLiteral("--csv"), csv, QStringLiteral("--pdf"),
             pdf, QStringLiteral("--kanaly"), QStringLiteral("K1"), QStringLiteral("--strefa"),
             QString::fromLatin1(Zone), QStringLiteral("--baza"), deskPath});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    QFile csvFile(csv);
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    const QStringList excursions = csvRows(csvFile.readAll(), QStringLiteral("wykroczenie"));
    QCOMPARE(excursions.size(), 1);
    QVERIFY2(excursions[0].startsWith(QStringLiteral("wykroczenie;K1;2026-12-01T10:00:00+01:00;"
                                                     "2026-12-01T10:30:00+01:00;1800;")),
             qPrintable(excursions[0]));
    // The 10:07 comes from the desk's clock at m = 12, through its database, into the program's
    // output. This comment has a comma but no semicolon, so it is written without quotes.
    QVERIFY2(excursions[0].endsWith(
                 QStringLiteral(";Zofia Żółć;2026-12-01T10:07:00+01:00;drzwi otwarte, zamknięte")),
             qPrintable(excursions[0]));
    QString error;
    // Checked after the program has run, so a change it made to the audited records would show
    // here.
    const AuditCheck chain = checkAuditFile(deskPath, &error);
    QVERIFY2(chain.ok && error.isEmpty(), qPrintable(chain.reason + error));

    if (!havePoppler_) QSKIP("pdftotext missing (Debian package poppler-utils)");
    QFile pdfFile(pdf);
    QVERIFY(pdfFile.open(QIODevice::ReadOnly));
    const QString text = pdfText(pdfFile.readAll(), dir.path());
    for (const QString& expected :
         {QStringLiteral("Zofia Żółć"), QStringLiteral("01.12.2026 10:07:00"),
          QStringLiteral("drzwi otwarte, zamknięte")})
        QVERIFY2(text.contains(expected), qPrintable(expected));
    // A report can be made without acknowledgements and then says so; this makes sure that notice
    // did not appear.
    QVERIFY2(!text.contains(QStringLiteral("Potwierdzenia niedostępne")),
             qPrintable(text.left(2000)));
}

// The program: Polish messages and exit code 2 for bad input, the files for good input. "@"
// stands for a folder with a log.
void TestInspectionReport::program() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    const QString program = qEnvironmentVariable("KPW58_RAPORT");
    if (program.isEmpty()) QSKIP("KPW58_RAPORT not set (run through CTest)");
    // Built anew for each data row, so no row can find output left by another.
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.path() + QStringLiteral("/KPW58_Temperatury.csv"),
                      coldRoomLog(QDate(2026, 12, 1), 2)));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("pusty")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("smieci")));
    // The file has the right name, so it is the content that must get it refused.
    QVERIFY(writeFile(dir.path() + QStringLiteral("/smieci/KPW58_Temperatury.csv"),
                      QByteArray("to nie są pomiary\n").repeated(40)));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("fifo")));
    // Opening a FIFO for reading blocks until someone opens it for writing, and nobody does. A
    // program that tried would hang and fail the wait below instead of giving its message.
    QCOMPARE(::mkfifo(QFile::encodeName(dir.path() + QStringLiteral("/fifo/KPW58_Temperatury.csv"))
                          .constData(),
                      0600),
             0);
    // Replaces "@" anywhere in an argument, so "@/fifo" becomes a path inside the temporary
    // folder. `args` is this row's own copy.
    for (QString& a : args)
        a.replace(u'@', dir.path());
    QProcess p;
    p.start(program, args);
    // Also false if the program could not be started, so the exit code below belongs to a run that
    // ended.
    QVERIFY(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), code);
    // Errors must go to stderr and normal messages to stdout; text on the wrong stream fails even
    // if its wording is right.
    QVERIFY2((code == 2 ? err : out).contains(message), qPrintable(out + err));
    // The comparison with a QByteArray compares the text of the tag; two char pointers would be
    // compared by address.
    if (QTest::currentDataTag() != QByteArray("good")) return;
    QFile csv(dir.path() + QStringLiteral("/r.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    QCOMPARE(csvRows(bytes, QStringLiteral("kanał")).size(), 2);
    // The row asked for "k2,1", so the output follows the order of the channels, not that of the
    // option.
    QVERIFY(csvRows(bytes, QStringLiteral("kanał"))[0].startsWith(QStringLiteral("kanał;K1;")));
    // A rough lower bound to tell a real document from an empty or barely started file. An absent
    // file has size 0 and fails too.
    QVERIFY(QFile(dir.path() + QStringLiteral("/r.pdf")).size() > 10000);
}

QTEST_MAIN(TestInspectionReport)
#include "tst_inspection_report.moc"
