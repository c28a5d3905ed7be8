/*
 * Turns a session's accepted frames and link failures into transitions, so that the sink hears of
 * a condition only when it begins or ends. Field colours carry the state: each frame's colours are
 * compared with the flags kept from before, and a difference updates the flag and is reported.
 * Link loss has a flag of its own, set by a loss or a logged connection failure and cleared by the
 * next accepted frame.
 */
#include "transitions.h"

#include "session.h"

#include <utility>

namespace kpw {

namespace {

// Zero-based index; report() adds 1, so it is told as channel 5.
constexpr int K5 = 4;

// A missing field counts as lime, which is neither the dew nor the over-temperature colour, so it
// shows no condition.
Color colorOf(const Field* field) {
    return field ? field->color() : Color(clLime);
}
QString textOf(const Field* field) {
    return field ? field->text() : QString();
}

} // namespace

AlarmTransitions::AlarmTransitions(Sink sink) : sink_(std::move(sink)) {}

void AlarmTransitions::watch(Session& session, QObject* context) {
    QObject::connect(&session, &Session::frameAccepted, context,
                     [this](const AcceptedFrame& frame) { frameAccepted(frame.fields.view()); });
    QObject::connect(&session, &Session::linkLost, context,
                     [this](LinkLossKind kind) { linkLost(linkLossText(kind)); });
    QObject::connect(&session, &Session::connectionFailed, context, [this](bool logged) {
        if (logged) linkLost(connectionFailedText());
    });
}

void AlarmTransitions::report(bool begins, Condition condition, int channel,
                              const ChannelFields& fields) {
    Transition transition;
    transition.begins = begins;
    transition.condition = condition;
    transition.channel = channel + 1;
    transition.temperature = textOf(fields.eot[channel]);
    transition.upper = textOf(fields.etg[channel]);
    transition.lower = textOf(fields.etd[channel]);
    if (sink_) sink_(transition);
}

void AlarmTransitions::frameAccepted(const ChannelFields& fields) {
    // Only an accepted frame shows the controller answering again.
    if (linkLost_) {
        linkLost_ = false;
        Transition end;
        end.begins = false;
        end.condition = Condition::LinkLost;
        if (sink_) sink_(end);
    }
    const bool dew = colorOf(fields.eot[K5]) == clMaroon;
    if (dew != dew_) {
        dew_ = dew;
        report(dew, Condition::Dew, K5, fields);
    }
    // Both checks read the same field for K5: when it goes from red to maroon, the beginning of
    // dew is reported first and then the end of over-temperature.
    for (int n = 0; n < ChannelCount; ++n) {
        const bool red = colorOf(fields.eot[n]) == clRed;
        if (red == overTemperature_[n]) continue;
        overTemperature_[n] = red;
        report(red, Condition::OverTemperature, n, fields);
    }
}

// Further losses are ignored until a frame is accepted, so the first line stands. The dew and
// temperature flags stay as they are, so a condition lasting through the loss is not reported
// twice.
void AlarmTransitions::linkLost(const QString& line) {
    if (linkLost_) return;
    linkLost_ = true;
    Transition begin;
    begin.condition = Condition::LinkLost;
    begin.line = line;
    if (sink_) sink_(begin);
}

// The three-argument arg() fills all markers in one pass, so a percent sign in a field's text is
// not taken for a marker.
NotificationText describeTransition(const Transition& t) {
    const QString channel = QStringLiteral("K%1").arg(t.channel);
    switch (t.condition) {
    case Condition::OverTemperature:
        return {t.begins ? QStringLiteral("KPW58: przekroczona temperatura %1").arg(channel)
                         : QStringLiteral("KPW58: temperatura %1 w normie").arg(channel),
                QStringLiteral("Kanał %1: temperatura %2, próg górny (TH) %3")
                    .arg(channel, t.temperature, t.upper)};
    case Condition::Dew:
        return {t.begins ? QStringLiteral("KPW58: możliwe powstawanie rosy")
                         : QStringLiteral("KPW58: koniec zagrożenia rosą"),
                QStringLiteral("Kanał %1: temperatura %2, próg dolny (TL) %3")
                    .arg(channel, t.temperature, t.lower)};
    case Condition::LinkLost:
        break;
    }
    if (t.begins)
        return {QStringLiteral("KPW58: brak połączenia ze sterownikiem"),
                QStringLiteral("Dziennik alarmów: %1").arg(t.line)};
    return {QStringLiteral("KPW58: połączenie przywrócone"),
            QStringLiteral("Sterownik znów przysyła dane.")};
}

} // namespace kpw
