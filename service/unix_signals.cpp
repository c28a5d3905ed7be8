// SPDX-License-Identifier: GPL-3.0-or-later
#include "unix_signals.h"

#include "retry.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kpw {

namespace {

// Global because a signal handler receives no object; -1 means not created yet.
int signalPipe[2] = {-1, -1};

void onSignal(int number) {
    // The handler may run between a failed call and the interrupted code's look at errno.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds enough wake-ups; the byte may be dropped.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

constexpr int HandledSignals[] = {SIGHUP, SIGTERM, SIGINT};

} // namespace

UnixSignals::UnixSignals(QObject* parent) : QObject(parent) {
    // The pipe is created once and reused by a later object. O_NONBLOCK keeps the handler from
    // blocking on a full pipe and lets readPipe() stop at an empty one.
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : HandledSignals)
        if (::sigaction(number, &action, nullptr) != 0) return;
    // Created last, so isReady() is true only when the pipe and all handlers are in place.
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UnixSignals::readPipe);
}

// Restores the default actions; the pipe stays open for reuse.
UnixSignals::~UnixSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : HandledSignals)
        ::sigaction(number, &action, nullptr);
}

void UnixSignals::readPipe() {
    unsigned char bytes[64];
    for (;;) {
        // Reads until the pipe is empty, emitting one Qt signal per byte.
        const ssize_t n =
            retryOnInterrupt([&] { return ::read(signalPipe[0], bytes, sizeof bytes); });
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] == SIGHUP)
                Q_EMIT reloadRequested();
            else
                Q_EMIT stopRequested(bytes[i]);
        }
    }
}

} // namespace kpw
