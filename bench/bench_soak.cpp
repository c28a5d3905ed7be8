// SPDX-License-Identifier: GPL-3.0-or-later
// A year of polling in a few minutes: request/answer cycles through the real main window,
// offscreen, against the simulator on loopback. Resident memory after the warm-up cycles is
// compared with the end; every answer must give exactly one record. Prints "key value" lines
// for bench.sh:
//     cycles, warm_up, answers, records, rss_warm_kib, rss_end_kib, seconds, error_reports
#include "error_report.h"
#include "window_soak.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int DefaultCycles = 100000;
constexpr int WarmUpCycles = 5000;

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    kpw::Application app(argc, argv);
    const int cycles = argc > 1 ? std::atoi(argv[1]) : DefaultCycles;
    if (cycles <= WarmUpCycles) {
        std::fprintf(stderr, "usage: %s [CYCLES > %d]\n", argv[0], WarmUpCycles);
        return 2;
    }
    const soak::Result r = soak::run(cycles, WarmUpCycles);
    for (const QString& m : r.reports)
        std::fprintf(stderr, "error report: %s\n", qPrintable(m));
    if (!r.failure.isEmpty()) {
        std::fprintf(stderr, "soak failed: %s\n", qPrintable(r.failure));
        return 1;
    }
    std::printf("cycles %d\n", r.cycles);
    std::printf("warm_up %d\n", WarmUpCycles);
    std::printf("answers %lld\n", r.answers);
    std::printf("records %lld\n", r.records);
    std::printf("rss_warm_kib %lld\n", r.warmRssKib);
    std::printf("rss_end_kib %lld\n", r.endRssKib);
    std::printf("seconds %.3f\n", double(r.endElapsedMs) / 1000.0);
    std::printf("error_reports %lld\n", qlonglong(r.reports.size()));
    return 0;
}
