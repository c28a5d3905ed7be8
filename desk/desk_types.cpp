// SPDX-License-Identifier: GPL-3.0-or-later
#include "desk_types.h"

namespace kpw {

namespace {

// Converts alarm kinds and states to fixed texts and back, and builds the text that names an
// alarm. Both tables are indexed by enum value, so their order must follow the enums in
// desk_types.h; the acknowledgements view also filters on the literal over_temperature.
constexpr std::array<const char*, 4> KindNames = {"over_temperature", "dew", "link_lost", "stale"};
constexpr std::array<const char*, 5> StateNames = {
    "normal", "active_unacknowledged", "active_acknowledged", "cleared_unacknowledged", "shelved"};

} // namespace

QString kindName(DeskAlarmKind kind) {
    return QString::fromLatin1(KindNames[size_t(kind)]);
}

QString stateName(AlarmState state) {
    return QString::fromLatin1(StateNames[size_t(state)]);
}

// The match is exact and case-sensitive; an unknown or empty name gives no value rather than a
// default kind.
std::optional<DeskAlarmKind> kindFromName(const QString& name) {
    for (size_t i = 0; i < KindNames.size(); ++i)
        if (name == QLatin1StringView(KindNames[i])) return DeskAlarmKind(i);
    return std::nullopt;
}

std::optional<AlarmState> stateFromName(const QString& name) {
    for (size_t i = 0; i < StateNames.size(); ++i)
        if (name == QLatin1StringView(StateNames[i])) return AlarmState(i);
    return std::nullopt;
}

QString DeskAlarm::channelName() const {
    return channel >= 0 ? QStringLiteral("K%1").arg(channel + 1) : QString();
}

// Channel 1 gives "name K2 dew"; channel -1 drops the middle part and its space.
QString DeskAlarm::subject() const {
    const QString ch = channelName();
    return ch.isEmpty() ? QStringLiteral("%1 %2").arg(controller, kindName(kind))
                        : QStringLiteral("%1 %2 %3").arg(controller, ch, kindName(kind));
}

} // namespace kpw
