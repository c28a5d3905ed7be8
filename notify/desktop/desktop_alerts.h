#pragma once

#include "desktop_notifier.h"
#include "transitions.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QWidget;

namespace kpw {

class Session;

// The command-line option that turns desktop notifications and attention requests off.
inline constexpr char NoNotificationsOption[] = "--bez-powiadomien";

bool notificationsWanted(const QStringList& arguments);

// Asks the desktop to draw the operator's eye to the window (the taskbar entry), unless the
// window is already the active one. Tells whether it asked.
bool askForAttention(QWidget* window);

// Listens to a session for the beginnings and ends of conditions and tells the desktop:
// a notification for each, and a request for attention at each beginning.
class DesktopAlerts : public QObject {
    Q_OBJECT
  public:
    DesktopAlerts(Session& session, std::function<void()> attention, DesktopNotifier::BusSource bus,
                  QObject* parent = nullptr);

  private:
    std::function<void()> attention_;
    DesktopNotifier notifier_;
    AlarmTransitions transitions_;
};

// The program's desktop alerts on the session bus for its main window, unless the arguments
// carry the off switch; owned by the window. Returns nullptr when switched off.
DesktopAlerts* setUpDesktopAlerts(const QStringList& arguments, Session& session, QWidget* window);

} // namespace kpw
