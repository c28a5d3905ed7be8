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

#include "system_error_text.h"
#include "unique_fd.h"

namespace kpw {

namespace {

using icmp::Address;
using icmp::EchoId;
using icmp::PacketClass;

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

QString errnoText(const char* call, int error) {
    return QStringLiteral("%1: %2").arg(QLatin1String(call), systemErrorText(error));
}

int familySlot(int family) {
    return family == AF_INET6 ? 1 : 0;
}

int icmpProtocol(int family) {
    return family == AF_INET6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP);
}

// Why a raw socket could not be opened.
QString rawSocketError(int error) {
    return error == EACCES || error == EPERM ? QString::fromLatin1(NotPermittedText)
                                             : errnoText("socket", error);
}

// True for loopback addresses and the addresses of this host's interfaces.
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

// What a packet of that class from sender decides for the echo, if anything.
std::optional<EchoOutcome> outcomeFrom(PacketClass packetClass, const Address& sender) {
    if (packetClass == PacketClass::Unrelated) return std::nullopt;
    return icmp::outcomeOf(packetClass, isOwnAddress(sender));
}

// Sequence numbers are shared by all clients of the process, so that two clients with the
// same raw-socket identifier never take each other's replies.
std::atomic<std::uint16_t> nextSequence{1};

struct Verdict {
    bool decided = false;
    EchoOutcome outcome = EchoOutcome::Error;
    QString error;
};

Verdict decided(EchoOutcome outcome, const QString& error = {}) {
    return {true, outcome, error};
}

// One raw socket per address family for every echo of the process. Every raw ICMP socket
// receives every ICMP packet of the host: with a socket per echo, N waiting echoes would each
// read all N replies. This one reads each packet once and hands it to the echo whose sequence
// number it carries (sequence numbers are unique within the process).
class SharedRawSocket {
  public:
    using Handler = std::function<void(const icmp::EchoPacket& packet, const Address& sender)>;

    // The socket of the family, opened at its first use; null with the reason when raw
    // sockets cannot be opened. It stays open for the life of the process.
    static SharedRawSocket* forFamily(int family, QString* error) {
        static SharedRawSocket* sockets[2] = {nullptr, nullptr};
        SharedRawSocket*& slot = sockets[familySlot(family)];
        if (slot) return slot;
        const int fd =
            ::socket(family, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, icmpProtocol(family));
        if (fd < 0) {
            *error = rawSocketError(errno);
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

    int fd() const { return fd_.get(); }
    void add(std::uint16_t sequence, Handler handler) { waiting_[sequence] = std::move(handler); }
    void remove(std::uint16_t sequence) { waiting_.erase(sequence); }

  private:
    SharedRawSocket(int family, int fd)
        : family_(family), fd_(fd), notifier_(fd, QSocketNotifier::Read) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_,
                         [this] { readAvailable(); });
    }

    void readAvailable() {
        for (int packets = 0; packets < MaxPacketsPerWakeUp; ++packets) {
            unsigned char buffer[ReceiveBufferSize];
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            const ssize_t received = retryOnInterrupt([&] {
                return ::recvfrom(fd(), buffer, sizeof buffer, MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&from), &fromLength);
            });
            if (received < 0) return; // nothing left, or an error no echo can own
            const auto packet =
                icmp::readPacket(buffer, std::size_t(received), family_, family_ == AF_INET);
            if (!packet) continue;
            const auto it = waiting_.find(packet->sequence);
            if (it == waiting_.end()) continue;
            // A copy: the echo this decides unregisters itself inside the call.
            const Handler handler = it->second;
            handler(*packet, Address::fromSockaddr(reinterpret_cast<const sockaddr*>(&from)));
        }
    }

    int family_;
    UniqueFd fd_;
    QSocketNotifier notifier_;
    std::unordered_map<std::uint16_t, Handler> waiting_;
};

// The socket an echo goes out on: a datagram socket of its own, a raw one of its own (the
// benchmark's unshared way), or the shared raw socket.
struct OpenedSocket {
    UniqueFd own;
    SharedRawSocket* shared = nullptr;
    IcmpEchoClient::SocketKind kind = IcmpEchoClient::SocketKind::None;
    QString error;
};

// The unprivileged datagram socket where the system allows it, raw sockets otherwise. Once a
// datagram socket has been refused, the process asks for none again: each later echo goes
// straight to the shared raw socket, without opening and closing sockets of its own first.
OpenedSocket openIcmpSocket(int family, bool shareRaw) {
    static bool datagramRefused[2] = {false, false};
    bool& refused = datagramRefused[familySlot(family)];
    OpenedSocket opened;
    const int flags = SOCK_CLOEXEC | SOCK_NONBLOCK;
    if (!refused) {
        opened.own.reset(::socket(family, SOCK_DGRAM | flags, icmpProtocol(family)));
        if (opened.own.valid()) {
            opened.kind = IcmpEchoClient::SocketKind::Datagram;
            return opened;
        }
        const int error = errno;
        if (error != EACCES && error != EPERM && error != EPROTONOSUPPORT &&
            error != ESOCKTNOSUPPORT) {
            opened.error = errnoText("socket", error);
            return opened;
        }
        refused = true;
    }
    if (shareRaw) {
        opened.shared = SharedRawSocket::forFamily(family, &opened.error);
        if (opened.shared) opened.kind = IcmpEchoClient::SocketKind::Raw;
        return opened;
    }
    opened.own.reset(::socket(family, SOCK_RAW | flags, icmpProtocol(family)));
    if (opened.own.valid())
        opened.kind = IcmpEchoClient::SocketKind::Raw;
    else
        opened.error = rawSocketError(errno);
    return opened;
}

} // namespace

namespace icmp_detail {

// One echo: its socket, its target and what identifies it, and the reading of what arrives on
// a socket of its own until it is decided.
struct Exchange {
    Exchange() = default;
    ~Exchange() {
        if (shared) shared->remove(echo.sequence);
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    UniqueFd socket; // none when the echo goes out on the shared raw socket
    SharedRawSocket* shared = nullptr;
    IcmpEchoClient::SocketKind kind = IcmpEchoClient::SocketKind::None;
    int family = AF_INET;
    sockaddr_storage targetAddress{};
    socklen_t targetLength = 0;
    EchoId echo;

    int fd() const { return shared ? shared->fd() : socket.get(); }
    bool raw() const { return kind == IcmpEchoClient::SocketKind::Raw; }

    QString send() const {
        const std::vector<unsigned char> request =
            icmp::buildEchoRequest(family, echo.identifier.value_or(0), echo.sequence);
        const ssize_t sent = retryOnInterrupt([&] {
            return ::sendto(fd(), request.data(), request.size(), 0,
                            reinterpret_cast<const sockaddr*>(&targetAddress), targetLength);
        });
        if (sent >= 0) return {};
        return errnoText("sendto", errno);
    }

    // An ICMP error about an echo of a datagram socket reaches it through the error queue; the
    // entry carries our request's header, its destination as the name and the error's sender
    // as the offender.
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
                [&] { return ::recvmsg(socket.get(), &msg, MSG_ERRQUEUE | MSG_DONTWAIT); });
            if (received < 0) return {};
            ++*entries;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level != level || c->cmsg_type != type ||
                    c->cmsg_len < CMSG_LEN(sizeof(sock_extended_err)))
                    continue;
                sock_extended_err ee;
                std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
                icmp::QueuedError queued;
                queued.fromNetwork =
                    ee.ee_origin == SO_EE_ORIGIN_ICMP || ee.ee_origin == SO_EE_ORIGIN_ICMP6;
                queued.type = ee.ee_type;
                queued.request = data;
                queued.requestSize = std::size_t(received);
                queued.destination =
                    Address::fromSockaddr(reinterpret_cast<const sockaddr*>(&destination));
                sockaddr_storage offender{};
                const std::size_t offenderSize =
                    std::min<std::size_t>(c->cmsg_len - CMSG_LEN(sizeof ee), sizeof offender);
                std::memcpy(&offender, CMSG_DATA(c) + sizeof ee, offenderSize);
                const auto outcome =
                    outcomeFrom(icmp::classifyQueuedError(queued, echo),
                                Address::fromSockaddr(reinterpret_cast<sockaddr*>(&offender)));
                if (outcome) return decided(*outcome);
                break;
            }
        }
        return {};
    }

    // Reads what is waiting on the echo's own socket until the echo is decided or nothing is
    // left.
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
                return ::recvfrom(socket.get(), buffer, sizeof buffer, MSG_DONTWAIT,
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
                return decided(EchoOutcome::Error, errnoText("recv", error));
            }
            ++packets;
            const Address sender = Address::fromSockaddr(reinterpret_cast<const sockaddr*>(&from));
            const PacketClass packetClass = icmp::classifyPacket(
                buffer, std::size_t(received), raw() && family == AF_INET, sender, echo);
            if (const auto outcome = outcomeFrom(packetClass, sender)) return decided(*outcome);
        }
        return {};
    }
};

} // namespace icmp_detail

using icmp_detail::Exchange;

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
    OpenedSocket opened = openIcmpSocket(family, shareRawSocket_);
    if (opened.kind == SocketKind::None) {
        finishLater(EchoOutcome::Error, opened.error);
        return;
    }
    auto exchange = std::make_unique<Exchange>();
    exchange->socket = std::move(opened.own);
    exchange->shared = opened.shared;
    lastKind_ = opened.kind;
    exchange->kind = opened.kind;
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
        if (::setsockopt(exchange->fd(), level, option, &on, sizeof on) != 0) {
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
    if (exchange_->shared) {
        // The shared socket hands over the packets about this echo's sequence number.
        exchange_->shared->add(exchange_->echo.sequence, [this](const icmp::EchoPacket& packet,
                                                                const Address& sender) {
            if (!exchange_) return;
            const auto outcome =
                outcomeFrom(icmp::classify(packet, sender, exchange_->echo), sender);
            if (outcome) finish(*outcome, QString());
        });
    } else {
        notifier_ = std::make_unique<QSocketNotifier>(exchange_->fd(), QSocketNotifier::Read);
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

} // namespace kpw
