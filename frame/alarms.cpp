// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarms.h"

namespace kpw {

namespace {

// Decides from a decoded frame's texts and colours which alarms it raises, then reports each
// through the caller's writer. The field colours must be set before EvaluateAlarms runs, because
// over-temperature is read from them.
constexpr int K5 = 4;

bool dewCondition(const ChannelFields& f) {
    // K5's relay text must match exactly: RelayOn counts only in dew mode, RelayOnMode9 in
    // whatever mode is shown.
    if (f.etp[K5].text == DewModeText && f.esp[K5].text == RelayOn) return true;
    return f.esp[K5].text == RelayOnMode9;
}

// The maroon of the dew hides a red K5 from the over-temperature test.
FrameVerdict judge(ChannelFields& fields) {
    FrameVerdict verdict;
    verdict.dew = dewCondition(fields);
    if (verdict.dew) {
        fields.eot[K5].color = clMaroon;
        fields.esp[K5].color = clMaroon;
    }
    for (int n = 0; n < ChannelCount; ++n)
        verdict.overTemperature[size_t(n)] = fields.eot[size_t(n)].color == clRed;
    return verdict;
}

} // namespace

FrameVerdict EvaluateAlarms(ChannelFields& fields, const AlarmLineWriter& appendAlarmLog) {
    const FrameVerdict verdict = judge(fields);
    if (verdict.dew)
        appendAlarmLog({AlarmKind::Dew, K5, QStringLiteral("Możliwe powstawanie rosy")});
    // If the writer throws, later alarms go unreported and no verdict is returned, but the maroon
    // paint stays.
    for (int n = 0; n < ChannelCount; ++n) {
        if (verdict.overTemperature[size_t(n)])
            appendAlarmLog({AlarmKind::OverTemperature, n,
                            QStringLiteral("Przekroczona Temperatura - ") + channelName(n)});
    }
    return verdict;
}

} // namespace kpw
