// SPDX-License-Identifier: GPL-3.0-or-later
// kpw58-raport against its baseline, on generated one-minute logs of a month (44 640 records)
// and a year (525 600), written to a temporary directory:
//   the report of the period (reading, figures, PDF and CSV)  /  reading the file and
//   counting its lines
// Prints a Markdown table of the ratios (medians of the repetitions).
#include "report.h"
#include "sample_log.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <vector>

using namespace kpw;

namespace {

// 31 days of 1440 minutes make 44640 and 365 days make 525600. Both must agree with the last days
// set in main: 1 January plus 30 days is 31 January, plus 364 is 31 December.
constexpr qint64 MonthMinutes = 44640;
constexpr qint64 YearMinutes = 525600;
constexpr int Repetitions = 5;
const QDate First(2026, 1, 1);

// One generated log: its folder and the last day it covers. The first day is First for both logs,
// so it is not stored.
struct Log {
    QString folder;
    QDate last;
};
std::map<std::string, Log> g_logs;

void readAndCountLines(benchmark::State& state, const Log& log) {
    const QByteArray path =
        QFile::encodeName(log.folder + QStringLiteral("/KPW58_Temperatury.csv"));
    // Allocated once, outside the timed loop, so the baseline pays only for opening, reading,
    // counting and closing.
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_RDONLY);
        qint64 lines = 0;
        ssize_t got;
        // A read may return less than the buffer holds, so only the bytes it returned are counted;
        // 0 at the end of the file stops the loop.
        while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
            lines += std::count(buffer.data(), buffer.data() + got, '\n');
        ::close(fd);
        // The count is otherwise unused, and the compiler could drop the work that produces it.
        benchmark::DoNotOptimize(lines);
    }
}

// With pdf false the same request leaves out the PDF, which separates the cost of the figures from
// that of the drawing. Zone and locale must match those the log was written with: TZ in main and
// pl_PL in writeLog.
void report(benchmark::State& state, const Log& log, bool pdf) {
    inspection::ReportRequest request;
    request.pdf = pdf;
    request.folder = log.folder;
    request.first = First;
    request.last = log.last;
    request.zone = QStringLiteral("Europe/Warsaw");
    request.locale = QLocale(QStringLiteral("pl_PL"));
    for (auto _ : state) {
        const inspection::ReportOutput out = inspection::renderReport(request);
        if (!out.error.isEmpty()) state.SkipWithError(out.error.toUtf8().constData());
        benchmark::DoNotOptimize(out.pdf.size() + out.csv.size());
    }
}

bool writeLog(const QString& folder, qint64 minutes) {
    QDir().mkpath(folder);
    // The start is local time, so it depends on the TZ that main sets first.
    return sample::writeSampleFiles(folder, QDateTime(First, QTime(0, 0, 5)), minutes,
                                    QLocale(QStringLiteral("pl_PL")));
}

// Takes a copy, so sorting leaves the collected times in order. Five values give the third
// smallest, four give the mean of the second and third, none gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty()
               ? 0
               : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// Collects each repetition's time per run, by benchmark name.
class Collector : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, std::vector<double>> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the library also passes aggregate rows such as mean and median;
        // counting those as runs would distort the median taken here. The key is the bare
        // registered name, without the repetition suffix, so main can look it up as "ReportMonth".
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    // Must come before the first local time is computed, or the logs could be written in the
    // machine's own zone.
    qputenv("TZ", "Europe/Warsaw");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const Log month{dir.path() + QStringLiteral("/miesiac"), First.addDays(30)};
    const Log year{dir.path() + QStringLiteral("/rok"), First.addDays(364)};
    if (!writeLog(month.folder, MonthMinutes) || !writeLog(year.folder, YearMinutes)) {
        std::fprintf(stderr, "cannot write the logs in %s\n", qPrintable(dir.path()));
        return 1;
    }
    // RegisterBenchmark keeps its own copy of the log, so the benchmarks can run after these loop
    // variables are gone.
    for (const auto& [name, log] : {std::pair{"Month", month}, std::pair{"Year", year}}) {
        benchmark::RegisterBenchmark((std::string("ReadAndCountLines") + name).c_str(),
                                     readAndCountLines, log)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(Repetitions);
        benchmark::RegisterBenchmark((std::string("Report") + name).c_str(), report, log, true)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(Repetitions);
        benchmark::RegisterBenchmark((std::string("CsvOnly") + name).c_str(), report, log, false)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(Repetitions);
    }
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    const auto ms = [&](const char* name) { return median(collector.times[name]); };
    std::printf("\n| Ratio | Measured | Target | |\n|---|---|---|---|\n");
    for (const char* name : {"Month", "Year"}) {
        const double lines = ms((std::string("ReadAndCountLines") + name).c_str());
        // A report of 25 ms over a count of 10 ms gives 2.50. The target is checked on the
        // unrounded ratio, so 3.004 prints as 3.00 and is still missed.
        const double ratio = ms((std::string("Report") + name).c_str()) / lines;
        const double csv = ms((std::string("CsvOnly") + name).c_str()) / lines;
        const char* what = name == std::string("Month") ? "month" : "year";
        std::printf("| Report of a %s (PDF and CSV) / read and count lines | %.2f | <= 3 | %s |\n",
                    what, ratio, ratio <= 3 ? "met" : "missed");
        std::printf(
            "| Figures of a %s (CSV only) / read and count lines | %.2f | (information) | - |\n",
            what, csv);
    }
    std::printf("\nMedians (ms): read+count month %.2f, report month %.2f, CSV only month %.2f; "
                "read+count year %.2f, report year %.2f, CSV only year %.2f\n",
                ms("ReadAndCountLinesMonth"), ms("ReportMonth"), ms("CsvOnlyMonth"),
                ms("ReadAndCountLinesYear"), ms("ReportYear"), ms("CsvOnlyYear"));
    // A missed target shows only in the table and does not change the exit code.
    return 0;
}
