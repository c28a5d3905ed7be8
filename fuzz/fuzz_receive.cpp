// Arbitrary controller bytes, cut into arbitrary pieces and mixed with new status requests, go
// through the steps of the receive handler: collect in Ramka, take the frame text, and for an
// accepted frame decode, apply the rules, evaluate the alarms and build the temperature record.
// Whatever comes, nothing may crash, and every accepted frame ends in exactly one record of 32
// fields or in exactly one error report.
#include "decode.h"
#include "errors.h"
#include "history.h"
#include "process.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kpw;

namespace {

// One input byte in this many asks for a new status request, which empties Ramka.
constexpr int RequestOneIn = 16;
// Pieces up to this size; longer than the frame text limit, so cutting is exercised too.
constexpr int MaxPiece = 300;

[[noreturn]] void Fault(const char* what, const QString& detail = {}) {
    std::fprintf(stderr, "receive-path fault: %s %s\n", what, qPrintable(detail));
    std::abort();
}

const QStringList& KnownAlarms() {
    static const QStringList alarms = [] {
        QStringList list{QStringLiteral("Możliwe powstawanie rosy")};
        for (int n = 1; n <= 5; ++n)
            list << QStringLiteral("Przekroczona Temperatura - K%1").arg(n);
        return list;
    }();
    return alarms;
}

// The record must hold the date, the time and the thirty field texts in the log's column order,
// one ";" between neighbours: 32 fields, plus whatever ";" the field texts carry themselves.
void CheckRecord(const QString& record, const ChannelFields& fields, const History& history) {
    QString expected = DateText(history.reading().dateTime.date(), QLocale::c()) + u';' +
                       TimeText(history.reading().timeOfDay, QLocale::c());
    qsizetype separatorsInside = 0;
    for (const auto* group :
         {&fields.etd, &fields.etg, &fields.eot, &fields.etp, &fields.ercz, &fields.esp}) {
        for (const Field* f : *group) {
            expected += u';' + f->text();
            separatorsInside += f->text().count(u';');
        }
    }
    if (record != expected) Fault("record differs from the field texts:", record);
    if (record.count(u';') != 31 + separatorsInside) Fault("record without 32 fields:", record);
}

// The measured-temperature colours the rules and the dew alarm may leave, and the alarm lines
// that follow from them: one over-temperature line for each red field, K1 to K5 in order, after
// one dew line exactly when K5 went maroon.
void CheckAlarms(const ChannelFields& fields, const QStringList& alarms) {
    QStringList expected;
    if (fields.eot[4]->color() == clMaroon) expected << QStringLiteral("Możliwe powstawanie rosy");
    for (int n = 0; n < 5; ++n) {
        const Color c = fields.eot[n]->color();
        if (c != clRed && c != clYellow && c != clLime && !(n == 4 && c == clMaroon))
            Fault("measured field colour", QString::number(c, 16));
        if (c == clRed) expected << QStringLiteral("Przekroczona Temperatura - K%1").arg(n + 1);
    }
    if (alarms != expected) Fault("alarm lines differ from the colours:", alarms.join(u'|'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);

    static const QDateTime fixedNow(QDate(2024, 3, 15), QTime(14, 5, 9));
    History history([] { return fixedNow; });
    history.setLocale(QLocale::c());
    PlainChannels channels;
    ChannelFields& fields = channels.view();
    QString ramka;

    while (input.remaining_bytes() > 0) {
        if (input.ConsumeIntegralInRange<int>(0, RequestOneIn - 1) == 0) {
            ramka.clear(); // SendStatusRequest empties Ramka before each request
            continue;
        }
        const std::string piece =
            input.ConsumeBytesAsString(input.ConsumeIntegralInRange<size_t>(0, MaxPiece));

        // The receive handler's own steps, then the frame handling for an accepted frame.
        history.TakeClockReading();
        const QByteArray bytes(piece.data(), qsizetype(piece.size()));
        ramka += QString::fromLatin1(bytes);
        const QString frame = FrameText(ramka);
        if (frame.size() > MaxFrameText) Fault("frame text beyond 255 characters");
        if (bytes.isEmpty() || !IsStatusFrame(frame)) continue;

        QStringList alarms;
        int reports = 0;
        int records = 0;
        QString record;
        RunGuarded(
            [&](const QString& message) {
                ++reports;
                if (!message.endsWith(QStringLiteral("\" is an invalid integer")))
                    Fault("unexpected error report:", message);
            },
            [&] {
                ProcessStatusFrame(frame, fields, [&](const QString& m) { alarms << m; });
                record = TemperatureRecordText(history.reading(), fields, QLocale::c());
                ++records;
            });
        if (records + reports != 1) Fault("an accepted frame gave no single outcome");
        for (const QString& alarm : alarms)
            if (!KnownAlarms().contains(alarm)) Fault("unknown alarm line:", alarm);
        if (records == 1) {
            CheckRecord(record, fields, history);
            CheckAlarms(fields, alarms);
        }
    }
    return 0;
}
