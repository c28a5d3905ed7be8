#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <memory>

class QHttpServer;

namespace kpw {

class HttpRouter;

// Where /metrics is served unless --listen says otherwise: loopback only.
inline constexpr const char* DefaultListenHost = "127.0.0.1";
inline constexpr quint16 DefaultListenPort = 9658;

// Bounds that keep a bad client from holding the server: connections open at once, bytes one
// connection may send, how long it may stay silent and how long it may live at all.
inline constexpr int MaxHttpConnections = 64;
inline constexpr qint64 MaxHttpRequestBytes = 256 * 1024;
inline constexpr int HttpIdleTimeoutMs = 10000;
inline constexpr int HttpConnectionLifetimeMs = 120000;

struct HttpLimits {
    int maxConnections = MaxHttpConnections;
    qint64 maxRequestBytes = MaxHttpRequestBytes;
    int idleTimeoutMs = HttpIdleTimeoutMs;
    int lifetimeMs = HttpConnectionLifetimeMs;
};

// "ADDRESS:PORT" or "[IPv6]:PORT"; false with a Polish reason when it is not one.
bool parseListenAddress(const QString& text, QHostAddress* address, quint16* port,
                        QString* problem);

// The listening socket behind the HTTP server: it hands over only connections within the
// bounds above and ends those that overstay or send too much.
class BoundedTcpServer final : public QTcpServer {
    Q_OBJECT
  public:
    explicit BoundedTcpServer(HttpLimits limits, QObject* parent = nullptr)
        : QTcpServer(parent), limits_(limits) {}
    int openConnections() const { return open_; }
    int refusedConnections() const { return refused_; }

  protected:
    void incomingConnection(qintptr descriptor) override;

  private:
    HttpLimits limits_;
    int open_ = 0;
    int refused_ = 0;
};

// GET /metrics through Qt HttpServer; every other path goes to the router, if one is set, or
// is 404.
class MetricsServer final : public QObject {
    Q_OBJECT
  public:
    using Render = std::function<QByteArray()>;
    explicit MetricsServer(Render render, QObject* parent = nullptr);
    ~MetricsServer() override;

    // False with errorText() when the address cannot be listened on.
    bool listen(const QHostAddress& address, quint16 port, HttpLimits limits = {});
    quint16 port() const;
    QString errorText() const { return error_; }
    const BoundedTcpServer* tcpServer() const { return tcp_; }
    // The handlers of every other path; the router must outlive the server.
    void setRouter(const HttpRouter* router) { router_ = router; }

  private:
    Render render_;
    const HttpRouter* router_ = nullptr;
    std::unique_ptr<QHttpServer> http_;
    BoundedTcpServer* tcp_ = nullptr;
    QString error_;
};

} // namespace kpw
