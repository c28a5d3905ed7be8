#include "icmp_echo.h"

#include "detached_work.h"

#include "retry.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <ifaddrs.h>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

namespace kpw {

namespace {

constexpr unsigned char IcmpEchoReply = 0;
constexpr unsigned char IcmpDestinationUnreachable = 3;
constexpr unsigned char IcmpSourceQuench = 4;
constexpr unsigned char IcmpRedirect = 5;
constexpr unsigned char IcmpEchoRequest = 8;
constexpr unsigned char IcmpTimeExceeded = 11;
constexpr unsigned char IcmpParameterProblem = 12;

constexpr unsigned char Icmp6DestinationUnreachable = 1;
constexpr unsigned char Icmp6ParameterProblem = 4; // 1 to 4 are the ICMPv6 errors
constexpr unsigned char Icmp6EchoRequest = 128;
constexpr unsigned char Icmp6EchoReply = 129;

constexpr std::size_t IcmpHeaderSize = 8;
constexpr std::size_t MinIpHeaderSize = 20;
constexpr std::size_t Ipv6HeaderSize = 40;
constexpr std::size_t ReceiveBufferSize = 4096;
// Bounds the reads tried again after a socket error that came with queued ICMP errors.
constexpr int MaxRereadsAfterError = 100;
// Bounds the error-queue entries read at once; each echo has its own socket.
constexpr int MaxQueuedErrors = 64;
// Packets read per wake-up: a raw socket sees all ICMP traffic of the host, and a flood of it
// must not keep the event loop, and so the echo's limit, from running.
constexpr int MaxPacketsPerWakeUp = 256;
// Receive buffer asked for the shared raw socket (the kernel doubles it for its bookkeeping): a
// packet takes about 800 bytes of it, and the replies of a thousand echoes started at once, with
// the requests themselves on loopback, arrive before the socket is read once. With the default
// buffer of about 200 KiB all but the first 128 echoes to loopback lost their replies.
constexpr int SharedReceiveBufferBytes = 2 * 1024 * 1024;

const char* const NotPermittedText =
    "ICMP sockets are not permitted for this process; allow them with "
    "'sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"' or give the program raw sockets "
    "with 'setcap cap_net_raw+ep <program>'";

std::uint16_t readBe16(const unsigned char* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

bool isErrorMessageType(int family, unsigned type) {
    if (family == AF_INET6)
        return type >= Icmp6DestinationUnreachable && type <= Icmp6ParameterProblem;
    return type == IcmpDestinationUnreachable || type == IcmpSourceQuench || type == IcmpRedirect ||
           type == IcmpTimeExceeded || type == IcmpParameterProblem;
}

unsigned char requestType(int family) {
    return family == AF_INET6 ? Icmp6EchoRequest : IcmpEchoRequest;
}

QString errnoText(const char* call, int error) {
    return QStringLiteral("%1: %2").arg(QLatin1String(call), qt_error_string(error));
}

class SocketHandle {
  public:
    explicit SocketHandle(int fd) : fd_(fd) {}
    ~SocketHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// Sequence numbers are shared by all clients of the process, so that two clients with the
// same raw-socket identifier never take each other's replies.
std::atomic<std::uint16_t> nextSequence{1};

struct Verdict {
    bool decided = false;
    EchoOutcome outcome = EchoOutcome::Error;
    QString error;
};

// Opens the unprivileged datagram socket, else the raw one.
int openIcmpSocket(int family, IcmpEchoClient::SocketKind* kind, QString* error) {
    const int flags = SOCK_CLOEXEC | SOCK_NONBLOCK;
    const int protocol = family == AF_INET6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP);
    int fd = ::socket(family, SOCK_DGRAM | flags, protocol);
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
    fd = ::socket(family, SOCK_RAW | flags, protocol);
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

namespace icmp_detail {

// One echo on its own socket: open, send, and read what arrives until it is decided.
class SharedRawSocket;

struct Exchange {
    explicit Exchange(int fd) : socket(fd) {}
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    SocketHandle socket; // -1 when the echo goes out on the shared raw socket
    SharedRawSocket* shared = nullptr;
    int fd() const;
    IcmpEchoClient::SocketKind kind = IcmpEchoClient::SocketKind::None;
    int family = AF_INET;
    sockaddr_storage targetAddress{};
    socklen_t targetLength = 0;
    EchoId echo;

    bool raw() const { return kind == IcmpEchoClient::SocketKind::Raw; }

    QString send() const {
        const std::vector<unsigned char> request =
            buildEchoRequest(family, echo.identifier.value_or(0), echo.sequence);
        const ssize_t sent = retryOnInterrupt([&] {
            return ::sendto(fd(), request.data(), request.size(), 0,
                            reinterpret_cast<const sockaddr*>(&targetAddress), targetLength);
        });
        if (sent >= 0) return {};
        return errnoText("sendto", errno);
    }

    // An ICMP error about an echo of a datagram socket reaches it through the error queue:
    // the kernel has matched the identifier; the entry carries our request's header, its
    // destination as the name and the error's sender as the offender.
    Verdict readErrorQueue(int* entries) const {
        const int level = family == AF_INET6 ? int(SOL_IPV6) : int(SOL_IP);
        const int type = family == AF_INET6 ? int(IPV6_RECVERR) : int(IP_RECVERR);
        for (int i = 0; i < MaxQueuedErrors; ++i) {
            unsigned char data[ReceiveBufferSize];
            alignas(cmsghdr) unsigned char control[512];
            sockaddr_storage destination{};
            iovec iov{data, sizeof data};
            msghdr msg{};
            msg.msg_name = &destination;
            msg.msg_namelen = sizeof destination;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t received = retryOnInterrupt(
                [&] { return ::recvmsg(socket.fd(), &msg, MSG_ERRQUEUE | MSG_DONTWAIT); });
            if (received < 0) return {};
            ++*entries;
            const auto size = std::size_t(received);
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level != level || c->cmsg_type != type ||
                    c->cmsg_len < CMSG_LEN(sizeof(sock_extended_err)))
                    continue;
                sock_extended_err ee;
                std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
                // Made up by our own stack (origin local): no answer came from the network.
                if (ee.ee_origin != SO_EE_ORIGIN_ICMP && ee.ee_origin != SO_EE_ORIGIN_ICMP6) break;
                if (size < IcmpHeaderSize || data[0] != requestType(family) ||
                    readBe16(data + 6) != echo.sequence ||
                    Address::fromSockaddr(reinterpret_cast<const sockaddr*>(&destination)) !=
                        echo.target)
                    break; // about another request of this socket
                sockaddr_storage offender{};
                const std::size_t offenderSize =
                    std::min<std::size_t>(c->cmsg_len - CMSG_LEN(sizeof ee), sizeof offender);
                std::memcpy(&offender, CMSG_DATA(c) + sizeof ee, offenderSize);
                if (isOwnAddress(Address::fromSockaddr(reinterpret_cast<sockaddr*>(&offender))))
                    break; // our own stack found the target unreachable: no answer came
                if (isErrorMessageType(family, ee.ee_type))
                    return {true, EchoOutcome::OtherIcmp, {}};
                break;
            }
        }
        return {};
    }

    // Reads what is waiting on the socket until the echo is decided or nothing is left.
    Verdict readAvailable() const {
        if (!raw()) {
            int entries = 0;
            Verdict queued = readErrorQueue(&entries);
            if (queued.decided) return queued;
        }
        for (int rereads = 0, packets = 0; packets < MaxPacketsPerWakeUp;) {
            unsigned char buffer[ReceiveBufferSize];
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            const ssize_t received = retryOnInterrupt([&] {
                return ::recvfrom(socket.fd(), buffer, sizeof buffer, MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&from), &fromLength);
            });
            if (received < 0) {
                const int error = errno;
                if (error == EAGAIN || error == EWOULDBLOCK) return {};
                // An ICMP error that came in meanwhile is reported as the socket's error; the
                // entries queued with it say whether it is an answer.
                int entries = 0;
                if (!raw()) {
                    Verdict queued = readErrorQueue(&entries);
                    if (queued.decided) return queued;
                }
                if (entries > 0 && ++rereads < MaxRereadsAfterError) continue;
                return {true, EchoOutcome::Error, errnoText("recv", error)};
            }
            ++packets;
            const PacketClass packetClass = classifyPacket(
                buffer, std::size_t(received), raw() && family == AF_INET,
                Address::fromSockaddr(reinterpret_cast<const sockaddr*>(&from)), echo);
            if (packetClass == PacketClass::Reply) return {true, EchoOutcome::Reply, {}};
            // An error made up by our own stack (a target on the local link that does not
            // answer ARP) means that no answer came: the wait goes on.
            if (packetClass == PacketClass::ErrorAboutOurs &&
                !isOwnAddress(Address::fromSockaddr(reinterpret_cast<const sockaddr*>(&from))))
                return {true, EchoOutcome::OtherIcmp, {}};
        }
        return {};
    }
};

// One raw socket per address family for every echo of the process. Every raw ICMP socket
// receives every ICMP packet of the host: with a socket per echo, N waiting echoes would each
// read all N replies. This one reads each packet once and hands it to the echo whose sequence
// number it carries (sequence numbers are unique within the process).
class SharedRawSocket {
  public:
    using Handler =
        std::function<void(const unsigned char* data, std::size_t size, const Address& sender)>;

    // The socket of the family, opened at its first use; null with the reason when raw
    // sockets cannot be opened. It stays open for the life of the process.
    static SharedRawSocket* forFamily(int family, QString* error) {
        static SharedRawSocket* sockets[2] = {nullptr, nullptr};
        SharedRawSocket*& slot = sockets[family == AF_INET6 ? 1 : 0];
        if (slot) return slot;
        const int protocol = family == AF_INET6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP);
        const int fd = ::socket(family, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
        if (fd < 0) {
            const int rawError = errno;
            *error = rawError == EACCES || rawError == EPERM ? QString::fromLatin1(NotPermittedText)
                                                             : errnoText("socket", rawError);
            return nullptr;
        }
        // Beyond net.core.rmem_max only with CAP_NET_ADMIN; without it the kernel caps the size.
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &SharedReceiveBufferBytes,
                         sizeof SharedReceiveBufferBytes) != 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &SharedReceiveBufferBytes,
                         sizeof SharedReceiveBufferBytes);
        slot = new SharedRawSocket(family, fd); // for the life of the process
        return slot;
    }

    int fd() const { return fd_; }
    void add(std::uint16_t sequence, Handler handler) { waiting_[sequence] = std::move(handler); }
    void remove(std::uint16_t sequence) { waiting_.erase(sequence); }

  private:
    SharedRawSocket(int family, int fd)
        : family_(family), fd_(fd), notifier_(fd, QSocketNotifier::Read) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_,
                         [this] { readAvailable(); });
    }

    // The sequence number the packet concerns: of a reply, or of the request an error quotes.
    std::optional<std::uint16_t> sequenceOf(const unsigned char* data, std::size_t size) const {
        std::size_t offset = 0;
        if (family_ == AF_INET) {
            if (size < MinIpHeaderSize) return std::nullopt;
            offset = std::size_t(data[0] & 0x0f) * 4;
        }
        if (size < offset + IcmpHeaderSize) return std::nullopt;
        const unsigned type = data[offset];
        const unsigned replyType = family_ == AF_INET6 ? Icmp6EchoReply : IcmpEchoReply;
        if (type == replyType) return readBe16(data + offset + 6);
        if (!isErrorMessageType(family_, type)) return std::nullopt;
        const std::size_t inner = offset + IcmpHeaderSize;
        std::size_t innerHeader = Ipv6HeaderSize;
        if (family_ == AF_INET) {
            if (size < inner + MinIpHeaderSize) return std::nullopt;
            innerHeader = std::size_t(data[inner] & 0x0f) * 4;
        }
        if (size < inner + innerHeader + IcmpHeaderSize) return std::nullopt;
        return readBe16(data + inner + innerHeader + 6);
    }

    void readAvailable() {
        for (int packets = 0; packets < MaxPacketsPerWakeUp; ++packets) {
            unsigned char buffer[ReceiveBufferSize];
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            const ssize_t received = retryOnInterrupt([&] {
                return ::recvfrom(fd_, buffer, sizeof buffer, MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&from), &fromLength);
            });
            if (received < 0) return; // nothing left, or an error no echo can own
            const auto sequence = sequenceOf(buffer, std::size_t(received));
            if (!sequence) continue;
            const auto it = waiting_.find(*sequence);
            if (it == waiting_.end()) continue;
            // A copy: the echo this decides unregisters itself inside the call.
            const Handler handler = it->second;
            handler(buffer, std::size_t(received),
                    Address::fromSockaddr(reinterpret_cast<const sockaddr*>(&from)));
        }
    }

    int family_;
    int fd_;
    QSocketNotifier notifier_;
    std::unordered_map<std::uint16_t, Handler> waiting_;
};

Exchange::~Exchange() {
    if (shared) shared->remove(echo.sequence);
}

int Exchange::fd() const {
    return shared ? shared->fd() : socket.fd();
}

} // namespace icmp_detail

using icmp_detail::Address;
using icmp_detail::Exchange;
using icmp_detail::SharedRawSocket;

IcmpEchoClient::IcmpEchoClient(QObject* parent) : QObject(parent) {
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this,
            [this] { finish(EchoOutcome::Timeout, QString()); });
}

IcmpEchoClient::~IcmpEchoClient() = default;

bool IcmpEchoClient::startEcho() {
    if (pending_) return false;
    pending_ = true;
    ++generation_;
    lastKind_ = SocketKind::None;

    const QByteArray name = host_.toUtf8();
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM; // one answer per address
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (!name.isEmpty() && ::getaddrinfo(name.constData(), nullptr, &hints, &found) == 0 && found) {
        begin(found->ai_addr);
        ::freeaddrinfo(found);
        return true;
    }
    // A host name: resolved to IPv4, as the TCP link does, on a worker thread so the window
    // never waits for it; an abandoned echo makes the answer stale.
    const quint64 echo = generation_;
    const QString host = host_;
    const bool started = lookUpHost(
        lookup_, this, name, {}, SOCK_DGRAM, [this, echo, host](const HostLookup& found) {
            if (!pending_ || generation_ != echo) return;
            if (found.length == 0)
                finish(EchoOutcome::Error,
                       QStringLiteral("cannot resolve \"%1\": %2").arg(host, found.errorText()));
            else
                begin(reinterpret_cast<const sockaddr*>(&found.address));
        });
    if (!started) finishLater(EchoOutcome::Error, QStringLiteral("no thread for the name look-up"));
    return true;
}

void IcmpEchoClient::begin(const sockaddr* target) {
    const int family = target->sa_family;
    SocketKind kind = SocketKind::None;
    QString openError;
    const int fd = openIcmpSocket(family, &kind, &openError);
    if (fd < 0) {
        finishLater(EchoOutcome::Error, openError);
        return;
    }
    SharedRawSocket* shared = nullptr;
    if (kind == SocketKind::Raw && shareRawSocket_) {
        ::close(fd);
        shared = SharedRawSocket::forFamily(family, &openError);
        if (!shared) {
            finishLater(EchoOutcome::Error, openError);
            return;
        }
    }
    auto exchange = std::make_unique<Exchange>(shared ? -1 : fd);
    exchange->shared = shared;
    lastKind_ = kind;
    exchange->kind = kind;
    exchange->family = family;
    exchange->targetLength = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    std::memcpy(&exchange->targetAddress, target, exchange->targetLength);
    exchange->echo.target = Address::fromSockaddr(target);
    // A datagram socket gets its identifier from the kernel, which also filters by it.
    if (exchange->raw()) exchange->echo.identifier = static_cast<std::uint16_t>(::getpid());
    exchange->echo.sequence = nextSequence.fetch_add(1, std::memory_order_relaxed);

    if (!exchange->raw()) {
        // Without this the kernel keeps ICMP errors about our echo to itself.
        const int on = 1;
        const int level = family == AF_INET6 ? int(SOL_IPV6) : int(SOL_IP);
        const int option = family == AF_INET6 ? int(IPV6_RECVERR) : int(IP_RECVERR);
        if (::setsockopt(fd, level, option, &on, sizeof on) != 0) {
            finishLater(EchoOutcome::Error, errnoText("setsockopt", errno));
            return;
        }
    }
    const QString sendError = exchange->send();
    if (!sendError.isEmpty()) {
        finishLater(EchoOutcome::Error, sendError);
        return;
    }
    exchange_ = std::move(exchange);
    if (shared) {
        // The shared socket hands over the packets about this echo's sequence number.
        shared->add(exchange_->echo.sequence,
                    [this](const unsigned char* data, std::size_t size, const Address& sender) {
                        if (!exchange_) return;
                        using icmp_detail::PacketClass;
                        const PacketClass packetClass = icmp_detail::classifyPacket(
                            data, size, exchange_->family == AF_INET, sender, exchange_->echo);
                        if (packetClass == PacketClass::Reply)
                            finish(EchoOutcome::Reply, QString());
                        else if (packetClass == PacketClass::ErrorAboutOurs &&
                                 !icmp_detail::isOwnAddress(sender))
                            finish(EchoOutcome::OtherIcmp, QString());
                    });
    } else {
        notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &IcmpEchoClient::onReadable);
    }
    deadline_.start(receiveTimeoutMs_);
}

void IcmpEchoClient::onReadable() {
    if (!exchange_) return;
    const Verdict verdict = exchange_->readAvailable();
    if (verdict.decided) finish(verdict.outcome, verdict.error);
}

void IcmpEchoClient::abandon() {
    ++generation_;
    lookup_.cancel();
    pending_ = false;
    deadline_.stop();
    notifier_.reset();
    exchange_.reset();
}

void IcmpEchoClient::finish(EchoOutcome outcome, const QString& errorText) {
    abandon();
    Q_EMIT echoFinished(outcome, outcome == EchoOutcome::Error ? errorText : QString());
}

// Failures found while the echo is being started are reported once startEcho has returned, so
// no handler runs in the middle of the one that started it.
void IcmpEchoClient::finishLater(EchoOutcome outcome, const QString& errorText) {
    notifier_.reset();
    exchange_.reset();
    const quint64 echo = generation_;
    QTimer::singleShot(0, this, [this, echo, outcome, errorText] {
        if (pending_ && generation_ == echo) finish(outcome, errorText);
    });
}

EchoOutcome IcmpEchoClient::Ping(QString* errorText) {
    if (errorText) errorText->clear();
    if (pending_) {
        if (errorText) *errorText = QStringLiteral("an echo is still waiting for its answer");
        return EchoOutcome::Error;
    }
    EchoOutcome outcome = EchoOutcome::Error;
    bool done = false;
    QEventLoop loop;
    const QMetaObject::Connection connection =
        connect(this, &IcmpEchoClient::echoFinished, &loop,
                [&](EchoOutcome finished, const QString& error) {
                    outcome = finished;
                    if (errorText) *errorText = error;
                    done = true;
                    loop.quit();
                });
    startEcho();
    if (!done) loop.exec();
    disconnect(connection);
    return outcome;
}

namespace icmp_detail {

Address Address::fromSockaddr(const sockaddr* address) {
    Address result;
    if (address->sa_family == AF_INET) {
        sockaddr_in v4;
        std::memcpy(&v4, address, sizeof v4);
        result.family = AF_INET;
        std::memcpy(result.bytes.data(), &v4.sin_addr, 4);
    } else if (address->sa_family == AF_INET6) {
        sockaddr_in6 v6;
        std::memcpy(&v6, address, sizeof v6);
        result.family = AF_INET6;
        std::memcpy(result.bytes.data(), &v6.sin6_addr, 16);
    }
    return result;
}

Address Address::parse(const char* text) {
    Address result;
    if (::inet_pton(AF_INET, text, result.bytes.data()) == 1)
        result.family = AF_INET;
    else if (::inet_pton(AF_INET6, text, result.bytes.data()) == 1)
        result.family = AF_INET6;
    else
        result.bytes.fill(0);
    return result;
}

bool isOwnAddress(const Address& address) {
    if (address.family == AF_INET && address.bytes[0] == 127) return true;
    static const Address v6Loopback = Address::parse("::1");
    if (address == v6Loopback) return true;
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) return false;
    bool own = false;
    for (const ifaddrs* i = interfaces; i != nullptr && !own; i = i->ifa_next)
        own = i->ifa_addr != nullptr && Address::fromSockaddr(i->ifa_addr) == address;
    ::freeifaddrs(interfaces);
    return own;
}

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

std::vector<unsigned char> buildEchoRequest(int family, std::uint16_t identifier,
                                            std::uint16_t sequence) {
    std::vector<unsigned char> packet(IcmpHeaderSize + EchoPayloadSize, 0);
    packet[0] = requestType(family);
    packet[1] = 0;
    packet[4] = static_cast<unsigned char>(identifier >> 8);
    packet[5] = static_cast<unsigned char>(identifier);
    packet[6] = static_cast<unsigned char>(sequence >> 8);
    packet[7] = static_cast<unsigned char>(sequence);
    // A marker that tells our echoes apart in a capture, then the sequence once more.
    std::memcpy(packet.data() + IcmpHeaderSize, "KPW58ECH", 8);
    packet[IcmpHeaderSize + 8] = packet[6];
    packet[IcmpHeaderSize + 9] = packet[7];
    if (family != AF_INET6) {
        const std::uint16_t sum = checksum(packet.data(), packet.size());
        packet[2] = static_cast<unsigned char>(sum >> 8);
        packet[3] = static_cast<unsigned char>(sum);
    }
    return packet;
}

PacketClass classifyPacket(const unsigned char* data, std::size_t size, bool withIpHeader,
                           const Address& sender, const EchoId& echo) {
    const int family = echo.target.family;
    std::size_t offset = 0;
    if (withIpHeader) {
        if (size < MinIpHeaderSize) return PacketClass::Unrelated;
        offset = std::size_t(data[0] & 0x0f) * 4;
        if (offset < MinIpHeaderSize) return PacketClass::Unrelated;
    }
    if (size < offset + IcmpHeaderSize) return PacketClass::Unrelated;
    const unsigned char* icmp = data + offset;
    const std::size_t icmpSize = size - offset;
    const auto isOurs = [&](const unsigned char* header) {
        return header[0] == requestType(family) &&
               (!echo.identifier || readBe16(header + 4) == *echo.identifier) &&
               readBe16(header + 6) == echo.sequence;
    };

    const unsigned type = icmp[0];
    const unsigned replyType = family == AF_INET6 ? Icmp6EchoReply : IcmpEchoReply;
    if (type == replyType) {
        unsigned char asRequest[IcmpHeaderSize];
        std::memcpy(asRequest, icmp, IcmpHeaderSize);
        asRequest[0] = requestType(family);
        return isOurs(asRequest) && sender == echo.target ? PacketClass::Reply
                                                          : PacketClass::Unrelated;
    }
    if (!isErrorMessageType(family, type)) return PacketClass::Unrelated;

    // The error carries the IP header and at least the first 8 bytes of the packet it is
    // about; only one that quotes our request to our target is about our echo.
    const unsigned char* inner = icmp + IcmpHeaderSize;
    const std::size_t innerSize = icmpSize - IcmpHeaderSize;
    Address quotedTarget;
    quotedTarget.family = family;
    std::size_t innerHeader = 0;
    if (family == AF_INET6) {
        innerHeader = Ipv6HeaderSize;
        if (innerSize < innerHeader + IcmpHeaderSize || inner[6] != IPPROTO_ICMPV6)
            return PacketClass::Unrelated;
        std::memcpy(quotedTarget.bytes.data(), inner + 24, 16);
    } else {
        if (innerSize < MinIpHeaderSize) return PacketClass::Unrelated;
        innerHeader = std::size_t(inner[0] & 0x0f) * 4;
        if (innerHeader < MinIpHeaderSize || innerSize < innerHeader + IcmpHeaderSize ||
            inner[9] != IPPROTO_ICMP)
            return PacketClass::Unrelated;
        std::memcpy(quotedTarget.bytes.data(), inner + 16, 4);
    }
    if (quotedTarget != echo.target || !isOurs(inner + innerHeader)) return PacketClass::Unrelated;
    return PacketClass::ErrorAboutOurs;
}

} // namespace icmp_detail

} // namespace kpw
