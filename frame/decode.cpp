// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode.h"

namespace kpw {

namespace {

// 1-based start positions of the values in the frame, per channel.
constexpr int ThFirst = 7;
// Each start is the previous one plus five channels times the width: 7 + 15 = 22, then 37, 37 + 5
// = 42 and 57.
constexpr int TlFirst = 22;
constexpr int ModeFirst = 37;
constexpr int MeasuredFirst = 42;
constexpr int RelayFirst = 57;
constexpr int ValueWidth = 3;

void copyGroup(const QString& frame, int first, int width, FieldGroup& group) {
    // Subtracting 1 turns the 1-based position into an index: K2's low threshold starts at 22 - 1
    // + 3 = 24.
    for (int n = 0; n < ChannelCount; ++n)
        group[size_t(n)].text = frame.mid(first - 1 + n * width, width);
}

} // namespace

void copyFrameFields(const QString& frame, ChannelFields& fields) {
    // Release builds drop this check, and mid then yields short or empty texts, so callers must
    // ensure the length.
    Q_ASSERT(frame.size() == StatusFrameLength);
    copyGroup(frame, ThFirst, ValueWidth, fields.etg);
    copyGroup(frame, TlFirst, ValueWidth, fields.etd);
    copyGroup(frame, ModeFirst, 1, fields.etp);
    copyGroup(frame, MeasuredFirst, ValueWidth, fields.eot);
    copyGroup(frame, RelayFirst, ValueWidth, fields.esp);
}

void ResetChannelDisplay(ChannelFields& fields) {
    for (FieldValue& f : fields.eot)
        f.color = clLime;
    for (FieldValue& f : fields.esp)
        f.color = clSilver;
    for (FieldValue& f : fields.etg)
        f.color = ThresholdBlue;
    for (FieldValue& f : fields.etd)
        f.color = ThresholdBlue;
    // Clears texts too, so a reset belongs before copyFrameFields, which leaves colours alone.
    for (Quantity q : Quantities)
        for (FieldValue& f : fields.group(q))
            f.text.clear();
}

} // namespace kpw
