// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "field.h"

#include <QString>

namespace kpw {

// The controller answers a status request with exactly 72 single-byte characters.
inline constexpr int StatusFrameLength = 72;
// Only the first 255 characters of the collected text are looked at.
inline constexpr int MaxFrameText = 255;

// The frame text: at most the first 255 characters of everything collected since the request.
inline QString frameText(const QString& collected) {
    return collected.left(MaxFrameText);
}

inline bool isStatusFrame(const QString& frameText) {
    return frameText.size() == StatusFrameLength;
}

// Copies the 25 values of a 72-character frame (TH, TL, mode, measured temperature and relay
// of K1..K5) into the channel fields' texts, exactly as they come.
void copyFrameFields(const QString& frame, ChannelFields& fields);

// Lime measured temperatures, silver relay states, light blue thresholds, then all thirty
// fields emptied. The thresholds are restored too, so the aqua of a channel that has left
// mode 8 does not linger.
void ResetChannelDisplay(ChannelFields& fields);

} // namespace kpw
