// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "unique_fd.h"

#include <QAbstractEventDispatcher>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kpw {

// The event dispatcher of kpw58d's main thread, on Linux epoll: socket notifiers cost only
// while their descriptor is ready (Qt's own dispatcher polls every one at every wake-up), and
// timers are kept by deadline, so starting, stopping and firing one is O(log n) in the number
// of timers. Socket notifiers are level-triggered; a timer fires at most once per pass and is
// late rather than fired in bursts; Coarse and VeryCoarse timers fire within a twentieth of
// their interval, on round steps of the clock, so that many fire in one wake-up.
// Only wakeUp() and interrupt() may be called from another thread.
class EpollDispatcher final : public QAbstractEventDispatcher {
    Q_OBJECT
  public:
    // A dispatcher, or nullptr with the reason in *error when its descriptors cannot be had.
    static std::unique_ptr<EpollDispatcher> create(QString* error);
    ~EpollDispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;
    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                       QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;
    void wakeUp() override;
    void interrupt() override;

  private:
    // The notifiers of one descriptor, one per type (read, write, exception), and the serial
    // of each one's registration.
    struct Watched {
        QSocketNotifier* notifiers[3] = {nullptr, nullptr, nullptr};
        std::uint64_t serials[3] = {0, 0, 0};
        std::uint32_t events = 0;
        bool alwaysReady = false; // a descriptor epoll refuses (a plain file): ready as poll says
    };
    struct Timer {
        qint64 intervalMs = 0;
        Qt::TimerType type = Qt::PreciseTimer;
        qint64 nominal = 0; // when it was asked to fire, ns: the next is an interval after it
        QObject* object = nullptr;
        std::uint64_t serial = 0;
        bool inHandler = false;
        std::multimap<qint64, int>::iterator due;
    };
    // One activation decided at the start of a pass, checked again before it is sent.
    struct Pending {
        int id = 0; // descriptor or timer id
        int type = 0;
        std::uint64_t serial = 0;
    };

    EpollDispatcher(UniqueFd epoll, UniqueFd wakeEpoll, UniqueFd wake);
    int waitMs(bool canWait, qint64 now) const;
    int collectReady(int timeoutMs, bool withNotifiers, std::vector<Pending>& ready);
    int activateNotifiers(const std::vector<Pending>& ready);
    int activateTimers(qint64 now);
    void updateEpoll(int fd, Watched& watched, bool renew);
    void forgetTimer(std::unordered_map<int, Timer>::iterator it);

    UniqueFd epoll_;
    UniqueFd wakeEpoll_; // the wake-up alone, for a pass without socket notifiers
    UniqueFd wake_;
    std::atomic<bool> wakePending_{false};
    std::atomic<bool> interrupted_{false};
    std::unordered_map<int, Watched> watched_;
    int alwaysReady_ = 0;
    std::uint64_t nextSerial_ = 1;
    std::multimap<qint64, int> deadlines_; // ns of CLOCK_MONOTONIC -> timer id
    std::unordered_map<int, Timer> timers_;
    std::unordered_map<QObject*, std::vector<int>> timersOf_;
};

} // namespace kpw
