#include "process.h"

#include "decode.h"
#include "rules.h"

namespace kpw {

void ProcessStatusFrame(const QString& frame72, ChannelFields& fields,
                        const AlarmLineWriter& appendAlarmLog) {
    ResetChannelDisplay(fields);
    CopyFrameFields(frame72, fields);
    ApplyPresentationRules(fields);
    EvaluateAlarms(fields, appendAlarmLog);
}

} // namespace kpw
