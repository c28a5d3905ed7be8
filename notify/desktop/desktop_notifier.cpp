// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace kpw {

namespace {

// Turns transitions into Notify calls on D-Bus and pairs each end with its beginning through an
// Episode. show() files a beginning in open_ under its key and sends it; the answer, handled later
// in send(), fills in the episode's id and flags. An end takes the episode out of open_ and is
// either dealt with at once or, while the answer is outstanding, left in the episode for that
// handler.
const QString AppName = QStringLiteral("KPW58");
const QString AppIcon = QStringLiteral("com.example.kpw58");
const QString DesktopEntry = QStringLiteral("com.example.kpw58");
// Let the service decide how long a notification stays.
constexpr qint32 ServerDefaultExpiry = -1;

} // namespace

DesktopNotifier::DesktopNotifier(BusSource bus, QObject* parent)
    : QObject(parent), busSource_(std::move(bus)) {}

void DesktopNotifier::show(const Transition& transition) {
    if (transition.begins) {
        auto episode = std::make_shared<Episode>();
        // Dew on channel 5 has the key 1 * 10 + 5 = 15. A second beginning under the same key
        // takes the place of the earlier episode, so the next end belongs to the newer one.
        open_[transition.key()] = episode;
        send(transition, 0, std::move(episode));
        return;
    }
    // An end is told only where its beginning was: never one the operator did not see begin.
    const auto found = open_.find(transition.key());
    if (found == open_.end()) return;
    const std::shared_ptr<Episode> episode = found->second;
    open_.erase(found);
    if (episode->waiting)
        episode->end = transition;
    else
        sendEnd(transition, *episode);
}

void DesktopNotifier::sendEnd(const Transition& end, const Episode& episode) {
    if (episode.delivered)
        send(end, episode.id, nullptr);
    else if (episode.unanswered)
        send(end, 0, nullptr);
}

void DesktopNotifier::send(const Transition& transition, quint32 replacesId,
                           std::shared_ptr<Episode> episode) {
    // busSource_ is asked once; its connection is kept for later calls.
    if (!bus_) bus_ = busSource_ ? busSource_() : QDBusConnection(QString());
    if (!bus_->isConnected()) {
        // With waiting, delivered and unanswered all false, sendEnd() sends nothing for this
        // episode.
        if (episode) episode->waiting = false;
        return;
    }

    const NotificationText text = describeTransition(transition);
    QVariantMap hints;
    // The urgency hint has to travel as a D-Bus byte, which the uchar constants give; an int would
    // go out as another type.
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue(transition.begins ? UrgencyCritical : UrgencyNormal));
    hints.insert(QStringLiteral("desktop-entry"), DesktopEntry);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(NotificationService), QString::fromLatin1(NotificationPath),
        QString::fromLatin1(NotificationInterface), QStringLiteral("Notify"));
    call << AppName << replacesId << AppIcon << text.summary << text.body << QStringList() << hints
         << ServerDefaultExpiry;

    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call, callTimeoutMs_), this);
    // The captured shared_ptr keeps the episode alive after show() has erased it from open_.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, episode = std::move(episode)](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<quint32> reply = *finished;
                finished->deleteLater();
                if (!episode) return;
                episode->waiting = false;
                episode->delivered = !reply.isError();
                if (episode->delivered) episode->id = reply.value();
                // Any other error leaves both flags false, so the end is dropped.
                episode->unanswered =
                    reply.isError() && reply.error().type() == QDBusError::NoReply;
                // The condition ended before the service answered: its end goes out now.
                const std::optional<Transition> end = std::exchange(episode->end, std::nullopt);
                if (end) sendEnd(*end, *episode);
            });
}

} // namespace kpw
