// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarms.h"
#include "field.h"

#include <QString>

#include <functional>

namespace kpw {

using RecordWriter = std::function<void()>;

// The handling of one accepted 72-character status frame: reset the display, decode, apply
// the presentation rules, raise alarms (their verdict goes to verdict), then append the record.
// A history line that cannot be written stops nothing else: the remaining alarm lines are
// tried and the record is written, and the frame's history failures are raised together, as
// one HistoryError, once every step has run. A ConversionError from the sensor-kind step still
// ends the frame at once and leaves the fields as far as they got (and verdict as it was).
// Without appendRecord the frame ends after its alarms.
void processStatusFrame(const QString& frame72, ChannelFields& fields, FrameVerdict& verdict,
                        const AlarmLineWriter& appendAlarmLog,
                        const RecordWriter& appendRecord = {});

} // namespace kpw
