#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <sys/socket.h>

namespace kpw {

// Work on a thread of its own that nobody joins, its result handed back on the receiver's
// thread. A name server that never answers or a file that takes long to read cannot keep the
// program from ending: the exit does not wait for the thread. Dropping the work (cancel(), a new
// start() or the destructor) means that its result never comes; the owner keeps this object as
// a member, so it is dropped before the receiver goes.
class DetachedWork {
  public:
    DetachedWork() = default;
    DetachedWork(const DetachedWork&) = delete;
    DetachedWork& operator=(const DetachedWork&) = delete;
    ~DetachedWork() { cancel(); }

    // Runs work() on a new thread, then done(result) on receiver's thread unless dropped
    // meanwhile. False when no thread could be started (nothing will come).
    template <typename Work, typename Done> bool start(QObject* receiver, Work work, Done done) {
        cancel();
        auto ticket = std::make_shared<Ticket>();
        ticket_ = ticket;
        try {
            std::thread([ticket, receiver, work = std::move(work),
                         done = std::move(done)]() mutable {
                auto result = work();
                // Posted under the lock: the owner cannot drop the work (and go away) in
                // between; an event posted to a receiver deleted before it runs is dropped.
                const std::lock_guard<std::mutex> lock(ticket->mutex);
                if (ticket->cancelled) return;
                QMetaObject::invokeMethod(
                    receiver,
                    [ticket, done = std::move(done), result = std::move(result)]() mutable {
                        if (ticket->cancelled) return;
                        ticket->cancelled = true; // delivered once
                        done(std::move(result));
                    },
                    Qt::QueuedConnection);
            }).detach();
        } catch (const std::system_error&) {
            ticket_.reset();
            return false;
        }
        return true;
    }

    void cancel() {
        if (!ticket_) return;
        const std::lock_guard<std::mutex> lock(ticket_->mutex);
        ticket_->cancelled = true;
        ticket_.reset();
    }
    bool running() const { return ticket_ && !ticket_->cancelled; }

  private:
    struct Ticket {
        std::mutex mutex;
        // Set on the receiver's thread; read under mutex by the worker before it posts.
        std::atomic<bool> cancelled = false;
    };
    std::shared_ptr<Ticket> ticket_;
};

// The first address of a host name, for the TCP link and the echo alike (both IPv4, as the
// controller speaks).
struct HostLookup {
    sockaddr_storage address{};
    unsigned length = 0; // 0: not found
    int code = 0;        // getaddrinfo's result
    int systemError = 0; // errno for EAI_SYSTEM
    // Why no address was found.
    QString errorText() const;
};

// Looks name up on a thread of its own (DetachedWork) and hands the outcome to done on
// receiver's thread. socketType: SOCK_STREAM or SOCK_DGRAM; service may be empty.
bool lookUpHost(DetachedWork& work, QObject* receiver, const QByteArray& name,
                const QByteArray& service, int socketType,
                std::function<void(const HostLookup&)> done);

} // namespace kpw
