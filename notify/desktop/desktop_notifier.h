// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "transitions.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace kpw {

// The freedesktop notification service on the session bus.
inline constexpr char NotificationService[] = "org.freedesktop.Notifications";
inline constexpr char NotificationPath[] = "/org/freedesktop/Notifications";
inline constexpr char NotificationInterface[] = "org.freedesktop.Notifications";
// Urgency hint values the desktop notification service understands.
inline constexpr uchar UrgencyNormal = 1;
inline constexpr uchar UrgencyCritical = 2;
// How long one call may wait for the service before it is given up.
inline constexpr int NotifyCallTimeoutMs = 10000;

// Sends one desktop notification per transition, never waiting for the service: the call
// goes out asynchronously and its answer comes back through the event loop. The end of a
// condition replaces the notification of its beginning; a new beginning is a new
// notification. Without a bus or a service nothing happens and nothing is reported.
class DesktopNotifier : public QObject {
    Q_OBJECT
  public:
    // Asked for the bus at the first notification, so that start-up never connects.
    using BusSource = std::function<QDBusConnection()>;

    explicit DesktopNotifier(BusSource bus, QObject* parent = nullptr);

    void show(const Transition& transition);

    // A shorter time limit for the service's answer; the program never calls this.
    void setCallTimeoutForTest(int ms) { callTimeoutMs_ = ms; }

  private:
    // One condition from its beginning: the id the service gave its notification, and an
    // end that came while the service had not answered yet. A service that took the call but
    // never answered within the time limit may well show the beginning: its end then goes out
    // as a notification of its own, since there is no id to replace.
    struct Episode {
        quint32 id = 0;
        bool waiting = true;
        bool delivered = false;
        bool unanswered = false;
        std::optional<Transition> end;
    };

    // Sends an end where its beginning may have been shown: in its place, or on its own.
    void sendEnd(const Transition& end, const Episode& episode);

    void send(const Transition& transition, quint32 replacesId, std::shared_ptr<Episode> episode);

    BusSource busSource_;
    std::optional<QDBusConnection> bus_;
    std::map<int, std::shared_ptr<Episode>> open_;
    int callTimeoutMs_ = NotifyCallTimeoutMs;
};

} // namespace kpw
