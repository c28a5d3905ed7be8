// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as the chart's two history files, read by the chart's own readers
// (TemperatureLog and AlarmLog) from real files in a scratch directory: once whole, and once as
// a writer would append them, cut into arbitrary pieces with a read after each. Invariants:
// - nothing crashes or trips the sanitizers, however the bytes look;
// - the pieces give exactly what the whole file gives: the records with their times and all
//   fifteen values, the skipped lines, the refusal of a file that is no log, the gaps and their
//   threshold, the date shape taken, and the alarm marks with their texts;
// - times never go back, every series has a value per record, no record comes from nothing
//   (at most one per line end);
// - memory for records grows with what was read, never with what the file claims to be.
#include "alarm_log.h"
#include "temperature_log.h"

#include <QByteArray>
#include <QLocale>

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kpw::chart;

namespace {

// At most this many reads of the growing file.
constexpr int MaxPieces = 24;
// A record is no shorter than this many bytes in a file that has used up its reservation.
constexpr std::size_t ReserveBytes = 128;

std::string scratch;

void removeScratch() {
    if (scratch.empty()) return;
    for (const char* name : {"/log.csv", "/alarms.txt"})
        ::unlink((scratch + name).c_str());
    ::rmdir(scratch.c_str());
}

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "chart-reader fault: %s\n", what.c_str());
    removeScratch();
    std::abort();
}

void writeFile(const std::string& path, const char* data, std::size_t size, bool append) {
    FILE* file = std::fopen(path.c_str(), append ? "ab" : "wb");
    if (!file) fault("cannot write " + path);
    if (size > 0 && std::fwrite(data, 1, size, file) != size) fault("short write " + path);
    std::fclose(file);
}

bool sameValue(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

void compareLogs(const TemperatureLog& whole, const TemperatureLog& pieces) {
    const Records& a = whole.records();
    const Records& b = pieces.records();
    if (a.size() != b.size())
        fault("records: " + std::to_string(a.size()) + " whole, " + std::to_string(b.size()) +
              " in pieces");
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a.keys[i] != b.keys[i]) fault("time of record " + std::to_string(i));
        for (int s = 0; s < SeriesCount; ++s)
            if (!sameValue(a.values[s][i], b.values[s][i]))
                fault("value of record " + std::to_string(i) + ", series " + std::to_string(s));
    }
    if (whole.skipped() != pieces.skipped()) fault("skipped lines");
    if (whole.refused() != pieces.refused()) fault("refusal");
    if (whole.gapThreshold() != pieces.gapThreshold()) fault("gap threshold");
    if (whole.gapStarts() != pieces.gapStarts()) fault("gaps");
    if (whole.dateFormat() != pieces.dateFormat()) fault("date shape");
}

void checkLog(const TemperatureLog& log, std::size_t size, std::size_t lineEnds) {
    const Records& r = log.records();
    if (r.size() > lineEnds) fault("more records than line ends");
    for (int s = 0; s < SeriesCount; ++s)
        if (r.values[s].size() != r.size()) fault("a series without a value per record");
    for (std::size_t i = 1; i < r.size(); ++i)
        if (!(r.keys[i] >= r.keys[i - 1])) fault("time goes back at " + std::to_string(i));
    for (int s = 0; s < SeriesCount; ++s)
        for (const float v : r.values[s])
            if (!std::isnan(v) && !(std::abs(v) < 1e10f)) fault("a value out of any range");
    if (r.keys.capacity() > 2 * r.size() + 4 * (size / ReserveBytes) + 16)
        fault("memory for " + std::to_string(r.keys.capacity()) + " records after " +
              std::to_string(size) + " bytes");
    if (log.refused() && !r.keys.empty()) fault("a refused log with records");
}

void compareAlarms(const AlarmLog& whole, const AlarmLog& pieces) {
    for (const AlarmKind kind : {AlarmKind::Alarm, AlarmKind::Link}) {
        const AlarmLog::Marks& a = whole.marks(kind);
        const AlarmLog::Marks& b = pieces.marks(kind);
        if (a.keys != b.keys) fault("alarm marks");
        for (std::size_t i = 0; i < a.keys.size(); ++i) {
            if (i > 0 && a.keys[i] < a.keys[i - 1]) fault("alarm time goes back");
            if (whole.messages()[a.messages[i]] != pieces.messages()[b.messages[i]])
                fault("alarm text " + std::to_string(i));
        }
    }
    if (whole.skipped() != pieces.skipped()) fault("skipped alarm lines");
    if (whole.error() != pieces.error()) fault("alarm log refusal");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A zone with summer time, so the hours skipped and repeated are met.
    ::setenv("TZ", "Europe/Warsaw", 1);
    ::tzset();
    char dir[] = "/tmp/kpw58-fuzz-chart-XXXXXX";
    if (!::mkdtemp(dir)) fault("no scratch directory");
    scratch = dir;
    std::atexit(&removeScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // The reading machine's settings, then the cuts, then the file.
    static const char* const Locales[] = {"pl_PL", "en_US", "de_DE", "en_AU"};
    const QLocale locale(QString::fromLatin1(Locales[input.ConsumeIntegralInRange(0, 3)]));
    const int pieces = input.ConsumeIntegralInRange(1, MaxPieces);
    std::vector<std::size_t> cuts;
    for (int i = 1; i < pieces; ++i)
        cuts.push_back(input.ConsumeIntegral<uint16_t>());
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    for (std::size_t& cut : cuts)
        cut = bytes.empty() ? 0 : cut % (bytes.size() + 1);
    std::sort(cuts.begin(), cuts.end());
    cuts.push_back(bytes.size());
    std::size_t lineEnds = 0;
    for (const char c : bytes)
        lineEnds += c == '\n';

    const std::string logPath = scratch + "/log.csv";
    const std::string alarmPath = scratch + "/alarms.txt";
    const QString log = QString::fromStdString(logPath);
    const QString alarms = QString::fromStdString(alarmPath);

    writeFile(logPath, bytes.data(), bytes.size(), false);
    writeFile(alarmPath, bytes.data(), bytes.size(), false);
    TemperatureLog whole(log, locale);
    whole.readNew();
    AlarmLog wholeAlarms(alarms, locale);
    wholeAlarms.readNew();
    checkLog(whole, bytes.size(), lineEnds);

    writeFile(logPath, nullptr, 0, false);
    writeFile(alarmPath, nullptr, 0, false);
    TemperatureLog growing(log, locale);
    AlarmLog growingAlarms(alarms, locale);
    std::size_t written = 0;
    for (const std::size_t cut : cuts) {
        writeFile(logPath, bytes.data() + written, cut - written, true);
        writeFile(alarmPath, bytes.data() + written, cut - written, true);
        written = cut;
        growing.readNew();
        growingAlarms.readNew();
        checkLog(growing, written, lineEnds);
    }
    compareLogs(whole, growing);
    compareAlarms(wholeAlarms, growingAlarms);
    return 0;
}
