// SPDX-License-Identifier: GPL-3.0-or-later
#include "transitions.h"

#include "session.h"

#include <QPointer>
#include <QTimer>

#include <utility>

namespace kpw {

namespace {

// Reduces a session's signals to changes of condition and words them in Polish for the desktop.
// watch() connects the session to frameAccepted(), linkLost() and a timer that calls noReading();
// these compare what arrives with told_, linkLost_ and noReading_, and pass the sink only what
// differs. An accepted frame is what ends either outage. describeTransition() makes the title and
// body from the Transition alone.
constexpr int K5 = 4;

} // namespace

AlarmTransitions::AlarmTransitions(Sink sink) : sink_(std::move(sink)) {}

void AlarmTransitions::watch(Session& session, QObject* context) {
    // The context bounds these connections, while the lambdas use this object, so it must stay
    // alive as long as signals can reach the context.
    QObject::connect(
        &session, &Session::frameAccepted, context,
        [this](const AcceptedFrame& frame) { frameAccepted(frame.fields, frame.verdict); });
    QObject::connect(&session, &Session::linkLost, context,
                     [this](LinkLossKind kind) { linkLost(linkLossText(kind)); });
    QObject::connect(&session, &Session::connectionFailed, context, [this](bool logged) {
        if (logged) linkLost(connectionFailedText());
    });

    // The missing reading: a deadline of NoReadingPeriods polling periods, started when polling
    // starts and again at every accepted frame, stopped when polling stops.
    auto* deadline = new QTimer(context);
    deadline->setSingleShot(true);
    // The timer belongs to context and may outlive the session, hence the guarded pointer.
    const QPointer<Session> watched(&session);
    const auto restart = [watched, deadline] {
        if (!watched || !watched->isPolling()) {
            deadline->stop();
            return;
        }
        // Starting a running QTimer begins its wait anew: with a period of 2 s, each accepted
        // frame moves the deadline to 6 s from then.
        deadline->start(NoReadingPeriods * watched->pollingInterval());
    };
    QObject::connect(deadline, &QTimer::timeout, context, [this, watched] {
        if (watched && watched->isPolling()) noReading();
    });
    QObject::connect(&session, &Session::frameAccepted, deadline, restart);
    // The tick's signal comes before the polling timer has settled: look once it has.
    QObject::connect(&session, &Session::pollingChanged, deadline, [restart, watched, deadline] {
        QTimer::singleShot(0, deadline, [restart, watched, deadline] {
            // A deadline already running is left alone, since restarting it at each signal could
            // put off the missing reading for ever.
            if (watched && watched->isPolling() && deadline->isActive()) return;
            restart();
        });
    });
}

void AlarmTransitions::report(bool begins, Condition condition, int channel,
                              const ChannelFields& fields) {
    Transition transition;
    transition.begins = begins;
    transition.condition = condition;
    // Callers pass a zero-based index, which also picks the fields; K5 = 4 is told as channel 5.
    transition.channel = channel + 1;
    transition.temperature = fields.eot[size_t(channel)].text;
    transition.upper = fields.etg[size_t(channel)].text;
    transition.lower = fields.etd[size_t(channel)].text;
    if (sink_) sink_(transition);
}

void AlarmTransitions::frameAccepted(const ChannelFields& fields, const FrameVerdict& verdict) {
    // Only an accepted frame shows the controller answering again.
    if (noReading_) {
        noReading_ = false;
        Transition end;
        // The channel stays 0, so key() gives 30 as it did at the beginning, and the notifier can
        // match the two.
        end.begins = false;
        end.condition = Condition::NoReading;
        if (sink_) sink_(end);
    }
    // Both outages can be open at once, when the link is lost after a missing reading was told;
    // one frame then ends both.
    if (linkLost_) {
        linkLost_ = false;
        Transition end;
        end.begins = false;
        end.condition = Condition::LinkLost;
        if (sink_) sink_(end);
    }
    if (verdict.dew != told_.dew) {
        told_.dew = verdict.dew;
        report(verdict.dew, Condition::Dew, K5, fields);
    }
    for (int n = 0; n < ChannelCount; ++n) {
        const bool over = verdict.overTemperature[size_t(n)];
        // With nothing told yet, verdicts of false, true, true, false for one channel give a
        // beginning at the second frame and an end at the fourth.
        if (over == told_.overTemperature[size_t(n)]) continue;
        told_.overTemperature[size_t(n)] = over;
        report(over, Condition::OverTemperature, n, fields);
    }
}

void AlarmTransitions::linkLost(const QString& line) {
    // Repeated failures within one outage add nothing; the first line is the one told.
    if (linkLost_) return;
    linkLost_ = true;
    Transition begin;
    begin.condition = Condition::LinkLost;
    begin.line = line;
    if (sink_) sink_(begin);
}

void AlarmTransitions::noReading() {
    if (noReading_ || linkLost_) return;
    noReading_ = true;
    Transition begin;
    begin.condition = Condition::NoReading;
    if (sink_) sink_(begin);
}

QString controllerLabel(const QString& profileName, const Session& session) {
    if (!profileName.isEmpty()) return profileName;
    // A single arg() call fills both places in one pass, so a percent sign in the address is not
    // taken for a place marker.
    return QStringLiteral("%1, nr %2").arg(session.settings().address, session.settings().serial);
}

NotificationText describeTransition(const Transition& t) {
    const QString channel = QStringLiteral("K%1").arg(t.channel);
    // "KPW58: …", or with the controller named: "KPW58 – chlodnia-1: …".
    const QString prefix = t.controller.isEmpty()
                               ? QStringLiteral("KPW58: ")
                               : QStringLiteral("KPW58 – ") + t.controller + QStringLiteral(": ");
    const auto title = [&prefix](const QString& what) { return prefix + what; };
    switch (t.condition) {
    case Condition::OverTemperature:
        return {t.begins ? title(QStringLiteral("przekroczona temperatura %1").arg(channel))
                         : title(QStringLiteral("temperatura %1 w normie").arg(channel)),
                QStringLiteral("Kanał %1: temperatura %2, próg górny (TH) %3")
                    .arg(channel, t.temperature, t.upper)};
    case Condition::Dew:
        return {t.begins ? title(QStringLiteral("możliwe powstawanie rosy"))
                         : title(QStringLiteral("koniec zagrożenia rosą")),
                QStringLiteral("Kanał %1: temperatura %2, próg dolny (TL) %3")
                    .arg(channel, t.temperature, t.lower)};
    case Condition::NoReading:
        if (t.begins)
            return {title(QStringLiteral("Brak odczytu")),
                    QStringLiteral("Sterownik nie przysłał poprawnej ramki statusu na trzy "
                                   "kolejne odpytania.")};
        return {title(QStringLiteral("odczyty wznowione")),
                QStringLiteral("Sterownik znów przysyła dane.")};
    case Condition::LinkLost:
        break;
    }
    // Only a beginning carries the alarm-log line: linkLost() sets it, and the end made in
    // frameAccepted() leaves it empty.
    if (t.begins)
        return {title(QStringLiteral("brak połączenia ze sterownikiem")),
                QStringLiteral("Dziennik alarmów: %1").arg(t.line)};
    return {title(QStringLiteral("połączenie przywrócone")),
            QStringLiteral("Sterownik znów przysyła dane.")};
}

} // namespace kpw
