// The ICMP echo client of the link watchdog.
//
// The network scenarios (loopback down, echo requests dropped or rejected, output blocked) run
// in a child process of this same program, started under `unshare -n` with KPW58_ICMP_HELPER set:
// it builds its own throw-away network namespace, so the test process's network is untouched.

#include "icmp_echo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "namespace_tools.h"
#include <cerrno>
#include <cstdio>
#include <grp.h>
#include <optional>

#include <unistd.h>
#include <vector>

using kpw::EchoOutcome;
using kpw::IcmpEchoClient;
using kpw::icmp_detail::PacketClass;
using SocketKind = IcmpEchoClient::SocketKind;

using nstools::currentNetNamespace;
using nstools::findTool;
using nstools::runTool;

namespace {

constexpr char HelperVariable[] = "KPW58_ICMP_HELPER";
constexpr char ParentNamespaceVariable[] = "KPW58_ICMP_PARENT_NETNS";
constexpr char LoopbackVariable[] = "KPW58_ICMP_LOOPBACK";
constexpr char PingGroupsVariable[] = "KPW58_ICMP_PING_GROUPS";
constexpr char RulesVariable[] = "KPW58_ICMP_NFT";
constexpr char UserVariable[] = "KPW58_ICMP_USER";
constexpr char TimeoutVariable[] = "KPW58_ICMP_TIMEOUT_MS";

// The helper's answer to "this namespace cannot be set up here" (a tool or kernel feature
// missing), as opposed to a failure of the echo client.
constexpr int HelperCannotSetUp = nstools::HelperCannotSetUp;
// A short limit keeps the time-out scenarios fast; one test measures the real one.
constexpr int ShortTimeoutMs = 300;
constexpr int HelperProcessLimitMs = 30000;
constexpr uid_t NobodyId = 65534;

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
    return "?";
}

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

int helperSetupFailure(const QString& what) {
    std::fprintf(stderr, "%s\n", qPrintable(what));
    return HelperCannotSetUp;
}

int runNamespaceHelper(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Never touch a namespace that is not our own throw-away one.
    const QString parent = qEnvironmentVariable(ParentNamespaceVariable);
    if (parent.isEmpty() || currentNetNamespace().isEmpty() || currentNetNamespace() == parent) {
        std::fprintf(stderr, "refusing to set up the network outside a namespace of our own\n");
        return 3;
    }
    QString output;
    if (qEnvironmentVariable(LoopbackVariable) == "up" &&
        !runTool("ip", {"link", "set", "lo", "up"}, {}, &output, HelperProcessLimitMs))
        return helperSetupFailure("ip link set lo up: " + output);

    QFile groups(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    if (!groups.open(QIODevice::WriteOnly) ||
        groups.write(qEnvironmentVariable(PingGroupsVariable).toLatin1()) < 0 || !groups.flush())
        return helperSetupFailure("ping_group_range: " + groups.errorString());
    groups.close();

    const QByteArray rules = qgetenv(RulesVariable);
    if (!rules.isEmpty() && !runTool("nft", {"-f", "-"}, rules, &output, HelperProcessLimitMs))
        return helperSetupFailure("nft: " + output);

    if (qEnvironmentVariable(UserVariable) == "nobody" &&
        (::setgroups(0, nullptr) != 0 || ::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0)) {
        std::fprintf(stderr, "cannot become nobody: %s\n", qPrintable(qt_error_string(errno)));
        return 2;
    }

    IcmpEchoClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    bool timeoutGiven = false;
    const int timeout = qEnvironmentVariableIntValue(TimeoutVariable, &timeoutGiven);
    if (timeoutGiven) client.setReceiveTimeoutForTest(timeout);
    QString error;
    QElapsedTimer clock;
    clock.start();
    const EchoOutcome outcome = client.Ping(&error);
    const qint64 elapsed = clock.elapsed();
    std::printf("outcome=%s\nkind=%s\nelapsed_ms=%lld\nerror=%s\n",
                qPrintable(outcomeName(outcome)), qPrintable(kindName(client.lastSocketKind())),
                static_cast<long long>(elapsed), error.toUtf8().constData());
    return 0;
}

// ---- test side ----

struct Scenario {
    bool loopbackUp = true;
    QString pingGroups; // net.ipv4.ping_group_range inside the namespace
    QString user;       // "root" or "nobody"
    QString rules;      // an nftables ruleset, empty for none
    std::optional<int> timeoutMs;
};

struct HelperResult {
    QString skipReason; // set when the scenario cannot run on this system
    QString failure;    // set when the helper itself failed
    QMap<QString, QString> values;
};

HelperResult runScenario(const Scenario& scenario) {
    HelperResult result;
    if (::geteuid() != 0) {
        result.skipReason = "network namespace scenarios need root (unshare -n, nft)";
        return result;
    }
    const QString unshare = findTool("unshare");
    if (unshare.isEmpty()) {
        result.skipReason = "unshare (util-linux) is not installed";
        return result;
    }
    if (scenario.loopbackUp && findTool("ip").isEmpty()) {
        result.skipReason = "ip (iproute2) is not installed";
        return result;
    }
    if (!scenario.rules.isEmpty() && findTool("nft").isEmpty()) {
        result.skipReason = "nft (nftables) is not installed";
        return result;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(HelperVariable, "1");
    environment.insert(ParentNamespaceVariable, currentNetNamespace());
    environment.insert(LoopbackVariable, scenario.loopbackUp ? "up" : "down");
    environment.insert(PingGroupsVariable, scenario.pingGroups);
    environment.insert(RulesVariable, scenario.rules);
    environment.insert(UserVariable, scenario.user);
    environment.remove(TimeoutVariable);
    if (scenario.timeoutMs)
        environment.insert(TimeoutVariable, QString::number(*scenario.timeoutMs));

    QProcess helper;
    helper.setProcessEnvironment(environment);
    helper.start(unshare, {"-n", QCoreApplication::applicationFilePath()});
    if (!helper.waitForStarted(HelperProcessLimitMs) ||
        !helper.waitForFinished(HelperProcessLimitMs)) {
        helper.kill();
        helper.waitForFinished(HelperProcessLimitMs);
        result.failure = "helper did not run to its end: " + helper.errorString();
        return result;
    }
    const QString output = QString::fromUtf8(helper.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(helper.readAllStandardError()).trimmed();
    for (const QString& line : output.split('\n', Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0) result.values.insert(line.left(equals), line.mid(equals + 1));
    }
    if (helper.exitStatus() != QProcess::NormalExit) {
        result.failure = "helper crashed: " + errors;
    } else if (helper.exitCode() == HelperCannotSetUp) {
        result.skipReason = "cannot set up the namespace: " + errors;
    } else if (helper.exitCode() != 0 && !result.values.contains("outcome") &&
               errors.startsWith("unshare")) {
        result.skipReason = "cannot create a network namespace: " + errors;
    } else if (helper.exitCode() != 0) {
        result.failure = QString("helper exit code %1: %2").arg(helper.exitCode()).arg(errors);
    }
    return result;
}

QString inputRules(const QString& verdict) {
    return "table inet kpw58_icmp_test {\n"
           "  chain in {\n"
           "    type filter hook input priority 0;\n"
           "    icmp type echo-request " +
           verdict +
           "\n"
           "  }\n"
           "}\n";
}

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
constexpr quint16 OurSequence = 0x1234;

using Bytes = std::vector<unsigned char>;

Bytes icmpPacket(int type, int code, quint16 id, quint16 sequence, int payloadSize = 10) {
    Bytes packet = {uchar(type),          uchar(code),    0, 0, uchar(id >> 8), uchar(id),
                    uchar(sequence >> 8), uchar(sequence)};
    for (int i = 0; i < payloadSize; ++i)
        packet.push_back(uchar('a' + i));
    return packet;
}

Bytes ipv4(const Bytes& payload, int protocol = 1, int headerWords = 5) {
    Bytes packet(std::size_t(qMax(headerWords, 5)) * 4, 0);
    packet[0] = uchar(0x40 | (headerWords & 0x0f));
    const std::size_t total = packet.size() + payload.size();
    packet[2] = uchar(total >> 8);
    packet[3] = uchar(total);
    packet[8] = 64;
    packet[9] = uchar(protocol);
    const uchar loopback[4] = {127, 0, 0, 1};
    std::copy(loopback, loopback + 4, packet.begin() + 12);
    std::copy(loopback, loopback + 4, packet.begin() + 16);
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

Bytes concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

Bytes truncated(Bytes packet, std::size_t size) {
    packet.resize(qMin(size, packet.size()));
    return packet;
}

// An ICMP error message as a router sends it: its header, then our request's IP header and
// the first 8 bytes of our request.
Bytes errorAbout(int type, int code, const Bytes& originalPacket) {
    return ipv4(concat(icmpPacket(type, code, 0, 0, 0), truncated(originalPacket, 28)));
}

Bytes ourRequest() {
    return ipv4(icmpPacket(8, 0, OurId, OurSequence));
}

} // namespace

Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(PacketClass)
Q_DECLARE_METATYPE(EchoOutcome)
Q_DECLARE_METATYPE(SocketKind)

class TestIcmp : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void checksumOfKnownData_data();
    void checksumOfKnownData();
    void echoRequestLayout();
    void classifyPacket_data();
    void classifyPacket();
    void truncatedPacketsNeverReadPastTheirEnd_data();
    void truncatedPacketsNeverReadPastTheirEnd();
    void emptyHostIsAnError();
    void echoToLoopback_data();
    void echoToLoopback();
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
    QTest::newRow("odd length pads with zero") << Bytes{0x01, 0x02, 0x03} << 0xfbfd;
    QTest::newRow("carry folds back") << Bytes{0xff, 0xff, 0x00, 0x01} << 0xfffe;
    QTest::newRow("empty") << Bytes{} << 0xffff;
}

void TestIcmp::checksumOfKnownData() {
    QFETCH(Bytes, data);
    QFETCH(int, expected);
    QCOMPARE(int(kpw::icmp_detail::checksum(data.data(), data.size())), expected);
}

void TestIcmp::echoRequestLayout() {
    const Bytes request = kpw::icmp_detail::buildEchoRequest(0xbeef, 0x0102);
    QCOMPARE(request.size(), std::size_t(8 + 10));
    QCOMPARE(int(request[0]), 8);
    QCOMPARE(int(request[1]), 0);
    QCOMPARE(int(request[4]), 0xbe);
    QCOMPARE(int(request[5]), 0xef);
    QCOMPARE(int(request[6]), 0x01);
    QCOMPARE(int(request[7]), 0x02);
    // A correct checksum makes the sum over the whole message come out as zero.
    QCOMPARE(int(kpw::icmp_detail::checksum(request.data(), request.size())), 0);
    // The request must also read as our own request, not as a reply to itself.
    QCOMPARE(
        kpw::icmp_detail::classifyPacket(request.data(), request.size(), false, 0xbeef, 0x0102),
        PacketClass::Unrelated);
}

void TestIcmp::classifyPacket_data() {
    QTest::addColumn<Bytes>("packet");
    QTest::addColumn<bool>("withIpHeader");
    QTest::addColumn<bool>("kernelIdentifier");
    QTest::addColumn<PacketClass>("expected");

    const auto row = [](const char* name, const Bytes& packet, bool withIp, bool kernelId,
                        PacketClass expected) {
        QTest::newRow(name) << packet << withIp << kernelId << expected;
    };
    using P = PacketClass;
    row("raw: our reply", ipv4(icmpPacket(0, 0, OurId, OurSequence)), true, false, P::Reply);
    row("raw: reply with IP options", ipv4(icmpPacket(0, 0, OurId, OurSequence), 1, 7), true, false,
        P::Reply);
    row("raw: reply to another sequence", ipv4(icmpPacket(0, 0, OurId, OurSequence + 1)), true,
        false, P::Unrelated);
    row("raw: reply to another identifier", ipv4(icmpPacket(0, 0, OurId + 1, OurSequence)), true,
        false, P::Unrelated);
    row("raw: our own request seen on loopback", ourRequest(), true, false, P::Unrelated);
    row("datagram: reply with the kernel's identifier", icmpPacket(0, 0, 0x9999, OurSequence),
        false, true, P::Reply);
    row("datagram: reply to another sequence", icmpPacket(0, 0, 0x9999, OurSequence - 1), false,
        true, P::Unrelated);
    row("host unreachable about ours", errorAbout(3, 1, ourRequest()), true, false, P::OtherIcmp);
    row("admin prohibited about ours", errorAbout(3, 13, ourRequest()), true, false, P::OtherIcmp);
    row("time exceeded about ours", errorAbout(11, 0, ourRequest()), true, false, P::OtherIcmp);
    row("parameter problem about ours", errorAbout(12, 0, ourRequest()), true, false, P::OtherIcmp);
    row("source quench about ours", errorAbout(4, 0, ourRequest()), true, false, P::OtherIcmp);
    row("redirect about ours", errorAbout(5, 1, ourRequest()), true, false, P::OtherIcmp);
    row("unreachable about another echo",
        errorAbout(3, 1, ipv4(icmpPacket(8, 0, OurId ^ 0x0100, OurSequence))), true, false,
        P::Unrelated);
    row("unreachable about another sequence",
        errorAbout(3, 1, ipv4(icmpPacket(8, 0, OurId, OurSequence ^ 0x8000))), true, false,
        P::Unrelated);
    row("unreachable about a reply, not a request",
        errorAbout(3, 1, ipv4(icmpPacket(0, 0, OurId, OurSequence))), true, false, P::Unrelated);
    row("port unreachable about UDP", errorAbout(3, 3, ipv4(Bytes(8, 0x35), 17)), true, false,
        P::Unrelated);
    row("unreachable quoting only an IP header", errorAbout(3, 1, truncated(ourRequest(), 24)),
        true, false, P::OtherIcmp);
    row("unreachable quoting nothing", ipv4(icmpPacket(3, 1, 0, 0, 0)), true, false, P::OtherIcmp);
    row("unreachable quoting a bogus header length",
        ipv4(concat(icmpPacket(3, 1, 0, 0, 0), ipv4(Bytes(8, 0), 1, 2))), true, false,
        P::OtherIcmp);
    row("timestamp reply", ipv4(icmpPacket(14, 0, OurId, OurSequence, 12)), true, false,
        P::Unrelated);
    row("router advertisement", ipv4(icmpPacket(9, 0, 0, 0)), true, false, P::Unrelated);
    row("unknown type 42", ipv4(icmpPacket(42, 0, OurId, OurSequence)), true, false,
        P::UnknownType);
    row("unknown type 255 on a datagram socket", icmpPacket(255, 0, OurId, OurSequence), false,
        true, P::UnknownType);
    row("datagram: 7 bytes", truncated(icmpPacket(0, 0, OurId, OurSequence), 7), false, true,
        P::TooShort);
    row("raw: 19 bytes", truncated(ipv4(icmpPacket(0, 0, OurId, OurSequence)), 19), true, false,
        P::TooShort);
    row("raw: header length beyond the packet", truncated(ipv4({}, 1, 15), 40), true, false,
        P::TooShort);
    Bytes tinyHeaderLength = ipv4(icmpPacket(0, 0, OurId, OurSequence));
    tinyHeaderLength[0] = 0x42;
    row("raw: header length below the minimum", tinyHeaderLength, true, false, P::TooShort);
    row("empty", Bytes{}, false, true, P::TooShort);
}

void TestIcmp::classifyPacket() {
    QFETCH(Bytes, packet);
    QFETCH(bool, withIpHeader);
    QFETCH(bool, kernelIdentifier);
    QFETCH(PacketClass, expected);
    const std::optional<quint16> identifier =
        kernelIdentifier ? std::nullopt : std::optional<quint16>(OurId);
    QCOMPARE(kpw::icmp_detail::classifyPacket(packet.data(), packet.size(), withIpHeader,
                                              identifier, OurSequence),
             expected);
}

void TestIcmp::truncatedPacketsNeverReadPastTheirEnd_data() {
    QTest::addColumn<Bytes>("packet");
    QTest::addColumn<int>("readableFrom");
    QTest::addColumn<PacketClass>("whole");
    QTest::newRow("our reply") << ipv4(icmpPacket(0, 0, OurId, OurSequence)) << 28
                               << PacketClass::Reply;
    QTest::newRow("unreachable about ours")
        << errorAbout(3, 1, ourRequest()) << 28 << PacketClass::OtherIcmp;
}

// Every prefix of a packet, in a buffer of exactly that size: too short below the two
// headers, and from there on read as the whole packet (a sanitizer build catches over-reads).
void TestIcmp::truncatedPacketsNeverReadPastTheirEnd() {
    QFETCH(Bytes, packet);
    QFETCH(int, readableFrom);
    QFETCH(PacketClass, whole);
    for (std::size_t size = 0; size <= packet.size(); ++size) {
        const Bytes prefix = truncated(packet, size);
        const PacketClass got = kpw::icmp_detail::classifyPacket(prefix.data(), prefix.size(), true,
                                                                 OurId, OurSequence);
        const PacketClass expected = int(size) < readableFrom ? PacketClass::TooShort : whole;
        QVERIFY2(got == expected, qPrintable(QString("prefix of %1 bytes").arg(size)));
    }
}

void TestIcmp::emptyHostIsAnError() {
    IcmpEchoClient client;
    client.setHost(QString());
    QString error = "stale";
    QCOMPARE(client.Ping(&error), EchoOutcome::Error);
    QVERIFY(!error.isEmpty());
    QVERIFY(error != "stale");
    QCOMPARE(client.lastSocketKind(), SocketKind::None);
    QCOMPARE(client.Ping(), EchoOutcome::Error); // no error text wanted: must not crash
}

void TestIcmp::echoToLoopback_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("127.0.0.1") << "127.0.0.1";
    QTest::newRow("127.0.0.2") << "127.0.0.2";
    QTest::newRow("short form 127.1") << "127.1";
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
        if (outcome == EchoOutcome::Error && client.lastSocketKind() == SocketKind::None)
            QSKIP(qPrintable("this process may open no ICMP socket: " + error));
        QVERIFY2(outcome == EchoOutcome::Reply, qPrintable(outcomeName(outcome) + ": " + error));
        QVERIFY(error.isEmpty());
    }
}

void TestIcmp::namespaceScenario_data() {
    QTest::addColumn<bool>("loopbackUp");
    QTest::addColumn<QString>("pingGroups");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<EchoOutcome>("expected");
    QTest::addColumn<SocketKind>("kind");
    QTest::addColumn<QString>("errorContains");

    const QString closed = "1 0"; // no group may open datagram ICMP sockets
    const QString open = "0 2147483647";
    const QString unreachable = qt_error_string(ENETUNREACH);
    const QString notPermitted = qt_error_string(EPERM);
    const QString drop = inputRules("drop");
    const QString hostUnreachable = inputRules("reject with icmp type host-unreachable");
    const QString prohibited = inputRules("reject with icmp type admin-prohibited");

    struct Socket {
        const char* name;
        QString groups;
        QString user;
        SocketKind kind;
    };
    const Socket sockets[] = {{"raw", closed, "root", SocketKind::Raw},
                              {"datagram", open, "root", SocketKind::Datagram},
                              {"datagram as nobody", open, "nobody", SocketKind::Datagram}};
    for (const Socket& s : sockets) {
        const auto row = [&](const char* what) {
            return &QTest::newRow(qPrintable(QString("%1: %2").arg(s.name, what)));
        };
        *row("loopback down") << false << s.groups << s.user << QString() << EchoOutcome::Error
                              << s.kind << unreachable;
        *row("no rules") << true << s.groups << s.user << QString() << EchoOutcome::Reply << s.kind
                         << QString();
        *row("requests dropped on input")
            << true << s.groups << s.user << drop << EchoOutcome::Timeout << s.kind << QString();
        *row("host unreachable") << true << s.groups << s.user << hostUnreachable
                                 << EchoOutcome::OtherIcmp << s.kind << QString();
        *row("administratively prohibited") << true << s.groups << s.user << prohibited
                                            << EchoOutcome::OtherIcmp << s.kind << QString();
        *row("requests dropped on output") << true << s.groups << s.user << outputDropRules()
                                           << EchoOutcome::Error << s.kind << notPermitted;
    }
    QTest::newRow("nobody without ICMP permission")
        << true << closed << "nobody" << QString() << EchoOutcome::Error << SocketKind::None
        << "ping_group_range";
}

void TestIcmp::namespaceScenario() {
    QFETCH(bool, loopbackUp);
    QFETCH(QString, pingGroups);
    QFETCH(QString, user);
    QFETCH(QString, rules);
    QFETCH(EchoOutcome, expected);
    QFETCH(SocketKind, kind);
    QFETCH(QString, errorContains);

    const HelperResult result = runScenario({loopbackUp, pingGroups, user, rules, ShortTimeoutMs});
    if (!result.skipReason.isEmpty()) QSKIP(qPrintable(result.skipReason));
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    const QString error = result.values.value("error");
    QCOMPARE(result.values.value("outcome"), outcomeName(expected));
    QCOMPARE(result.values.value("kind"), kindName(kind));
    if (expected == EchoOutcome::Error)
        QVERIFY2(error.contains(errorContains), qPrintable(error));
    else
        QVERIFY2(error.isEmpty(), qPrintable(error));
    if (expected == EchoOutcome::Error && kind == SocketKind::None)
        QVERIFY2(error.contains("cap_net_raw"), qPrintable(error));
}

// The watchdog's real limit against a silent peer: the outcome is checked, the wait only
// reported.
void TestIcmp::timeoutWithTheRealLimit() {
    QCOMPARE(IcmpEchoClient().receiveTimeout(), kpw::ReceiveTimeoutMs);
    QCOMPARE(kpw::ReceiveTimeoutMs, 5000);
    const HelperResult result =
        runScenario({true, "1 0", "root", inputRules("drop"), std::nullopt});
    if (!result.skipReason.isEmpty()) QSKIP(qPrintable(result.skipReason));
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(result.values.value("outcome"), QString("Timeout"));
    qInfo("one timed-out echo with the %d ms limit took %s ms (%s socket)", kpw::ReceiveTimeoutMs,
          qPrintable(result.values.value("elapsed_ms")), qPrintable(result.values.value("kind")));
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(HelperVariable)) return runNamespaceHelper(argc, argv);
    QCoreApplication app(argc, argv);
    TestIcmp test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_icmp.moc"
