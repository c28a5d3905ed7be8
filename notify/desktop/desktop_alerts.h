// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop_notifier.h"
#include "start_options.h"
#include "transitions.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace kpw {

class Session;

// Asks the desktop to draw the operator's eye to the window (the taskbar entry), unless the
// window is already the active one. Tells whether it asked.
bool askForAttention(QWidget* window);

// Listens to a session for the beginnings and ends of conditions and tells the desktop:
// a notification for each, naming the controller (the profile's name, or the address and
// serial number without one), and a request for attention at each beginning.
class DesktopAlerts : public QObject {
    Q_OBJECT
  public:
    DesktopAlerts(Session& session, std::function<void()> attention, DesktopNotifier::BusSource bus,
                  QObject* parent = nullptr, QString profileName = {});

  private:
    QString profileName_;
    std::function<void()> attention_;
    DesktopNotifier notifier_;
    AlarmTransitions transitions_;
};

// The program's desktop alerts on the session bus for its main window, named after the start's
// profile, unless the start turned them off; owned by the window. Returns nullptr when off.
DesktopAlerts* setUpDesktopAlerts(const StartRequest& start, Session& session, QWidget* window);

} // namespace kpw
