// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarms.h"
#include "field.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>

namespace kpw {

class Session;

// The conditions an operator hears about when he is away from the window.
enum class Condition { OverTemperature, Dew, LinkLost, NoReading };

// Polling is on and no frame has been accepted for this many polling periods: the controller
// stays connected but answers nothing usable.
inline constexpr int NoReadingPeriods = 3;

// One beginning or end of a condition, with what the frame showed on its channel.
struct Transition {
    bool begins = true;
    Condition condition = Condition::OverTemperature;
    int channel = 0;     // 1..5 (K1..K5); 0 for the link
    QString temperature; // measured field text of the frame that decided
    QString upper;       // TH text
    QString lower;       // TL text
    QString line;        // the alarm-log message that began a link loss
    QString controller;  // which controller, for people: a profile's name, or its address

    // The same number for the beginning and the end of one condition.
    int key() const { return int(condition) * 10 + channel; }
};

// Turns what a session already decides, frame by frame and event by event, into the
// beginnings and ends of conditions: a condition that lasts for many frames is reported
// once when it begins and once when it ends. It never changes a field or writes a line.
class AlarmTransitions {
  public:
    using Sink = std::function<void(const Transition&)>;

    explicit AlarmTransitions(Sink sink);

    // An accepted frame: its fields after the presentation rules and the alarms' verdict.
    void frameAccepted(const ChannelFields& fields, const FrameVerdict& verdict);
    // The link was lost (the watchdog, or a failed reconnection under polling); line: the
    // alarm-log line written for it.
    void linkLost(const QString& line);
    // Polling is on and no frame has come for NoReadingPeriods periods. Told once, and not
    // while a lost link is told already: that is the same outage.
    void noReading();

    // Listens to the session's events for as long as context lives.
    void watch(Session& session, QObject* context);

  private:
    void report(bool begins, Condition condition, int channel, const ChannelFields& fields);

    Sink sink_;
    FrameVerdict told_; // the conditions told as begun
    bool linkLost_ = false;
    bool noReading_ = false;
};

// The name people know a session's controller by: the profile's name where there is one,
// else its address and serial number as typed.
QString controllerLabel(const QString& profileName, const Session& session);

// The Polish title and body of a desktop notification for a transition.
struct NotificationText {
    QString summary;
    QString body;
};
NotificationText describeTransition(const Transition& transition);

} // namespace kpw
