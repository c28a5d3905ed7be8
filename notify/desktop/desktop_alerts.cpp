// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop_alerts.h"

#include "session.h"

#include <QApplication>
#include <QWidget>

#include <utility>

namespace kpw {

// Wires a session's alarms to the desktop: the lambda given to transitions_ labels each transition
// with its controller, hands it to notifier_ and, at a beginning, also calls the attention
// callback, which setUpDesktopAlerts binds to askForAttention.
bool askForAttention(QWidget* window) {
    if (!window || window->isActiveWindow()) return false;
    QApplication::alert(window);
    return true;
}

DesktopAlerts::DesktopAlerts(Session& session, std::function<void()> attention,
                             DesktopNotifier::BusSource bus, QObject* parent, QString profileName)
    : QObject(parent), profileName_(std::move(profileName)), attention_(std::move(attention)),
      notifier_(std::move(bus)), transitions_([this, &session](const Transition& transition) {
          Transition named = transition;
          named.controller = controllerLabel(profileName_, session);
          notifier_.show(named);
          if (transition.begins && attention_) attention_();
      }) {
    // Passing this as the context ends the session's connections together with this object.
    transitions_.watch(session, this);
}

DesktopAlerts* setUpDesktopAlerts(const StartRequest& start, Session& session, QWidget* window) {
    if (!start.notifications) return nullptr;
    // The QPointer turns null when the window is destroyed, and askForAttention returns false on
    // null.
    QPointer<QWidget> target(window);
    return new DesktopAlerts(
        session, [target] { askForAttention(target); },
        [] { return QDBusConnection::sessionBus(); }, window, start.profileName);
}

} // namespace kpw
