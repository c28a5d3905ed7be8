#include "icmp_echo.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/errqueue.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kpw {

namespace {

constexpr unsigned char IcmpEchoReply = 0;
constexpr unsigned char IcmpDestinationUnreachable = 3;
constexpr unsigned char IcmpSourceQuench = 4;
constexpr unsigned char IcmpRedirect = 5;
constexpr unsigned char IcmpEchoRequest = 8;
constexpr unsigned char IcmpTimeExceeded = 11;
constexpr unsigned char IcmpParameterProblem = 12;

constexpr std::size_t IcmpHeaderSize = 8;
constexpr std::size_t MinIpHeaderSize = 20;
constexpr std::size_t ReceiveBufferSize = 4096;
// Bounds the retries of a call interrupted by a signal.
constexpr int MaxInterruptedRetries = 100;
// Bounds the error-queue entries read at once; each Ping has its own socket.
constexpr int MaxQueuedErrors = 64;
// Packets read before the deadline is looked at again: a raw socket sees all ICMP traffic of
// the host, and a flood of it must not hold the echo past its limit.
constexpr int MaxPacketsPerWakeUp = 256;

const char* const NotPermittedText =
    "ICMP sockets are not permitted for this process; allow them with "
    "'sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"' or give the program raw sockets "
    "with 'setcap cap_net_raw+ep <program>'";

std::uint16_t readBe16(const unsigned char* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

bool isErrorMessageType(unsigned type) {
    return type == IcmpDestinationUnreachable || type == IcmpSourceQuench || type == IcmpRedirect ||
           type == IcmpTimeExceeded || type == IcmpParameterProblem;
}

// Informational types a raw socket may see beside our exchange: requests from others,
// router discovery, timestamps, information and address-mask messages.
bool isOtherKnownType(unsigned type) {
    return type == IcmpEchoRequest || type == 9 || type == 10 || (type >= 13 && type <= 18);
}

QString errnoText(const char* call, int error) {
    return QStringLiteral("%1: %2").arg(QLatin1String(call), qt_error_string(error));
}

class SocketHandle {
  public:
    explicit SocketHandle(int fd) : m_fd(fd) {}
    ~SocketHandle() {
        if (m_fd >= 0) ::close(m_fd);
    }
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    int fd() const { return m_fd; }

  private:
    int m_fd;
};

struct AddrInfoDeleter {
    void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};

// Sequence numbers are shared by all clients of the process, so that two clients with the
// same raw-socket identifier never take each other's replies.
std::atomic<std::uint16_t> nextSequence{1};

struct Verdict {
    bool decided = false;
    EchoOutcome outcome = EchoOutcome::Error;
    QString error;
};

Verdict fromPacketClass(icmp_detail::PacketClass packetClass, const unsigned char* data,
                        std::size_t size, bool withIpHeader) {
    using icmp_detail::PacketClass;
    switch (packetClass) {
    case PacketClass::Unrelated:
        return {};
    case PacketClass::Reply:
        return {true, EchoOutcome::Reply, {}};
    case PacketClass::OtherIcmp:
        return {true, EchoOutcome::OtherIcmp, {}};
    case PacketClass::TooShort:
        return {true, EchoOutcome::Error,
                QStringLiteral("ICMP answer too short to read (%1 bytes)").arg(size)};
    case PacketClass::UnknownType: {
        const std::size_t offset = withIpHeader ? std::size_t(data[0] & 0x0f) * 4 : 0;
        return {true, EchoOutcome::Error,
                QStringLiteral("unknown ICMP answer type %1").arg(data[offset])};
    }
    }
    return {};
}

// An ICMP error about the echo of a datagram socket reaches us through the error queue,
// carrying the header of our request.
Verdict readErrorQueue(int fd, std::uint16_t sequence) {
    for (int i = 0; i < MaxQueuedErrors; ++i) {
        unsigned char data[ReceiveBufferSize];
        alignas(cmsghdr) unsigned char control[512];
        sockaddr_in from{};
        iovec iov{data, sizeof data};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t received = ::recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (received < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR ||
                c->cmsg_len < CMSG_LEN(sizeof(sock_extended_err)))
                continue;
            sock_extended_err ee;
            std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
            if (ee.ee_origin != SO_EE_ORIGIN_ICMP)
                return {true, EchoOutcome::Error, errnoText("send", int(ee.ee_errno))};
            const std::size_t size = std::size_t(received);
            if (size >= IcmpHeaderSize && readBe16(data + 6) != sequence)
                break; // about another request of this socket
            if (isErrorMessageType(ee.ee_type)) return {true, EchoOutcome::OtherIcmp, {}};
            return {true, EchoOutcome::Error,
                    QStringLiteral("unknown ICMP answer type %1").arg(ee.ee_type)};
        }
    }
    return {};
}

// Reads what is waiting on the socket until the echo is decided or nothing is left.
Verdict drainSocket(int fd, bool raw, std::optional<std::uint16_t> identifier,
                    std::uint16_t sequence) {
    for (int interrupted = 0, packets = 0; packets < MaxPacketsPerWakeUp;) {
        unsigned char buffer[ReceiveBufferSize];
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (received < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK) return {};
            if (error == EINTR && ++interrupted < MaxInterruptedRetries) continue;
            // A pending ICMP error is reported as the socket's error; its details are queued.
            if (!raw) {
                Verdict queued = readErrorQueue(fd, sequence);
                if (queued.decided) return queued;
            }
            return {true, EchoOutcome::Error, errnoText("recv", error)};
        }
        ++packets;
        const auto size = std::size_t(received);
        const auto packetClass =
            icmp_detail::classifyPacket(buffer, size, raw, identifier, sequence);
        Verdict verdict = fromPacketClass(packetClass, buffer, size, raw);
        if (verdict.decided) return verdict;
    }
    return {};
}

// Opens the unprivileged datagram socket, else the raw one.
int openIcmpSocket(IcmpEchoClient::SocketKind* kind, QString* error) {
    const int flags = SOCK_CLOEXEC | SOCK_NONBLOCK;
    int fd = ::socket(AF_INET, SOCK_DGRAM | flags, IPPROTO_ICMP);
    if (fd >= 0) {
        *kind = IcmpEchoClient::SocketKind::Datagram;
        return fd;
    }
    int datagramError = errno;
    if (datagramError != EACCES && datagramError != EPERM && datagramError != EPROTONOSUPPORT &&
        datagramError != ESOCKTNOSUPPORT) {
        *error = errnoText("socket", datagramError);
        return -1;
    }
    fd = ::socket(AF_INET, SOCK_RAW | flags, IPPROTO_ICMP);
    if (fd >= 0) {
        *kind = IcmpEchoClient::SocketKind::Raw;
        return fd;
    }
    const int rawError = errno;
    if (rawError == EACCES || rawError == EPERM)
        *error = QString::fromLatin1(NotPermittedText);
    else
        *error = errnoText("socket", rawError);
    return -1;
}

} // namespace

EchoOutcome IcmpEchoClient::Ping(QString* errorText) {
    using Clock = std::chrono::steady_clock;
    m_lastKind = SocketKind::None;
    const auto fail = [errorText](const QString& text) {
        if (errorText) *errorText = text;
        return EchoOutcome::Error;
    };
    if (errorText) errorText->clear();

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM; // one answer per address
    addrinfo* found = nullptr;
    const QByteArray hostName = m_host.toUtf8();
    const int resolveError = ::getaddrinfo(hostName.constData(), nullptr, &hints, &found);
    std::unique_ptr<addrinfo, AddrInfoDeleter> addresses(found);
    if (resolveError != 0) {
        const QString reason = resolveError == EAI_SYSTEM
                                   ? qt_error_string(errno)
                                   : QString::fromLocal8Bit(::gai_strerror(resolveError));
        return fail(QStringLiteral("cannot resolve \"%1\": %2").arg(m_host, reason));
    }
    sockaddr_in target{};
    if (!found || found->ai_addrlen < sizeof target)
        return fail(QStringLiteral("cannot resolve \"%1\": no IPv4 address").arg(m_host));
    std::memcpy(&target, found->ai_addr, sizeof target);

    SocketKind kind = SocketKind::None;
    QString openError;
    const SocketHandle socket(openIcmpSocket(&kind, &openError));
    if (socket.fd() < 0) return fail(openError);
    m_lastKind = kind;
    const bool raw = kind == SocketKind::Raw;

    if (!raw) {
        // Without this the kernel keeps ICMP errors about our echo to itself.
        const int on = 1;
        if (::setsockopt(socket.fd(), SOL_IP, IP_RECVERR, &on, sizeof on) != 0)
            return fail(errnoText("setsockopt", errno));
    }

    // A datagram socket gets its identifier from the kernel, which also filters by it.
    const std::optional<std::uint16_t> identifier =
        raw ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(::getpid())) : std::nullopt;
    const std::uint16_t sequence = nextSequence.fetch_add(1, std::memory_order_relaxed);
    const std::vector<unsigned char> request =
        icmp_detail::buildEchoRequest(identifier.value_or(0), sequence);

    const auto deadline = Clock::now() + std::chrono::milliseconds(m_receiveTimeoutMs);
    for (int interrupted = 0;;) {
        const ssize_t sent = ::sendto(socket.fd(), request.data(), request.size(), 0,
                                      reinterpret_cast<const sockaddr*>(&target), sizeof target);
        if (sent >= 0) break;
        const int error = errno;
        if (error == EINTR && ++interrupted < MaxInterruptedRetries) continue;
        return fail(errnoText("sendto", error));
    }

    for (;;) {
        const auto remaining =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) return EchoOutcome::Timeout;
        pollfd watch{socket.fd(), POLLIN, 0};
        const int ready = ::poll(&watch, 1, int(remaining.count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return fail(errnoText("poll", errno));
        }
        if (ready == 0) continue; // the deadline check above ends the wait
        if (watch.revents & POLLERR) {
            if (!raw) {
                Verdict queued = readErrorQueue(socket.fd(), sequence);
                if (queued.decided) {
                    if (queued.outcome == EchoOutcome::Error) return fail(queued.error);
                    return queued.outcome;
                }
            }
            int pending = 0;
            socklen_t length = sizeof pending;
            if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &pending, &length) == 0 &&
                pending != 0)
                return fail(errnoText("recv", pending));
        }
        if (watch.revents & POLLNVAL)
            return fail(QStringLiteral("ICMP socket closed unexpectedly"));
        Verdict verdict = drainSocket(socket.fd(), raw, identifier, sequence);
        if (verdict.decided) {
            if (verdict.outcome == EchoOutcome::Error) return fail(verdict.error);
            return verdict.outcome;
        }
    }
}

namespace icmp_detail {

std::uint16_t checksum(const unsigned char* data, std::size_t size) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < size; i += 2)
        sum += readBe16(data + i);
    if (i < size) sum += std::uint32_t(data[i]) << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::vector<unsigned char> buildEchoRequest(std::uint16_t identifier, std::uint16_t sequence) {
    std::vector<unsigned char> packet(IcmpHeaderSize + EchoPayloadSize, 0);
    packet[0] = IcmpEchoRequest;
    packet[1] = 0;
    packet[4] = static_cast<unsigned char>(identifier >> 8);
    packet[5] = static_cast<unsigned char>(identifier);
    packet[6] = static_cast<unsigned char>(sequence >> 8);
    packet[7] = static_cast<unsigned char>(sequence);
    // A marker that tells our echoes apart in a capture, then the sequence once more.
    std::memcpy(packet.data() + IcmpHeaderSize, "KPW58ECH", 8);
    packet[IcmpHeaderSize + 8] = packet[6];
    packet[IcmpHeaderSize + 9] = packet[7];
    const std::uint16_t sum = checksum(packet.data(), packet.size());
    packet[2] = static_cast<unsigned char>(sum >> 8);
    packet[3] = static_cast<unsigned char>(sum);
    return packet;
}

PacketClass classifyPacket(const unsigned char* data, std::size_t size, bool withIpHeader,
                           std::optional<std::uint16_t> identifier, std::uint16_t sequence) {
    std::size_t offset = 0;
    if (withIpHeader) {
        if (size < MinIpHeaderSize) return PacketClass::TooShort;
        offset = std::size_t(data[0] & 0x0f) * 4;
        if (offset < MinIpHeaderSize) return PacketClass::TooShort;
    }
    if (size < offset + IcmpHeaderSize) return PacketClass::TooShort;
    const unsigned char* icmp = data + offset;
    const std::size_t icmpSize = size - offset;
    const auto isOurs = [&](const unsigned char* header) {
        return (!identifier || readBe16(header + 4) == *identifier) &&
               readBe16(header + 6) == sequence;
    };

    const unsigned type = icmp[0];
    if (type == IcmpEchoReply) return isOurs(icmp) ? PacketClass::Reply : PacketClass::Unrelated;
    if (isErrorMessageType(type)) {
        // The message carries the IP header and the first 8 bytes of the packet it is about.
        const unsigned char* inner = icmp + IcmpHeaderSize;
        const std::size_t innerSize = icmpSize - IcmpHeaderSize;
        if (innerSize < MinIpHeaderSize) return PacketClass::OtherIcmp;
        if (inner[9] != IPPROTO_ICMP) return PacketClass::Unrelated;
        const std::size_t innerHeader = std::size_t(inner[0] & 0x0f) * 4;
        if (innerHeader < MinIpHeaderSize || innerSize < innerHeader + IcmpHeaderSize)
            return PacketClass::OtherIcmp;
        const unsigned char* original = inner + innerHeader;
        if (original[0] != IcmpEchoRequest || !isOurs(original)) return PacketClass::Unrelated;
        return PacketClass::OtherIcmp;
    }
    if (isOtherKnownType(type)) return PacketClass::Unrelated;
    return PacketClass::UnknownType;
}

} // namespace icmp_detail

} // namespace kpw
