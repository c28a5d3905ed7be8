// SPDX-License-Identifier: GPL-3.0-or-later
// QCustomPlot against Qt Charts on the chart's year of one-minute records, each given all
// 525 600 points of the five channels as its own API takes them: the time to hand over the data
// and draw once, and the time to draw again. Run once to choose the plotting library; the
// numbers are in the README.
#include "plot.h"
#include "sample_log.h"
#include "temperature_log.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QTemporaryDir>
#include <QValueAxis>

using namespace kpw;
using namespace kpw::chart;

namespace {

// Both libraries draw at this one size, so the timings compare equal numbers of pixels.
constexpr int Width = 1200;
constexpr int Height = 700;
// Borrowed from the log in main, which sets it before the benchmarks run and keeps the log alive
// until they end.
const Records* g_records = nullptr;

// With again false the fill happens inside the timed loop; with again true it happens once
// beforehand, and the loop times drawing alone.
void drawCustomPlot(benchmark::State& state, bool again) {
    auto plot = std::make_unique<QCustomPlot>();
    plot->resize(Width, Height);
    const auto fill = [&] {
        // The plot is reused between passes, so without this a second fill would leave ten graphs
        // instead of five.
        plot->clearGraphs();
        for (int k = 0; k < Channels; ++k) {
            const auto& v = g_records->values[seriesIndex(chart::Quantity::Measured, k)];
            QVector<double> keys(g_records->keys.begin(), g_records->keys.end());
            QVector<double> values(v.begin(), v.end());
            // The final true promises keys in ascending order, which lets QCustomPlot skip sorting
            // them.
            plot->addGraph()->setData(keys, values, true);
        }
        // This ticker reads keys as seconds since the epoch, so they go in unscaled.
        plot->xAxis->setTicker(QSharedPointer<QCPAxisTickerDateTime>::create());
        plot->rescaleAxes();
    };
    if (again) fill();
    for (auto _ : state) {
        if (!again) fill();
        plot->replot(QCustomPlot::rpImmediateRefresh);
        benchmark::DoNotOptimize(plot->toPixmap(Width, Height));
    }
    // Saved after the loop, so writing the picture is not timed.
    if (qEnvironmentVariableIsSet("KPW58_CHART_LIBS_IMAGES")) plot->savePng("qcustomplot.png");
}

void drawQtCharts(benchmark::State& state, bool again) {
    std::unique_ptr<QChartView> view;
    const auto fill = [&] {
        // The view takes over the chart, and the chart its axes and series, so replacing the view
        // frees them all.
        auto* chart = new QChart;
        auto* time = new QDateTimeAxis;
        auto* value = new QValueAxis;
        chart->addAxis(time, Qt::AlignBottom);
        chart->addAxis(value, Qt::AlignLeft);
        for (int k = 0; k < Channels; ++k) {
            const auto& v = g_records->values[seriesIndex(chart::Quantity::Measured, k)];
            QList<QPointF> points;
            points.reserve(qsizetype(v.size()));
            // QDateTimeAxis counts in milliseconds while the keys are in seconds: 1735689600
            // becomes 1735689600000.
            for (std::size_t i = 0; i < v.size(); ++i)
                points.append(QPointF(g_records->keys[i] * 1000, double(v[i])));
            auto* series = new QLineSeries;
            series->replace(points);
            // The series must belong to the chart before an axis can be attached to it.
            chart->addSeries(series);
            series->attachAxis(time);
            series->attachAxis(value);
        }
        // front() and back() need at least one record.
        time->setRange(QDateTime::fromSecsSinceEpoch(qint64(g_records->keys.front())),
                       QDateTime::fromSecsSinceEpoch(qint64(g_records->keys.back())));
        // A fixed range, unlike rescaleAxes() in the other benchmark: values outside it are cut
        // off.
        value->setRange(-30, 50);
        view = std::make_unique<QChartView>(chart);
        view->resize(Width, Height);
        // The series are laid out by queued events: without them nothing would be drawn.
        view->show();
        QCoreApplication::processEvents();
    };
    if (again) fill();
    for (auto _ : state) {
        if (!again) fill();
        // Declared before the painter, so the painter is destroyed first, as QPainter requires of
        // its device.
        QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        view->render(&painter);
        benchmark::DoNotOptimize(image.bits());
    }
    if (qEnvironmentVariableIsSet("KPW58_CHART_LIBS_IMAGES")) view->grab().save("qtcharts.png");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QLocale polish(QStringLiteral("pl_PL"));
    // 525600 minutes are 365 days of 1440.
    if (!sample::writeSampleFiles(dir.path(), QDateTime(QDate(2025, 1, 1), QTime(0, 0)), 525600,
                                  polish))
        return 1;
    TemperatureLog log(dir.filePath(QString::fromLatin1(TemperatureLogName)), polish);
    // Fills the records before their address is handed to the benchmarks.
    log.readNew();
    g_records = &log.records();
    for (bool again : {false, true}) {
        // Registration only stores the function and its flag; nothing is drawn until
        // RunSpecifiedBenchmarks.
        benchmark::RegisterBenchmark(again ? "QCustomPlot/redraw" : "QCustomPlot/data_and_draw",
                                     drawCustomPlot, again)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(again ? 5 : 2);
        benchmark::RegisterBenchmark(again ? "QtCharts/redraw" : "QtCharts/data_and_draw",
                                     drawQtCharts, again)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(again ? 3 : 1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
