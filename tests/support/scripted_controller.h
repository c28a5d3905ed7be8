// SPDX-License-Identifier: GPL-3.0-or-later
// One scripted conversation with the controller, played once through the main window and once
// through a bare session: the same answers at the same clock readings, so the two pairs of
// history files they write must be byte for byte the same.
#pragma once

#include "simulator.h"

#include <QDateTime>
#include <QList>

namespace script {

// Every line and record of the script is written at this moment.
inline QDateTime fixedClock() {
    return QDateTime(QDate(2026, 3, 15), QTime(8, 5, 9));
}

// The channels K1..K5 of each answer, in order: quiet, over-temperature, dew, a mode-8 copy
// and a relay-off alarm, and quiet again.
inline QList<QList<kpw::ChannelState>> answers() {
    using kpw::ChannelState;
    const ChannelState quiet{5, 30, 20, 25, "ZWA"};
    const ChannelState over{5, 30, 20, 31, "WL "};
    const ChannelState dew{9, 30, 20, 12, "WL "};
    const ChannelState copy{8, 30, 20, 25, "ZWA"};
    const ChannelState relayOff{1, 30, 20, 25, "WYL"};
    return {
        {quiet, quiet, quiet, quiet, quiet}, {quiet, over, quiet, over, quiet},
        {quiet, quiet, quiet, quiet, dew},   {copy, over, quiet, copy, quiet},
        {relayOff, quiet, over, quiet, dew}, {quiet, quiet, quiet, quiet, quiet},
    };
}

inline void setAnswer(kpw::ControllerSimulator& sim, const QList<kpw::ChannelState>& channels) {
    for (int n = 0; n < channels.size(); ++n)
        sim.setChannel(n + 1, channels[n]);
}

inline constexpr char Serial[] = "4711";

} // namespace script
