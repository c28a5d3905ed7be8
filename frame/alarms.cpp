/*
 * Turns the painted channel fields of one frame into alarms: dew is judged by the mode and relay
 * texts of K5, over-temperature by colour alone, so the presentation rules must have coloured the
 * fields first.
 */
#include "alarms.h"

namespace kpw {

namespace {

constexpr int K5 = 4;

bool dewCondition(const ChannelFields& f) {
    if (f.etp[K5]->text() == QStringLiteral("9") && f.esp[K5]->text() == QStringLiteral("WL "))
        return true;
    // RWL counts in every mode, WL only in mode 9.
    return f.esp[K5]->text() == QStringLiteral("RWL");
}

} // namespace

void EvaluateAlarms(ChannelFields& fields, const AlarmLineWriter& appendAlarmLog) {
    // The maroon hides a red K5 from the over-temperature test below.
    if (dewCondition(fields)) {
        fields.eot[K5]->setColor(clMaroon);
        fields.esp[K5]->setColor(clMaroon);
        appendAlarmLog({AlarmKind::Dew, K5, QStringLiteral("Możliwe powstawanie rosy")});
    }
    for (int n = 0; n < ChannelCount; ++n) {
        if (fields.eot[n]->color() == clRed)
            appendAlarmLog({AlarmKind::OverTemperature, n,
                            QStringLiteral("Przekroczona Temperatura - ") + channelName(n)});
    }
}

} // namespace kpw
