#pragma once

#include "field.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>

namespace kpw {

class Session;

// The conditions an operator hears about when he is away from the window.
enum class Condition { OverTemperature, Dew, LinkLost };

// One beginning or end of a condition, with what the frame showed on its channel.
struct Transition {
    bool begins = true;
    Condition condition = Condition::OverTemperature;
    int channel = 0;     // 1..5 (K1..K5); 0 for the link
    QString temperature; // measured field text of the frame that decided
    QString upper;       // TH text
    QString lower;       // TL text
    QString line;        // the alarm-log message that began a link loss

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

    // An accepted frame, after its presentation rules and alarm evaluation.
    void frameAccepted(const ChannelFields& fields);
    // The link was lost (the watchdog, or a failed reconnection under polling); line: the
    // alarm-log line written for it.
    void linkLost(const QString& line);

    // Listens to the session's events for as long as context lives.
    void watch(Session& session, QObject* context);

  private:
    void report(bool begins, Condition condition, int channel, const ChannelFields& fields);

    Sink sink_;
    std::array<bool, 5> overTemperature_{};
    bool dew_ = false;
    bool linkLost_ = false;
};

// The Polish title and body of a desktop notification for a transition.
struct NotificationText {
    QString summary;
    QString body;
};
NotificationText describeTransition(const Transition& transition);

} // namespace kpw
