// SPDX-License-Identifier: GPL-3.0-or-later
#include "icmp_packet.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kpw::icmp {

namespace {

// Message types, the first byte of an ICMP message. The two families number them apart: 4 is
// source quench in IPv4 but parameter problem in ICMPv6, so a type means nothing without its
// family.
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
// Where the IPv4 and IPv6 headers keep the protocol of what follows and the destination.
constexpr std::size_t Ipv4ProtocolAt = 9;
constexpr std::size_t Ipv4DestinationAt = 16;
constexpr std::size_t Ipv6NextHeaderAt = 6;
constexpr std::size_t Ipv6DestinationAt = 24;

// Network byte order, read byte by byte so that p needs no alignment: 0x12 0x34 gives 0x1234.
std::uint16_t readBe16(const unsigned char* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

bool isErrorMessageType(int family, unsigned type) {
    if (family == AF_INET6)
        return type >= Icmp6DestinationUnreachable && type <= Icmp6ParameterProblem;
    // Listed one by one because the IPv4 errors are not contiguous: the echo request, 8, lies
    // between redirect and time exceeded.
    return type == IcmpDestinationUnreachable || type == IcmpSourceQuench || type == IcmpRedirect ||
           type == IcmpTimeExceeded || type == IcmpParameterProblem;
}

unsigned char requestType(int family) {
    return family == AF_INET6 ? Icmp6EchoRequest : IcmpEchoRequest;
}

unsigned char replyType(int family) {
    return family == AF_INET6 ? Icmp6EchoReply : IcmpEchoReply;
}

// The length of the IPv4 header that starts the data, or 0 when it cannot be one.
std::size_t ipv4HeaderLength(const unsigned char* data, std::size_t size) {
    if (size < MinIpHeaderSize) return 0;
    // The low half of the first byte counts 32-bit words: 0x45 gives 5 * 4 = 20 bytes, and the
    // largest value, 15, gives 60. The result can exceed size, so callers compare the two before
    // reading past the header.
    const std::size_t length = std::size_t(data[0] & 0x0f) * 4;
    return length < MinIpHeaderSize ? 0 : length;
}

bool matches(const EchoId& echo, std::uint16_t identifier, std::uint16_t sequence) {
    // An echo without an identifier, as on a datagram socket, is matched by its sequence number
    // alone.
    return (!echo.identifier || identifier == *echo.identifier) && sequence == echo.sequence;
}

// The echo request an ICMP error quotes: the IP header of the packet it is about and at least
// the first 8 bytes of that packet.
std::optional<EchoPacket> quotedRequest(const unsigned char* inner, std::size_t size, int family) {
    EchoPacket packet;
    packet.kind = EchoPacket::Kind::ErrorAboutRequest;
    packet.quotedTarget.family = family;
    std::size_t header = 0;
    if (family == AF_INET6) {
        header = Ipv6HeaderSize;
        // The size is tested first, so the next-header byte is read only when it is there. That
        // byte must name ICMPv6 directly; extension headers are not walked.
        if (size < header + IcmpHeaderSize || inner[Ipv6NextHeaderAt] != IPPROTO_ICMPV6)
            return std::nullopt;
        std::memcpy(packet.quotedTarget.bytes.data(), inner + Ipv6DestinationAt, 16);
    } else {
        header = ipv4HeaderLength(inner, size);
        // With a plain 20-byte header the quote must hold at least 28 bytes, which makes the reads
        // of the identifier and sequence below stay inside it.
        if (header == 0 || size < header + IcmpHeaderSize || inner[Ipv4ProtocolAt] != IPPROTO_ICMP)
            return std::nullopt;
        std::memcpy(packet.quotedTarget.bytes.data(), inner + Ipv4DestinationAt, 4);
    }
    const unsigned char* request = inner + header;
    // Errors about other ICMP messages, such as a reply this host sent, are not about an echo
    // request and are dropped.
    if (request[0] != requestType(family)) return std::nullopt;
    packet.identifier = readBe16(request + 4);
    packet.sequence = readBe16(request + 6);
    return packet;
}

} // namespace

// Copies into a local structure of the right type instead of casting, so the source needs no
// particular alignment. A family other than these two, such as that of a zeroed sockaddr, leaves
// the result as constructed.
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

// The Internet checksum: the ones' complement of the ones' complement sum of the big-endian 16-bit
// words.
std::uint16_t checksum(const unsigned char* data, std::size_t size) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < size; i += 2)
        sum += readBe16(data + i);
    // An odd last byte counts as the high half of a word whose low half is zero.
    if (i < size) sum += std::uint32_t(data[i]) << 8;
    // Adds the carries back in. One pass may not do: 0x1ffff becomes 0xffff + 1 = 0x10000, and
    // only the second pass gives 1.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::vector<unsigned char> buildEchoRequest(int family, std::uint16_t identifier,
                                            std::uint16_t sequence) {
    // Zero-filled because the checksum is computed over the whole packet with its own field, bytes
    // 2 and 3, still zero.
    std::vector<unsigned char> packet(IcmpHeaderSize + EchoPayloadSize, 0);
    packet[0] = requestType(family);
    packet[1] = 0;
    packet[4] = static_cast<unsigned char>(identifier >> 8);
    packet[5] = static_cast<unsigned char>(identifier);
    packet[6] = static_cast<unsigned char>(sequence >> 8);
    packet[7] = static_cast<unsigned char>(sequence);
    // A marker that tells our echoes apart in a capture, then the sequence once more.
    std::memcpy(packet.data() + IcmpHeaderSize, "KPW58ECH", 8);
    // Payload bytes 8 and 9, so EchoPayloadSize must be at least 10.
    packet[IcmpHeaderSize + 8] = packet[6];
    packet[IcmpHeaderSize + 9] = packet[7];
    // The ICMPv6 checksum also covers the IP addresses, which are not known here; the kernel fills
    // it in, and the field stays zero.
    if (family != AF_INET6) {
        const std::uint16_t sum = checksum(packet.data(), packet.size());
        packet[2] = static_cast<unsigned char>(sum >> 8);
        packet[3] = static_cast<unsigned char>(sum);
    }
    return packet;
}

// Returns nothing for whatever is neither an echo reply nor an error quoting an echo request,
// including the requests themselves, which a raw socket sees on loopback. withIpHeader is for raw
// IPv4 sockets, which deliver the IP header too; raw ICMPv6 sockets do not.
std::optional<EchoPacket> readPacket(const unsigned char* data, std::size_t size, int family,
                                     bool withIpHeader) {
    std::size_t offset = 0;
    if (withIpHeader) {
        offset = ipv4HeaderLength(data, size);
        if (offset == 0) return std::nullopt;
    }
    // Also keeps the subtraction in the last line from wrapping: a 56-byte packet with a 20-byte
    // header leaves 56 - 20 - 8 = 28 bytes of quote, and one of 28 bytes leaves 0, which
    // quotedRequest refuses.
    if (size < offset + IcmpHeaderSize) return std::nullopt;
    const unsigned char* message = data + offset;
    const unsigned type = message[0];
    if (type == replyType(family))
        return EchoPacket{
            // The quoted target stays empty; classify compares it only for errors.
            EchoPacket::Kind::Reply, readBe16(message + 4), readBe16(message + 6), {}};
    if (!isErrorMessageType(family, type)) return std::nullopt;
    return quotedRequest(message + IcmpHeaderSize, size - offset - IcmpHeaderSize, family);
}

PacketClass classify(const EchoPacket& packet, const Address& sender, const EchoId& echo) {
    if (!matches(echo, packet.identifier, packet.sequence)) return PacketClass::Unrelated;
    if (packet.kind == EchoPacket::Kind::Reply)
        return sender == echo.target ? PacketClass::Reply : PacketClass::Unrelated;
    // An error may come from any router on the way, so the quoted destination is compared here,
    // not the sender.
    return packet.quotedTarget == echo.target ? PacketClass::ErrorAboutOurs
                                              : PacketClass::Unrelated;
}

PacketClass classifyPacket(const unsigned char* data, std::size_t size, bool withIpHeader,
                           const Address& sender, const EchoId& echo) {
    const auto packet = readPacket(data, size, echo.target.family, withIpHeader);
    return packet ? classify(*packet, sender, echo) : PacketClass::Unrelated;
}

PacketClass classifyQueuedError(const QueuedError& error, const EchoId& echo) {
    const int family = echo.target.family;
    // A queued entry's data starts at our ICMP header, without an IP header, so the destination
    // comes from the socket call instead. The size test must precede the reads of the request. The
    // identifier is not compared, since the kernel chose it for the datagram socket.
    if (!error.fromNetwork || !isErrorMessageType(family, error.type) ||
        error.requestSize < IcmpHeaderSize || error.request[0] != requestType(family) ||
        readBe16(error.request + 6) != echo.sequence || error.destination != echo.target)
        return PacketClass::Unrelated;
    return PacketClass::ErrorAboutOurs;
}

// No value means that the echo is still undecided and its wait goes on.
std::optional<EchoOutcome> outcomeOf(PacketClass packetClass, bool fromOwnStack) {
    switch (packetClass) {
    case PacketClass::Reply:
        return EchoOutcome::Reply;
    case PacketClass::ErrorAboutOurs:
        if (fromOwnStack) return std::nullopt;
        return EchoOutcome::OtherIcmp;
    case PacketClass::Unrelated:
        break;
    }
    return std::nullopt;
}

} // namespace kpw::icmp
