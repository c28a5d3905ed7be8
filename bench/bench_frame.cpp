// The frame path: one accepted status frame from the received bytes to the end of its
// temperature record, against the floor of two bare open/write/close appends of the record's
// bytes; once with a fresh temperature log and once with a log that already holds 1 GiB.
// Run in a scratch directory: the history files are written there.
#include "decode.h"
#include "fake_view.h"
#include "history.h"
#include "monitor.h"
#include "process.h"

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace kpw;

namespace {

constexpr qint64 BigLog = qint64(1) << 30;

// A frame as the controller sends it in normal operation: no alarm, so the path writes the
// record and nothing else.
const QByteArray QuietFrame = "KPW58:030031032033034020021022023024555550250260270280"
                              "29WL WL WL WYLWL #";
// Over-temperature on K1: the path also writes one alarm line.
const QByteArray AlarmFrame = "KPW58:030031032033034020021022023024555550450260270280"
                              "29WL WL WL WYLWL #";

// A fresh directory with the history files, the temperature log grown sparsely if asked.
QString PrepareDir(const char* name, qint64 logSize) {
    const QString dir = QDir::current().absoluteFilePath(QString::fromLatin1(name));
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    QDir::setCurrent(dir);
    History().FormCreate();
    if (logSize > 0 && ::truncate(TemperatureLogName, logSize) != 0) std::perror("truncate");
    return dir;
}

// The receive handler's steps for one message, with the bytes handed over instead of taken
// from the socket: the same calls in the same order.
void ReceiveOne(Monitor& monitor, FakeView& view, History& history, const QByteArray& data) {
    history.TakeClockReading();
    monitor.StartTimer3();
    view.insertIntoRamka(QString::fromLatin1(data));
    const QString frame = FrameText(view.ramkaText());
    monitor.ShowConnectedLook();
    if (data.isEmpty() || !IsStatusFrame(frame)) return;
    ChannelFields& fields = view.channels();
    ProcessStatusFrame(frame, fields, [&](const QString& m) { history.AppendAlarmLog(m); });
    history.AppendTemperatureRecord(fields);
}

void FramePath(benchmark::State& state, const char* dirName, qint64 logSize,
               const QByteArray& bytes) {
    const QString previous = QDir::currentPath();
    PrepareDir(dirName, logSize);
    {
        FakeView view;
        History history;
        Monitor monitor(view, history, [](const QString& m) {
            std::fprintf(stderr, "error: %s\n", qPrintable(m));
            std::abort();
        });
        for (auto _ : state) {
            view.clearRamka(); // the request empties Ramka; the answer follows
            ReceiveOne(monitor, view, history, bytes);
        }
        state.SetItemsProcessed(state.iterations());
    }
    QDir::setCurrent(previous);
}

// Two bare appends of the record's bytes, each open(O_APPEND), write, close.
void Floor(benchmark::State& state, const char* dirName, qint64 logSize) {
    const QString previous = QDir::currentPath();
    PrepareDir(dirName, logSize);
    PlainChannels channels;
    History history;
    history.TakeClockReading();
    const QString frame = QString::fromLatin1(QuietFrame);
    ProcessStatusFrame(frame, channels.view(), [](const QString&) {});
    const QByteArray record =
        TemperatureRecordText(history.reading(), channels.view(), QLocale::system()).toUtf8() +
        "\r\n";
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            const int fd = ::open(TemperatureLogName, O_WRONLY | O_APPEND);
            if (fd < 0 || ::write(fd, record.constData(), size_t(record.size())) != record.size())
                state.SkipWithError("append failed");
            ::close(fd);
        }
    }
    state.SetItemsProcessed(state.iterations());
    QDir::setCurrent(previous);
}

} // namespace

BENCHMARK_CAPTURE(FramePath, fresh_log, "fresh", 0, QuietFrame);
BENCHMARK_CAPTURE(Floor, fresh_log, "floor-fresh", 0);
BENCHMARK_CAPTURE(FramePath, log_1GiB, "big", BigLog, QuietFrame);
BENCHMARK_CAPTURE(Floor, log_1GiB, "floor-big", BigLog);
BENCHMARK_CAPTURE(FramePath, alarm_frame, "alarm", 0, AlarmFrame);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // the lamp timer needs an event dispatcher
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
