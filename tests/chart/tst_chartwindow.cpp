// SPDX-License-Identifier: GPL-3.0-or-later
// The chart window on a small pair of history files: the five channels and their thresholds,
// gaps, alarm marks, the skipped-line count, following the files, the view and the exports.
#include "chart_window.h"
#include "column_band.h"
#include "plot.h"
#include "sample_log.h"
#include "translations.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <unistd.h>

using namespace kpw;
using namespace kpw::chart;

namespace {

// Handed to both the sample writers and the window, so the dates and decimals in the files have
// the form the window expects, whatever locale the machine runs in.
const QLocale Polish(QStringLiteral("pl_PL"));
// Local time, like the expected texts below: minute 120 is 08:00:00 and the last record, minute
// 299, is 10:59:00.
const QDateTime Start(QDate(2024, 3, 5), QTime(6, 0, 0));
constexpr int Minutes = 300;    // five hours of one-minute records
constexpr int OutageFrom = 120; // the link is down for minutes 120..149
constexpr int OutageTo = 150;
// OutageTo is the first minute with a record again, so 150 - 120 = 30 minutes are missing and 270
// records stay.
constexpr int Recorded = Minutes - (OutageTo - OutageFrom);

// The plot's keys are seconds since the epoch. A double holds such whole seconds exactly, and the
// small relative tolerance QCOMPARE allows at this size is far below one second, so keys can be
// compared for equality.
double keyOf(const QDateTime& at) {
    return double(at.toSecsSinceEpoch());
}

// Creates the file when it is missing. The file closes on return, which flushes the bytes, so a
// test may start waiting for the window to notice them straight after the call.
bool append(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

// Whether the graph's points hold a break between the two keys and no segment across them.
bool brokenBetween(const QCPGraph* graph, double before, double after) {
    // Both conditions have to hold: a NaN point strictly between the keys, and no two neighbouring
    // real points that span from before to after. For minutes 119 and 150, a NaN at 120 gives
    // true, while a point at 119 followed directly by one at 150 gives false. An empty graph gives
    // false too.
    bool broken = false;
    const QCPGraphData* previous = nullptr;
    for (const QCPGraphData& p : *graph->data()) {
        // Only neighbours in the container are compared, because the plot draws its line from one
        // point to the next and breaks it where a value is NaN.
        if (previous && previous->key <= before && p.key >= after && !std::isnan(previous->value) &&
            !std::isnan(p.value))
            return false;
        if (p.key > before && p.key < after && std::isnan(p.value)) broken = true;
        previous = &p;
    }
    return broken;
}

// A file that is absent or cannot be opened gives an empty array, the same as an empty file, so a
// before-and-after comparison also works for a target that does not exist yet.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs step on each modal window that opens, in turn, until the steps are used up; steps left
// over when the test ends are a failure the test reports.
class ModalDriver : public QObject {
  public:
    using Step = std::function<void(QWidget*)>;
    // Opening a modal window holds up the test function until the window closes, but the window's
    // own event loop still serves timers. That is why the steps run from a timer, and why a driver
    // has to be created before the call that opens the window. Each step must close its window, or
    // that call does not return.
    explicit ModalDriver(QList<Step> steps) : steps_(std::move(steps)) {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // The timer goes on ticking while a window is open, so a window whose step has already
            // run is passed over. The next step waits for a different one.
            if (!modal || modal == last_ || steps_.isEmpty()) return;
            // Noted before the step runs, since the step may close the window or start further
            // event handling.
            last_ = modal;
            steps_.takeFirst()(modal);
        });
        timer_.start();
    }
    // Zero means each step found its window. The tests compare it after the blocking call returns,
    // which catches a dialog or message that was expected but did not open.
    qsizetype left() const { return steps_.size(); }

  private:
    QList<Step> steps_;
    QTimer timer_;
    // A QPointer turns null when its window is destroyed, so a later dialog that happens to get
    // the same address still counts as a new one.
    QPointer<QWidget> last_;
};

} // namespace

// Qt Test runs the private slots in the order of their declaration, with init() before and
// cleanup() after each test function and each data row. Each run therefore starts from its own
// temporary folder, freshly written sample files and a new window already showing them, and a test
// may damage any of these without touching the next. A slot ending in _data fills the rows for the
// test of the same name. The tests find widgets by object name, so those names are part of what is
// checked.
class TestChartWindow : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void showsChannelsGapsAndMarks();
    void followsAppendedRecords();
    void stopsFollowingWhenPannedAway();
    void channelsAndRanges();
    void exports();
    void exportsNeverOverwriteHistory_data();
    void exportsNeverOverwriteHistory();
    void replacingAFileIsAskedNamingIt();
    void saveDialogRefusesTheLog();
    void missingFileIsShown();
    void wrongFileIsRefusedAndTheWindowStays();
    void truncatedAlarmLogLosesItsMarks();
    void denseViewDrawsBandsAndNoneInGaps();
    void lonelyRecordIsDrawn_data();
    void lonelyRecordIsDrawn();
    void polishCounts_data();
    void polishCounts();
    void polishDialogs();
    void folderOpensItsLogAndNamesTheTitle();
    void designedSizeShowsEverything();
    void followToggleIsVisible();
    void followResumesOverWhatItFollowed_data();
    void followResumesOverWhatItFollowed();
    void dateOnTheTimeAxis();
    void allFitsTheData();
    void thresholdsAreStepsAndLegendOutside();
    void keyboardZoomAndPan_data();
    void keyboardZoomAndPan();
    void statisticsOfTheView();

  private:
    // Declared before the window so that it is destroyed after it: members go in reverse order,
    // and the folder should outlast the window that follows files in it.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ChartWindow> window_;
    QString logPath_;
};

// Runs once, before the first window exists. Texts are translated when they are made, and the
// tests compare them literally with Polish ones.
void TestChartWindow::initTestCase() {
    QVERIFY(installPolishTranslations(*QCoreApplication::instance()));
}

void TestChartWindow::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    logPath_ = dir_->filePath(QString::fromLatin1(TemperatureLogName));
    // The callback says which minutes have no record: true for 120 to 149, counted from Start.
    QVERIFY(sample::writeSampleFiles(dir_->path(), Start, Minutes, Polish,
                                     [](qint64 m) { return m >= OutageFrom && m < OutageTo; }));
    // Two lines that cannot be records, one without any fields and one with hour 25. They are the
    // two the skipped-line label has to count, and they stand at the end of the file, so records
    // appended by later tests come after them.
    QVERIFY(append(logPath_, "not a record\r\n5.03.2024;25:00:00;x\r\n"));
    // This line is for 06:01 but is written after the sample's own 08:00 line, so the alarm log is
    // not in time order when the window reads it.
    QVERIFY(append(
        dir_->filePath(QString::fromLatin1(AlarmLogName)),
        sample::alarmLine(Start.addSecs(60), QStringLiteral("Możliwe powstawanie rosy"), Polish)));
    window_ = std::make_unique<ChartWindow>(Polish);
    window_->resize(1000, 600);
    window_->show();
    // Several tests ask whether a widget is visible or give it the keyboard, which needs a window
    // that is really on screen. A failed check here makes Qt Test skip the test function.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    window_->openLog(logPath_);
}

// The window goes first, so that it has stopped following the files by the time their folder is
// removed.
void TestChartWindow::cleanup() {
    window_.reset();
    dir_.reset();
}

void TestChartWindow::showsChannelsGapsAndMarks() {
    // Only the 270 real records count; the two bad lines added in init() do not.
    QCOMPARE(int(window_->log()->records().size()), Recorded);
    auto* skipped = window_->findChild<QLabel*>(QStringLiteral("pominieto"));
    QVERIFY(skipped);
    QCOMPARE(skipped->text(), QStringLiteral("Pominięto 2 wiersze"));

    // The last minute recorded before the outage, 119, and the first one after it, 150.
    // brokenBetween looks strictly inside these two.
    const double before = keyOf(Start.addSecs(60 * (OutageFrom - 1)));
    const double after = keyOf(Start.addSecs(60 * OutageTo));
    for (int k = 0; k < Channels; ++k) {
        QCPGraph* measured = window_->graph(seriesIndex(chart::Quantity::Measured, k));
        QCOMPARE(measured->name(), QStringLiteral("K%1").arg(k + 1));
        QVERIFY(measured->visible());
        QVERIFY(measured->data()->size() >= 2);
        QVERIFY2(brokenBetween(measured, before, after), qPrintable(measured->name()));
        // A threshold shares its channel's colour, so the dashes are what tells the two apart.
        for (chart::Quantity q : {chart::Quantity::Lower, chart::Quantity::Upper}) {
            QCPGraph* threshold = window_->graph(seriesIndex(q, k));
            QCOMPARE(threshold->pen().style(), Qt::DashLine);
            QCOMPARE(threshold->pen().color(), measured->pen().color());
            QVERIFY(!threshold->data()->isEmpty());
        }
    }
    // Channel indexes start at 0, so 1 is K2, and its upper threshold starts at 25.
    QCOMPARE(window_->graph(seriesIndex(chart::Quantity::Upper, 1))->data()->at(0)->value, 25.0);
    // K4 reads "---" in minutes 200..259: a break there, never a zero.
    QCPGraph* k4 = window_->graph(seriesIndex(chart::Quantity::Measured, 3));
    // Minutes 199 and 260 are the nearest ones with a K4 reading on either side.
    QVERIFY(brokenBetween(k4, keyOf(Start.addSecs(60 * 199)), keyOf(Start.addSecs(60 * 260))));
    // The breaks pass this check as well, because NaN compares unequal to 0.
    for (const QCPGraphData& p : *k4->data())
        QVERIFY(p.value != 0);

    // The dew line and the over-temperature lines in red, the lost link in grey.
    const QCPGraph* red = window_->marks(AlarmKind::Alarm);
    const QCPGraph* grey = window_->marks(AlarmKind::Link);
    QCOMPARE(red->pen().color(), QColor(0xd6, 0x27, 0x28));
    QVERIFY(!red->data()->isEmpty());
    // One mark for the whole outage, at its first minute without a record, not one for each of the
    // 30 minutes.
    QCOMPARE(grey->data()->size(), 1);
    QCOMPARE(grey->data()->at(0)->key, keyOf(Start.addSecs(60 * OutageFrom)));
    const QStringList hover = window_->alarmTextsNear(keyOf(Start.addSecs(60 * OutageFrom)));
    // The whole list is compared, so nothing else may be reported near 08:00. At 06:01 the check
    // only asks that the text is among those found.
    QCOMPARE(hover, QStringList{QStringLiteral("05.03.2024 08:00:00  Utracono połączenie #1#")});
    QVERIFY(window_->alarmTextsNear(keyOf(Start.addSecs(60)))
                .contains(QStringLiteral("05.03.2024 06:01:00  Możliwe powstawanie rosy")));

    // The key lies 10 seconds after the first record, and the readout still gives that record with
    // its own time, 06:00:00, not the time under the pointer.
    QCOMPARE(window_->readoutAt(keyOf(Start) + 10),
             QStringLiteral("05.03.2024 06:00:00   K1: 3 °C   K2: 19 °C   K3: 15 °C   K4: 11 °C"
                            "   K5: 17 °C"));
    // Minute 135 is inside the outage: the readout says there is no measurement instead of
    // carrying on the values of minute 119.
    QVERIFY(window_->readoutAt(keyOf(Start.addSecs(60 * 135))).endsWith("brak pomiaru"));
}

void TestChartWindow::followsAppendedRecords() {
    QVERIFY(window_->following());
    window_->showLast(3600);
    // One minute after the last record: 06:00 plus 300 minutes is 11:00. The three new records are
    // for 11:00, 11:01 and 11:02, so the newest key is 120 seconds further on.
    const QDateTime next = Start.addSecs(60 * Minutes);
    QByteArray lines;
    for (int m = 0; m < 3; ++m)
        lines += sample::recordLine(next.addSecs(60 * m), sample::dayReading(Minutes + m), Polish);
    QVERIFY(append(logPath_, lines));
    const double newest = keyOf(next.addSecs(120));
    // The waiting macro runs the event loop while it checks, so the window has to notice the new
    // lines by itself within a second; the test calls nothing to reload them.
    QTRY_COMPARE_WITH_TIMEOUT(window_->log()->records().keys.back(), newest, 1000);
    QCOMPARE(int(window_->log()->records().size()), Recorded + 3);
    const QCPRange range = window_->plot()->xAxis->range();
    // The view has moved on to the newest record and still covers about an hour. Checking the
    // upper end alone would also pass if the view had merely grown narrower.
    QVERIFY(range.upper >= newest && range.lower < newest - 3500);
    // The drawn curve has to end at the newest record as well, not just the list of records behind
    // it.
    QCOMPARE(window_->graph(seriesIndex(chart::Quantity::Measured, 0))
                 ->data()
                 ->at(window_->graph(0)->data()->size() - 1)
                 ->key,
             newest);

    // An alarm line shows up the same way.
    QVERIFY(append(
        dir_->filePath(QString::fromLatin1(AlarmLogName)),
        sample::alarmLine(next, QStringLiteral("Nie można nawiązać połączenia #1#"), Polish)));
    // The sample already has a link mark at 08:00, so the test waits for the last mark to be the
    // new one. The emptiness check comes first because stepping back from the end needs at least
    // one point.
    QTRY_VERIFY_WITH_TIMEOUT(!window_->marks(AlarmKind::Link)->data()->isEmpty() &&
                                 (window_->marks(AlarmKind::Link)->data()->constEnd() - 1)->key ==
                                     keyOf(next),
                             1000);
}

void TestChartWindow::stopsFollowingWhenPannedAway() {
    // 06:00 to 07:00, hours away from the newest record at 10:59.
    const QCPRange early(keyOf(Start), keyOf(Start.addSecs(3600)));
    window_->plot()->xAxis->setRange(early); // as a drag does
    QVERIFY(!window_->following());
    QVERIFY(append(logPath_, sample::recordLine(Start.addSecs(60 * Minutes),
                                                sample::dayReading(Minutes), Polish)));
    // Waiting for the record matters: before it is read the range could not have moved anyway, and
    // the two checks below would prove nothing.
    QTRY_COMPARE_WITH_TIMEOUT(int(window_->log()->records().size()), Recorded + 1, 1000);
    QCOMPARE(window_->plot()->xAxis->range().lower, early.lower);
    QCOMPARE(window_->plot()->xAxis->range().upper, early.upper);
    window_->findChild<QPushButton*>(QStringLiteral("ostatniaGodzina"))->click();
    // Asking for the last hour turns following on again, and the view reaches 11:00, the record
    // that came in while it stood still.
    QVERIFY(window_->following());
    QVERIFY(window_->plot()->xAxis->range().upper >= keyOf(Start.addSecs(60 * Minutes)));
}

void TestChartWindow::channelsAndRanges() {
    auto* k2 = window_->findChild<QCheckBox*>(QStringLiteral("kanalK2"));
    QVERIFY(k2);
    k2->setChecked(false);
    for (chart::Quantity q :
         {chart::Quantity::Measured, chart::Quantity::Lower, chart::Quantity::Upper}) {
        // Unticking a channel hides its measured line and both thresholds and also empties their
        // data; ticking it again has to bring the data back from the records.
        QVERIFY(!window_->graph(seriesIndex(q, 1))->visible());
        QVERIFY(window_->graph(seriesIndex(q, 1))->data()->isEmpty());
    }
    k2->setChecked(true);
    QVERIFY(!window_->graph(seriesIndex(chart::Quantity::Measured, 1))->data()->isEmpty());

    struct Button {
        const char* name;
        double span;
        QString tickFormat;
    };
    // 300 records a minute apart have 299 steps between them, so the whole log spans 17940
    // seconds. The outage lies inside and does not shorten it.
    const double all = 60.0 * (Minutes - 1);
    for (const Button& b :
         {Button{"ostatniaGodzina", 3600, "HH:mm"}, Button{"ostatniaDoba", 86400, "HH:mm"},
          Button{"ostatniTydzien", 7 * 86400, "dd.MM.yyyy"}, Button{"calosc", all, "HH:mm"}}) {
        window_->findChild<QPushButton*>(QString::fromLatin1(b.name))->click();
        const QCPRange range = window_->plot()->xAxis->range();
        // The view is 2 percent wider than the span asked for: an hour, 3600 seconds, shows as
        // 3672. The tolerance of one second is for rounding.
        QVERIFY2(std::abs(range.size() - b.span * 1.02) < 1, b.name);
        // The cast is not checked, so the time axis has to keep a date-and-time ticker. The format
        // follows the span: hours for the whole log, which is about five hours long, and dates for
        // a week.
        auto* ticker = static_cast<QCPAxisTickerDateTime*>(window_->plot()->xAxis->ticker().data());
        QCOMPARE(ticker->dateTimeFormat(), b.tickFormat);
    }
}

void TestChartWindow::exports() {
    window_->showLast(3600);
    const QString png = dir_->filePath(QStringLiteral("wykres.png"));
    // An empty string means success; otherwise the export returns the message for the user.
    QCOMPARE(window_->exportPng(png), QString());
    const QImage image(png);
    QCOMPARE(image.size(), window_->plot()->size());

    const QString csv = dir_->filePath(QStringLiteral("wykres.csv"));
    QCOMPARE(window_->exportCsv(csv), QString());
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QVERIFY(lines.front().startsWith("czas,K1,K2,K3,K4,K5,TL K1"));
    // The hour from 09:59 to 10:59 holds 61 records because both ends count. The 72 extra seconds
    // of the view bring in no further one.
    QCOMPARE(lines.size(), 1 + 61 + 1); // header, the last hour's records, the empty end
    // The last entry is the empty piece after the final newline, so the newest record is the one
    // before it. The CSV writes the date with the year first, unlike the window's own texts.
    QVERIFY(lines.at(lines.size() - 2).startsWith("2024-03-05 10:59:00,"));

    // A folder that is not there: said in Polish.
    for (const QString& error :
         {window_->exportCsv(dir_->filePath(QStringLiteral("no/such/dir.csv"))),
          window_->exportPng(dir_->filePath(QStringLiteral("no/such/dir.png")))}) {
        QVERIFY2(error.startsWith(QStringLiteral("Nie można zapisać")), qPrintable(error));
        // The system's English reason must not show through inside the Polish message.
        QVERIFY2(!error.contains(QStringLiteral("No such")), qPrintable(error));
    }
}

void TestChartWindow::exportsNeverOverwriteHistory_data() {
    // The text serves both as the row's name and as the choice of setup in the test, so a new row
    // needs a branch there. A row without one falls through to the last branch, which copies the
    // log under another name.
    QTest::addColumn<QString>("kind");
    for (const char* kind :
         {"the shown log", "the shown alarm log", "a log of another folder",
          "an alarm log of another folder", "symbolic link to the log", "hard link to the log",
          "hard link to the alarm log", "a log under another name",
          "symbolic link to an alarm log not yet written", "link to a link to the log"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// Whatever name leads to a history file, the exports refuse it and leave it as it was.
void TestChartWindow::exportsNeverOverwriteHistory() {
    QFETCH(QString, kind);
    const QString alarms = dir_->filePath(QString::fromLatin1(AlarmLogName));
    // A second folder, so that most of the targets lie outside the one whose log is shown.
    QTemporaryDir other;
    QString target;
    if (kind == QLatin1String("the shown log")) {
        target = logPath_;
    } else if (kind == QLatin1String("the shown alarm log")) {
        target = alarms;
    } else if (kind == QLatin1String("a log of another folder")) {
        // Nothing exists at this path, so the refusal can rest only on the name.
        target = other.filePath(QString::fromLatin1(TemperatureLogName));
    } else if (kind == QLatin1String("an alarm log of another folder")) {
        target = other.filePath(QString::fromLatin1(AlarmLogName));
        QVERIFY(append(target, "(1.01.2024)(10:00:00)Utracono połączenie #1#\r\n"));
    } else if (kind == QLatin1String("symbolic link to the log")) {
        // The link's own name is that of an ordinary export. Following it is what leads to the
        // log.
        target = other.filePath(QStringLiteral("wykres.csv"));
        QVERIFY(QFile::link(logPath_, target));
    } else if (kind == QLatin1String("symbolic link to an alarm log not yet written")) {
        // The export would create the alarm log the monitor then appends to.
        target = other.filePath(QStringLiteral("wykres.png"));
        QVERIFY(QFile::link(other.filePath(QStringLiteral("nowy/") + QLatin1String(AlarmLogName)),
                            target));
        // The folder has to exist. Without it, writing through the link would fail for that
        // reason, and the refusal would not be put to the test.
        QVERIFY(QDir(other.path()).mkdir(QStringLiteral("nowy")));
    } else if (kind == QLatin1String("link to a link to the log")) {
        target = other.filePath(QStringLiteral("wykres.csv"));
        QVERIFY(QFile::link(logPath_, other.filePath(QStringLiteral("posredni"))));
        // A relative link is resolved from the folder it lies in, so this one leads through
        // "posredni" next to it and on to the log: two hops.
        QVERIFY(QFile::link(QStringLiteral("posredni"), target));
    } else if (kind.startsWith(QLatin1String("hard link"))) {
        target = other.filePath(QStringLiteral("wykres.png"));
        // A hard link has no target path to follow; only the identity of the file itself shows
        // that it is a history file. Both temporary folders must be on one file system for link()
        // to succeed.
        const QString source = kind.endsWith(QLatin1String("alarm log")) ? alarms : logPath_;
        QCOMPARE(
            ::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()),
            0);
    } else {
        // The copy has another name and is another file, so only what it contains tells that it is
        // a log.
        target = other.filePath(QStringLiteral("kopia.csv"));
        QVERIFY(QFile::copy(logPath_, target));
    }
    // Empty for the targets that do not exist. The shown log is kept apart, because through a link
    // damage would land there.
    const QByteArray before = contents(target);
    const QByteArray logBefore = contents(logPath_);
    for (int round = 0; round < 2; ++round) {
        // Both exports are tried on each target whatever its extension: the CSV first, then the
        // PNG.
        const QString error = round == 0 ? window_->exportCsv(target) : window_->exportPng(target);
        QVERIFY2(error.contains(QStringLiteral("nie nadpisze")), qPrintable(error));
        // The message names the file as the user picked it, which for a link is the link's name.
        QVERIFY(error.contains(QFileInfo(target).fileName()));
    }
    QCOMPARE(contents(target), before);
    QCOMPARE(contents(logPath_), logBefore);
    // A link has to be a link still: an export that put a new file in its place would leave the
    // log whole and yet have overwritten something.
    QVERIFY(QFileInfo(target).isSymLink() ==
            (kind.startsWith(QLatin1String("symbolic")) || kind.startsWith(QLatin1String("link"))));
    // Nothing may have been created through the dangling link. In the other rows this path does
    // not exist to begin with.
    QVERIFY(
        !QFileInfo::exists(other.filePath(QStringLiteral("nowy/") + QLatin1String(AlarmLogName))));
}

// An existing file is replaced only after a Polish question that names it.
void TestChartWindow::replacingAFileIsAskedNamingIt() {
    const QString path = dir_->filePath(QStringLiteral("stary.csv"));
    QVERIFY(append(path, "stare dane\n"));
    QString asked;
    // Makes a step that keeps the question's text and presses the button with exactly this label.
    // The label is captured by value because the step runs after this call has returned; asked is
    // captured by reference and outlives the drivers.
    const auto answer = [&asked](const QString& button) {
        return [&asked, button](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            asked = box->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button) b->click();
        };
    };
    {
        // The braces end this driver before the next one starts, so that two timers do not compete
        // for the same question.
        ModalDriver driver({answer(QStringLiteral("Anuluj"))});
        QVERIFY(!window_->confirmReplace(path));
        QCOMPARE(driver.left(), 0);
    }
    // The question gives the full path, not just the file name.
    QVERIFY2(asked.contains(QStringLiteral("już istnieje")) && asked.contains(path),
             qPrintable(asked));
    {
        ModalDriver driver({answer(QStringLiteral("Zastąp"))});
        QVERIFY(window_->confirmReplace(path));
        QCOMPARE(driver.left(), 0);
    }
    // A path with no file is approved without a window. No driver is running here, so a question
    // would leave the test waiting.
    QVERIFY(window_->confirmReplace(dir_->filePath(QStringLiteral("nowy.csv")))); // nothing asked
}

// As a user would: "Zapisz dane CSV…", the log picked in the dialog and confirmed. The chart
// says no and offers the dialog again; the log stays whole.
void TestChartWindow::saveDialogRefusesTheLog() {
    const QByteArray logBefore = contents(logPath_);
    QString warned;
    QString dialogFolder;
    // Three windows in turn: the save dialog, where the log is chosen, then the warning, then the
    // save dialog once more, which is cancelled. If the chart did not offer the dialog again, the
    // third step would be left over.
    ModalDriver driver({[&](QWidget* modal) {
                            auto* dialog = qobject_cast<QFileDialog*>(modal);
                            QVERIFY(dialog);
                            dialogFolder = dialog->directory().absolutePath();
                            // The log's whole path typed as the name, as a user may.
                            auto* name =
                                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                            QVERIFY(name);
                            name->setText(logPath_);
                            QCOMPARE(dialog->selectedFiles().value(0), logPath_);
                            // QFileDialog's accept() is protected, so it is called by name.
                            // Queued, it runs once this step has returned, and the dialog does not
                            // close while the step is still using it.
                            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                        },
                        [&](QWidget* modal) {
                            auto* box = qobject_cast<QMessageBox*>(modal);
                            QVERIFY(box);
                            warned = box->text();
                            box->accept();
                        },
                        [&](QWidget* modal) {
                            QVERIFY(qobject_cast<QFileDialog*>(modal));
                            static_cast<QDialog*>(modal)->reject();
                        }});
    // click() returns only after the last of the three windows has closed, so the steps can hold
    // references to the variables above.
    window_->findChild<QPushButton*>(QStringLiteral("zapiszCsv"))->click();
    QCOMPARE(driver.left(), 0);
    QVERIFY2(warned.contains(QString::fromLatin1(TemperatureLogName)), qPrintable(warned));
    // The dialog opens in a folder other than the one the history files are in.
    QVERIFY(dialogFolder != QFileInfo(dir_->path()).absoluteFilePath());
    QCOMPARE(contents(logPath_), logBefore);
}

void TestChartWindow::missingFileIsShown() {
    window_->openLog(dir_->filePath(QStringLiteral("brak.csv")));
    auto* file = window_->findChild<QLabel*>(QStringLiteral("plik"));
    QVERIFY(file->text().startsWith(QStringLiteral("Nie można odczytać pliku")));
    QVERIFY2(file->text().endsWith(QStringLiteral("nie ma takiego pliku")),
             qPrintable(file->text()));
    // The curves of the log shown before must be gone, not left standing under the error message.
    QVERIFY(window_->graph(0)->data()->isEmpty());
    // The window has to go on watching for the missing file: once it appears, its records are
    // shown without a second openLog().
    QVERIFY(QFile::copy(logPath_, dir_->filePath(QStringLiteral("brak.csv"))));
    QTRY_COMPARE_WITH_TIMEOUT(int(window_->log()->records().size()), Recorded, 2000);
}

// A terabyte picked by mistake: refused with a message at once, and the window goes on.
void TestChartWindow::wrongFileIsRefusedAndTheWindowStays() {
    const QString huge = dir_->filePath(QStringLiteral("obraz.iso"));
    {
        QFile file(huge);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Growing the file to 2^40 bytes stores no data where sparse files are supported. The
        // operand is widened first because an int cannot be shifted by 40.
        if (!file.resize(qint64(1) << 40)) QSKIP("no sparse files on this file system");
    }
    window_->openLog(huge);
    auto* file = window_->findChild<QLabel*>(QStringLiteral("plik"));
    // Checked directly after openLog() with no waiting, so the refusal has to be settled within
    // the call.
    QVERIFY2(file->text().contains(QStringLiteral("to nie jest dziennik temperatur")),
             qPrintable(file->text()));
    QVERIFY(window_->isVisible());
    QVERIFY(window_->graph(0)->data()->isEmpty());
    window_->openLog(logPath_); // and the right file shows as ever
    QCOMPARE(int(window_->log()->records().size()), Recorded);
}

void TestChartWindow::truncatedAlarmLogLosesItsMarks() {
    // Makes sure there are marks to lose; otherwise the wait at the end would succeed at once and
    // show nothing.
    QVERIFY(!window_->marks(AlarmKind::Alarm)->data()->isEmpty());
    QFile alarms(dir_->filePath(QString::fromLatin1(AlarmLogName)));
    // Opening with Truncate empties the file but leaves it in place, so the window has to notice
    // that it became shorter, not that it vanished.
    QVERIFY(alarms.open(QIODevice::WriteOnly | QIODevice::Truncate));
    alarms.close();
    QTRY_VERIFY_WITH_TIMEOUT(window_->marks(AlarmKind::Alarm)->data()->isEmpty() &&
                                 window_->marks(AlarmKind::Link)->data()->isEmpty(),
                             2000);
}

// Many records per pixel column: each channel is a band in the picture, and an outage column
// shows none of the channels' colours.
void TestChartWindow::denseViewDrawsBandsAndNoneInGaps() {
    QTemporaryDir dir;
    // 4000 minutes in a window 1000 pixels wide give about four records or more to each pixel
    // column in the full view.
    const int minutes = 4000;
    QVERIFY(sample::writeSampleFiles(dir.path(), Start, minutes, Polish,
                                     [](qint64 m) { return m >= 2000 && m < 2200; }));
    window_->openLog(dir.filePath(QString::fromLatin1(TemperatureLogName)));
    window_->showAll();
    QCustomPlot* plot = window_->plot();
    // In a dense view the band takes over from the line: the graph is emptied, so the same records
    // are not drawn twice.
    QVERIFY(window_->graph(seriesIndex(chart::Quantity::Measured, 1))->data()->isEmpty());
    const Band& k2 = window_->band(1)->data();
    QVERIFY(k2.keys.size() > 100);
    const QImage image = plot->toPixmap().toImage();
    const QColor k2Color = window_->graph(seriesIndex(chart::Quantity::Measured, 1))->pen().color();
    const auto coloured = [&](int x, int y, const QColor& color) {
        // The colours must match exactly; pixels blended by smoothing do not count.
        return image.pixelColor(x, y).rgb() == color.rgb();
    };
    // Inside the outage: no channel's colour in the whole pixel column.
    const int gapX = int(plot->xAxis->coordToPixel(keyOf(Start.addSecs(60 * 2100))));
    for (int y = plot->axisRect()->top(); y < plot->axisRect()->bottom(); ++y)
        for (int k = 0; k < Channels; ++k)
            QVERIFY2(!coloured(gapX, y, window_->graph(k)->pen().color()),
                     qPrintable(QStringLiteral("K%1 at row %2").arg(k + 1).arg(y)));
    // Away from the gap and the legend, K2's column is filled from its low to its high.
    for (std::size_t i = k2.keys.size() / 4 * 3; i < k2.keys.size() / 4 * 3 + 20; ++i) {
        if (std::isnan(k2.lows[i])) continue;
        const int x = int(std::floor(plot->xAxis->coordToPixel(k2.keys[i])));
        // Pixel rows are counted downwards, so the highest value gives the top row and the lowest
        // value the bottom one.
        const int top = int(std::floor(plot->yAxis->coordToPixel(k2.highs[i])));
        const int bottom = int(std::floor(plot->yAxis->coordToPixel(k2.lows[i])));
        int filled = 0;
        for (int y = top; y <= bottom; ++y)
            filled += coloured(x, y, k2Color);
        // Other channels' bands and thresholds may lie over a few of its pixels.
        QVERIFY2(filled >= (bottom - top + 1) * 3 / 4, qPrintable(QString::number(i)));
    }
}

void TestChartWindow::lonelyRecordIsDrawn_data() {
    QTest::addColumn<int>("minutes"); // written from Start
    QTest::addColumn<int>("lonely");  // the record with a gap or the file's end on both sides
    QTest::newRow("a log of one record") << 1 << 0;
    QTest::newRow("a record between two gaps") << 130 << 60;
}

// A record with no neighbour to draw a line to is still seen: a point in its channel's colour.
void TestChartWindow::lonelyRecordIsDrawn() {
    QFETCH(int, minutes);
    QFETCH(int, lonely);
    QTemporaryDir dir;
    // Minutes 10 to 119 are left out except the lonely one. In the second row that leaves minute
    // 60 alone between two gaps; in the first only minute 0 is written, so the gap does not come
    // into play.
    QVERIFY(sample::writeSampleFiles(dir.path(), Start, minutes, Polish, [lonely](qint64 m) {
        return m >= 10 && m < 120 && m != lonely;
    }));
    window_->openLog(dir.filePath(QString::fromLatin1(TemperatureLogName)));
    // In a log of one record the first and last keys are the same, so the data gives the view no
    // width of its own.
    window_->showAll();
    const auto& records = window_->log()->records();
    const qsizetype at = window_->log()->indexAtOrBefore(keyOf(Start.addSecs(60 * lonely)));
    QVERIFY(at >= 0);
    // The search also accepts an earlier record, so the key is compared to be sure that the lonely
    // one was found.
    QCOMPARE(records.keys[std::size_t(at)], keyOf(Start.addSecs(60 * lonely)));
    QCustomPlot* plot = window_->plot();
    const QImage image = plot->toPixmap().toImage();
    const int x = int(plot->xAxis->coordToPixel(records.keys[std::size_t(at)]));
    for (int k = 0; k < Channels; ++k) {
        const int s = seriesIndex(chart::Quantity::Measured, k);
        const int y = int(plot->yAxis->coordToPixel(double(records.values[s][std::size_t(at)])));
        const QRgb color = window_->graph(s)->pen().color().rgb();
        int seen = 0;
        // Looks at a square of 7 by 7 pixels around the point and asks for only 4 in the exact
        // colour, since smoothing blends the edge of a drawn point and rounding may shift it by a
        // pixel.
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                seen += image.pixel(x + dx, y + dy) == color;
        QVERIFY2(seen >= 4, qPrintable(QStringLiteral("K%1 at %2, %3").arg(k + 1).arg(x).arg(y)));
    }
}

void TestChartWindow::polishCounts_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("records");
    QTest::addColumn<QString>("skipped");
    // Polish has one form for 1, another for numbers ending in 2 to 4, and a third for the rest.
    // Numbers ending in 12 to 14 take the third: 22 is "pomiary", but 12 and 112 are "pomiarów",
    // and so is 0.
    QTest::newRow("1") << 1 << "1 pomiar"
                       << "Pominięto 1 wiersz";
    QTest::newRow("2") << 2 << "2 pomiary"
                       << "Pominięto 2 wiersze";
    QTest::newRow("4") << 4 << "4 pomiary"
                       << "Pominięto 4 wiersze";
    QTest::newRow("5") << 5 << "5 pomiarów"
                       << "Pominięto 5 wierszy";
    QTest::newRow("12") << 12 << "12 pomiarów"
                        << "Pominięto 12 wierszy";
    QTest::newRow("22") << 22 << "22 pomiary"
                        << "Pominięto 22 wiersze";
    QTest::newRow("112") << 112 << "112 pomiarów"
                         << "Pominięto 112 wierszy";
    QTest::newRow("0") << 0 << "0 pomiarów"
                       << "Pominięto 0 wierszy";
}

// Counts take the Polish plural forms from the chart's own catalogue.
void TestChartWindow::polishCounts() {
    QFETCH(int, n);
    QFETCH(QString, records);
    QFETCH(QString, skipped);
    // The source text is the key in the catalogue, so it has to match the chart's own wording
    // exactly. Without a translation only the number would be filled in, and 1 would give "1
    // pomiarów".
    QCOMPARE(ChartWindow::tr("%n pomiarów", nullptr, n), records);
    QCOMPARE(ChartWindow::tr("Pominięto %n wierszy", nullptr, n), skipped);
}

// The file dialogs and their buttons speak Polish too (Qt's own catalogue).
void TestChartWindow::polishDialogs() {
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                       QStringLiteral("/qtbase_pl.qm")))
        QSKIP("qt6-translations-l10n is not installed");
    QString look;
    ModalDriver driver({[&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        QStringList texts;
        for (const QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
            texts << b->text();
        look = texts.join(u'|') + u'|' + dialog->labelText(QFileDialog::FileName);
        // Cancelling ends the save, so no picture is written.
        dialog->reject();
    }});
    window_->findChild<QPushButton*>(QStringLiteral("zapiszPng"))->click();
    QCOMPARE(driver.left(), 0);
    QVERIFY2(look.contains(QStringLiteral("Anuluj")), qPrintable(look));
    // Finding "Anuluj" alone would not be enough if another button had stayed English.
    QVERIFY2(!look.contains(QStringLiteral("Cancel")), qPrintable(look));
}

// A profile's folder opens its log, and the title names it.
void TestChartWindow::folderOpensItsLogAndNamesTheTitle() {
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Chlodnia_2"));
    QVERIFY(QDir().mkpath(folder));
    // Without the callback there is no outage, so all 30 minutes have a record.
    QVERIFY(sample::writeSampleFiles(folder, Start, 30, Polish));
    // openLog() takes a folder as well as a file, and the title then ends with the last part of
    // the folder's path.
    window_->openLog(folder);
    QCOMPARE(int(window_->log()->records().size()), 30);
    QVERIFY2(window_->windowTitle() == QStringLiteral("Wykres temperatur KPW58 – Chlodnia_2"),
             qPrintable(window_->windowTitle()));
    QVERIFY(window_->log()->error().isEmpty());
}

// The window keeps the size it opens with (1100 by 650) with a log and its longest texts, and
// every text in it can be read whole: none widens the window past the screen or is cut off.
void TestChartWindow::designedSizeShowsEverything() {
    QTemporaryDir root;
    // A profile's folder named in full, no alarm log yet: the longest status line.
    const QString folder = root.filePath(QStringLiteral(".local/share/kpw58/chlodnia-magazyn-1"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(sample::writeSampleFiles(folder, Start, Minutes, Polish));
    QVERIFY(QFile::remove(QDir(folder).filePath(QString::fromLatin1(AlarmLogName))));
    // A window of its own, because init() resized the shared one to 1000 by 600 and this test is
    // about the size the window gives itself.
    ChartWindow window(Polish);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.openLog(folder);
    // Gives the layout time to react to the new texts; a text that is too long would widen the
    // window only then.
    QTest::qWait(50);
    QCOMPARE(window.size(), QSize(1100, 650));
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().trimmed().isEmpty()) continue;
        // A label that wraps has to be tall enough for its text at its present width; one that
        // does not wrap has to be wide enough for its single line.
        const bool fits = label->wordWrap()
                              ? label->heightForWidth(label->width()) <= label->height()
                              : label->sizeHint().width() <= label->width();
        QVERIFY2(fits, qPrintable(label->text()));
    }
    // One capital K for each of the five channels. The count is case-sensitive, so the k in "maks"
    // does not add to it.
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("statystyki"))->text().count(u'K'), 5);
}

// Zooming away from the newest records unticks "Śledź najnowsze"; ticking it brings the newest
// back and new records stay in sight.
void TestChartWindow::followToggleIsVisible() {
    auto* follow = window_->findChild<QCheckBox*>(QStringLiteral("sledz"));
    QVERIFY(follow && follow->isVisible());
    QVERIFY(follow->isChecked());
    window_->plot()->setFocus();
    // Each press moves the view back by a quarter of its width, so three move it by three
    // quarters.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(window_->plot(), Qt::Key_Left);
    QVERIFY(!window_->following());
    QVERIFY(!follow->isChecked());
    // A real click, not a call on the window, so that the check box's connection to following is
    // tested too.
    follow->click();
    QVERIFY(window_->following());
    QVERIFY(append(logPath_, sample::recordLine(Start.addSecs(60 * Minutes),
                                                sample::dayReading(Minutes), Polish)));
    QTRY_COMPARE_WITH_TIMEOUT(int(window_->log()->records().size()), Recorded + 1, 2000);
    QVERIFY(window_->plot()->xAxis->range().upper >= keyOf(Start.addSecs(60 * Minutes)));
}

// Within a day the axis' title carries the date, in the window and in a saved picture.
void TestChartWindow::followResumesOverWhatItFollowed_data() {
    QTest::addColumn<bool>("all"); // Całość, else the last hour
    QTest::newRow("everything") << true;
    QTest::newRow("the last hour") << false;
}

// Unticked, the view stays where it is as records come; ticked again, it follows over what it
// followed before: everything, or the newest over the same span.
void TestChartWindow::followResumesOverWhatItFollowed() {
    QFETCH(bool, all);
    auto* follow = window_->findChild<QCheckBox*>(QStringLiteral("sledz"));
    QVERIFY(follow);
    window_
        ->findChild<QPushButton*>(all ? QStringLiteral("calosc")
                                      : QStringLiteral("ostatniaGodzina"))
        ->click();
    // Kept from before following is switched off: the range that has to stand still, and later the
    // span that has to come back.
    const QCPRange shown = window_->plot()->xAxis->range();
    follow->click();
    QVERIFY(!window_->following());
    const QDateTime next = Start.addSecs(60 * Minutes);
    QVERIFY(append(logPath_, sample::recordLine(next, sample::dayReading(Minutes), Polish)));
    QTRY_COMPARE_WITH_TIMEOUT(int(window_->log()->records().size()), Recorded + 1, 2000);
    // The record for 11:00 has been read by now, and the view still ends where it did.
    QCOMPARE(window_->plot()->xAxis->range().upper, shown.upper);
    follow->click();
    QVERIFY(window_->following());
    const QCPRange range = window_->plot()->xAxis->range();
    QVERIFY(range.upper >= keyOf(next));
    // Following everything stretches the view, so it still starts at or before the first record.
    // Following the last hour moves it along and keeps its width.
    if (all)
        QVERIFY(range.lower <= keyOf(Start));
    else
        QVERIFY(std::abs(range.size() - shown.size()) < 1);
}

void TestChartWindow::dateOnTheTimeAxis() {
    window_->showLast(3600);
    QCOMPARE(window_->plot()->xAxis->label(), QStringLiteral("Czas – 05.03.2024"));
    window_->showLast(7 * 86400);
    // Over a week the tick labels are dates themselves, so the title needs none.
    QCOMPARE(window_->plot()->xAxis->label(), QStringLiteral("Czas"));
    // 05:00 to 05:59, before the first record: the date comes from the view, not from the data in
    // it.
    window_->plot()->xAxis->setRange(keyOf(Start.addSecs(-3600)), keyOf(Start.addSecs(-60)));
    QCOMPARE(window_->plot()->xAxis->label(), QStringLiteral("Czas – 05.03.2024"));
    // Seven hours before 06:00 is 23:00 on the day before, so the view crosses midnight and the
    // title names both days.
    window_->plot()->xAxis->setRange(keyOf(Start.addSecs(-7 * 3600)), keyOf(Start));
    QCOMPARE(window_->plot()->xAxis->label(), QStringLiteral("Czas – 04.03.2024 … 05.03.2024"));
}

void TestChartWindow::allFitsTheData() {
    QTemporaryDir dir;
    QVERIFY(sample::writeSampleFiles(dir.path(), Start, 6, Polish)); // five minutes
    window_->openLog(dir.filePath(QString::fromLatin1(TemperatureLogName)));
    window_->findChild<QPushButton*>(QStringLiteral("calosc"))->click();
    const QCPRange range = window_->plot()->xAxis->range();
    QVERIFY(range.lower <= keyOf(Start) && range.upper >= keyOf(Start.addSecs(300)));
    // Six records span 300 seconds. The limit of 400 leaves room for a margin but not for a fixed
    // smallest view such as an hour.
    QVERIFY2(range.size() < 400, qPrintable(QString::number(range.size())));
}

void TestChartWindow::thresholdsAreStepsAndLegendOutside() {
    for (int k = 0; k < Channels; ++k)
        for (chart::Quantity q : {chart::Quantity::Lower, chart::Quantity::Upper})
            QCOMPARE(window_->graph(seriesIndex(q, k))->lineStyle(), QCPGraph::lsStepLeft);
    QCustomPlot* plot = window_->plot();
    QVERIFY(plot->legend->visible());
    // The outer rectangle of the axes includes their labels, so the legend may cover neither the
    // curves nor the labels.
    QVERIFY(!plot->axisRect()->outerRect().intersects(plot->legend->outerRect()));
}

void TestChartWindow::keyboardZoomAndPan_data() {
    QTest::addColumn<QString>("focus"); // the widget that has the keyboard
    QTest::newRow("the plot") << QStringLiteral("wykres");
    // A click on a button or a check box gives it the keyboard: the arrows must still pan.
    QTest::newRow("a range button") << QStringLiteral("ostatniaDoba");
    QTest::newRow("the follow check box") << QStringLiteral("sledz");
    QTest::newRow("a channel check box") << QStringLiteral("kanalK3");
}

void TestChartWindow::keyboardZoomAndPan() {
    QFETCH(QString, focus);
    window_->showLast(3600);
    QCustomPlot* plot = window_->plot();
    auto* keys = window_->findChild<QWidget*>(focus);
    QVERIFY(keys);
    keys->setFocus();
    const QCPRange start = plot->xAxis->range();
    QTest::keyClick(keys, Qt::Key_Minus);
    // Minus widens the view by half, from 3672 to 5508 seconds, and plus takes it back to 3672.
    QVERIFY(std::abs(plot->xAxis->range().size() - start.size() * 1.5) < 1);
    QTest::keyClick(keys, Qt::Key_Plus);
    QVERIFY(std::abs(plot->xAxis->range().size() - start.size()) < 1);
    const QCPRange before = plot->xAxis->range();
    QTest::keyClick(keys, Qt::Key_Left);
    // An arrow moves the view by a quarter of its width, here 918 seconds, and the opposite arrow
    // undoes it.
    QVERIFY(std::abs(plot->xAxis->range().lower - (before.lower - before.size() / 4)) < 1);
    QVERIFY(!window_->following());
    QTest::keyClick(keys, Qt::Key_Right);
    QVERIFY(std::abs(plot->xAxis->range().lower - before.lower) < 1);
    QTest::keyClick(keys, Qt::Key_Home);
    // Home shows the whole log and turns following on again, after the left arrow had turned it
    // off.
    QVERIFY(plot->xAxis->range().lower <= keyOf(Start));
    QVERIFY(window_->following());
    QCOMPARE(QApplication::focusWidget(), keys); // the arrows did not move the keyboard on
}

// Minimum, maximum and mean of each shown channel over what the view shows.
void TestChartWindow::statisticsOfTheView() {
    // Minutes 10 to 70, before both the outage and the stretch where K4 has no reading.
    const double from = keyOf(Start.addSecs(60 * 10));
    const double to = keyOf(Start.addSecs(60 * 70));
    window_->plot()->xAxis->setRange(from, to);
    auto* label = window_->findChild<QLabel*>(QStringLiteral("statystyki"));
    QVERIFY(label);
    for (int k : {0, 3}) {
        const auto& values =
            window_->log()->records().values[seriesIndex(chart::Quantity::Measured, k)];
        const auto& keys = window_->log()->records().keys;
        // The extremes stay in float, the type of the stored values, so they are formatted from
        // the same numbers; the sum is kept in double.
        float lo = INFINITY, hi = -INFINITY;
        double sum = 0;
        int count = 0;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // Records on either edge of the view count, and missing readings do not.
            if (keys[i] < from || keys[i] > to || std::isnan(values[i])) continue;
            lo = std::min(lo, values[i]);
            hi = std::max(hi, values[i]);
            sum += double(values[i]);
            ++count;
        }
        // The range holds 61 records. This also makes sure that the mean below does not divide by
        // zero.
        QVERIFY(count > 50);
        // The minimum and maximum are written with the digits they need, the mean with one
        // decimal, and all of them in the Polish form of numbers.
        const QString expected = QStringLiteral("K%1: min %2, maks %3, średnio %4 °C")
                                     .arg(k + 1)
                                     .arg(Polish.toString(double(lo)), Polish.toString(double(hi)),
                                          Polish.toString(sum / count, 'f', 1));
        // Each channel's part is held together by no-break spaces.
        QVERIFY2(label->text().contains(QString(expected).replace(u' ', QChar::Nbsp)),
                 qPrintable(label->text() + " / " + expected));
    }
    window_->findChild<QCheckBox*>(QStringLiteral("kanalK4"))->setChecked(false);
    // A hidden channel leaves the statistics at once, without a change of view.
    QVERIFY(!label->text().contains(QStringLiteral("K4:")));
}

// Creates the QApplication that the widgets need and runs the slots. The class is declared in a
// .cpp file, so its generated meta-object code is included right after.
QTEST_MAIN(TestChartWindow)
#include "tst_chartwindow.moc"
