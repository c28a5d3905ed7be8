#pragma once

#include "field.h"

#include <QString>

#include <functional>

namespace kpw {

enum class AlarmKind { OverTemperature, Dew };

// One raised alarm: its kind, its channel (0 = K1) and its alarm-log message.
struct Alarm {
    AlarmKind kind = AlarmKind::OverTemperature;
    int channel = 0;
    QString message;
};

using AlarmLineWriter = std::function<void(const Alarm& alarm)>;

// The dew test on K5, then the over-temperature test on K1..K5 by the exact red colour.
// Every raised alarm is one call of appendAlarmLog; its errors pass through.
void EvaluateAlarms(ChannelFields& fields, const AlarmLineWriter& appendAlarmLog);

} // namespace kpw
