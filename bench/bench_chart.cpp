// SPDX-License-Identifier: GPL-3.0-or-later
// The chart against its baselines, measured side by side in one run on a generated year of
// one-minute records (about 100 MB, written to a temporary directory):
//   open to the first drawn chart      / reading the file and counting its lines
//   redrawing the whole year           / redrawing one day
//   appending 1000 records, year open  / appending them with an empty file open
// and the peak memory of a process that opens the year and draws it once, against the file's
// size. Prints a Markdown table of the ratios (medians of the repetitions).
#include "chart_window.h"
#include "plot.h"
#include "sample_log.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace kpw;
using namespace kpw::chart;

namespace {

constexpr qint64 YearMinutes = 525600;
constexpr int AppendRecords = 1000;
constexpr int Repetitions = 5;
constexpr double Day = 86400;
constexpr int WindowWidth = 1200;
constexpr int WindowHeight = 700;
const QDateTime YearStart(QDate(2025, 1, 1), QTime(0, 0));

QString g_yearPath;
QString g_dir;

std::unique_ptr<ChartWindow> openWindow(const QString& path) {
    auto window = std::make_unique<ChartWindow>(QLocale(QStringLiteral("pl_PL")));
    window->resize(WindowWidth, WindowHeight);
    window->show();
    window->openLog(path);
    return window;
}

void readAndCountLines(benchmark::State& state) {
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(QFile::encodeName(g_yearPath).constData(), O_RDONLY);
        qint64 lines = 0;
        ssize_t got;
        while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
            lines += std::count(buffer.data(), buffer.data() + got, '\n');
        ::close(fd);
        benchmark::DoNotOptimize(lines);
    }
}

void openToFirstChart(benchmark::State& state) {
    for (auto _ : state) {
        auto window = openWindow(g_yearPath); // reads, summarises, lays out and draws
        benchmark::DoNotOptimize(window->plot()->graph(0)->data()->size());
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}

// The whole year and one day are redrawn in turn within each repetition, so that a change of
// the machine's load moves both alike. Each pass changes the range by a second, so nothing is
// drawn from a cache; the year's range reaches a little before its first record.
struct RedrawTimes {
    double yearNs = 0;
    double dayNs = 0;
    std::int64_t passes = 0;
};
std::vector<RedrawTimes> g_redraws; // one per repetition

void redrawYearAndDay(benchmark::State& state) {
    auto window = openWindow(g_yearPath);
    RedrawTimes times;
    int flip = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        flip ^= 1;
        timer.start();
        window->showLast(YearMinutes * 60.0 + Day + flip);
        times.yearNs += double(timer.nsecsElapsed());
        timer.start();
        window->showLast(Day + flip);
        times.dayNs += double(timer.nsecsElapsed());
        ++times.passes;
    }
    g_redraws.push_back(times);
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void append(benchmark::State& state, bool year) {
    const QString path = year ? g_yearPath : g_dir + QStringLiteral("/empty.csv");
    if (!year) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(sample::headerLine()) < 0)
            state.SkipWithError("cannot write the empty log");
    }
    auto window = openWindow(path);
    const QLocale polish(QStringLiteral("pl_PL"));
    qint64 minute = YearMinutes;
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray lines;
        for (int i = 0; i < AppendRecords; ++i, ++minute)
            lines += sample::recordLine(YearStart.addSecs(60 * minute), sample::dayReading(minute),
                                        polish);
        QFile file(path);
        if (!file.open(QIODevice::Append) || file.write(lines) != lines.size())
            state.SkipWithError("cannot append");
        file.close();
        state.ResumeTiming();
        window->readNew();
    }
    if (window->log()->records().size() < std::size_t(AppendRecords))
        state.SkipWithError("the appended records were not read");
}

// Collects the median real time of every benchmark.
class Collector : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> medians;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

// The child process: open the year, draw it once, report peak memory and time.
int openOnce(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    auto window = openWindow(path);
    const qint64 ms = timer.elapsed();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld %lld %zu\n", usage.ru_maxrss, static_cast<long long>(ms),
                window->log()->records().size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--open-once")
        return openOnce(QString::fromLocal8Bit(argv[2]));
    // The year alone, for ./bench.sh's comparison with other tools.
    if (argc == 3 && std::string(argv[1]) == "--write-year")
        return sample::writeSampleFiles(QString::fromLocal8Bit(argv[2]), YearStart, YearMinutes,
                                        QLocale(QStringLiteral("pl_PL")))
                   ? 0
                   : 1;

    QTemporaryDir dir;
    g_dir = dir.path();
    g_yearPath = dir.filePath(QString::fromLatin1(TemperatureLogName));
    std::fprintf(stderr, "Writing a year of one-minute records to %s\n", qPrintable(g_dir));
    if (!sample::writeSampleFiles(g_dir, YearStart, YearMinutes, QLocale(QStringLiteral("pl_PL"))))
        return 1;
    const double fileBytes = double(QFileInfo(g_yearPath).size());

    benchmark::RegisterBenchmark("ReadAndCountLines", readAndCountLines)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->Repetitions(Repetitions);
    benchmark::RegisterBenchmark("OpenToFirstChart", openToFirstChart)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(Repetitions);
    benchmark::RegisterBenchmark("RedrawYearAndDay", redrawYearAndDay)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(50)
        ->Repetitions(Repetitions);
    // The empty file first: the year's appends make the year file longer.
    benchmark::RegisterBenchmark("Append1000Empty", append, false)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(5)
        ->Repetitions(Repetitions);
    benchmark::RegisterBenchmark("Append1000Year", append, true)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(5)
        ->Repetitions(Repetitions);
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    // Peak memory in a process of its own, which has not written the file.
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--open-once", g_yearPath});
    child.waitForFinished(-1);
    const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split(' ');
    const double peakBytes = out.size() == 3 ? out[0].toDouble() * 1024 : 0;

    auto& m = collector.medians;
    const double open = m["OpenToFirstChart"] / m["ReadAndCountLines"];
    std::vector<double> ratios, yearUs, dayUs;
    for (const RedrawTimes& t : g_redraws) {
        if (t.passes == 0 || t.dayNs <= 0) continue;
        ratios.push_back(t.yearNs / t.dayNs);
        yearUs.push_back(t.yearNs / double(t.passes) / 1000);
        dayUs.push_back(t.dayNs / double(t.passes) / 1000);
    }
    const double redraw = median(ratios);
    const double append = m["Append1000Year"] / m["Append1000Empty"];
    const double memory = peakBytes / fileBytes;
    const auto met = [](bool ok) { return ok ? "met" : "NOT met"; };
    std::printf("\n| Chart measure (year of one-minute records, %.0f MB, %lld records) | Ratio | "
                "Target | |\n|---|---:|---|---|\n",
                fileBytes / 1e6, static_cast<long long>(YearMinutes));
    std::printf("| Open to first drawn chart / read and count lines | %.2f | <= 3 | %s |\n", open,
                met(open <= 3));
    std::printf("| Peak RSS opening the year / file size | %.2f | < 4 | %s |\n", memory,
                met(peakBytes > 0 && memory < 4));
    std::printf("| Redraw whole year / redraw one day | %.2f | <= 2 | %s |\n", redraw,
                met(!ratios.empty() && redraw <= 2));
    std::printf("| Append 1000 records, year open / empty file open | %.2f | <= 2 | %s |\n", append,
                met(append <= 2));
    std::printf("\nMedians: read+count %.1f ms, open %.1f ms, redraw year %.0f us, day %.0f us, "
                "append year %.0f us, empty %.0f us; peak RSS %.0f MB\n",
                m["ReadAndCountLines"], m["OpenToFirstChart"], median(yearUs), median(dayUs),
                m["Append1000Year"], m["Append1000Empty"], peakBytes / 1e6);
    return 0;
}
