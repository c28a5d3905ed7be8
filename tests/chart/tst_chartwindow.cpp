// The chart window on a small pair of history files: the five channels and their thresholds,
// gaps, alarm marks, the skipped-line count, following the files, the view and the exports.
#include "chart_window.h"
#include "column_band.h"
#include "plot.h"
#include "sample_log.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace kpw;
using namespace kpw::chart;

namespace {

const QLocale Polish(QStringLiteral("pl_PL"));
const QDateTime Start(QDate(2024, 3, 5), QTime(6, 0, 0));
constexpr int Minutes = 300;    // five hours of one-minute records
constexpr int OutageFrom = 120; // the link is down for minutes 120..149
constexpr int OutageTo = 150;
constexpr int Recorded = Minutes - (OutageTo - OutageFrom);

double keyOf(const QDateTime& at) {
    return double(at.toSecsSinceEpoch());
}

bool append(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

// Whether the graph's points hold a break between the two keys and no segment across them.
bool brokenBetween(const QCPGraph* graph, double before, double after) {
    bool broken = false;
    const QCPGraphData* previous = nullptr;
    for (const QCPGraphData& p : *graph->data()) {
        if (previous && previous->key <= before && p.key >= after && !std::isnan(previous->value) &&
            !std::isnan(p.value))
            return false;
        if (p.key > before && p.key < after && std::isnan(p.value)) broken = true;
        previous = &p;
    }
    return broken;
}

} // namespace

class TestChartWindow : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();

    void showsChannelsGapsAndMarks();
    void followsAppendedRecords();
    void stopsFollowingWhenPannedAway();
    void channelsAndRanges();
    void exports();
    void missingFileIsShown();
    void denseViewDrawsBandsAndNoneInGaps();

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ChartWindow> window_;
    QString logPath_;
};

void TestChartWindow::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    logPath_ = dir_->filePath(QString::fromLatin1(TemperatureLogName));
    QVERIFY(sample::writeSampleFiles(dir_->path(), Start, Minutes, Polish,
                                     [](qint64 m) { return m >= OutageFrom && m < OutageTo; }));
    QVERIFY(append(logPath_, "not a record\r\n5.03.2024;25:00:00;x\r\n"));
    QVERIFY(append(
        dir_->filePath(QString::fromLatin1(AlarmLogName)),
        sample::alarmLine(Start.addSecs(60), QStringLiteral("Możliwe powstawanie rosy"), Polish)));
    window_ = std::make_unique<ChartWindow>(Polish);
    window_->resize(1000, 600);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    window_->openLog(logPath_);
}

void TestChartWindow::cleanup() {
    window_.reset();
    dir_.reset();
}

void TestChartWindow::showsChannelsGapsAndMarks() {
    QCOMPARE(int(window_->log()->records().size()), Recorded);
    auto* skipped = window_->findChild<QLabel*>(QStringLiteral("pominieto"));
    QVERIFY(skipped);
    QCOMPARE(skipped->text(), QStringLiteral("Pominięto 2 wierszy"));

    const double before = keyOf(Start.addSecs(60 * (OutageFrom - 1)));
    const double after = keyOf(Start.addSecs(60 * OutageTo));
    for (int k = 0; k < Channels; ++k) {
        QCPGraph* measured = window_->graph(seriesIndex(chart::Quantity::Measured, k));
        QCOMPARE(measured->name(), QStringLiteral("K%1").arg(k + 1));
        QVERIFY(measured->visible());
        QVERIFY(measured->data()->size() >= 2);
        QVERIFY2(brokenBetween(measured, before, after), qPrintable(measured->name()));
        for (chart::Quantity q : {chart::Quantity::Lower, chart::Quantity::Upper}) {
            QCPGraph* threshold = window_->graph(seriesIndex(q, k));
            QCOMPARE(threshold->pen().style(), Qt::DashLine);
            QCOMPARE(threshold->pen().color(), measured->pen().color());
            QVERIFY(!threshold->data()->isEmpty());
        }
    }
    QCOMPARE(window_->graph(seriesIndex(chart::Quantity::Upper, 1))->data()->at(0)->value, 25.0);
    // K4 reads "---" in minutes 200..259: a break there, never a zero.
    QCPGraph* k4 = window_->graph(seriesIndex(chart::Quantity::Measured, 3));
    QVERIFY(brokenBetween(k4, keyOf(Start.addSecs(60 * 199)), keyOf(Start.addSecs(60 * 260))));
    for (const QCPGraphData& p : *k4->data())
        QVERIFY(p.value != 0);

    // The dew line and the over-temperature lines in red, the lost link in grey.
    const QCPGraph* red = window_->marks(AlarmKind::Alarm);
    const QCPGraph* grey = window_->marks(AlarmKind::Link);
    QCOMPARE(red->pen().color(), QColor(0xd6, 0x27, 0x28));
    QVERIFY(!red->data()->isEmpty());
    QCOMPARE(grey->data()->size(), 1);
    QCOMPARE(grey->data()->at(0)->key, keyOf(Start.addSecs(60 * OutageFrom)));
    const QStringList hover = window_->alarmTextsNear(keyOf(Start.addSecs(60 * OutageFrom)));
    QCOMPARE(hover, QStringList{QStringLiteral("05.03.2024 08:00:00  Utracono połączenie #1#")});
    QVERIFY(window_->alarmTextsNear(keyOf(Start.addSecs(60)))
                .contains(QStringLiteral("05.03.2024 06:01:00  Możliwe powstawanie rosy")));

    QCOMPARE(window_->readoutAt(keyOf(Start) + 10),
             QStringLiteral("05.03.2024 06:00:00   K1: 3 °C   K2: 19 °C   K3: 15 °C   K4: 11 °C"
                            "   K5: 17 °C"));
    QVERIFY(window_->readoutAt(keyOf(Start.addSecs(60 * 135))).endsWith("brak pomiaru"));
}

void TestChartWindow::followsAppendedRecords() {
    QVERIFY(window_->following());
    window_->showLast(3600);
    const QDateTime next = Start.addSecs(60 * Minutes);
    QByteArray lines;
    for (int m = 0; m < 3; ++m)
        lines += sample::recordLine(next.addSecs(60 * m), sample::dayReading(Minutes + m), Polish);
    QVERIFY(append(logPath_, lines));
    const double newest = keyOf(next.addSecs(120));
    QTRY_COMPARE_WITH_TIMEOUT(window_->log()->records().keys.back(), newest, 1000);
    QCOMPARE(int(window_->log()->records().size()), Recorded + 3);
    const QCPRange range = window_->plot()->xAxis->range();
    QVERIFY(range.upper >= newest && range.lower < newest - 3500);
    QCOMPARE(window_->graph(seriesIndex(chart::Quantity::Measured, 0))
                 ->data()
                 ->at(window_->graph(0)->data()->size() - 1)
                 ->key,
             newest);

    // An alarm line shows up the same way.
    QVERIFY(append(
        dir_->filePath(QString::fromLatin1(AlarmLogName)),
        sample::alarmLine(next, QStringLiteral("Nie można nawiązać połączenia #1#"), Polish)));
    QTRY_VERIFY_WITH_TIMEOUT(!window_->marks(AlarmKind::Link)->data()->isEmpty() &&
                                 (window_->marks(AlarmKind::Link)->data()->constEnd() - 1)->key ==
                                     keyOf(next),
                             1000);
}

void TestChartWindow::stopsFollowingWhenPannedAway() {
    const QCPRange early(keyOf(Start), keyOf(Start.addSecs(3600)));
    window_->plot()->xAxis->setRange(early); // as a drag does
    QVERIFY(!window_->following());
    QVERIFY(append(logPath_, sample::recordLine(Start.addSecs(60 * Minutes),
                                                sample::dayReading(Minutes), Polish)));
    QTRY_COMPARE_WITH_TIMEOUT(int(window_->log()->records().size()), Recorded + 1, 1000);
    QCOMPARE(window_->plot()->xAxis->range().lower, early.lower);
    QCOMPARE(window_->plot()->xAxis->range().upper, early.upper);
    window_->findChild<QPushButton*>(QStringLiteral("ostatniaGodzina"))->click();
    QVERIFY(window_->following());
    QVERIFY(window_->plot()->xAxis->range().upper >= keyOf(Start.addSecs(60 * Minutes)));
}

void TestChartWindow::channelsAndRanges() {
    auto* k2 = window_->findChild<QCheckBox*>(QStringLiteral("kanalK2"));
    QVERIFY(k2);
    k2->setChecked(false);
    for (chart::Quantity q :
         {chart::Quantity::Measured, chart::Quantity::Lower, chart::Quantity::Upper}) {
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
    const double all = 60.0 * (Minutes - 1);
    for (const Button& b :
         {Button{"ostatniaGodzina", 3600, "HH:mm"}, Button{"ostatniaDoba", 86400, "HH:mm"},
          Button{"ostatniTydzien", 7 * 86400, "dd.MM.yyyy"}, Button{"calosc", all, "HH:mm"}}) {
        window_->findChild<QPushButton*>(QString::fromLatin1(b.name))->click();
        const QCPRange range = window_->plot()->xAxis->range();
        QVERIFY2(std::abs(range.size() - b.span * 1.02) < 1, b.name);
        auto* ticker = static_cast<QCPAxisTickerDateTime*>(window_->plot()->xAxis->ticker().data());
        QCOMPARE(ticker->dateTimeFormat(), b.tickFormat);
    }
}

void TestChartWindow::exports() {
    window_->showLast(3600);
    const QString png = dir_->filePath(QStringLiteral("wykres.png"));
    QCOMPARE(window_->exportPng(png), QString());
    const QImage image(png);
    QCOMPARE(image.size(), window_->plot()->size());

    const QString csv = dir_->filePath(QStringLiteral("wykres.csv"));
    QCOMPARE(window_->exportCsv(csv), QString());
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QVERIFY(lines.front().startsWith("czas,K1,K2,K3,K4,K5,TL K1"));
    QCOMPARE(lines.size(), 1 + 61 + 1); // header, the last hour's records, the empty end
    QVERIFY(lines.at(lines.size() - 2).startsWith("2024-03-05 10:59:00,"));

    QVERIFY(!window_->exportCsv(dir_->filePath(QStringLiteral("no/such/dir.csv"))).isEmpty());
    QVERIFY(!window_->exportPng(dir_->filePath(QStringLiteral("no/such/dir.png"))).isEmpty());
}

void TestChartWindow::missingFileIsShown() {
    window_->openLog(dir_->filePath(QStringLiteral("brak.csv")));
    auto* file = window_->findChild<QLabel*>(QStringLiteral("plik"));
    QVERIFY(file->text().startsWith(QStringLiteral("Nie można odczytać pliku")));
    QVERIFY(window_->graph(0)->data()->isEmpty());
    QVERIFY(QFile::copy(logPath_, dir_->filePath(QStringLiteral("brak.csv"))));
    QTRY_COMPARE_WITH_TIMEOUT(int(window_->log()->records().size()), Recorded, 2000);
}

// Many records per pixel column: each channel is a band in the picture, and an outage column
// shows none of the channels' colours.
void TestChartWindow::denseViewDrawsBandsAndNoneInGaps() {
    QTemporaryDir dir;
    const int minutes = 4000;
    QVERIFY(sample::writeSampleFiles(dir.path(), Start, minutes, Polish,
                                     [](qint64 m) { return m >= 2000 && m < 2200; }));
    window_->openLog(dir.filePath(QString::fromLatin1(TemperatureLogName)));
    window_->showAll();
    QCustomPlot* plot = window_->plot();
    QVERIFY(window_->graph(seriesIndex(chart::Quantity::Measured, 1))->data()->isEmpty());
    const Band& k2 = window_->band(1)->data();
    QVERIFY(k2.keys.size() > 100);
    const QImage image = plot->toPixmap().toImage();
    const QColor k2Color = window_->graph(seriesIndex(chart::Quantity::Measured, 1))->pen().color();
    const auto coloured = [&](int x, int y, const QColor& color) {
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
        const int top = int(std::floor(plot->yAxis->coordToPixel(k2.highs[i])));
        const int bottom = int(std::floor(plot->yAxis->coordToPixel(k2.lows[i])));
        int filled = 0;
        for (int y = top; y <= bottom; ++y)
            filled += coloured(x, y, k2Color);
        // Other channels' bands and thresholds may lie over a few of its pixels.
        QVERIFY2(filled >= (bottom - top + 1) * 3 / 4, qPrintable(QString::number(i)));
    }
}

QTEST_MAIN(TestChartWindow)
#include "tst_chartwindow.moc"
