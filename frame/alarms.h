// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "field.h"

#include <QString>

#include <array>
#include <functional>

namespace kpw {

enum class AlarmKind { OverTemperature, Dew };

// One raised alarm: its kind, its channel (0 = K1) and its alarm-log message.
struct Alarm {
    AlarmKind kind = AlarmKind::OverTemperature;
    int channel = 0;
    QString message;
};

// What the alarm evaluation decided about one frame: every listener reads it by name instead
// of deciding again from the colours.
struct FrameVerdict {
    std::array<bool, ChannelCount> overTemperature{}; // per channel, 0 = K1
    bool dew = false;                                 // the dew alarm (channel K5)

    bool operator==(const FrameVerdict&) const = default;
};

using AlarmLineWriter = std::function<void(const Alarm& alarm)>;

// The dew test on K5 (it paints eotK5 and espK5 maroon), then the over-temperature test on
// K1..K5 by the exact red colour: the verdict, decided before any line is written. Then every
// raised alarm is one call of appendAlarmLog, the dew first; its errors pass through.
FrameVerdict EvaluateAlarms(ChannelFields& fields, const AlarmLineWriter& appendAlarmLog);

} // namespace kpw
