// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary controller bytes, cut into arbitrary pieces and mixed with new status requests, go
// through the program's own receive handler, Session::handleReceived, with a session followed by a
// plain view and real history files in a scratch directory. After every call the program is
// compared with an independent model of the display rules, the alarms and the record
// (frame_model.h): the raw frame view, all thirty fields' texts and colours, the error report of a
// mode that is not a digit, and the exact bytes appended to the alarm log and the temperature log.
#include "errors.h"
#include "fake_view.h"
#include "frame_model.h"
#include "history.h"
#include "session.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>

using namespace kpw;

namespace {

// One input byte in this many asks for a new status request, which empties Ramka.
constexpr int RequestOneIn = 16;
// Pieces up to this size; longer than the frame text limit, so cutting is exercised too.
constexpr int MaxPiece = 300;

// Every clock reading of the run: no leading zeros on month, day and hour in the fallback
// date and time texts.
constexpr model::Moment Now{2024, 3, 5, 9, 5, 7};

void removeScratch();

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "receive-path fault: %s\n", what.c_str());
    removeScratch();
    std::abort();
}

std::string shown(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '"') {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "\"";
}

std::string utf8Of(const QString& text) {
    return text.toUtf8().toStdString();
}

// What has been appended to a history file since the last look, read through one descriptor
// held for the whole run.
class Appended {
  public:
    void open(const std::string& path) {
        path_ = path;
        fd_ = ::open(path_.c_str(), O_RDONLY);
        if (fd_ < 0) fault("cannot open " + path_);
        offset_ = size_t(::lseek(fd_, 0, SEEK_END)); // past the header of a new log
        kept_ = offset_;
    }
    std::string take() {
        std::string bytes;
        char buffer[4096];
        ssize_t n;
        while ((n = ::pread(fd_, buffer, sizeof buffer, off_t(offset_ + bytes.size()))) > 0)
            bytes.append(buffer, size_t(n));
        offset_ += bytes.size();
        return bytes;
    }
    // Cuts the file back to its header now and then, so a long run does not fill the disk. A
    // file emptied whole would get its header again with the next line.
    void trim() {
        if (offset_ < TrimAboveBytes) return;
        if (::truncate(path_.c_str(), off_t(kept_)) != 0) fault("cannot cut " + path_);
        offset_ = kept_;
    }

  private:
    static constexpr size_t TrimAboveBytes = size_t(1) << 20;
    std::string path_;
    int fd_ = -1;
    size_t offset_ = 0;
    size_t kept_ = 0; // the header of a new log
};

void expect(bool same, const std::string& what, const std::string& program,
            const std::string& expected) {
    if (!same) fault(what + ": program " + shown(program) + ", model " + shown(expected));
}

void compareDisplay(const ChannelFields& fields, const model::Display& expected) {
    const std::pair<const FieldGroup*, model::Quantity> groups[] = {
        {&fields.etg, model::Upper},    {&fields.etd, model::Lower}, {&fields.etp, model::Mode},
        {&fields.eot, model::Measured}, {&fields.esp, model::Relay}, {&fields.ercz, model::Kind}};
    static const char* const names[] = {"etg", "etd", "etp", "eot", "esp", "ercz"};
    for (const auto& [group, quantity] : groups) {
        for (int n = 0; n < 5; ++n) {
            const FieldValue& field = (*group)[n];
            const model::Cell& cell = expected[quantity][n];
            const std::string name = names[quantity] + std::string("K") + char('1' + n);
            expect(utf8Of(field.text) == model::utf8(cell.text), name + " text", utf8Of(field.text),
                   model::utf8(cell.text));
            if (field.color != cell.colour)
                fault(name + " colour: program " + std::to_string(field.color) + ", model " +
                      std::to_string(cell.colour));
        }
    }
}

// The history files live in a scratch directory, given to each input's history; the working
// directory stays, so libFuzzer's own relative paths (corpus, artifacts) keep their meaning.
struct Scratch {
    std::string path;
    Appended alarmLog;
    Appended temperatureLog;
};

Scratch* scratch = nullptr;

void removeScratch() {
    if (!scratch || scratch->path.empty()) return;
    ::unlink((scratch->path + '/' + AlarmLogName).c_str());
    ::unlink((scratch->path + '/' + TemperatureLogName).c_str());
    ::rmdir(scratch->path.c_str());
    scratch->path.clear();
}

} // namespace

// The lamp timer wants an application object; the history files go to a scratch directory.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    static char dir[] = "/tmp/kpw58-fuzz-XXXXXX";
    if (!::mkdtemp(dir)) fault("no scratch directory");
    std::fprintf(stderr, "history files in %s\n", dir);
    scratch = new Scratch;
    scratch->path = dir;
    std::atexit(&removeScratch);
    History history;
    history.setDirectory(QString::fromLocal8Bit(dir));
    history.FormCreate();
    scratch->alarmLog.open(scratch->path + '/' + AlarmLogName);
    scratch->temperatureLog.open(scratch->path + '/' + TemperatureLogName);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    scratch->alarmLog.trim();
    scratch->temperatureLog.trim();

    static const QDateTime now(QDate(Now.year, Now.month, Now.day),
                               QTime(Now.hour, Now.minute, Now.second));
    static const QString scratchDir = QString::fromStdString(scratch->path);
    SessionSettings settings;
    settings.dataFolder = scratchDir;
    Session monitor(
        settings, [](const QString& m) { fault("report " + utf8Of(m)); }, nullptr,
        [] { return now; });
    monitor.history().setLocale(QLocale::c()); // the fallback texts: M/d/yy and H:mm:ss
    FakeView view;
    QObject context;
    view.attach(monitor, &context);
    model::Receiver expected(Now);

    while (input.remaining_bytes() > 0) {
        if (input.ConsumeIntegralInRange<int>(0, RequestOneIn - 1) == 0) {
            monitor.setReceivedTextForTest(QString()); // what SendStatusRequest does first
            expected.request();
            continue;
        }
        const std::string piece =
            input.ConsumeBytesAsString(input.ConsumeIntegralInRange<size_t>(0, MaxPiece));

        std::string error;
        try {
            monitor.handleReceived(QByteArray(piece.data(), qsizetype(piece.size())));
        } catch (const AppError& e) {
            error = utf8Of(e.message());
        }
        const model::Outcome outcome = expected.receive(piece);

        expect(error == outcome.error, "error report", error, outcome.error);
        expect(utf8Of(view.ramka) == model::utf8(expected.ramka()), "Ramka", utf8Of(view.ramka),
               model::utf8(expected.ramka()));
        if (!view.connectedLook()) fault("no connected look after a receive call");
        if (!view.lampVisible) fault("lamp not lit after a receive call");
        compareDisplay(view.channels(), expected.display());
        const std::string alarms = scratch->alarmLog.take();
        expect(alarms == outcome.alarmLog, "alarm lines", alarms, outcome.alarmLog);
        const std::string record = scratch->temperatureLog.take();
        expect(record == outcome.temperatureLog, "temperature record", record,
               outcome.temperatureLog);
    }
    return 0;
}
