// SPDX-License-Identifier: GPL-3.0-or-later
#include "process.h"

#include "decode.h"
#include "errors.h"
#include "rules.h"

#include <QStringList>

namespace kpw {

// Takes one frame from raw text to coloured fields, a verdict and history lines, each step
// building on the last: the reset drops the previous frame's marks, and the alarms are evaluated
// on fields the rules have finished.
void processStatusFrame(const QString& frame72, ChannelFields& fields, FrameVerdict& verdict,
                        const AlarmLineWriter& appendAlarmLog, const RecordWriter& appendRecord) {
    ResetChannelDisplay(fields);
    copyFrameFields(frame72, fields);
    applyPresentationRules(fields);

    QStringList failures;
    const auto attempt = [&failures](const auto& step) {
        try {
            step();
        } catch (const HistoryError& e) {
            // The same file failing for several lines of one frame is told once.
            if (!failures.contains(e.message())) failures << e.message();
        }
    };
    verdict = EvaluateAlarms(fields,
                             [&](const Alarm& alarm) { attempt([&] { appendAlarmLog(alarm); }); });
    if (appendRecord) attempt(appendRecord);
    // Thrown last, so the verdict is already stored when the caller gets the error.
    if (!failures.isEmpty()) throw HistoryError(failures.join(u'\n'));
}

} // namespace kpw
