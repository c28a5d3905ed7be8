#include "tcp_component.h"

#include "retry.h"
#include "system_error_text.h"

#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kpw {

namespace {

// At most this much is taken from the socket per event, so a controller that floods the
// link cannot keep the event loop from handling anything else.
constexpr qsizetype MaxReadPerEvent = 64 * 1024;

} // namespace

TcpClientComponent::TcpClientComponent(QObject* parent) : QObject(parent) {
    timeLimit_.setSingleShot(true);
    timeLimit_.setTimerType(Qt::PreciseTimer); // a coarse timer may end a limit 5% early
    connect(&timeLimit_, &QTimer::timeout, this, &TcpClientComponent::onTimeLimit);
}

TcpClientComponent::~TcpClientComponent() {
    dropSocket();
}

void TcpClientComponent::setTimeLimitsForTest(int connectMs, int closeMs) {
    connectTimeoutMs_ = connectMs;
    closeTimeoutMs_ = closeMs;
}

void TcpClientComponent::dropSocket() {
    ++generation_;
    timeLimit_.stop();
    lookup_.cancel();
    readNotifier_.reset();
    writeNotifier_.reset();
    fd_.reset();
    state_ = State::Idle;
    waiting_.clear();
}

void TcpClientComponent::Connect() {
    dropSocket();
    const QString host = Host;
    if (host.isEmpty()) {
        failLater(tr("No address to connect to"), false);
        return;
    }
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(Port);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.constData(), service.constData(), &hints, &found) == 0 && found) {
        timeLimit_.start(connectTimeoutMs_);
        startAttempt(found->ai_addr, unsigned(found->ai_addrlen));
        ::freeaddrinfo(found);
        return;
    }
    // A host name: resolved on a worker thread so the window never waits for it.
    state_ = State::Resolving;
    timeLimit_.start(connectTimeoutMs_);
    lookUp(name, service);
}

// The worker is never joined, so a name server that does not answer cannot keep the program
// from ending.
void TcpClientComponent::lookUp(const QByteArray& name, const QByteArray& service) {
    const bool started =
        lookUpHost(lookup_, this, name, service, SOCK_STREAM, [this](const HostLookup& found) {
            if (state_ != State::Resolving) return;
            if (found.length == 0)
                fail(QString::fromLocal8Bit(::gai_strerror(found.code)), false);
            else
                startAttempt(reinterpret_cast<const sockaddr*>(&found.address), found.length);
        });
    if (!started) failLater(QStringLiteral("no thread for the name look-up"), false);
}

void TcpClientComponent::startAttempt(const sockaddr* address, unsigned addressLength) {
    fd_.reset(::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd_.valid()) {
        failLater(systemErrorText(errno), false);
        return;
    }
    state_ = State::Connecting;
    if (::connect(fd_.get(), address, addressLength) == 0) {
        // Loopback may accept at once; the callback still comes through the event loop.
        writeNotifier_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Write);
    } else if (errno == EINPROGRESS) {
        writeNotifier_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Write);
    } else {
        failLater(systemErrorText(errno), false);
        return;
    }
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this,
            &TcpClientComponent::onWritable);
}

void TcpClientComponent::onWritable() {
    writeNotifier_.reset();
    timeLimit_.stop();
    int err = 0;
    socklen_t length = sizeof(err);
    if (::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
    if (err != 0) {
        fail(systemErrorText(err), false);
        return;
    }
    state_ = State::Connected;
    readNotifier_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Read);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this,
            &TcpClientComponent::onReadable);
    Q_EMIT connected();
}

void TcpClientComponent::onReadable() {
    const quint64 attempt = generation_;
    char buffer[16 * 1024];
    qsizetype taken = 0;
    while (taken < MaxReadPerEvent) {
        const ssize_t n =
            retryOnInterrupt([&] { return ::recv(fd_.get(), buffer, sizeof buffer, 0); });
        if (n > 0) {
            waiting_.append(buffer, n);
            taken += n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n == 0) {
            // The controller has closed: hand over what came, then one call with nothing
            // waiting, then the end of the connection.
            if (!waiting_.isEmpty()) Q_EMIT received();
            if (attempt != generation_) return;
            Q_EMIT received();
            if (attempt != generation_) return;
            dropSocket();
            Q_EMIT disconnected();
            return;
        }
        const int err = errno;
        if (!waiting_.isEmpty()) Q_EMIT received();
        if (attempt != generation_) return;
        fail(systemErrorText(err), true);
        return;
    }
    if (!waiting_.isEmpty()) Q_EMIT received();
}

void TcpClientComponent::Disconnect(bool forced) {
    if (state_ == State::Connected && !forced) {
        ::shutdown(fd_.get(), SHUT_WR);
        state_ = State::Closing;
        timeLimit_.start(closeTimeoutMs_);
        return;
    }
    if (state_ == State::Idle) return;
    if (state_ == State::Closing && !forced) return;
    const bool wasEstablished = state_ == State::Connected || state_ == State::Closing;
    dropSocket();
    if (wasEstablished) Q_EMIT disconnected();
}

void TcpClientComponent::failPendingAttempt() {
    if (state_ == State::Resolving || state_ == State::Connecting)
        fail(tr("The connection attempt was given up for a new one"), false);
}

// The attempt or the orderly close has taken too long: a silent network (a firewall that
// drops packets, a controller that never closes its side) must not leave it pending for ever.
void TcpClientComponent::onTimeLimit() {
    if (state_ == State::Resolving || state_ == State::Connecting) {
        fail(tr("Connection timed out"), false);
    } else if (state_ == State::Closing) {
        // Reset rather than wait on: the controller learns the connection is gone.
        const ::linger abort{1, 0};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        dropSocket();
        Q_EMIT disconnected();
    }
}

qint64 TcpClientComponent::SendMessage(const QByteArray& data) {
    if (state_ != State::Connected) return -1;
    const ssize_t n = ::send(fd_.get(), data.constData(), size_t(data.size()), MSG_NOSIGNAL);
    if (n < 0) {
        failLater(systemErrorText(errno), true);
        return -1;
    }
    return n;
}

QByteArray TcpClientComponent::GetMessage() {
    return std::exchange(waiting_, QByteArray());
}

void TcpClientComponent::fail(const QString& message, bool endsConnection) {
    dropSocket();
    errorString_ = message;
    Q_EMIT error(message);
    if (endsConnection) Q_EMIT disconnected();
}

// Failures found inside a call of ours are reported once that call has returned, so no
// handler runs in the middle of another.
void TcpClientComponent::failLater(const QString& message, bool endsConnection) {
    dropSocket();
    const quint64 attempt = generation_;
    QTimer::singleShot(0, this, [this, attempt, message, endsConnection] {
        if (attempt != generation_) return;
        errorString_ = message;
        Q_EMIT error(message);
        if (endsConnection) Q_EMIT disconnected();
    });
}

} // namespace kpw
