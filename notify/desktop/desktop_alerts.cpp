/*
 * Passes each transition of a session to the desktop notifier, and calls the attention callback as
 * well when a condition begins.
 */
#include "desktop_alerts.h"

#include "session.h"

#include <QApplication>
#include <QWidget>

#include <utility>

namespace kpw {

bool notificationsWanted(const QStringList& arguments) {
    return !arguments.contains(QString::fromLatin1(NoNotificationsOption));
}

bool askForAttention(QWidget* window) {
    if (!window || window->isActiveWindow()) return false;
    QApplication::alert(window);
    return true;
}

DesktopAlerts::DesktopAlerts(Session& session, std::function<void()> attention,
                             DesktopNotifier::BusSource bus, QObject* parent)
    : QObject(parent), attention_(std::move(attention)), notifier_(std::move(bus)),
      transitions_([this](const Transition& transition) {
          notifier_.show(transition);
          if (transition.begins && attention_) attention_();
      }) {
    // Watching starts once all members exist: the sink uses attention_ and notifier_, which are
    // declared before transitions_ and so also outlive it.
    transitions_.watch(session, this);
}

DesktopAlerts* setUpDesktopAlerts(const QStringList& arguments, Session& session, QWidget* window) {
    if (!notificationsWanted(arguments)) return nullptr;
    // Turns null when the window is destroyed; askForAttention then returns false.
    QPointer<QWidget> target(window);
    return new DesktopAlerts(
        session, [target] { askForAttention(target); },
        [] { return QDBusConnection::sessionBus(); }, window);
}

} // namespace kpw
