// SPDX-License-Identifier: GPL-3.0-or-later
#include "epoll_dispatcher.h"

#include "retry.h"
#include "system_error_text.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <utility>

namespace kpw {

namespace {

// Ready descriptors taken from the kernel in one epoll_wait; more wait for the next pass.
constexpr int MaxReadyPerPass = 512;
constexpr qint64 NsPerMs = 1000000;
// The longest interval kept as asked (about 31 years); a longer one is cut to it.
constexpr qint64 MaxIntervalMs = qint64(1) << 40;
// A coarse timer may fire this share of its interval early or late (as on Qt's own dispatcher),
// on the roundest of these steps of the clock that the margin holds: timers of many
// controllers then fire in one wake-up instead of one each.
constexpr qint64 CoarseMarginDivisor = 20;
constexpr qint64 CoarseStepsMs[] = {1000, 500, 250, 100, 50, 20, 10, 5, 2};
// The key of the wake-up's eventfd in the epoll sets; descriptors are keyed by their number.
constexpr std::uint64_t WakeKey = ~std::uint64_t(0);

constexpr int ReadType = 0;
constexpr int WriteType = 1;
constexpr int ExceptionType = 2;
constexpr std::uint32_t TypeEvents[3] = {EPOLLIN, EPOLLOUT, EPOLLPRI};

qint64 monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// When a timer asked for `nominal` fires: then, if precise; else the nearest multiple of the
// roundest step whose half fits the timer's margin.
qint64 firingTime(qint64 nominal, qint64 intervalMs, Qt::TimerType type) {
    const qint64 margin = intervalMs * NsPerMs / CoarseMarginDivisor;
    if (type == Qt::PreciseTimer || margin < NsPerMs) return nominal;
    for (const qint64 stepMs : CoarseStepsMs) {
        const qint64 step = stepMs * NsPerMs;
        if (step > 2 * margin) continue;
        const qint64 below = nominal - nominal % step;
        return (nominal - below) * 2 < step ? below : below + step;
    }
    return nominal;
}

int typeIndex(QSocketNotifier::Type type) {
    switch (type) {
    case QSocketNotifier::Read:
        return ReadType;
    case QSocketNotifier::Write:
        return WriteType;
    case QSocketNotifier::Exception:
        break;
    }
    return ExceptionType;
}

// Which notifiers of a descriptor its events wake, as poll(2) would: an error or a hang-up
// wakes the reader and the writer, so each finds it out by its own call.
bool wakes(std::uint32_t events, int type) {
    constexpr std::uint32_t Broken = EPOLLERR | EPOLLHUP;
    switch (type) {
    case ReadType:
        return events & (EPOLLIN | Broken);
    case WriteType:
        return events & (EPOLLOUT | Broken);
    default:
        return events & EPOLLPRI;
    }
}

bool addToEpoll(int epoll, int fd, std::uint32_t events, std::uint64_t key) {
    epoll_event e{};
    e.events = events;
    e.data.u64 = key;
    return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &e) == 0;
}

} // namespace

std::unique_ptr<EpollDispatcher> EpollDispatcher::create(QString* error) {
    const auto fail = [error](const char* call) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(call), systemErrorText(errno));
        return nullptr;
    };
    UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll.valid()) return fail("epoll_create1");
    UniqueFd wakeEpoll(::epoll_create1(EPOLL_CLOEXEC));
    if (!wakeEpoll.valid()) return fail("epoll_create1");
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid()) return fail("eventfd");
    if (!addToEpoll(epoll.get(), wake.get(), EPOLLIN, WakeKey) ||
        !addToEpoll(wakeEpoll.get(), wake.get(), EPOLLIN, WakeKey))
        return fail("epoll_ctl");
    return std::unique_ptr<EpollDispatcher>(
        new EpollDispatcher(std::move(epoll), std::move(wakeEpoll), std::move(wake)));
}

EpollDispatcher::EpollDispatcher(UniqueFd epoll, UniqueFd wakeEpoll, UniqueFd wake)
    : epoll_(std::move(epoll)), wakeEpoll_(std::move(wakeEpoll)), wake_(std::move(wake)) {}

EpollDispatcher::~EpollDispatcher() = default;

// One pass: posted events, then what is ready (waiting for it when asked), then the timers due.
bool EpollDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags) {
    QCoreApplication::sendPostedEvents();
    const bool withNotifiers = !(flags & QEventLoop::ExcludeSocketNotifiers);
    const bool canWait = (flags & QEventLoop::WaitForMoreEvents) && !interrupted_.load();
    if (canWait) Q_EMIT aboutToBlock();
    std::vector<Pending> ready;
    int done = collectReady(waitMs(canWait, monotonicNs()), withNotifiers, ready);
    if (canWait) Q_EMIT awake();
    if (interrupted_.exchange(false)) return done > 0;
    done += activateNotifiers(ready);
    done += activateTimers(monotonicNs());
    return done > 0;
}

// How long epoll_wait may block: until the nearest timer not in its own handler, or for ever.
int EpollDispatcher::waitMs(bool canWait, qint64 now) const {
    if (!canWait || alwaysReady_ > 0) return 0;
    for (const auto& [deadline, id] : deadlines_) {
        if (timers_.at(id).inHandler) continue;
        if (deadline <= now) return 0;
        return int(std::min<qint64>((deadline - now + NsPerMs - 1) / NsPerMs, INT_MAX));
    }
    return -1;
}

// Waits, drains the wake-up, and lists the notifiers to activate (1 when woken, else 0).
int EpollDispatcher::collectReady(int timeoutMs, bool withNotifiers, std::vector<Pending>& ready) {
    epoll_event events[MaxReadyPerPass];
    const int epoll = withNotifiers ? epoll_.get() : wakeEpoll_.get();
    const int n = ::epoll_wait(epoll, events, MaxReadyPerPass, timeoutMs);
    int woken = 0;
    const auto add = [&](int fd, const Watched& w, std::uint32_t got) {
        for (int type = 0; type < 3; ++type)
            if (w.notifiers[type] && wakes(got, type)) ready.push_back({fd, type, w.serials[type]});
    };
    for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == WakeKey) {
            eventfd_t count = 0;
            (void)::eventfd_read(wake_.get(), &count);
            wakePending_.store(false);
            woken = 1;
            continue;
        }
        const int fd = int(events[i].data.u64);
        const auto it = watched_.find(fd);
        if (it != watched_.end()) add(fd, it->second, events[i].events);
    }
    if (withNotifiers && alwaysReady_ > 0)
        for (const auto& [fd, w] : watched_)
            if (w.alwaysReady) add(fd, w, EPOLLIN | EPOLLOUT);
    return woken;
}

// Sends each listed notifier its activation, unless it went (or was replaced) meanwhile.
int EpollDispatcher::activateNotifiers(const std::vector<Pending>& ready) {
    int sent = 0;
    for (const Pending& p : ready) {
        const auto it = watched_.find(p.id);
        if (it == watched_.end() || it->second.serials[p.type] != p.serial) continue;
        QEvent event(QEvent::SockAct);
        QCoreApplication::sendEvent(it->second.notifiers[p.type], &event);
        ++sent;
    }
    return sent;
}

// Fires each timer due at `now` once: the ones made, stopped or started again meanwhile wait.
int EpollDispatcher::activateTimers(qint64 now) {
    std::vector<Pending> due;
    for (auto it = deadlines_.begin(); it != deadlines_.end() && it->first <= now; ++it) {
        const Timer& t = timers_.at(it->second);
        if (!t.inHandler) due.push_back({it->second, 0, t.serial});
    }
    int fired = 0;
    for (const Pending& p : due) {
        auto it = timers_.find(p.id);
        if (it == timers_.end() || it->second.serial != p.serial) continue;
        Timer& t = it->second;
        const qint64 intervalNs = t.intervalMs * NsPerMs;
        t.nominal += intervalNs;
        qint64 next = firingTime(t.nominal, t.intervalMs, t.type);
        if (next < now || (intervalNs > 0 && next == now)) {
            t.nominal = now + intervalNs;
            next = firingTime(t.nominal, t.intervalMs, t.type);
        }
        deadlines_.erase(t.due);
        t.due = deadlines_.emplace(next, p.id);
        t.inHandler = true;
        QObject* object = t.object;
        QTimerEvent event(p.id);
        QCoreApplication::sendEvent(object, &event);
        ++fired;
        it = timers_.find(p.id);
        if (it != timers_.end() && it->second.serial == p.serial) it->second.inHandler = false;
    }
    return fired;
}

// Keeps the descriptor's epoll registration equal to its notifiers' types; `renew` registers
// it again even so (a new notifier in the place of another: the descriptor may be a new one).
void EpollDispatcher::updateEpoll(int fd, Watched& w, bool renew) {
    std::uint32_t events = 0;
    for (int type = 0; type < 3; ++type)
        if (w.notifiers[type]) events |= TypeEvents[type];
    if (events == w.events && !renew) return;
    const std::uint32_t before = std::exchange(w.events, events);
    if (w.alwaysReady) return;
    epoll_event e{};
    e.events = events;
    e.data.u64 = std::uint64_t(unsigned(fd));
    // A descriptor closed before its notifiers went has left the set by itself.
    if (events == 0) {
        (void)::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, &e);
        return;
    }
    if (before != 0 && ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, fd, &e) == 0) return;
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &e) == 0) return;
    if (errno == EEXIST) {
        (void)::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, fd, &e);
    } else if (errno == EPERM) {
        w.alwaysReady = true;
        ++alwaysReady_;
    } else {
        qWarning("EpollDispatcher: descriptor %d not watched: %s", fd,
                 qPrintable(systemErrorText(errno)));
    }
}

void EpollDispatcher::registerSocketNotifier(QSocketNotifier* notifier) {
    const int fd = int(notifier->socket());
    if (fd < 0) return;
    const int type = typeIndex(notifier->type());
    Watched& w = watched_[fd];
    const bool replaced = w.notifiers[type] && w.notifiers[type] != notifier;
    if (replaced) qWarning("EpollDispatcher: a second notifier of one type for descriptor %d", fd);
    w.notifiers[type] = notifier;
    w.serials[type] = nextSerial_++;
    updateEpoll(fd, w, replaced);
}

void EpollDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier) {
    const auto it = watched_.find(int(notifier->socket()));
    if (it == watched_.end()) return;
    const int type = typeIndex(notifier->type());
    Watched& w = it->second;
    if (w.notifiers[type] != notifier) return;
    w.notifiers[type] = nullptr;
    w.serials[type] = 0;
    updateEpoll(it->first, w, false);
    if (w.events == 0) {
        if (w.alwaysReady) --alwaysReady_;
        watched_.erase(it);
    }
}

void EpollDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                                    QObject* object) {
    if (timerId <= 0 || interval < 0 || !object) return;
    const auto old = timers_.find(timerId);
    if (old != timers_.end()) forgetTimer(old);
    Timer t;
    t.intervalMs = std::min(interval, MaxIntervalMs);
    t.type = timerType;
    t.object = object;
    t.serial = nextSerial_++;
    t.nominal = monotonicNs() + t.intervalMs * NsPerMs;
    t.due = deadlines_.emplace(firingTime(t.nominal, t.intervalMs, t.type), timerId);
    timers_.emplace(timerId, t);
    timersOf_[object].push_back(timerId);
}

void EpollDispatcher::forgetTimer(std::unordered_map<int, Timer>::iterator it) {
    deadlines_.erase(it->second.due);
    const auto of = timersOf_.find(it->second.object);
    if (of != timersOf_.end()) {
        std::vector<int>& ids = of->second;
        ids.erase(std::remove(ids.begin(), ids.end(), it->first), ids.end());
        if (ids.empty()) timersOf_.erase(of);
    }
    timers_.erase(it);
}

bool EpollDispatcher::unregisterTimer(int timerId) {
    const auto it = timers_.find(timerId);
    if (it == timers_.end()) return false;
    forgetTimer(it);
    return true;
}

bool EpollDispatcher::unregisterTimers(QObject* object) {
    const auto of = timersOf_.find(object);
    if (of == timersOf_.end()) return false;
    const std::vector<int> ids = std::move(of->second);
    timersOf_.erase(of);
    for (int id : ids) {
        const auto it = timers_.find(id);
        deadlines_.erase(it->second.due);
        timers_.erase(it);
    }
    return true;
}

QList<QAbstractEventDispatcher::TimerInfo>
EpollDispatcher::registeredTimers(QObject* object) const {
    QList<TimerInfo> infos;
    const auto of = timersOf_.find(object);
    if (of == timersOf_.end()) return infos;
    for (int id : of->second) {
        const Timer& t = timers_.at(id);
        infos.append(TimerInfo(id, int(t.intervalMs), t.type));
    }
    return infos;
}

int EpollDispatcher::remainingTime(int timerId) {
    const auto it = timers_.find(timerId);
    if (it == timers_.end()) return -1;
    const qint64 left = it->second.due->first - monotonicNs();
    return left <= 0 ? 0 : int(std::min<qint64>((left + NsPerMs - 1) / NsPerMs, INT_MAX));
}

// Any thread: the first call since the last wake-up was taken writes the eventfd, later ones
// find it written.
void EpollDispatcher::wakeUp() {
    if (wakePending_.exchange(true)) return;
    (void)retryOnInterrupt([this] { return ::eventfd_write(wake_.get(), 1); });
}

void EpollDispatcher::interrupt() {
    interrupted_.store(true);
    wakeUp();
}

} // namespace kpw
