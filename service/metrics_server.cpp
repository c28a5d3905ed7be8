/*
 * Serves the text made by the render callback over HTTP and parses the address to listen on.
 * listen() creates a BoundedTcpServer and binds the HTTP server to it, so an accepted socket first
 * passes through incomingConnection(), which refuses it or attaches its byte and time bounds
 * before queueing it for the HTTP side.
 */
#include "metrics_server.h"

#include "metrics.h"

#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace kpw {

// Splits at the last colon, so those inside an IPv6 address stay with the host: "[::1]:9658" gives
// host "::1" and port 9658. The outputs are written only on success, so defaults the caller put
// there survive a failure.
bool parseListenAddress(const QString& text, QHostAddress* address, quint16* port,
                        QString* problem) {
    const qsizetype colon = text.lastIndexOf(u':');
    QString host = colon < 0 ? QString() : text.left(colon);
    const QString portText = colon < 0 ? QString() : text.mid(colon + 1);
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint number = portText.toUInt(&ok);
    QHostAddress parsed;
    if (colon < 0 || !ok || number > 65535 || portText.startsWith(u'+')) {
        *problem = QStringLiteral("„%1” nie ma postaci ADRES:PORT (port od 0 do 65535)").arg(text);
        return false;
    }
    if (!parsed.setAddress(host)) {
        *problem = QStringLiteral("„%1” nie jest adresem IP").arg(host);
        return false;
    }
    *address = parsed;
    *port = quint16(number);
    return true;
}

void BoundedTcpServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Tested once the socket owns the descriptor, so abort() closes it. A refused socket was not
    // counted in open_, and leaving before the destroyed connection below keeps it from being
    // subtracted.
    if (open_ >= limits_.maxConnections) {
        ++refused_;
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++open_;
    connect(socket, &QObject::destroyed, this, [this] { --open_; });
    // Connected before the HTTP server's own slot, so this one counts a piece first.
    // Owned by the counting slot below, so it goes with the socket's connections.
    auto received = std::make_shared<qint64>(0);
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(limits_.idleTimeoutMs);
    connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
    idle->start();
    // Unlike the idle timer this one is never restarted, so a client that keeps trickling bytes is
    // still cut off after lifetimeMs.
    QTimer::singleShot(limits_.lifetimeMs, socket, &QTcpSocket::abort);
    const qint64 maxBytes = limits_.maxRequestBytes;
    // The sum covers the whole life of the connection, so several requests sent over it share one
    // maxRequestBytes.
    connect(socket, &QTcpSocket::readyRead, socket, [socket, received, idle, maxBytes] {
        *received += socket->bytesAvailable();
        if (*received > maxBytes) {
            socket->abort();
            return;
        }
        idle->start();
    });
    connect(socket, &QTcpSocket::bytesWritten, idle, [idle] { idle->start(); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
    addPendingConnection(socket);
}

MetricsServer::MetricsServer(Render render, QObject* parent)
    : QObject(parent), render_(std::move(render)), http_(std::make_unique<QHttpServer>()) {
    http_->route(QStringLiteral("/metrics"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest&) {
                     return QHttpServerResponse(QByteArray(MetricsContentType), render_());
                 });
    http_->setMissingHandler([](const QHttpServerRequest&, QHttpServerResponder&& responder) {
        responder.write(QByteArrayLiteral("404 Not Found\n"), QByteArrayLiteral("text/plain"),
                        QHttpServerResponder::StatusCode::NotFound);
    });
}

MetricsServer::~MetricsServer() = default;

bool MetricsServer::listen(const QHostAddress& address, quint16 port, HttpLimits limits) {
    auto* tcp = new BoundedTcpServer(limits, this);
    // tcp_ changes only after listening succeeded. On failure the error text must be copied before
    // the server holding it is deleted.
    if (!tcp->listen(address, port)) {
        error_ = tcp->errorString();
        delete tcp;
        return false;
    }
    tcp_ = tcp;
    // bind() takes only a server that is already listening, hence this order.
    http_->bind(tcp_);
    return true;
}

quint16 MetricsServer::port() const {
    // When listen() was given port 0, this is the port the system chose.
    return tcp_ ? tcp_->serverPort() : 0;
}

} // namespace kpw
