// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class QTimer;

namespace kpw {

// Readiness, status and the watchdog for systemd (Type=notify). Outside systemd
// ($NOTIFY_SOCKET unset) every call does nothing.
class SystemdNotifier final : public QObject {
    Q_OBJECT
  public:
    explicit SystemdNotifier(QObject* parent = nullptr);

    void ready(const QString& status);
    void reloading();
    void stopping();
    void status(const QString& text);

    // Sends WATCHDOG=1 at half the interval systemd asks for ($WATCHDOG_USEC), from the event
    // loop: a loop that stalls stops the keep-alives.
    void startWatchdog();
    int watchdogIntervalMs() const { return watchdogMs_; }

  private:
    QTimer* watchdog_ = nullptr;
    int watchdogMs_ = 0;
};

} // namespace kpw
