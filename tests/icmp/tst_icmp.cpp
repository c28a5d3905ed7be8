// SPDX-License-Identifier: GPL-3.0-or-later
// The ICMP echo client of the link watchdog.
//
// The network scenarios (loopback down, echo requests dropped or rejected, output blocked, IPv6,
// stray ICMP packets during the wait) run in a child process of this same program, started
// under `unshare -n` with KPW58_NETNS_SCENARIO set: it builds its own throw-away network namespace,
// so the test process's network is untouched.

#include "icmp_echo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTest>

#include "netns_helper.h"
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>

#include <unistd.h>
#include <vector>

using kpw::EchoOutcome;
using kpw::IcmpEchoClient;
using kpw::icmp::Address;
using kpw::icmp::EchoId;
using kpw::icmp::PacketClass;
using SocketKind = IcmpEchoClient::SocketKind;

using nstools::cannotSetUp;
using nstools::setUp;

namespace {

// The names from here to StraysVariable are the contract between the two processes: runScenario
// fills them in the parent and runNamespaceHelper reads them in the child. A scenario setting that
// is added on one side has no effect until the other side handles it too.
constexpr char LoopbackVariable[] = "KPW58_ICMP_LOOPBACK";
constexpr char PingGroupsVariable[] = "KPW58_ICMP_PING_GROUPS";
constexpr char RulesVariable[] = "KPW58_ICMP_NFT";
constexpr char UserVariable[] = "KPW58_ICMP_USER";
constexpr char TimeoutVariable[] = "KPW58_ICMP_TIMEOUT_MS";
constexpr char HostVariable[] = "KPW58_ICMP_HOST";
constexpr char StraysVariable[] = "KPW58_ICMP_STRAYS";

// A short limit keeps the time-out scenarios fast; one test measures the real one.
constexpr int ShortTimeoutMs = 300;
// Must stay well above the 5000 ms that timeoutWithTheRealLimit lets a single echo wait, plus the
// time for setting up the namespace; a lower value would cut that run off before it prints its
// outcome.
constexpr int HelperProcessLimitMs = 30000;
// Bounds of the waits for an echo on loopback in the test process itself.
constexpr int OutcomeWaitMs = 5000;
// How long a test keeps the event loop running after an echo is over or abandoned, so that a late
// or second echoFinished would still be recorded.
constexpr int AfterAbandonMs = 200;
// Serves as both the group id and the user id when the child gives up root.
constexpr uid_t NobodyId = 65534;

// The child prints this text and the parent compares it with outcomeName of the expected value, so
// both sides agree whatever the wording is. The switch has no default, which lets the compiler
// warn when an enumerator is added without a name.
QString outcomeName(EchoOutcome outcome) {
    switch (outcome) {
    case EchoOutcome::Reply:
        return "Reply";
    case EchoOutcome::Timeout:
        return "Timeout";
    case EchoOutcome::OtherIcmp:
        return "OtherIcmp";
    case EchoOutcome::Error:
        return "Error";
    }
    // Reached just for a value outside the enumerators; "?" matches no expected name, so such a
    // result fails the comparison.
    return "?";
}

// Works like outcomeName: printed by the child as kind=, compared as text by the parent.
QString kindName(SocketKind kind) {
    switch (kind) {
    case SocketKind::None:
        return "None";
    case SocketKind::Datagram:
        return "Datagram";
    case SocketKind::Raw:
        return "Raw";
    }
    return "?";
}

// ---- helper mode: runs inside the new network namespace ----

// Answers our echo in place of the kernel, with strays first (defined with the packets below).
std::unique_ptr<QObject> startResponder(const QString& mode, QString* error);

// The steps depend on their order: everything that needs root (lo, the sysctls, nft, the
// responder's socket) comes first, then the change of user, then the client, so that the client
// opens its socket with the rights the scenario asks for.
int runNamespaceHelper(int argc, char** argv) {
    // Needed before the responder exists, because its QSocketNotifier works through this thread's
    // event dispatcher. The responder therefore answers while Ping lets events be processed.
    QCoreApplication app(argc, argv);
    // Never touch a namespace that is not our own throw-away one.
    if (const int refused = nstools::refuseOutsideOwnNamespace()) return refused;
    // A new network namespace starts with lo down, so "up" needs a command and any other value
    // leaves the interface as it is.
    if (qEnvironmentVariable(LoopbackVariable) == "up") {
        if (const QString failed = setUp("ip", {"link", "set", "lo", "up"}); !failed.isEmpty())
            return cannotSetUp(failed);
    }

    // The range is a setting of the network namespace. It decides whether the client may open a
    // datagram ICMP socket: "1 0" is an empty range, "0 2147483647" covers every group.
    QFile groups(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    // write() may just fill QFile's buffer; the kernel sees the text, and can reject it, at
    // flush(). Without the flush in this condition a refused range would go unnoticed.
    if (!groups.open(QIODevice::WriteOnly) ||
        groups.write(qEnvironmentVariable(PingGroupsVariable).toLatin1()) < 0 || !groups.flush())
        return cannotSetUp("ping_group_range: " + groups.errorString());
    groups.close();

    // An empty or absent variable means no firewall. Otherwise the ruleset text goes to nft on its
    // standard input, which is what "-f -" reads.
    const QByteArray rules = qgetenv(RulesVariable);
    if (!rules.isEmpty()) {
        if (const QString failed = setUp("nft", {"-f", "-"}, rules); !failed.isEmpty())
            return cannotSetUp(failed);
    }

    // The responder's raw socket is opened while still root.
    std::unique_ptr<QObject> responder;
    const QString strays = qEnvironmentVariable(StraysVariable);
    if (!strays.isEmpty()) {
        // The kernel must stop answering echo requests itself, or its reply would reach the client
        // besides the responder's and the "silent" scenario would end in a reply.
        QFile ignore(QStringLiteral("/proc/sys/net/ipv4/icmp_echo_ignore_all"));
        if (!ignore.open(QIODevice::WriteOnly) || ignore.write("1") < 0 || !ignore.flush())
            return cannotSetUp("icmp_echo_ignore_all: " + ignore.errorString());
        ignore.close();
        QString why;
        responder = startResponder(strays, &why);
        if (!responder) return cannotSetUp("responder: " + why);
    }

    // The order matters: after setuid the process may no longer change its groups. The chain stops
    // at the first call that fails, so errno below belongs to that call.
    if (qEnvironmentVariable(UserVariable) == "nobody" &&
        (::setgroups(0, nullptr) != 0 || ::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0)) {
        std::fprintf(stderr, "cannot become nobody: %s\n", qPrintable(qt_error_string(errno)));
        return 2;
    }

    // Created after the change of user, and declared after the responder, so it is destroyed first
    // and the responder lives as long as the client does.
    IcmpEchoClient client;
    client.setHost(qEnvironmentVariable(HostVariable, QStringLiteral("127.0.0.1")));
    // Stays false when the variable is absent or is no number; the client then keeps its built-in
    // limit, which is what timeoutWithTheRealLimit measures.
    bool timeoutGiven = false;
    const int timeout = qEnvironmentVariableIntValue(TimeoutVariable, &timeoutGiven);
    if (timeoutGiven) client.setReceiveTimeoutForTest(timeout);
    QString error;
    QElapsedTimer clock;
    clock.start();
    const EchoOutcome outcome = client.Ping(&error);
    const qint64 elapsed = clock.elapsed();
    // The parent looks these lines up by key: outcome, kind and error are compared, elapsed_ms is
    // just reported. Changing a key here means changing the lookups in the tests as well.
    std::printf("outcome=%s\nkind=%s\nelapsed_ms=%lld\nerror=%s\n",
                qPrintable(outcomeName(outcome)), qPrintable(kindName(client.lastSocketKind())),
                static_cast<long long>(elapsed), error.toUtf8().constData());
    // Success means that the echo was tried and reported. A Timeout or Error outcome also exits
    // with 0, since the parent judges whether it was the expected one.
    return 0;
}

// ---- test side ----

struct Scenario {
    // Both callers fill this struct by position, so the order of the fields is part of its use:
    // swapping two QString fields still compiles and hands, for example, the rules over as the
    // user.
    bool loopbackUp = true;
    QString pingGroups; // net.ipv4.ping_group_range inside the namespace
    QString user;       // "root" or "nobody"
    QString rules;      // an nftables ruleset, empty for none
    // Without a value the child gets no limit at all and the client's own applies.
    std::optional<int> timeoutMs;
    QString host = QStringLiteral("127.0.0.1");
    QString strays; // the responder's mode, empty for the kernel's own answers
};

using HelperResult = nstools::ChildResult;

// Turns a scenario into the child's environment and runs it. The result carries a skip reason, a
// failure text or the key=value lines the child printed; callers look at them in that order.
HelperResult runScenario(const Scenario& scenario) {
    nstools::NamespaceRun run;
    run.scenario = QStringLiteral("echo");
    run.limitMs = HelperProcessLimitMs;
    // The list is built from what this scenario makes the child start: ip to raise lo, nft to load
    // rules. A scenario with lo down and no rules names neither.
    run.tools.clear();
    if (scenario.loopbackUp) run.tools << QStringLiteral("ip");
    if (!scenario.rules.isEmpty()) run.tools << QStringLiteral("nft");
    QProcessEnvironment& environment = run.environment;
    // These variables are set even when their value is empty, so a value already in the
    // environment cannot slip into the scenario; the child reads empty rules or strays as none.
    environment.insert(LoopbackVariable, scenario.loopbackUp ? "up" : "down");
    environment.insert(PingGroupsVariable, scenario.pingGroups);
    environment.insert(RulesVariable, scenario.rules);
    environment.insert(UserVariable, scenario.user);
    environment.insert(HostVariable, scenario.host);
    environment.insert(StraysVariable, scenario.strays);
    // Removed first, so that a value already present cannot stand in for a limit the scenario left
    // open.
    environment.remove(TimeoutVariable);
    if (scenario.timeoutMs)
        environment.insert(TimeoutVariable, QString::number(*scenario.timeoutMs));
    return nstools::runInNamespace(run);
}

// The inet table sees IPv4 and IPv6 alike, so one template serves both when protocol is "icmp" or
// "icmpv6". The input hook acts when the request arrives over lo: sending has already succeeded by
// then, which is why a drop here shows as Timeout and not as Error.
QString inputRules(const QString& verdict, const QString& protocol = "icmp") {
    return "table inet kpw58_icmp_test {\n"
           "  chain in {\n"
           "    type filter hook input priority 0;\n"
           "    " +
           protocol + " type echo-request " + verdict +
           "\n"
           "  }\n"
           "}\n";
}

// On the output hook the drop hits the sender itself: the send call fails with EPERM, so the
// scenario expects Error with that text instead of a time-out.
QString outputDropRules() {
    return "table inet kpw58_icmp_test {\n"
           "  chain out {\n"
           "    type filter hook output priority 0;\n"
           "    icmp type echo-request drop\n"
           "  }\n"
           "}\n";
}

// ---- packets for the reading tests ----

constexpr quint16 OurId = 0x4242;
// Its two bytes differ, so a reader that mixes up the byte order gets 0x3412 and fails the rows
// that expect a match.
constexpr quint16 OurSequence = 0x1234;

using Bytes = std::vector<unsigned char>;

// Builds the 8-byte header, with identifier and sequence in network order at bytes 4 to 7, and a
// payload of 'a', 'b' and so on. The default of 10 gives 18 bytes, the length of a real request.
// The checksum stays zero: the reading tests work without one, and Responder::send fills it in for
// packets that really travel.
Bytes icmpPacket(int type, int code, quint16 id, quint16 sequence, int payloadSize = 10) {
    Bytes packet = {uchar(type),          uchar(code),    0, 0, uchar(id >> 8), uchar(id),
                    uchar(sequence >> 8), uchar(sequence)};
    // Callers that build an ICMP error pass a size of 0 and append the quoted packet with concat,
    // so that the quote starts right after the 8 header bytes.
    for (int i = 0; i < payloadSize; ++i)
        packet.push_back(uchar('a' + i));
    return packet;
}

// An IPv4 address occupies the first 4 entries of bytes, which is why ipv4() and Responder::send
// copy just those; ipv6() copies them all.
const Address Loopback = Address::parse("127.0.0.1");
const Address Loopback6 = Address::parse("::1");

Bytes ipv4(const Bytes& payload, int protocol = 1, int headerWords = 5,
           const Address& destination = Loopback) {
    Bytes packet(std::size_t(qMax(headerWords, 5)) * 4, 0);
    packet[0] = uchar(0x40 | (headerWords & 0x0f));
    // The IPv4 length field counts header and payload: 20 + 18 = 38 for a plain echo, stored as
    // 0x00 0x26.
    const std::size_t total = packet.size() + payload.size();
    packet[2] = uchar(total >> 8);
    packet[3] = uchar(total);
    packet[8] = 64;
    packet[9] = uchar(protocol);
    std::copy(Loopback.bytes.begin(), Loopback.bytes.begin() + 4, packet.begin() + 12);
    std::copy(destination.bytes.begin(), destination.bytes.begin() + 4, packet.begin() + 16);
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

// An IPv6 header (next header ICMPv6, from ::1) and its payload.
Bytes ipv6(const Bytes& payload, const Address& destination = Loopback6) {
    // The fixed IPv6 header has 40 bytes, and its length field counts the payload alone, unlike
    // the IPv4 total above: an 18-byte echo gives 18, not 58.
    Bytes packet(40, 0);
    packet[0] = 0x60;
    packet[4] = uchar(payload.size() >> 8);
    packet[5] = uchar(payload.size());
    packet[6] = 58;
    packet[7] = 64;
    // Source at bytes 8 to 23, destination at 24 to 39. The destination is the part that changes
    // between rows, as it names the target of a quoted request.
    std::copy(Loopback6.bytes.begin(), Loopback6.bytes.end(), packet.begin() + 8);
    std::copy(destination.bytes.begin(), destination.bytes.end(), packet.begin() + 24);
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

// head is taken by value, so the caller's packet stays as it was and can be used again for the
// next one.
Bytes concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// qMin keeps this a pure cut: resize() alone would pad a shorter packet with zeros and so invent
// header bytes. Asking for 28 bytes of a 20-byte packet returns the 20.
Bytes truncated(Bytes packet, std::size_t size) {
    packet.resize(qMin(size, packet.size()));
    return packet;
}

// An ICMP error message as a router sends it: its header, then our request's IP header and
// the first 8 bytes of our request.
Bytes errorAbout(int type, int code, const Bytes& originalPacket) {
    // 28 is a 20-byte IP header plus the 8 bytes of the echo header, so this fits original packets
    // without IP options. The result has 20 + 8 + 28 = 56 bytes, the readableFrom value in the
    // truncation test.
    return ipv4(concat(icmpPacket(type, code, 0, 0, 0), truncated(originalPacket, 28)));
}

Bytes ourRequest() {
    return ipv4(icmpPacket(8, 0, OurId, OurSequence));
}

// ICMPv6 errors quote as much of the packet as fits; here its header and the echo header.
Bytes errorAbout6(int type, int code, const Bytes& originalPacket) {
    // 48 is the 40-byte IPv6 header plus 8 bytes of echo header, so the message has 8 + 48 = 56
    // bytes. No outer IP header is added, because ICMPv6 sockets deliver the message without one.
    return concat(icmpPacket(type, code, 0, 0, 0), truncated(originalPacket, 48));
}

// Type 128 is the ICMPv6 echo request; type 8 in its place is a case of its own in the tests for
// queued errors.
Bytes ourRequest6() {
    return ipv6(icmpPacket(128, 0, OurId, OurSequence));
}

// A sender on the path that is not this host (TEST-NET-1, never routed anywhere).
const Address Router = Address::parse("192.0.2.1");

// Does no range check: b must hold at + 2 bytes. respond() can rely on that because onReadable
// lets through only packets with 18 bytes after the IP header.
quint16 readBe16(const Bytes& b, std::size_t at) {
    return quint16((b[at] << 8) | b[at + 1]);
}

// The echo's partner in the namespace: a raw socket with IP_HDRINCL that sees our request and
// answers it from any source address. Before the answer the scenario asks for, it sends strays
// that do not answer our echo: an unknown type, an unassigned type, an unreachable too short
// to quote anything, and unreachables about our echo to another target and about another
// sequence.
class Responder : public QObject {
  public:
    // Takes over fd, which the destructor closes. Watching starts at once, but requests are read
    // when the event loop of the creating thread runs.
    Responder(int fd, QString mode)
        : fd_(fd), mode_(std::move(mode)), notifier_(fd, QSocketNotifier::Read) {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { onReadable(); });
    }
    ~Responder() override { ::close(fd_); }

  private:
    // Empties the socket at each activation. MSG_DONTWAIT makes recv fail instead of block once
    // nothing is left, and that ends the loop.
    void onReadable() {
        unsigned char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) return;
            const Bytes packet(buffer, buffer + n);
            // Raw IPv4 sockets deliver the IP header too; its low nibble counts 4-byte words, so 5
            // means that the ICMP message starts at byte 20. packet[0] exists because n is above
            // zero here.
            const std::size_t header = std::size_t(packet[0] & 0x0f) * 4;
            // Accepts one echo request (type 8) of at least 8 + 10 bytes whose payload starts with
            // the client's marker. The size test must come before the accesses at header. The
            // filter also drops the strays and answers this object sends to loopback, which come
            // back to its own raw socket.
            if (done_ || packet.size() < header + 18 || packet[header] != 8 ||
                std::memcmp(packet.data() + header + 8, "KPW58ECH", 8) != 0)
                continue;
            // Set before sending, so one request gets one set of answers; later packets are still
            // read, to keep the socket empty, and then dropped.
            done_ = true;
            respond(packet, header);
        }
    }

    // Sends the strays in a fixed order and then the packet the mode asks for. "silent" matches
    // none of the branches, so nothing follows the strays and the client should run into its
    // limit.
    void respond(const Bytes& request, std::size_t header) {
        const Bytes icmp(request.begin() + std::ptrdiff_t(header), request.end());
        const quint16 id = readBe16(icmp, 4);
        const quint16 sequence = readBe16(icmp, 6);
        // What a router would quote: the IP header and the first 8 bytes of the echo, enough to
        // carry identifier and sequence.
        const Bytes quoted = truncated(request, header + 8);
        Bytes elsewhere = quoted; // our echo, but to another target
        elsewhere[19] = 9;
        Bytes otherSequence = quoted;
        // Byte 7 of the echo header is the low half of the sequence; flipping its last bit gives a
        // neighbouring number, such as 0x1235 for 0x1234.
        otherSequence[header + 7] ^= 0x01;
        // This stray and the next carry the right identifier and sequence from the right address,
        // so the type alone shows that they are no reply.
        send(Loopback, icmpPacket(42, 0, id, sequence));
        send(Loopback, icmpPacket(1, 0, id, sequence));
        // Four bytes after the ICMP header cannot hold even an IP header, so nothing in this
        // message names a request.
        send(Router, icmpPacket(3, 1, 0, 0, 4));
        send(Router, concat(icmpPacket(3, 1, 0, 0, 0), elsewhere));
        send(Router, concat(icmpPacket(3, 1, 0, 0, 0), otherSequence));
        if (mode_ == "reply") {
            // An echo reply is the request with type 0: identifier, sequence and payload go back
            // unchanged, and send() renews the checksum.
            Bytes reply = icmp;
            reply[0] = 0;
            send(Loopback, reply);
        } else if (mode_ == "router unreachable") {
            send(Router, concat(icmpPacket(3, 1, 0, 0, 0), quoted));
        } else if (mode_ == "own unreachable") {
            // The same message as in the branch above, sent from 127.0.0.1. The client must tell
            // them apart by the sender: the router's version ends the echo as OtherIcmp, this
            // host's own version leaves it waiting.
            send(Loopback, concat(icmpPacket(3, 1, 0, 0, 0), quoted));
        }
    }

    // Takes icmp by value because it writes the checksum into it; the caller's packet is not
    // touched.
    void send(const Address& source, Bytes icmp) {
        // The checksum field must be zero while the sum is taken. The reply is a copy of the
        // request and still holds the request's checksum, which would spoil the result.
        icmp[2] = icmp[3] = 0;
        const quint16 sum = kpw::icmp::checksum(icmp.data(), icmp.size());
        icmp[2] = uchar(sum >> 8);
        icmp[3] = uchar(sum);
        Bytes packet = ipv4(icmp);
        std::copy(source.bytes.begin(), source.bytes.begin() + 4, packet.begin() + 12);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        // Even with its own IP header a raw socket needs a destination in sendto; every packet
        // goes to loopback, where the client listens.
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed send is reported but does not stop the run; the scenario then shows it through
        // an unexpected outcome.
        if (::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
                     sizeof to) < 0)
            std::fprintf(stderr, "responder: sendto: %s\n", qPrintable(qt_error_string(errno)));
    }

    // Owned from construction on; startResponder must not close it after handing it over.
    int fd_;
    QString mode_;
    QSocketNotifier notifier_;
    bool done_ = false;
};

// Returns null and sets error when the socket cannot be opened or prepared. The raw socket needs
// root or CAP_NET_RAW, hence the call before the change of user.
std::unique_ptr<QObject> startResponder(const QString& mode, QString* error) {
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    const int on = 1;
    // setsockopt is reached only with a valid descriptor. IP_HDRINCL lets send() supply the IP
    // header and with it a foreign source address such as 192.0.2.1.
    if (fd < 0 || ::setsockopt(fd, IPPROTO_IP, IP_HDRINCL, &on, sizeof on) != 0) {
        *error = qt_error_string(errno);
        // Closed after the error text is taken, because close() may change errno.
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    return std::make_unique<Responder>(fd, mode);
}

} // namespace

// QTest columns and QVariant need these types registered. The macro has to stand at global scope,
// after the anonymous namespace has closed, and before the first addColumn or QFETCH that uses the
// type.
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(Address)
Q_DECLARE_METATYPE(PacketClass)
Q_DECLARE_METATYPE(EchoOutcome)
Q_DECLARE_METATYPE(SocketKind)

class TestIcmp : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Qt Test runs the slots in the order of declaration, and one with a matching _data slot once
    // per row. A new _data slot must carry the exact name of its test, or the test runs without
    // rows.
    void checksumOfKnownData_data();
    void checksumOfKnownData();
    void echoRequestLayout();
    void classifyPacket_data();
    void classifyPacket();
    void truncatedPacketsNeverReadPastTheirEnd_data();
    void truncatedPacketsNeverReadPastTheirEnd();
    void packetNamesTheEchoItConcerns_data();
    void packetNamesTheEchoItConcerns();
    void queuedErrorDecidesTheEcho_data();
    void queuedErrorDecidesTheEcho();
    void emptyHostIsAnError();
    void echoToLoopback_data();
    void echoToLoopback();
    void manyEchoesAtOnce_data();
    void manyEchoesAtOnce();
    void oneEchoAtATime_data();
    void oneEchoAtATime();
    void namespaceScenario_data();
    void namespaceScenario();
    void timeoutWithTheRealLimit();
};

void TestIcmp::checksumOfKnownData_data() {
    QTest::addColumn<Bytes>("data");
    QTest::addColumn<int>("expected");
    // The example of RFC 1071: the sum is 0xddf2, the checksum its complement.
    QTest::newRow("rfc1071 example")
        << Bytes{0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7} << 0x220d;
    // The words are 0x0102 and 0x0300, the last byte being padded on the right. Their sum 0x0402
    // has the complement 0xfbfd; padding on the left would give 0x0105 and a different result.
    QTest::newRow("odd length pads with zero") << Bytes{0x01, 0x02, 0x03} << 0xfbfd;
    // 0xffff + 0x0001 = 0x10000; the carry is added back at the low end, giving 0x0001, whose
    // complement is 0xfffe.
    QTest::newRow("carry folds back") << Bytes{0xff, 0xff, 0x00, 0x01} << 0xfffe;
    // A sum over nothing is 0, so the checksum is 0xffff. data() of an empty vector may be null,
    // so checksum must not read from it at size 0.
    QTest::newRow("empty") << Bytes{} << 0xffff;
}

void TestIcmp::checksumOfKnownData() {
    QFETCH(Bytes, data);
    QFETCH(int, expected);
    QCOMPARE(int(kpw::icmp::checksum(data.data(), data.size())), expected);
}

// Identifier and sequence have differing bytes, so the checks of bytes 4 to 7 pin network byte
// order.
void TestIcmp::echoRequestLayout() {
    const Bytes request = kpw::icmp::buildEchoRequest(AF_INET, 0xbeef, 0x0102);
    // 8 header bytes and 10 of payload. The responder's filter asks for the same 18 bytes, so a
    // shorter request would get no answer there.
    QCOMPARE(request.size(), std::size_t(8 + 10));
    QCOMPARE(int(request[0]), 8);
    QCOMPARE(int(request[1]), 0);
    QCOMPARE(int(request[4]), 0xbe);
    QCOMPARE(int(request[5]), 0xef);
    QCOMPARE(int(request[6]), 0x01);
    QCOMPARE(int(request[7]), 0x02);
    // A correct checksum makes the sum over the whole message come out as zero.
    QCOMPARE(int(kpw::icmp::checksum(request.data(), request.size())), 0);
    // The request must also read as our own request, not as a reply to itself.
    const EchoId echo{Loopback, 0xbeef, 0x0102};
    // Target, identifier and sequence all match; type 8 is the only reason for Unrelated. A raw
    // socket on loopback sees its own requests, so accepting one would report a reply that nobody
    // sent.
    QCOMPARE(kpw::icmp::classifyPacket(request.data(), request.size(), false, Loopback, echo),
             PacketClass::Unrelated);
    // The checksum is not checked here: for ICMPv6 it also covers the IP addresses, which
    // buildEchoRequest is not given.
    const Bytes request6 = kpw::icmp::buildEchoRequest(AF_INET6, 0xbeef, 0x0102);
    QCOMPARE(int(request6[0]), 128);
    QCOMPARE(request6.size(), request.size());
}

void TestIcmp::classifyPacket_data() {
    QTest::addColumn<Bytes>("packet");
    QTest::addColumn<bool>("withIpHeader");
    // True leaves the identifier in EchoId empty, as on datagram sockets, where the kernel picks
    // it and the client cannot compare it.
    QTest::addColumn<bool>("kernelIdentifier");
    QTest::addColumn<Address>("sender");
    QTest::addColumn<Address>("target");
    QTest::addColumn<PacketClass>("expected");

    const Address router = Address::parse("192.0.2.1");
    const Address other = Address::parse("127.0.0.9");
    const Address router6 = Address::parse("2001:db8::1");
    // The values must be streamed in the order of the addColumn calls above. target is the last
    // parameter so that the IPv4 rows can leave it out; the ICMPv6 rows pass ::1.
    const auto row = [](const char* name, const Bytes& packet, bool withIp, bool kernelId,
                        const Address& sender, PacketClass expected,
                        const Address& target = Loopback) {
        QTest::newRow(name) << packet << withIp << kernelId << sender << target << expected;
    };
    using P = PacketClass;
    row("raw: our reply", ipv4(icmpPacket(0, 0, OurId, OurSequence)), true, false, Loopback,
        P::Reply);
    // 7 words are a 28-byte IP header, so a reader that assumed 20 would look for the ICMP type
    // inside the options.
    row("raw: reply with IP options", ipv4(icmpPacket(0, 0, OurId, OurSequence), 1, 7), true, false,
        Loopback, P::Reply);
    row("raw: reply to another sequence", ipv4(icmpPacket(0, 0, OurId, OurSequence + 1)), true,
        false, Loopback, P::Unrelated);
    row("raw: reply to another identifier", ipv4(icmpPacket(0, 0, OurId + 1, OurSequence)), true,
        false, Loopback, P::Unrelated);
    // An echo reply counts only when its sender is the target; this one is correct except that it
    // comes from 127.0.0.9.
    row("raw: our reply from another host", ipv4(icmpPacket(0, 0, OurId, OurSequence)), true, false,
        other, P::Unrelated);
    row("raw: our own request seen on loopback", ourRequest(), true, false, Loopback, P::Unrelated);
    // 0x9999 is not OurId, yet the packet counts as ours: without a known identifier, the sequence
    // and the sender decide.
    row("datagram: reply with the kernel's identifier", icmpPacket(0, 0, 0x9999, OurSequence),
        false, true, Loopback, P::Reply);
    row("datagram: reply to another sequence", icmpPacket(0, 0, 0x9999, OurSequence - 1), false,
        true, Loopback, P::Unrelated);
    row("datagram: reply from another host", icmpPacket(0, 0, 0x9999, OurSequence), false, true,
        router, P::Unrelated);
    // Here the sender is a router and not the target. For errors the match rests on the quoted
    // request: its destination, identifier and sequence.
    row("host unreachable about ours", errorAbout(3, 1, ourRequest()), true, false, router,
        P::ErrorAboutOurs);
    row("admin prohibited about ours", errorAbout(3, 13, ourRequest()), true, false, router,
        P::ErrorAboutOurs);
    row("time exceeded about ours", errorAbout(11, 0, ourRequest()), true, false, router,
        P::ErrorAboutOurs);
    row("parameter problem about ours", errorAbout(12, 0, ourRequest()), true, false, router,
        P::ErrorAboutOurs);
    row("source quench about ours", errorAbout(4, 0, ourRequest()), true, false, router,
        P::ErrorAboutOurs);
    row("redirect about ours", errorAbout(5, 1, ourRequest()), true, false, router,
        P::ErrorAboutOurs);
    row("unreachable about our echo to another target",
        errorAbout(3, 1, ipv4(icmpPacket(8, 0, OurId, OurSequence), 1, 5, other)), true, false,
        router, P::Unrelated);
    // Flips a bit in the high byte, 0x4242 to 0x4342, and the next row does the same to the
    // sequence, 0x1234 to 0x9234. A comparison of the low bytes alone would take both for ours.
    row("unreachable about another echo",
        errorAbout(3, 1, ipv4(icmpPacket(8, 0, OurId ^ 0x0100, OurSequence))), true, false, router,
        P::Unrelated);
    row("unreachable about another sequence",
        errorAbout(3, 1, ipv4(icmpPacket(8, 0, OurId, OurSequence ^ 0x8000))), true, false, router,
        P::Unrelated);
    // All the numbers match, but the quoted message has type 0. An error about a reply this host
    // sent says nothing about its own request.
    row("unreachable about a reply, not a request",
        errorAbout(3, 1, ipv4(icmpPacket(0, 0, OurId, OurSequence))), true, false, router,
        P::Unrelated);
    // Protocol 17 in the quoted header: the 8 bytes behind it are a UDP header and must not be
    // read as an echo.
    row("port unreachable about UDP", errorAbout(3, 3, ipv4(Bytes(8, 0x35), 17)), true, false,
        router, P::Unrelated);
    // 24 bytes are the 20 of the IP header and 4 of the echo header, so type, code and checksum
    // are there but identifier and sequence are missing.
    row("unreachable quoting only an IP header", errorAbout(3, 1, truncated(ourRequest(), 24)),
        true, false, router, P::Unrelated);
    row("unreachable quoting nothing", ipv4(icmpPacket(3, 1, 0, 0, 0)), true, false, router,
        P::Unrelated);
    // The quoted header claims 2 words, 8 bytes, which is below the 20-byte minimum; trusting it
    // would place the echo header inside the IP header.
    row("unreachable quoting a bogus header length",
        ipv4(concat(icmpPacket(3, 1, 0, 0, 0), ipv4(Bytes(8, 0), 1, 2))), true, false, router,
        P::Unrelated);
    // A timestamp reply holds identifier and sequence at the same offsets as an echo reply, so
    // both match and the type must rule it out.
    row("timestamp reply", ipv4(icmpPacket(14, 0, OurId, OurSequence, 12)), true, false, Loopback,
        P::Unrelated);
    row("unknown type 42", ipv4(icmpPacket(42, 0, OurId, OurSequence)), true, false, Loopback,
        P::Unrelated);
    row("unassigned type 1", ipv4(icmpPacket(1, 0, OurId, OurSequence)), true, false, Loopback,
        P::Unrelated);
    // One byte short of the smallest IPv4 header.
    row("raw: 19 bytes", truncated(ipv4(icmpPacket(0, 0, OurId, OurSequence)), 19), true, false,
        Loopback, P::Unrelated);
    // The length nibble 15 claims 60 bytes while 40 are present, so the ICMP message would start
    // behind the end of the packet.
    row("raw: header length beyond the packet", truncated(ipv4({}, 1, 15), 40), true, false,
        Loopback, P::Unrelated);
    Bytes tinyHeaderLength = ipv4(icmpPacket(0, 0, OurId, OurSequence));
    // The nibble 2 claims an 8-byte header on an otherwise valid reply, so this row fails if the
    // minimum is not checked.
    tinyHeaderLength[0] = 0x42;
    row("raw: header length below the minimum", tinyHeaderLength, true, false, Loopback,
        P::Unrelated);
    // The seventh byte is the high half of the sequence; its low half is cut off.
    row("datagram: 7 bytes", truncated(icmpPacket(0, 0, OurId, OurSequence), 7), false, true,
        Loopback, P::Unrelated);
    row("empty", Bytes{}, false, true, Loopback, P::Unrelated);

    // ICMPv6: no IP header on either socket kind; echo 128/129, errors 1 to 4.
    row("v6: our reply", icmpPacket(129, 0, OurId, OurSequence), false, false, Loopback6, P::Reply,
        Loopback6);
    row("v6: our reply from another host", icmpPacket(129, 0, OurId, OurSequence), false, false,
        router6, P::Unrelated, Loopback6);
    // Type 0 is the echo reply of IPv4 only, so the address family must decide which type numbers
    // apply.
    row("v6: an IPv4 reply type", icmpPacket(0, 0, OurId, OurSequence), false, false, Loopback6,
        P::Unrelated, Loopback6);
    // Type 1 is an error in ICMPv6, although the same number is unassigned in the IPv4 row above.
    row("v6: unreachable about ours", errorAbout6(1, 3, ourRequest6()), false, false, router6,
        P::ErrorAboutOurs, Loopback6);
    row("v6: packet too big about ours", errorAbout6(2, 0, ourRequest6()), false, false, router6,
        P::ErrorAboutOurs, Loopback6);
    row("v6: unreachable about our echo to another target",
        errorAbout6(1, 3, ipv6(icmpPacket(128, 0, OurId, OurSequence), router6)), false, false,
        router6, P::Unrelated, Loopback6);
    // 44 bytes are the 40 of the IPv6 header and 4 of the echo header: again identifier and
    // sequence are missing.
    row("v6: unreachable quoting only an IP header",
        errorAbout6(1, 3, truncated(ourRequest6(), 44)), false, false, router6, P::Unrelated,
        Loopback6);
    // Neighbour discovery uses ICMPv6 too, so such messages can turn up on a raw socket that waits
    // for an echo.
    row("v6: neighbour advertisement", icmpPacket(136, 0, 0, 0, 16), false, false, router6,
        P::Unrelated, Loopback6);
}

void TestIcmp::classifyPacket() {
    QFETCH(Bytes, packet);
    QFETCH(bool, withIpHeader);
    QFETCH(bool, kernelIdentifier);
    QFETCH(Address, sender);
    QFETCH(Address, target);
    QFETCH(PacketClass, expected);
    // An empty identifier tells classifyPacket not to compare it, which is the situation of a
    // datagram socket.
    const EchoId echo{target, kernelIdentifier ? std::nullopt : std::optional<quint16>(OurId),
                      OurSequence};
    QCOMPARE(kpw::icmp::classifyPacket(packet.data(), packet.size(), withIpHeader, sender, echo),
             expected);
}

void TestIcmp::truncatedPacketsNeverReadPastTheirEnd_data() {
    QTest::addColumn<Bytes>("packet");
    QTest::addColumn<bool>("withIpHeader");
    QTest::addColumn<Address>("target");
    // The smallest prefix that names the echo. A reply needs 20 + 8 = 28 of its 38 bytes, because
    // the payload plays no part. Both errors need 56, the outer headers and the quoted ones, which
    // is their full length.
    QTest::addColumn<int>("readableFrom");
    QTest::addColumn<PacketClass>("whole");
    QTest::newRow("our reply") << ipv4(icmpPacket(0, 0, OurId, OurSequence)) << true << Loopback
                               << 28 << PacketClass::Reply;
    QTest::newRow("unreachable about ours")
        << errorAbout(3, 1, ourRequest()) << true << Loopback << 56 << PacketClass::ErrorAboutOurs;
    QTest::newRow("v6: unreachable about ours") << errorAbout6(1, 3, ourRequest6()) << false
                                                << Loopback6 << 56 << PacketClass::ErrorAboutOurs;
}

// Every prefix of a packet, in a buffer of exactly that size: unrelated below the headers that
// identify our echo, and from there on read as the whole packet (a sanitizer build catches
// over-reads).
void TestIcmp::truncatedPacketsNeverReadPastTheirEnd() {
    QFETCH(Bytes, packet);
    QFETCH(bool, withIpHeader);
    QFETCH(Address, target);
    QFETCH(int, readableFrom);
    QFETCH(PacketClass, whole);
    const EchoId echo{target, OurId, OurSequence};
    // Used as the sender of the error rows, which may come from any host. A reply is accepted from
    // the target alone, so that row passes target instead.
    const Address sender = Address::parse("192.0.2.1");
    // Starts at the empty packet and includes the full size, so the last round checks the
    // unshortened packet.
    for (std::size_t size = 0; size <= packet.size(); ++size) {
        const Bytes prefix = truncated(packet, size);
        const PacketClass got =
            kpw::icmp::classifyPacket(prefix.data(), prefix.size(), withIpHeader,
                                      whole == PacketClass::Reply ? target : sender, echo);
        const PacketClass expected = int(size) < readableFrom ? PacketClass::Unrelated : whole;
        QVERIFY2(got == expected, qPrintable(QString("prefix of %1 bytes").arg(size)));
    }
}

void TestIcmp::packetNamesTheEchoItConcerns_data() {
    QTest::addColumn<Bytes>("packet");
    QTest::addColumn<int>("family");
    QTest::addColumn<bool>("withIpHeader");
    QTest::addColumn<int>("kind"); // -1: no echo's packet
    QTest::addColumn<int>("sequence");
    QTest::addColumn<Address>("quotedTarget");
    using K = kpw::icmp::EchoPacket::Kind;
    const int reply = int(K::Reply);
    const int error = int(K::ErrorAboutRequest);
    // Fills the quotedTarget column where no request is quoted; the test compares that column for
    // errors only.
    const Address none;
    const Address other = Address::parse("127.0.0.9");
    // clang-format off
    QTest::newRow("raw: reply") << ipv4(icmpPacket(0, 0, OurId, OurSequence)) << AF_INET << true << reply << int(OurSequence) << none;
    QTest::newRow("raw: unreachable about a request") << errorAbout(3, 1, ipv4(icmpPacket(8, 0, OurId, 7), 1, 5, other)) << AF_INET << true << error << 7 << other;
    QTest::newRow("raw: our own request") << ourRequest() << AF_INET << true << -1 << 0 << none;
    QTest::newRow("raw: unreachable about a reply") << errorAbout(3, 1, ipv4(icmpPacket(0, 0, OurId, OurSequence))) << AF_INET << true << -1 << 0 << none;
    QTest::newRow("raw: unreachable about UDP") << errorAbout(3, 3, ipv4(Bytes(8, 0x35), 17)) << AF_INET << true << -1 << 0 << none;
    QTest::newRow("datagram: reply") << icmpPacket(0, 0, 0x9999, OurSequence) << AF_INET << false << reply << int(OurSequence) << none;
    QTest::newRow("v6: reply") << icmpPacket(129, 0, OurId, 0x0101) << AF_INET6 << false << reply << 0x0101 << none;
    QTest::newRow("v6: time exceeded about a request") << errorAbout6(3, 0, ourRequest6()) << AF_INET6 << false << error << int(OurSequence) << Loopback6;
    QTest::newRow("v6: an IPv4 reply type") << icmpPacket(0, 0, OurId, OurSequence) << AF_INET6 << false << -1 << 0 << none;
    // clang-format on
}

// A packet is read once: the shared raw socket hands it on by the sequence number it names,
// and the echo of that number classifies what was read.
void TestIcmp::packetNamesTheEchoItConcerns() {
    QFETCH(Bytes, packet);
    QFETCH(int, family);
    QFETCH(bool, withIpHeader);
    QFETCH(int, kind);
    QFETCH(int, sequence);
    QFETCH(Address, quotedTarget);
    const auto read = kpw::icmp::readPacket(packet.data(), packet.size(), family, withIpHeader);
    // A kind of -1 stands for "no echo's packet", where readPacket returns nothing. A mismatch
    // ends the test here, so the early return below is taken just by rows that expect it.
    QCOMPARE(read.has_value(), kind >= 0);
    if (!read) return;
    QCOMPARE(int(read->kind), kind);
    QCOMPARE(int(read->sequence), sequence);
    if (read->kind == kpw::icmp::EchoPacket::Kind::ErrorAboutRequest)
        QVERIFY(read->quotedTarget == quotedTarget);
}

void TestIcmp::queuedErrorDecidesTheEcho_data() {
    QTest::addColumn<bool>("fromNetwork");
    QTest::addColumn<int>("type");
    QTest::addColumn<Bytes>("request");
    QTest::addColumn<Address>("destination");
    QTest::addColumn<bool>("offenderIsOwn");
    QTest::addColumn<Address>("target");
    QTest::addColumn<bool>("otherIcmp"); // false: the wait goes on
    // The queued request starts directly at its ICMP header, with no IP header in front; its
    // target comes separately, in the destination column.
    const Bytes ours = icmpPacket(8, 0, 0x9999, OurSequence);
    const Address other = Address::parse("192.0.2.77");
    // clang-format off
    QTest::newRow("unreachable from a router") << true << 3 << ours << Loopback << false << Loopback << true;
    QTest::newRow("time exceeded from a router") << true << 11 << ours << Loopback << false << Loopback << true;
    // Differs from the first row only in its origin. An error this host's own stack produced is no
    // answer from the network, so the wait goes on.
    QTest::newRow("made up by this host's stack") << false << 3 << ours << Loopback << false << Loopback << false;
    QTest::newRow("from this host's own address") << true << 3 << ours << Loopback << true << Loopback << false;
    QTest::newRow("about another sequence") << true << 3 << icmpPacket(8, 0, 0x9999, OurSequence + 1) << Loopback << false << Loopback << false;
    QTest::newRow("about a request to another target") << true << 3 << ours << other << false << Loopback << false;
    QTest::newRow("about a reply, not a request") << true << 3 << icmpPacket(0, 0, 0x9999, OurSequence) << Loopback << false << Loopback << false;
    QTest::newRow("request header cut to 7 bytes") << true << 3 << truncated(ours, 7) << Loopback << false << Loopback << false;
    // Type 0 is an echo reply and reports no error, even though the request and the target match.
    QTest::newRow("no error type") << true << 0 << ours << Loopback << false << Loopback << false;
    QTest::newRow("v6: unreachable from a router") << true << 1 << icmpPacket(128, 0, 0x9999, OurSequence) << Loopback6 << false << Loopback6 << true;
    // For an ICMPv6 target the quoted request must have type 128; the IPv4 type 8 does not count
    // even with the right sequence.
    QTest::newRow("v6: an IPv4 request quoted") << true << 1 << ours << Loopback6 << false << Loopback6 << false;
    // clang-format on
}

// An ICMP error queued on a datagram socket about one of its requests: only one from the
// network about our request to our target answers the echo.
void TestIcmp::queuedErrorDecidesTheEcho() {
    QFETCH(bool, fromNetwork);
    QFETCH(int, type);
    QFETCH(Bytes, request);
    QFETCH(Address, destination);
    QFETCH(bool, offenderIsOwn);
    QFETCH(Address, target);
    QFETCH(bool, otherIcmp);
    kpw::icmp::QueuedError error;
    error.fromNetwork = fromNetwork;
    error.type = unsigned(type);
    // A borrowed pointer: request must stay alive and unchanged until classifyQueuedError has run.
    error.request = request.data();
    error.requestSize = request.size();
    error.destination = destination;
    const EchoId echo{target, std::nullopt, OurSequence};
    // Two steps: classifyQueuedError judges whether the error concerns this echo, then outcomeOf
    // weighs in whether the reporting address is our own. No value means that the echo keeps
    // waiting.
    const auto outcome =
        kpw::icmp::outcomeOf(kpw::icmp::classifyQueuedError(error, echo), offenderIsOwn);
    QCOMPARE(outcome.has_value(), otherIcmp);
    if (outcome) QCOMPARE(*outcome, EchoOutcome::OtherIcmp);
}

void TestIcmp::emptyHostIsAnError() {
    IcmpEchoClient client;
    client.setHost(QString());
    // The old text shows that Ping really writes a message of its own and does not leave the
    // caller's string alone.
    QString error = "stale";
    QCOMPARE(client.Ping(&error), EchoOutcome::Error);
    QVERIFY(!error.isEmpty());
    QVERIFY(error != "stale");
    // The host is checked before any socket is opened, so no socket kind is recorded.
    QCOMPARE(client.lastSocketKind(), SocketKind::None);
    QCOMPARE(client.Ping(), EchoOutcome::Error); // no error text wanted: must not crash
}

void TestIcmp::echoToLoopback_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("127.0.0.1") << "127.0.0.1";
    QTest::newRow("127.0.0.2") << "127.0.0.2";
    // The classic short notation, where the last number fills the remaining bytes: 127.1 is
    // 127.0.0.1.
    QTest::newRow("short form 127.1") << "127.1";
    QTest::newRow("IPv6 ::1") << "::1";
    // May resolve to IPv4 or IPv6, depending on the machine; the test asks for a reply and does
    // not care which.
    QTest::newRow("name localhost") << "localhost";
}

// Several echoes in a row from one client: each must find its own reply, not a stale one and
// not its own request.
void TestIcmp::echoToLoopback() {
    QFETCH(QString, host);
    IcmpEchoClient client;
    client.setHost(host);
    for (int i = 0; i < 3; ++i) {
        QString error = "stale";
        const EchoOutcome outcome = client.Ping(&error);
        // Error together with the kind None means that no socket could be opened. That depends on
        // the rights of the test process, so it skips; an error with an open socket still fails
        // below.
        if (outcome == EchoOutcome::Error && client.lastSocketKind() == SocketKind::None)
            QSKIP(qPrintable("this process may open no ICMP socket: " + error));
        QVERIFY2(outcome == EchoOutcome::Reply, qPrintable(outcomeName(outcome) + ": " + error));
        // Success must clear the text, so a caller that reuses one string does not see an old
        // error next to a reply.
        QVERIFY(error.isEmpty());
    }
}

void TestIcmp::manyEchoesAtOnce_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("clients");
    QTest::newRow("127.0.0.1") << "127.0.0.1" << 40;
    QTest::newRow("IPv6 ::1") << "::1" << 40;
    // All the requests and replies of a round reach the shared socket before it is read once.
    // 500: beyond what the default receive buffer holds, within the usual limit of 1024 open
    // files where datagram sockets give each echo its own.
    QTest::newRow("500 at once, 127.0.0.1") << "127.0.0.1" << 500;
    QTest::newRow("500 at once, IPv6 ::1") << "::1" << 500;
}

// Many clients waiting at once, as a service watching many controllers has them: raw echoes
// share one socket per address family, and each reply must reach exactly its own echo.
void TestIcmp::manyEchoesAtOnce() {
    QFETCH(QString, host);
    QFETCH(int, clients);
    // Declared before the spies, so it is destroyed after them and no spy outlives the client it
    // watches.
    std::vector<std::unique_ptr<IcmpEchoClient>> echoes;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (int i = 0; i < clients; ++i) {
        echoes.push_back(std::make_unique<IcmpEchoClient>());
        echoes.back()->setHost(host);
        spies.push_back(
            std::make_unique<QSignalSpy>(echoes.back().get(), &IcmpEchoClient::echoFinished));
    }
    for (int round = 0; round < 3; ++round) {
        // The clients and spies are used again in each round; without the clearing, the count of 1
        // below would fail from the second round on.
        for (auto& s : spies)
            s->clear();
        for (auto& c : echoes)
            QVERIFY(c->startEcho());
        // Runs the event loop until each spy has an outcome. It asks for more than 0 and not for
        // exactly 1, so that a duplicate is caught by the QCOMPARE below instead of using up the
        // time here.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(spies.begin(), spies.end(), [](const auto& s) { return s->count() > 0; }),
            OutcomeWaitMs);
        QTest::qWait(AfterAbandonMs); // no second outcome comes for any of them
        for (int i = 0; i < clients; ++i) {
            QCOMPARE(spies[i]->count(), 1);
            // echoFinished carries the outcome as argument 0 and the error text as argument 1.
            const auto outcome = spies[i]->first().at(0).value<EchoOutcome>();
            if (outcome == EchoOutcome::Error && echoes[i]->lastSocketKind() == SocketKind::None)
                QSKIP(qPrintable("this process may open no ICMP socket: " +
                                 spies[i]->first().at(1).toString()));
            QVERIFY2(outcome == EchoOutcome::Reply,
                     qPrintable(outcomeName(outcome) + ": " + spies[i]->first().at(1).toString()));
        }
    }
}

void TestIcmp::oneEchoAtATime_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("address") << "127.0.0.1";
    QTest::newRow("name, resolved on a worker thread") << "localhost";
}

// While an echo waits, another start is refused and starts nothing; an abandoned echo, name
// look-up and all, reports nothing afterwards.
void TestIcmp::oneEchoAtATime() {
    QFETCH(QString, host);
    IcmpEchoClient client;
    client.setHost(host);
    QSignalSpy finished(&client, &IcmpEchoClient::echoFinished);
    QVERIFY(client.startEcho());
    QVERIFY(client.pending());
    // The refused start must also leave the running echo alone: the wait below still expects its
    // one outcome.
    QVERIFY(!client.startEcho());
    // QSignalSpy::wait needs an emission after the call, so this also requires that startEcho does
    // not emit the outcome itself before it returns.
    QVERIFY(finished.wait(OutcomeWaitMs));
    const auto outcome = finished.first().at(0).value<EchoOutcome>();
    if (outcome == EchoOutcome::Error && client.lastSocketKind() == SocketKind::None)
        QSKIP(qPrintable("this process may open no ICMP socket: " +
                         finished.first().at(1).toString()));
    QCOMPARE(outcome, EchoOutcome::Reply);
    QVERIFY(!client.pending());

    QVERIFY(client.startEcho());
    // Called before the event loop runs again, so the echo, or the look-up of its name, is still
    // under way.
    client.abandon();
    QVERIFY(!client.pending());
    QTest::qWait(AfterAbandonMs);
    // The one outcome is that of the first echo; an abandoned echo that still reported would make
    // it 2.
    QCOMPARE(finished.count(), 1);
}

void TestIcmp::namespaceScenario_data() {
    QTest::addColumn<bool>("loopbackUp");
    QTest::addColumn<QString>("pingGroups");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("strays");
    QTest::addColumn<EchoOutcome>("expected");
    QTest::addColumn<SocketKind>("kind");
    QTest::addColumn<QString>("errorContains");

    const QString closed = "1 0"; // no group may open datagram ICMP sockets
    // Covers every group id up to 2^31 - 1, so root and nobody alike may open datagram sockets.
    const QString open = "0 2147483647";
    // The expected texts come from the system's own messages, so the comparison does not depend on
    // their wording or language.
    const QString unreachable = qt_error_string(ENETUNREACH);
    const QString notPermitted = qt_error_string(EPERM);
    const QString drop = inputRules("drop");
    const QString hostUnreachable = inputRules("reject with icmp type host-unreachable");
    const QString prohibited = inputRules("reject with icmp type admin-prohibited");
    const QString drop6 = inputRules("drop", "icmpv6");
    const QString v4 = "127.0.0.1";
    const QString v6 = "::1";

    struct Socket {
        const char* name;
        QString groups;
        QString user;
        SocketKind kind;
    };
    // The group range picks the socket kind: with the closed one root is left with a raw socket,
    // with the open one even root is expected to use a datagram socket. The scenarios below run
    // once for each of the three entries.
    const Socket sockets[] = {{"raw", closed, "root", SocketKind::Raw},
                              {"datagram", open, "root", SocketKind::Datagram},
                              {"datagram as nobody", open, "nobody", SocketKind::Datagram}};
    for (const Socket& s : sockets) {
        // Adds a row for the socket of the current pass. The expected kind is s.kind throughout,
        // even where the send fails, so these errors must come after the socket was opened.
        const auto row = [&](const char* what, bool up, const QString& rules, const QString& host,
                             const QString& strays, EchoOutcome outcome,
                             const QString& errorContains = QString()) {
            QTest::newRow(qPrintable(QString("%1: %2").arg(s.name, what)))
                << up << s.groups << s.user << rules << host << strays << outcome << s.kind
                << errorContains;
        };
        using O = EchoOutcome;
        row("loopback down", false, {}, v4, {}, O::Error, unreachable);
        row("no rules", true, {}, v4, {}, O::Reply);
        row("requests dropped on input", true, drop, v4, {}, O::Timeout);
        // This host's own firewall answering for the target is no answer from the target.
        row("rejected by this host as unreachable", true, hostUnreachable, v4, {}, O::Timeout);
        row("rejected by this host as prohibited", true, prohibited, v4, {}, O::Timeout);
        row("requests dropped on output", true, outputDropRules(), v4, {}, O::Error, notPermitted);
        row("IPv6 loopback", true, {}, v6, {}, O::Reply);
        row("IPv6 requests dropped on input", true, drop6, v6, {}, O::Timeout);
        // Four modes for the responder. The strays must neither end the wait nor hide the packet
        // that comes after them.
        row("strays, then silence", true, {}, v4, "silent", O::Timeout);
        row("strays, then the reply", true, {}, v4, "reply", O::Reply);
        row("strays, then an unreachable from a router", true, {}, v4, "router unreachable",
            O::OtherIcmp);
        row("strays, then an unreachable from this host", true, {}, v4, "own unreachable",
            O::Timeout);
    }
    // With an empty group range and without root, neither kind of socket can be opened. Hence the
    // kind None and a message that must name the setting to change.
    QTest::newRow("nobody without ICMP permission")
        << true << closed << "nobody" << QString() << v4 << QString() << EchoOutcome::Error
        << SocketKind::None << "ping_group_range";
}

void TestIcmp::namespaceScenario() {
    QFETCH(bool, loopbackUp);
    QFETCH(QString, pingGroups);
    QFETCH(QString, user);
    QFETCH(QString, rules);
    QFETCH(QString, host);
    QFETCH(QString, strays);
    QFETCH(EchoOutcome, expected);
    QFETCH(SocketKind, kind);
    QFETCH(QString, errorContains);

    // Filled by position, in the order of the fields of Scenario. The 300 ms limit keeps the many
    // time-out rows short.
    const HelperResult result =
        runScenario({loopbackUp, pingGroups, user, rules, ShortTimeoutMs, host, strays});
    // A skipped or failed run has no usable values, so both are checked before the first lookup;
    // otherwise an empty outcome would hide the real reason.
    if (!result.skipReason.isEmpty()) QSKIP(qPrintable(result.skipReason));
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    const QString error = result.values.value("error");
    QCOMPARE(result.values.value("outcome"), outcomeName(expected));
    QCOMPARE(result.values.value("kind"), kindName(kind));
    // The error text belongs to the outcome Error alone; Timeout and OtherIcmp must leave it empty
    // just as Reply does.
    if (expected == EchoOutcome::Error)
        QVERIFY2(error.contains(errorContains), qPrintable(error));
    else
        QVERIFY2(error.isEmpty(), qPrintable(error));
    // When no socket could be opened, the message has to name both ways out: the group range,
    // checked through errorContains, and the capability for raw sockets.
    if (expected == EchoOutcome::Error && kind == SocketKind::None)
        QVERIFY2(error.contains("cap_net_raw"), qPrintable(error));
}

// The watchdog's real limit against a silent peer: the outcome is checked, the wait only
// reported.
void TestIcmp::timeoutWithTheRealLimit() {
    // Ties the client's default to the constant, and the next line ties the constant to 5000, so
    // neither can change unnoticed.
    QCOMPARE(IcmpEchoClient().receiveTimeout(), kpw::ReceiveTimeoutMs);
    QCOMPARE(kpw::ReceiveTimeoutMs, 5000);
    // std::nullopt leaves the limit out of the child's environment, so the client there waits for
    // its default. Dropping the requests on input gives the silent peer.
    const HelperResult result =
        runScenario({true, "1 0", "root", inputRules("drop"), std::nullopt, "127.0.0.1", {}});
    if (!result.skipReason.isEmpty()) QSKIP(qPrintable(result.skipReason));
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(result.values.value("outcome"), QString("Timeout"));
    // The time is not checked, because a loaded machine can stretch it.
    qInfo("one timed-out echo with the %d ms limit took %s ms (%s socket)", kpw::ReceiveTimeoutMs,
          qPrintable(result.values.value("elapsed_ms")), qPrintable(result.values.value("kind")));
}

int main(int argc, char** argv) {
    // Decided before anything else: the child runs its scenario instead of the tests, and
    // runNamespaceHelper creates its own QCoreApplication, of which a process may have just one at
    // a time.
    if (nstools::isNamespaceChild()) return runNamespaceHelper(argc, argv);
    QCoreApplication app(argc, argv);
    TestIcmp test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_icmp.moc"
