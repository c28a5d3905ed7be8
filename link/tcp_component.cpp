#include "tcp_component.h"

#include <QHostAddress>
#include <QHostInfo>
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

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

TcpClientComponent::TcpClientComponent(QObject* parent) : QObject(parent) {}

TcpClientComponent::~TcpClientComponent()
{
    dropSocket();
}

void TcpClientComponent::dropSocket()
{
    ++generation_;
    readNotifier_.reset();
    writeNotifier_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    state_ = State::Idle;
    waiting_.clear();
}

void TcpClientComponent::Connect()
{
    dropSocket();
    const QString host = Host;
    if (host.isEmpty()) {
        failLater(tr("No address to connect to"), false);
        return;
    }
    QHostAddress literal;
    if (literal.setAddress(host)) {
        sockaddr_storage storage{};
        unsigned length = 0;
        if (literal.protocol() == QAbstractSocket::IPv4Protocol) {
            auto* in = reinterpret_cast<sockaddr_in*>(&storage);
            in->sin_family = AF_INET;
            in->sin_port = htons(Port);
            in->sin_addr.s_addr = htonl(literal.toIPv4Address());
            length = sizeof(sockaddr_in);
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(Port);
            const Q_IPV6ADDR bytes = literal.toIPv6Address();
            std::memcpy(&in6->sin6_addr, bytes.c, 16);
            in6->sin6_scope_id = literal.scopeId().toUInt();
            length = sizeof(sockaddr_in6);
        }
        startAttempt(reinterpret_cast<sockaddr*>(&storage), length);
        return;
    }
    // A host name: resolved without blocking the window; a newer Connect() or a Disconnect()
    // makes the answer stale.
    state_ = State::Resolving;
    const quint64 attempt = generation_;
    const quint16 port = Port;
    QHostInfo::lookupHost(host, this, [this, attempt, port](const QHostInfo& info) {
        if (attempt != generation_ || state_ != State::Resolving) return;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            fail(info.errorString(), false);
            return;
        }
        Host = info.addresses().constFirst().toString();
        const QString name = Host;
        Port = port;
        Connect();
        Host = name;
    });
}

void TcpClientComponent::startAttempt(const sockaddr* address, unsigned addressLength)
{
    fd_ = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        failLater(systemError(errno), false);
        return;
    }
    state_ = State::Connecting;
    if (::connect(fd_, address, addressLength) == 0) {
        // Loopback may accept at once; the callback still comes through the event loop.
        writeNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    } else if (errno == EINPROGRESS) {
        writeNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    } else {
        failLater(systemError(errno), false);
        return;
    }
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this,
            &TcpClientComponent::onWritable);
}

void TcpClientComponent::onWritable()
{
    writeNotifier_.reset();
    int err = 0;
    socklen_t length = sizeof(err);
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
    if (err != 0) {
        fail(systemError(err), false);
        return;
    }
    state_ = State::Connected;
    readNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this,
            &TcpClientComponent::onReadable);
    Q_EMIT connected();
}

void TcpClientComponent::onReadable()
{
    const quint64 attempt = generation_;
    char buffer[16 * 1024];
    qsizetype taken = 0;
    while (taken < MaxReadPerEvent) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            waiting_.append(buffer, n);
            taken += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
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
        fail(systemError(err), true);
        return;
    }
    if (!waiting_.isEmpty()) Q_EMIT received();
}

void TcpClientComponent::Disconnect(bool forced)
{
    if (state_ == State::Connected && !forced) {
        ::shutdown(fd_, SHUT_WR);
        state_ = State::Closing;
        return;
    }
    if (state_ == State::Idle) return;
    if (state_ == State::Closing && !forced) return;
    const bool wasEstablished = state_ == State::Connected || state_ == State::Closing;
    dropSocket();
    if (wasEstablished) Q_EMIT disconnected();
}

qint64 TcpClientComponent::SendMessage(const QByteArray& data)
{
    if (state_ != State::Connected) return -1;
    const ssize_t n = ::send(fd_, data.constData(), size_t(data.size()), MSG_NOSIGNAL);
    if (n < 0) {
        failLater(systemError(errno), true);
        return -1;
    }
    return n;
}

QByteArray TcpClientComponent::GetMessage()
{
    return std::exchange(waiting_, QByteArray());
}

void TcpClientComponent::fail(const QString& message, bool endsConnection)
{
    dropSocket();
    errorString_ = message;
    Q_EMIT error(message);
    if (endsConnection) Q_EMIT disconnected();
}

// Failures found inside a call of ours are reported once that call has returned, so no
// handler runs in the middle of another.
void TcpClientComponent::failLater(const QString& message, bool endsConnection)
{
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
