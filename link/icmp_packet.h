// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct sockaddr;

namespace kpw {

// How one echo of the link watchdog ended.
enum class EchoOutcome {
    Reply,     // our echo reply arrived
    Timeout,   // no answer before the limit
    OtherIcmp, // an ICMP error about our echo: destination unreachable, time exceeded and the like
    Error,     // the echo could not be made
};

// The echo's packets, without sockets: building the request, reading what arrives and what it
// means for the echo. The client (icmp_echo.h) sends and receives them.
namespace icmp {

// Bytes of data carried by each echo request.
inline constexpr std::size_t EchoPayloadSize = 10;

// An IPv4 or IPv6 address, without port or scope.
struct Address {
    int family = 0; // AF_INET, AF_INET6, or 0 for none
    std::array<unsigned char, 16> bytes{};

    static Address fromSockaddr(const ::sockaddr* address);
    // A numeric IPv4 or IPv6 address; family 0 for anything else.
    static Address parse(const char* text);
    friend bool operator==(const Address&, const Address&) = default;
};

// What identifies our echo: the target, the identifier (empty when the kernel chose it, as for
// datagram sockets, which then filter by it themselves) and the sequence number.
struct EchoId {
    Address target;
    std::optional<std::uint16_t> identifier;
    std::uint16_t sequence = 0;
};

// The Internet checksum (one's complement of the one's complement sum of 16-bit words).
std::uint16_t checksum(const unsigned char* data, std::size_t size);

// An ICMP (family AF_INET) or ICMPv6 (AF_INET6) echo request header plus EchoPayloadSize bytes
// of data. The IPv4 checksum is filled in; the kernel fills in the ICMPv6 one.
std::vector<unsigned char> buildEchoRequest(int family, std::uint16_t identifier,
                                            std::uint16_t sequence);

// One received packet read once: an echo reply, or an ICMP error that quotes an echo request.
// Nothing else can concern an echo.
struct EchoPacket {
    enum class Kind { Reply, ErrorAboutRequest };
    Kind kind = Kind::Reply;
    std::uint16_t identifier = 0; // of the reply, or of the quoted request
    std::uint16_t sequence = 0;
    Address quotedTarget; // where the quoted request went (errors only)
};

// Reads a packet of the family. withIpHeader: it starts with the IPv4 header (raw IPv4
// sockets). Empty for anything that is no echo reply and quotes no echo request, and for a
// packet too short for the headers that say so.
std::optional<EchoPacket> readPacket(const unsigned char* data, std::size_t size, int family,
                                     bool withIpHeader);

enum class PacketClass {
    Unrelated,      // not an answer to our echo: strays, others' traffic, our own request
    Reply,          // the echo reply to our request, from the target
    ErrorAboutOurs, // an ICMP error that quotes our request to the target
};

// What a packet read from sender means for our echo.
PacketClass classify(const EchoPacket& packet, const Address& sender, const EchoId& echo);

// readPacket and classify at once, for the family of the echo's target.
PacketClass classifyPacket(const unsigned char* data, std::size_t size, bool withIpHeader,
                           const Address& sender, const EchoId& echo);

// An ICMP error the kernel queued on a datagram socket (IP_RECVERR, IPV6_RECVERR) about one of
// its requests: the kernel has matched the identifier already.
struct QueuedError {
    bool fromNetwork = false; // its origin is an ICMP message, not this host's own stack
    unsigned type = 0;        // the ICMP type of the error
    const unsigned char* request = nullptr; // our request's header as the kernel gives it back
    std::size_t requestSize = 0;
    Address destination; // where that request went
};
PacketClass classifyQueuedError(const QueuedError& error, const EchoId& echo);

// The outcome a packet of that class decides, if any. An error about our echo that this
// host's own stack made up (a target on the local link that does not answer ARP or neighbour
// discovery) means that no answer came: the wait goes on.
std::optional<EchoOutcome> outcomeOf(PacketClass packetClass, bool fromOwnStack);

} // namespace icmp

} // namespace kpw
