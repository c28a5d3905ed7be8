// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The plain values the alarm desk works with: what a controller's frame tells it, what it is
// told to watch, and the alarms it lists.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <array>
#include <optional>

namespace kpw {

inline constexpr int DeskChannelCount = 5;

// One channel of an accepted frame as the window shows it.
struct DeskChannel {
    QString measuredText;    // e.g. " 21", "---"
    quint32 measuredRgb = 0; // the measured field's colour, 0xRRGGBB
    QString lowText;         // TL as sent
    QString highText;        // TH as sent
    QString modeText;
    QString relayText;
    std::optional<double> measured; // none for "---" or any text that is no number
    std::optional<double> low;
    std::optional<double> high;
    bool overTemperature = false; // the window's red on the measured field
};

// What one accepted frame tells the desk.
struct DeskReading {
    std::array<DeskChannel, DeskChannelCount> channels;
    bool dew = false; // K5's dew alarm
    QDateTime time;   // when the frame arrived
};

// What the desk watches of one controller (from its section of kpw58d.ini).
struct DeskControllerConfig {
    QString name;
    int pollSeconds = 60;
    int delayMinutes = 0;   // opoznienie-alarmu: how long a condition holds before alarming
    double hysteresisC = 0; // histereza: °C below TH before an over-temperature clears
    std::array<std::optional<int>, DeskChannelCount> channelDelayMinutes;
    std::array<std::optional<double>, DeskChannelCount> channelHysteresisC;
    QList<QPair<QString, QString>> labels; // the controller's own labels

    int delayFor(int channel) const {
        return channel >= 0 && channelDelayMinutes[channel] ? *channelDelayMinutes[channel]
                                                            : delayMinutes;
    }
    double hysteresisFor(int channel) const {
        return channel >= 0 && channelHysteresisC[channel] ? *channelHysteresisC[channel]
                                                           : hysteresisC;
    }
    bool operator==(const DeskControllerConfig&) const = default;
};

enum class DeskAlarmKind { OverTemperature, Dew, LinkLost, Stale };
enum class AlarmState {
    Normal,
    ActiveUnacknowledged,
    ActiveAcknowledged,
    ClearedUnacknowledged,
    Shelved
};

QString kindName(DeskAlarmKind kind); // "over_temperature", "dew", "link_lost", "stale"
QString stateName(AlarmState state);  // "active_unacknowledged", ..., "normal"
std::optional<DeskAlarmKind> kindFromName(const QString& name);
std::optional<AlarmState> stateFromName(const QString& name);

// One alarm the desk holds; a normal one is history and no longer listed.
struct DeskAlarm {
    qint64 id = 0;
    QString controller;
    int channel = -1; // 0 = K1; -1 for an alarm of the whole controller
    DeskAlarmKind kind = DeskAlarmKind::OverTemperature;
    AlarmState state = AlarmState::Normal;
    bool conditionActive = false; // the condition holds now (whatever the state says)
    QDateTime since;              // when it became an alarm
    QString acknowledgedBy;
    QDateTime acknowledgedAt;
    QString comment;
    QDateTime shelvedUntil;

    // "chlodnia-1 K2 over_temperature": how the audit trail names it.
    QString subject() const;
    QString channelName() const; // "K2", or empty
};

// The alarm's value for a message: the reading and its threshold, when it has them.
struct AlarmContext {
    std::optional<double> value;
    std::optional<double> threshold;
};

} // namespace kpw
