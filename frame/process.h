#pragma once

#include "alarms.h"
#include "field.h"

#include <QString>

namespace kpw {

// The handling of one accepted 72-character status frame, up to but not including the
// temperature record: reset the display, decode, apply the presentation rules, raise alarms.
// A ConversionError from the sensor-kind step or an error of appendAlarmLog passes out and
// leaves the fields as far as they got.
void ProcessStatusFrame(const QString& frame72, ChannelFields& fields,
                        const AlarmLineWriter& appendAlarmLog);

} // namespace kpw
