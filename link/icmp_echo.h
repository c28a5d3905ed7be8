#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kpw {

// How long one echo waits for its answer.
inline constexpr int ReceiveTimeoutMs = 5000;

enum class EchoOutcome {
    Reply,     // our echo reply arrived
    Timeout,   // no answer before the limit
    OtherIcmp, // an ICMP error about our echo: destination unreachable, time exceeded and the like
    Error,     // the echo could not be made or its answer could not be read
};

// The ICMP echo of the link watchdog: one synchronous echo over IPv4 to the host.
// Uses an unprivileged ICMP datagram socket where the system allows it (net.ipv4.ping_group_range),
// a raw socket otherwise (root or cap_net_raw). Never throws.
class IcmpEchoClient {
  public:
    using EchoOutcome = kpw::EchoOutcome;
    enum class SocketKind { None, Datagram, Raw };

    void setHost(const QString& host) { m_host = host; }
    QString host() const { return m_host; }

    // One echo to host(), blocking for at most the receive limit plus the name resolution.
    // On Error, errorText (when given) receives the reason; otherwise it is cleared.
    EchoOutcome Ping(QString* errorText = nullptr);

    // The kind of socket the last Ping opened; None when it failed before opening one.
    SocketKind lastSocketKind() const { return m_lastKind; }

    // Lets tests shorten the wait; the program keeps ReceiveTimeoutMs.
    void setReceiveTimeoutForTest(int ms) { m_receiveTimeoutMs = ms < 0 ? 0 : ms; }
    int receiveTimeout() const { return m_receiveTimeoutMs; }

  private:
    QString m_host;
    int m_receiveTimeoutMs = ReceiveTimeoutMs;
    SocketKind m_lastKind = SocketKind::None;
};

// Packet building and reading of the echo, open to tests.
namespace icmp_detail {

// Bytes of data carried by each echo request.
inline constexpr std::size_t EchoPayloadSize = 10;

// The Internet checksum (one's complement of the one's complement sum of 16-bit words).
std::uint16_t checksum(const unsigned char* data, std::size_t size);

// An ICMP echo request header plus EchoPayloadSize bytes of data, checksum filled in.
std::vector<unsigned char> buildEchoRequest(std::uint16_t identifier, std::uint16_t sequence);

enum class PacketClass {
    Unrelated,   // not about our echo: someone else's traffic, our own request seen on loopback
    Reply,       // the echo reply to our request
    OtherIcmp,   // an ICMP error message about our request (or one we cannot match)
    TooShort,    // too short to read its headers
    UnknownType, // an ICMP type we do not know
};

// Reads one received packet. withIpHeader: the packet starts with the IPv4 header (raw
// sockets). identifier: empty when the kernel chose it (datagram sockets); then only the
// sequence is matched.
PacketClass classifyPacket(const unsigned char* data, std::size_t size, bool withIpHeader,
                           std::optional<std::uint16_t> identifier, std::uint16_t sequence);

} // namespace icmp_detail

} // namespace kpw
