/*
 * Serves metrics over HTTP and hands other requests to an optional router. Each accepted
 * connection passes through the bounded TCP server, which hangs timers and a byte counter on the
 * socket before Qt's HTTP server sees it. The missing-route handler turns a Qt request into a
 * plain one, then tries event streams, ordinary handlers, 405 and 404 in that order. A stream
 * handler gets an object that writes straight to the socket and dies with it. listen() has to
 * succeed before port() gives anything but 0.
 */
#include "metrics_server.h"

#include "http_router.h"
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

// Splits at the last colon, so the colons inside an IPv6 address stay with the host: "[::1]:9658"
// gives "[::1]" and "9658", and the brackets are then dropped. The address and port are written
// only once both parts are good; on failure only the problem text is set.
bool parseListenAddress(const QString& text, QHostAddress* address, quint16* port,
                        QString* problem) {
    const qsizetype colon = text.lastIndexOf(u':');
    QString host = colon < 0 ? QString() : text.left(colon);
    const QString portText = colon < 0 ? QString() : text.mid(colon + 1);
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint number = portText.toUInt(&ok);
    QHostAddress parsed;
    // toUInt() takes a leading plus sign, so that is refused separately. 65535 passes and 65536
    // does not, which keeps the later cast to quint16 from wrapping.
    if (colon < 0 || !ok || number > 65535 || portText.startsWith(u'+')) {
        *problem = QStringLiteral("„%1” nie ma postaci ADRES:PORT (port od 0 do 65535)").arg(text);
        return false;
    }
    // setAddress() parses literal addresses and looks up no names, so "localhost" is refused here.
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
    // The socket already owns the descriptor here, so abort() closes the connection at the system
    // level. A refused socket never enters open_: with a limit of 64 and 64 open, the next one
    // only raises refused_.
    if (open_ >= limits_.maxConnections) {
        ++refused_;
        socket->abort();
        socket->deleteLater();
        return;
    }
    // The count falls when the socket object is destroyed, not when the peer disconnects, so a
    // socket waiting for deleteLater() still takes a place.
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
    // Named, so that an event stream, which lives as long as its page, can stop it.
    auto* lifetime = new QTimer(socket);
    // SocketEventStream finds the timer by this exact name; change both together.
    lifetime->setObjectName(QStringLiteral("lifetime"));
    lifetime->setSingleShot(true);
    connect(lifetime, &QTimer::timeout, socket, &QTcpSocket::abort);
    lifetime->start(limits_.lifetimeMs);
    const qint64 maxBytes = limits_.maxRequestBytes;
    connect(socket, &QTcpSocket::readyRead, socket, [socket, received, idle, maxBytes] {
        *received += socket->bytesAvailable();
        // The total runs over the whole connection and is not reset between requests, so several
        // requests on one kept-alive connection share the limit. Exactly maxBytes is still
        // accepted.
        if (*received > maxBytes) {
            socket->abort();
            return;
        }
        idle->start();
    });
    // Outgoing bytes count as activity too. An event stream relies on this: its lifetime timer is
    // stopped but the idle one is not, so a stream that writes nothing for idleTimeoutMs is
    // aborted.
    connect(socket, &QTcpSocket::bytesWritten, idle, [idle] { idle->start(); });
    // Both signals may come for one failure; repeated deleteLater() calls still delete the socket
    // once.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
    addPendingConnection(socket);
}

namespace {

QByteArray methodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

// Copies what the handlers need, so they don't depend on Qt HttpServer's types. QUrl::path()
// decodes percent escapes, so routes are matched against the decoded path.
HttpRequest plainRequest(const QHttpServerRequest& r) {
    HttpRequest out;
    out.method = methodName(r.method());
    out.path = r.url().path();
    out.query = r.query();
    out.headers = r.headers();
    out.body = r.body();
    out.peer = r.remoteAddress();
    return out;
}

// For HEAD the Content-Length is still that of the full body, as GET would give it, while the body
// itself is left empty.
void writeResponse(QHttpServerResponder& responder, const HttpResponse& response, bool head) {
    responder.writeStatusLine(QHttpServerResponder::StatusCode(response.status));
    responder.writeHeader("Content-Type", response.contentType);
    responder.writeHeader("Content-Length", QByteArray::number(response.body.size()));
    for (const auto& [name, value] : response.headers)
        responder.writeHeader(name, value);
    responder.writeBody(head ? QByteArray() : response.body);
}

// An event stream on the connection of the request that opened it: the responder is kept, so
// the connection stays the server's, and pieces go straight to its socket.
class SocketEventStream final : public HttpEventStream {
  public:
    SocketEventStream(QHttpServerResponder&& responder, QTcpSocket* socket)
        : HttpEventStream(socket), responder_(std::move(responder)), socket_(socket) {
        // A page keeps its stream open as long as it is shown.
        if (auto* lifetime = socket->findChild<QTimer*>(QStringLiteral("lifetime")))
            lifetime->stop();
        // A broken connection can raise both signals; end() lets only the first through, so
        // closed() is emitted once.
        connect(socket, &QTcpSocket::disconnected, this, &SocketEventStream::end);
        connect(socket, &QTcpSocket::errorOccurred, this, &SocketEventStream::end);
    }
    // Pieces for a connection that is gone or closing are dropped without an error.
    void send(const QByteArray& piece) override {
        if (socket_ && socket_->state() == QAbstractSocket::ConnectedState) socket_->write(piece);
    }
    // Unlike abort(), this lets data already written go out first; the disconnected signal then
    // leads to end().
    void close() override {
        if (socket_) socket_->disconnectFromHost();
    }

  private:
    void end() {
        if (ended_) return;
        ended_ = true;
        Q_EMIT closed();
    }
    QHttpServerResponder responder_;
    QPointer<QTcpSocket> socket_;
    bool ended_ = false;
};

} // namespace

MetricsServer::MetricsServer(Render render, QObject* parent)
    : QObject(parent), render_(std::move(render)), http_(std::make_unique<QHttpServer>()) {
    http_->route(QStringLiteral("/metrics"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest&) {
                     return QHttpServerResponse(QByteArray(MetricsContentType), render_());
                 });
    // router_ is read at each request, so setRouter() may be called after construction.
    http_->setMissingHandler([this](const QHttpServerRequest& request,
                                    QHttpServerResponder&& responder) {
        const HttpRequest plain = plainRequest(request);
        if (router_ && plain.method == "GET") {
            if (const HttpStreamHandler* stream = router_->findStream(plain.path)) {
                // Taken before the responder is moved into the stream object.
                QTcpSocket* socket = responder.socket();
                // The header goes out before the handler runs, because the handler may send its
                // first piece at once. There is no Content-Length: the stream ends when the
                // connection does.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                              "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
                              "\r\n");
                (*stream)(plain, new SocketEventStream(std::move(responder), socket));
                return;
            }
        }
        if (router_) {
            if (const HttpHandler* handler = router_->find(plain.method, plain.path)) {
                writeResponse(responder, (*handler)(plain), plain.method == "HEAD");
                return;
            }
            // The path exists under another method, which makes this a 405 and not a 404.
            if (router_->knowsPath(plain.path)) {
                writeResponse(responder,
                              HttpResponse::text(405, QStringLiteral("405 Method Not Allowed\n")),
                              plain.method == "HEAD");
                return;
            }
        }
        responder.write(QByteArrayLiteral("404 Not Found\n"), QByteArrayLiteral("text/plain"),
                        QHttpServerResponder::StatusCode::NotFound);
    });
}

// Defined here because the header only forward-declares QHttpServer, and unique_ptr needs the
// complete type to delete it.
MetricsServer::~MetricsServer() = default;

// tcp_ is set only after listening succeeds, so after a failed first call port() stays 0 and
// errorText() holds the reason. With port 0 the system picks one, which port() then reports.
bool MetricsServer::listen(const QHostAddress& address, quint16 port, HttpLimits limits) {
    auto* tcp = new BoundedTcpServer(limits, this);
    if (!tcp->listen(address, port)) {
        error_ = tcp->errorString();
        delete tcp;
        return false;
    }
    tcp_ = tcp;
    http_->bind(tcp_);
    return true;
}

quint16 MetricsServer::port() const {
    return tcp_ ? tcp_->serverPort() : 0;
}

} // namespace kpw
