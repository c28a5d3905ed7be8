#pragma once

// The service's HTTP/1.1 server: every path the service answers (the metrics, the health
// checks, the alarm desk and the web console) is a route of it. It reads
// requests with HttpRequestParser, answers pipelined requests in order, keeps connections
// alive unless the client says "Connection: close", answers HEAD for every GET route,
// compresses with gzip when the client asks, and with a web configuration serves TLS only and
// asks for basic authentication before any handler runs.
//
// Bad clients are bounded: a request's headers must come within a few seconds, its body within
// a limit, and when every connection is taken the oldest one that has not sent a whole request
// is dropped for the new one, so that idle connections never lock a scrape out. An accept that
// fails (no descriptors left) pauses accepting and tries again after a growing pause instead
// of spinning.

#include "http_exchange.h"
#include "http_parser.h"
#include "web_config.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

namespace kpw {

// Where the service listens unless --listen says otherwise: loopback only.
inline constexpr const char* DefaultListenHost = "127.0.0.1";
inline constexpr quint16 DefaultListenPort = 9658;

// Bounds that keep a bad client from holding the server.
inline constexpr int MaxHttpConnections = 64;
inline constexpr int MaxHttpStreams = 32;
inline constexpr int HttpHeaderTimeoutMs = 5000;
inline constexpr int HttpRequestTimeoutMs = 30000;
inline constexpr int HttpIdleTimeoutMs = 10000;
inline constexpr qint64 HttpMaxPendingWriteBytes = 4 * 1024 * 1024;
// The pause after an accept that failed: doubled at each failure in a row, up to the longest.
inline constexpr int AcceptBackoffFirstMs = 50;
inline constexpr int AcceptBackoffLongestMs = 1000;
// Passwords not checked before that are checked against their bcrypt hash in one second at
// most; further requests are answered 429 until the next second.
inline constexpr int MaxPasswordChecksPerSecond = 5;
// Accepting counts as working again after this long without a failure.
inline constexpr int AcceptRecoveredAfterMs = 5000;

struct HttpLimits {
    int maxConnections = MaxHttpConnections;     // connections at once, streams included
    int maxStreams = MaxHttpStreams;             // event streams at once
    HttpParseLimits parse;                       // header and body sizes
    int headerTimeoutMs = HttpHeaderTimeoutMs;   // connection or request start → end of headers
    int requestTimeoutMs = HttpRequestTimeoutMs; // request start → end of its body
    int idleTimeoutMs = HttpIdleTimeoutMs;       // a kept-alive connection between requests, or a
                                                 // client that reads nothing of its answer
    qint64 maxPendingWriteBytes = HttpMaxPendingWriteBytes; // pipelined requests wait beyond
};

// One address to listen on, from --listen.
struct ListenAddress {
    QList<QHostAddress> hosts; // "localhost" is both loopback addresses
    quint16 port = 0;
    QString text; // as given
};

// ":PORT" (every address), "HOST:PORT" with an IPv4 address or "localhost", "[IPv6]:PORT";
// false with a Polish reason when it is none of them.
bool parseListenAddress(const QString& text, ListenAddress* address, QString* problem);

class WebConnection;

class WebServer final : public QObject {
    Q_OBJECT
  public:
    explicit WebServer(QObject* parent = nullptr);
    ~WebServer() override;

    // Exact path.
    void route(const QByteArray& method, const QString& path, HttpHandler handler);
    // The path starts with prefix; the longest prefix wins.
    void routePrefix(const QByteArray& method, const QString& prefix, HttpHandler handler);
    // GET, text/event-stream, stays open.
    void routeStream(const QString& path, HttpStreamHandler handler);

    void setLimits(const HttpLimits& limits) { limits_ = limits; }
    // TLS and basic authentication for every connection accepted (and request read) from now on.
    void setWebConfig(const WebConfig& config) {
        config_ = config;
        checked_.clear();
    }

    // Listens on one more address; false with errorText() when it cannot.
    bool listen(const QHostAddress& address, quint16 port);
    // The port of the n-th listen (the one picked when 0 was asked for).
    quint16 port(int n = 0) const;
    QString errorText() const { return error_; }

    int openConnections() const;
    int droppedConnections() const { return dropped_; } // dropped for a newer one
    int refusedConnections() const { return refused_; } // closed at once: all busy
    int acceptFailures() const { return acceptFailures_; }

  Q_SIGNALS:
    // Accepting failed (typically: no descriptors left); said once until it works again.
    void acceptFailing(const QString& reason);
    void acceptRecovered();

  private:
    friend class WebConnection;
    struct PrefixRoute {
        QByteArray method;
        QString prefix;
        HttpHandler handler;
    };

    void adopt(qintptr descriptor);
    void acceptFailed(QTcpServer* server);
    // Makes room for one more connection: false when every connection is busy with a request.
    bool makeRoom();
    void forget(WebConnection* connection);
    int streamCount() const;

    // The answer to a whole request, or a stream handler for it (then response is unused).
    HttpResponse answer(HttpRequest& request, HttpStreamHandler* stream);
    enum class Verdict { Allowed, Denied, Busy };
    // Basic authentication of the web configuration; sets request.user when allowed.
    Verdict authorize(HttpRequest& request);
    const HttpHandler* findHandler(const QByteArray& method, const QString& path) const;
    bool pathKnown(const QString& path) const;
    QByteArray allowedMethods(const QString& path) const; // for a 405's Allow header

    HttpLimits limits_;
    WebConfig config_;
    std::map<QString, std::map<QByteArray, HttpHandler>> exact_;
    std::vector<PrefixRoute> prefixes_;
    std::map<QString, HttpStreamHandler> streams_;
    std::vector<QTcpServer*> listeners_;
    std::vector<WebConnection*> connections_; // every one alive, dropped ones until deleted
    // Passwords already checked against their hash (bcrypt is slow on purpose).
    std::map<QByteArray, bool> checked_;
    QElapsedTimer checksThisSecond_;
    int checksCount_ = 0;
    QTimer acceptRetry_;
    int acceptBackoffMs_ = AcceptBackoffFirstMs;
    bool acceptFailing_ = false;
    bool acceptedSinceFailure_ = false;
    QElapsedTimer sinceAcceptFailed_;
    int dropped_ = 0;
    int refused_ = 0;
    int acceptFailures_ = 0;
    QString error_;
};

} // namespace kpw
