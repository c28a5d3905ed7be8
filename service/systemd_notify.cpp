// SPDX-License-Identifier: GPL-3.0-or-later
#include "systemd_notify.h"

#include <QTimer>

#include <systemd/sd-daemon.h>

namespace kpw {

namespace {

void send(const QByteArray& state) {
    // The 0 keeps $NOTIFY_SOCKET in the environment, so later calls still find it.
    sd_notify(0, state.constData());
}

QByteArray statusLine(const QString& text) {
    QString oneLine = text;
    // A newline separates assignments in the protocol, so text after one would be read as another
    // variable.
    oneLine.replace(u'\n', u' ');
    return "STATUS=" + oneLine.toUtf8();
}

} // namespace

SystemdNotifier::SystemdNotifier(QObject* parent) : QObject(parent) {}

void SystemdNotifier::ready(const QString& text) {
    send("READY=1\n" + statusLine(text));
}

void SystemdNotifier::reloading() {
    // systemd regards the service as reloading until ready() is called again.
    send(QByteArrayLiteral("RELOADING=1"));
}

void SystemdNotifier::stopping() {
    send(QByteArrayLiteral("STOPPING=1"));
}

void SystemdNotifier::status(const QString& text) {
    send(statusLine(text));
}

void SystemdNotifier::startWatchdog() {
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return;
    // Microseconds to milliseconds, halved: 30000000 gives 15000. The bounds are 1 ms and an hour.
    watchdogMs_ = int(qBound<uint64_t>(1, usec / 2000, 3600 * 1000));
    watchdog_ = new QTimer(this);
    watchdog_->setInterval(watchdogMs_);
    connect(watchdog_, &QTimer::timeout, this, [] { send(QByteArrayLiteral("WATCHDOG=1")); });
    watchdog_->start();
}

} // namespace kpw
