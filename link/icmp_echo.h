#pragma once

#include "detached_work.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include "icmp_packet.h"

#include <memory>

class QSocketNotifier;
struct sockaddr;

namespace kpw {

// How long one echo waits for its answer.
inline constexpr int ReceiveTimeoutMs = 5000;

namespace icmp_detail {
struct Exchange;
}

// The ICMP echo of the link watchdog: one echo at a time to the host, waited for without
// blocking the event loop; its outcome comes as echoFinished(). An IPv6 literal is echoed over
// ICMPv6, everything else (IPv4 addresses, names) over IPv4. Uses an unprivileged ICMP datagram
// socket where the system allows it (net.ipv4.ping_group_range), a raw socket otherwise (root
// or cap_net_raw); the process asks for a datagram socket until it is refused once, then each
// echo goes straight to the one raw socket all echoes share.
//
// Only what answers our echo counts: a reply with our identifier and sequence from the target,
// or an ICMP error that quotes our request to the target and comes from another host. An error
// that this host's own stack makes up (an address on the local link that does not answer ARP
// or neighbour discovery) means that no answer arrived; strays of every kind are ignored and
// the wait goes on to its limit.
class IcmpEchoClient : public QObject {
    Q_OBJECT
  public:
    using EchoOutcome = kpw::EchoOutcome;
    enum class SocketKind { None, Datagram, Raw };

    explicit IcmpEchoClient(QObject* parent = nullptr);
    ~IcmpEchoClient() override;

    void setHost(const QString& host) { host_ = host; }
    QString host() const { return host_; }

    // Starts one echo to host() and returns at once. False, and nothing started, while an
    // echo is still waiting. A host name is resolved on a worker thread.
    bool startEcho();
    bool pending() const { return pending_; }
    // Drops the waiting echo; no echoFinished() comes for it. The destructor does the same.
    void abandon();

    // One echo, waited for in a local event loop: for tests and tools, not for the window.
    // On Error, errorText (when given) receives the reason; otherwise it is cleared.
    EchoOutcome Ping(QString* errorText = nullptr);

    // The kind of socket the last echo opened; None when it failed before opening one.
    SocketKind lastSocketKind() const { return lastKind_; }

    // Lets tests shorten the wait; the program keeps ReceiveTimeoutMs.
    void setReceiveTimeoutForTest(int ms) { receiveTimeoutMs_ = ms < 0 ? 0 : ms; }
    int receiveTimeout() const { return receiveTimeoutMs_; }
    // Lets the benchmark measure the unshared way: false gives each raw echo its own socket,
    // which reads every ICMP packet of the host. The program keeps the shared socket.
    void setShareRawSocketForTest(bool share) { shareRawSocket_ = share; }

  Q_SIGNALS:
    // The outcome of the echo started last; errorText says why on Error.
    void echoFinished(kpw::EchoOutcome outcome, const QString& errorText);

  private:
    void begin(const ::sockaddr* target);
    void onReadable();
    void finish(EchoOutcome outcome, const QString& errorText);
    void finishLater(EchoOutcome outcome, const QString& errorText);

    QString host_;
    int receiveTimeoutMs_ = ReceiveTimeoutMs;
    bool shareRawSocket_ = true;
    SocketKind lastKind_ = SocketKind::None;
    bool pending_ = false;
    quint64 generation_ = 0; // makes late name look-ups and queued outcomes of dropped echoes stale
    std::unique_ptr<icmp_detail::Exchange> exchange_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer deadline_;
    DetachedWork lookup_; // the name look-up of the echo under way, if any
};

} // namespace kpw
