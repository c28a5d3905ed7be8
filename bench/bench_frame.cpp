// SPDX-License-Identifier: GPL-3.0-or-later
// The frame path: one accepted status frame from the received bytes to the end of its
// temperature record, through the receive handler itself, against the floor of two bare
// open/write/close appends of the record's bytes; once with a fresh temperature log and once
// with a log that already holds 1 GiB. Then the same frame through the real main window's
// fields, once without painting and once with the paint that follows each frame.
// Run in a scratch directory: the history files are written there.
#include "history.h"
#include "process.h"
#include "program.h"
#include "session.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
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
// Every one of the 25 values other than in QuietFrame, still without an alarm: a window that
// gets these two in turn rewrites all the fields whose texts come from the frame.
const QByteArray ChangedFrame = "KPW58:041042043044045031032033034035555550350360370380"
                                "39WYLWYLWYLWL WYL#";
// Over-temperature on K1: the path also writes one alarm line.
const QByteArray AlarmFrame = "KPW58:030031032033034020021022023024555550450260270280"
                              "29WL WL WL WYLWL #";

QByteArray temperatureLogPath(const QString& dir) {
    return QFile::encodeName(QDir(dir).filePath(QString::fromLatin1(TemperatureLogName)));
}

// A fresh directory under the current one with the history files, the temperature log grown
// sparsely if asked. Returns its absolute path, the folder the history is given.
QString prepareDir(const char* name, qint64 logSize) {
    const QString dir = QDir::current().absoluteFilePath(QString::fromLatin1(name));
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    History history;
    history.setDirectory(dir);
    history.FormCreate();
    if (logSize > 0 && ::truncate(temperatureLogPath(dir).constData(), logSize) != 0)
        std::perror("truncate");
    return dir;
}

[[noreturn]] void abortOnReport(const QString& message) {
    std::fprintf(stderr, "error report: %s\n", qPrintable(message));
    std::abort();
}

void framePath(benchmark::State& state, const char* dirName, qint64 logSize,
               const QByteArray& bytes) {
    const QString dir = prepareDir(dirName, logSize);
    {
        SessionSettings settings;
        settings.dataFolder = dir;
        Session session(settings, &abortOnReport);
        for (auto _ : state) {
            session.setReceivedTextForTest(
                {}); // the request empties the buffer; the answer follows
            session.handleReceived(bytes);
        }
        state.SetItemsProcessed(state.iterations());
    }
}

// Counts the paint events of one window's widgets, to show that the painting row paints.
class PaintCounter : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    qint64 paints = 0;
};

// The same frame through the program's own main window: its thirty line edits, Ramka and the
// connection indicator. With paint, the event loop's pending paint runs after every frame, as
// it does in the program between two messages. Changing: QuietFrame and ChangedFrame in turn,
// so every frame changes the texts of the fields; otherwise the same frame again and again, as
// from a controller whose values stand still.
void windowPath(benchmark::State& state, const char* dirName, bool paint, bool changing) {
    const QString dir = prepareDir(dirName, 0);
    {
        const auto form1 = startProgram({}, &abortOnReport, dir);
        QCoreApplication::processEvents(); // the first paint of the window, outside the timing
        PaintCounter counter;
        qApp->installEventFilter(&counter);
        bool changed = false;
        for (auto _ : state) {
            form1->session().setReceivedTextForTest({});
            form1->session().handleReceived(changed ? ChangedFrame : QuietFrame);
            changed = changing && !changed;
            if (paint) QCoreApplication::processEvents();
        }
        qApp->removeEventFilter(&counter);
        state.counters["paints_per_frame"] =
            double(counter.paints) / double(std::max<qint64>(state.iterations(), 1));
        state.SetItemsProcessed(state.iterations());
    }
}

// Two bare appends of the record's bytes, each open(O_APPEND), write, close.
void floorPath(benchmark::State& state, const char* dirName, qint64 logSize) {
    const QByteArray log = temperatureLogPath(prepareDir(dirName, logSize));
    ChannelFields channels;
    FrameVerdict verdict;
    History history;
    history.takeClockReading();
    const QString frame = QString::fromLatin1(QuietFrame);
    processStatusFrame(frame, channels, verdict, [](const Alarm&) {});
    const QByteArray record =
        temperatureRecordText(history.reading(), channels, QLocale::system()).toUtf8() + "\r\n";
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            const int fd = ::open(log.constData(), O_WRONLY | O_APPEND);
            if (fd < 0 || ::write(fd, record.constData(), size_t(record.size())) != record.size())
                state.SkipWithError("append failed");
            ::close(fd);
        }
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK_CAPTURE(framePath, fresh_log, "fresh", 0, QuietFrame);
BENCHMARK_CAPTURE(floorPath, fresh_log, "floor-fresh", 0);
BENCHMARK_CAPTURE(framePath, log_1GiB, "big", BigLog, QuietFrame);
BENCHMARK_CAPTURE(floorPath, log_1GiB, "floor-big", BigLog);
BENCHMARK_CAPTURE(framePath, alarm_frame, "alarm", 0, AlarmFrame);
BENCHMARK_CAPTURE(windowPath, no_paint, "window", false, false);
BENCHMARK_CAPTURE(windowPath, paint, "window-paint", true, false);
BENCHMARK_CAPTURE(windowPath, no_paint_changing, "window-changing", false, true);
BENCHMARK_CAPTURE(windowPath, paint_changing, "window-paint-changing", true, true);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv); // the main window rows; the lamp timer needs the event loop
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
