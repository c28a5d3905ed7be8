#pragma once

#include "field.h"

#include <QString>

#include <functional>

namespace kpw {

using AlarmLineWriter = std::function<void(const QString& message)>;

// The dew test on K5, then the over-temperature test on K1..K5 by the exact red colour.
// Every raised alarm is one call of appendAlarmLog; its errors pass through.
void EvaluateAlarms(ChannelFields& fields, const AlarmLineWriter& appendAlarmLog);

} // namespace kpw
