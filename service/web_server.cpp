/*
 * An HTTP/1.1 server, with or without TLS, driven by the Qt event loop. A Listener passes each
 * accepted descriptor to adopt(), which wraps it in a WebConnection; that feeds the bytes to its
 * parser, gives each complete request to WebServer::answer() and writes the response or starts an
 * event stream. A connection's phase decides its time limit and whether makeRoom() may sacrifice
 * it when connections or descriptors run out. The server lists its connections, and each one
 * removes itself from that list in its destructor.
 */
#include "web_server.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <exception>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace kpw {

namespace {

// What one read from a socket may bring at most: beyond it the kernel holds the client back.
constexpr qint64 SocketReadBufferBytes = 64 * 1024;
// Connections the kernel queues before they are accepted (Qt's default is 50): a burst of
// clients beside a scrape waits there instead of retrying its handshake a second later.
constexpr int ListenBacklog = 1024;
// Passwords checked against their hash that are remembered at most.
constexpr size_t CheckedPasswordsKept = 256;

// A code not listed here still gets a phrase, so the status line keeps its three parts.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}

// True when Accept-Encoding names gzip (or "*") with a weight above zero.
bool acceptsGzip(const HttpRequest& request) {
    // The first entry naming gzip or "*" decides: "br, gzip;q=0.5" gives true, "gzip;q=0, *" gives
    // false.
    for (const QByteArray& part : request.header("Accept-Encoding").split(',')) {
        const QList<QByteArray> pieces = part.split(';');
        const QByteArray coding = pieces.first().trimmed().toLower();
        if (coding != "gzip" && coding != "*") continue;
        bool zero = false;
        for (qsizetype i = 1; i < pieces.size(); ++i) {
            const QByteArray param = pieces[i].trimmed().toLower();
            if (param.startsWith("q=")) zero = param.mid(2).toDouble() <= 0;
        }
        return !zero;
    }
    return false;
}

// The gzip member of data, fastest level: a scrape's time matters more than its last bytes.
QByteArray gzip(const QByteArray& data) {
    z_stream stream{};
    // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer instead of
    // its own.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound covers the worst case, so the single deflate call with Z_FINISH can complete.
    // If it does not, the empty result makes respond() send the body uncompressed.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) return {};
    out.truncate(written);
    return out;
}

bool hasHeader(const HttpResponse& response, QByteArrayView name) {
    return std::any_of(response.headers.begin(), response.headers.end(), [&](const auto& h) {
        return h.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// The listening socket: hands each accepted descriptor to the server.
class Listener final : public QTcpServer {
  public:
    Listener(std::function<void(qintptr)> adopt, QObject* parent)
        : QTcpServer(parent), adopt_(std::move(adopt)) {}

  protected:
    // Replaces Qt's own handling, so no socket is created here and adopt() becomes responsible for
    // the descriptor.
    void incomingConnection(qintptr descriptor) override { adopt_(descriptor); }

  private:
    std::function<void(qintptr)> adopt_;
};

} // namespace

bool parseListenAddress(const QString& text, ListenAddress* address, QString* problem) {
    // The last colon separates the port, since an IPv6 address has colons of its own: "[::1]:9658"
    // gives "[::1]" and "9658".
    const qsizetype colon = text.lastIndexOf(u':');
    QString host = colon < 0 ? QString() : text.left(colon);
    const QString portText = colon < 0 ? QString() : text.mid(colon + 1);
    bool ok = false;
    const uint number = portText.toUInt(&ok);
    // toUInt would accept "+80", so the sign is refused separately. Port 0 is allowed: the system
    // then picks a free one, which port() reports.
    if (colon < 0 || !ok || number > 65535 || portText.startsWith(u'+')) {
        *problem =
            QStringLiteral("„%1” nie ma postaci [ADRES]:PORT (port od 0 do 65535)").arg(text);
        return false;
    }
    // Filled separately and copied at the end, so a failure leaves the caller's address untouched.
    ListenAddress parsed;
    parsed.port = quint16(number);
    parsed.text = text;
    const bool bracketed = host.startsWith(u'[') && host.endsWith(u']');
    if (bracketed) host = host.mid(1, host.size() - 2);
    QHostAddress ip;
    if (host.isEmpty() && !bracketed) {
        // Any is Qt's dual-stack address, so ":9658" covers IPv4 and IPv6. An empty "[]" does not
        // get here and is refused below.
        parsed.hosts = {QHostAddress(QHostAddress::Any)};
    } else if (host.compare(u"localhost", Qt::CaseInsensitive) == 0 && !bracketed) {
        parsed.hosts = {QHostAddress(QHostAddress::LocalHost),
                        QHostAddress(QHostAddress::LocalHostIPv6)};
    } else if (ip.setAddress(host) &&
               (bracketed == (ip.protocol() == QAbstractSocket::IPv6Protocol))) {
        parsed.hosts = {ip};
    } else {
        *problem = QStringLiteral("„%1” nie jest adresem IP (IPv6 w nawiasach: [::1]:9658) ani "
                                  "nazwą localhost")
                       .arg(host);
        return false;
    }
    *address = parsed;
    return true;
}

// One client's connection: its requests read in order, each answered before the next is read,
// and the time limits of the phase it is in.
class WebConnection final : public QObject {
  public:
    // Closing and Streaming are not left through updatePhase(): no more requests are answered
    // after them, and a stream can only move on to Closing.
    enum class Phase { Headers, Body, Writing, Idle, Closing, Streaming };

    WebConnection(WebServer* server, QTcpSocket* socket, bool secure);
    ~WebConnection() override;

    // Dropping it costs no answer: it has not sent a whole request, or it is going anyway.
    bool droppable() const {
        // Writing and Streaming are missing because a client is still receiving something then. A
        // connection already dropped is skipped, so makeRoom() does not pick it twice.
        return !dropped_ && (phase_ == Phase::Headers || phase_ == Phase::Body ||
                             phase_ == Phase::Idle || phase_ == Phase::Closing);
    }
    // A dropped connection stays in the server's list until its deferred deletion, but no longer
    // takes up a place.
    bool counted() const { return !dropped_; }
    // Comparable between connections: the smaller value has waited longer. Phases other than
    // Headers and Idle keep the earlier start.
    qint64 waitingSinceMs() const { return since_.msecsSinceReference(); }
    bool streaming() const { return phase_ == Phase::Streaming; }
    void drop();
    void sendPiece(const QByteArray& piece);
    void closeGracefully();

  private:
    void readSome();
    void serve();
    void handle(HttpRequest& request, bool close);
    void respond(const HttpRequest& request, HttpResponse response, bool close);
    void startStream(const HttpRequest& request, const HttpStreamHandler& handler);
    void written();
    void enter(Phase phase);
    void updatePhase();
    int timeoutFor(Phase phase) const;

    WebServer* server_;
    QTcpSocket* socket_;
    bool secure_;
    HttpRequestParser parser_;
    QTimer timer_;
    QElapsedTimer since_;
    Phase phase_ = Phase::Headers;
    bool served_ = false;       // a request has been answered on it
    bool sentContinue_ = false; // "100 Continue" for the request under way
    bool dropped_ = false;      // aborted, deleted soon
    // Set once streaming starts. The stream is a child of the server, not of this connection, and
    // so can outlive it until its own deletion.
    HttpEventStream* stream_ = nullptr;
};

namespace {

// The stream given to a handler. After detach() its send() and close() do nothing, so a handler
// may still hold it for a moment when the client has gone.
class ConnectionStream final : public HttpEventStream {
  public:
    ConnectionStream(WebConnection* connection, QObject* parent)
        : HttpEventStream(parent), connection_(connection) {}
    void send(const QByteArray& piece) override {
        if (connection_) connection_->sendPiece(piece);
    }
    void close() override {
        if (connection_) connection_->closeGracefully();
    }
    void detach() { connection_ = nullptr; }

  private:
    WebConnection* connection_;
};

} // namespace

WebConnection::WebConnection(WebServer* server, QTcpSocket* socket, bool secure)
    : QObject(server), server_(server), socket_(socket), secure_(secure),
      parser_(server->limits_.parse) {
    // The socket now belongs to the connection and is deleted with it.
    socket_->setParent(this);
    socket_->setReadBufferSize(SocketReadBufferBytes);
    since_.start();
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &WebConnection::drop);
    // Runs from the start, before any byte arrives, so a TLS handshake that never finishes also
    // falls under the header limit.
    timer_.start(timeoutFor(phase_));
    connect(socket_, &QTcpSocket::readyRead, this, &WebConnection::readSome);
    connect(socket_, &QTcpSocket::bytesWritten, this, &WebConnection::written);
    // With TLS, bytesWritten tells of plain data passed to encryption; this signal tells of bytes
    // that really left, which written() needs to see progress.
    if (auto* tls = qobject_cast<QSslSocket*>(socket_))
        connect(tls, &QSslSocket::encryptedBytesWritten, this, &WebConnection::written);
    connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] {
        // An error that leaves the socket connected does not end the connection.
        if (socket_->state() != QAbstractSocket::ConnectedState) deleteLater();
    });
}

WebConnection::~WebConnection() {
    if (auto* stream = static_cast<ConnectionStream*>(stream_)) {
        // Detached before closed() is emitted, so a slot that answers with send() cannot reach
        // this half-destroyed object. Deletion is deferred because the stream may be in use
        // further up the call stack.
        stream->detach();
        Q_EMIT stream->closed();
        stream->deleteLater();
    }
    server_->forget(this);
}

int WebConnection::timeoutFor(Phase phase) const {
    const HttpLimits& limits = server_->limits_;
    switch (phase) {
    case Phase::Headers:
        return limits.headerTimeoutMs;
    case Phase::Body:
        return limits.requestTimeoutMs;
    case Phase::Writing:
    case Phase::Idle:
    case Phase::Closing:
        return limits.idleTimeoutMs;
    case Phase::Streaming:
        // Not used as a limit: enter() stops the timer for a stream, which may stay open as long
        // as it likes.
        return 0;
    }
    return limits.idleTimeoutMs;
}

// A new phase starts its own time limit; staying in one keeps the limit running, so a client
// that sends its headers a byte at a time gains nothing.
void WebConnection::enter(Phase phase) {
    if (phase == phase_) return;
    phase_ = phase;
    // Marks since when the client has kept the server waiting, for makeRoom(). Body does not
    // restart it, so a slow upload counts from its headers.
    if (phase == Phase::Idle || phase == Phase::Headers) since_.start();
    if (phase == Phase::Streaming)
        timer_.stop();
    else
        timer_.start(timeoutFor(phase));
}

void WebConnection::updatePhase() {
    if (phase_ == Phase::Closing || phase_ == Phase::Streaming) return;
    // Unsent bytes come first, because the limit for a slow reader applies even when the next
    // request has partly arrived. A new connection that has sent nothing counts as Headers, not
    // Idle, until a request has been answered.
    if (socket_->bytesToWrite() > 0)
        enter(Phase::Writing);
    else if (parser_.headersDone())
        enter(Phase::Body);
    else if (parser_.hasPartialRequest() || !served_)
        enter(Phase::Headers);
    else
        enter(Phase::Idle);
}

void WebConnection::drop() {
    // Set before abort(), whose signals may run other code at once. Deletion is deferred, since
    // this can be called from a signal of the socket itself.
    dropped_ = true;
    socket_->abort();
    deleteLater();
}

void WebConnection::readSome() {
    if (phase_ == Phase::Closing || phase_ == Phase::Streaming) {
        socket_->readAll(); // nothing more is answered on it
        return;
    }
    // While much of the answers waits to be sent, further requests wait in the socket.
    if (socket_->bytesToWrite() > server_->limits_.maxPendingWriteBytes) return;
    parser_.feed(socket_->readAll());
    serve();
}

// Answers requests that arrived together, in order, until the parser needs more bytes, the
// connection changes to Closing or Streaming, or too much output is pending. The rest stays in the
// parser for the call from written().
void WebConnection::serve() {
    while (phase_ != Phase::Closing && phase_ != Phase::Streaming &&
           socket_->bytesToWrite() <= server_->limits_.maxPendingWriteBytes) {
        const HttpRequestParser::State state = parser_.parse();
        if (state == HttpRequestParser::State::NeedMore) {
            // Sent at most once per request: parse() may ask for more bytes many times while one
            // body arrives.
            if (parser_.wantsContinue() && !sentContinue_) {
                socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
                sentContinue_ = true;
            }
            break;
        }
        if (state == HttpRequestParser::State::Failed) {
            // The request could not be read, so an empty one stands in; its empty method keeps
            // respond() from looking at its headers. The connection is closed because the start of
            // the next request is no longer known.
            HttpRequest none;
            respond(none,
                    HttpResponse::text(parser_.failureStatus(), parser_.failureReason() + u'\n'),
                    true);
            break;
        }
        HttpRequest request = parser_.take();
        sentContinue_ = false;
        handle(request, parser_.closeAfter());
    }
    updatePhase();
}

void WebConnection::handle(HttpRequest& request, bool close) {
    // Filled in before answer(), so that handlers can rely on them.
    request.peer = socket_->peerAddress();
    request.secure = secure_;
    HttpStreamHandler stream;
    HttpResponse response = server_->answer(request, &stream);
    served_ = true;
    // When answer() has set a stream handler, the response it returned is empty and is ignored.
    if (stream)
        startStream(request, stream);
    else
        respond(request, std::move(response), close);
}

void WebConnection::respond(const HttpRequest& request, HttpResponse response, bool close) {
    // A handler that sets Content-Encoding itself has its body left alone. HEAD is compressed as
    // well, so that its Content-Length equals that of the matching GET.
    if (!request.method.isEmpty() && acceptsGzip(request) && !response.body.isEmpty() &&
        !hasHeader(response, "Content-Encoding")) {
        const QByteArray packed = gzip(response.body);
        if (!packed.isEmpty()) {
            response.body = packed;
            response.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
        }
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      reasonPhrase(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    // The body depends on Accept-Encoding, and a cache must not give a compressed copy to a client
    // that cannot read it.
    if (!hasHeader(response, "Vary")) head += "Vary: Accept-Encoding\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (close) head += "Connection: close\r\n";
    head += "\r\n";
    socket_->write(head);
    // HEAD gets the headers, with the length of the body it does not get.
    if (request.method != "HEAD") socket_->write(response.body);
    if (close) closeGracefully();
}

void WebConnection::startStream(const HttpRequest& request, const HttpStreamHandler& handler) {
    // There is no Content-Length: the end of the stream is the end of the connection, hence
    // "Connection: close".
    socket_->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                   "Cache-Control: no-cache\r\nConnection: close\r\n\r\n");
    // Must precede the handler, which may send at once; sendPiece() discards pieces in other
    // phases.
    enter(Phase::Streaming);
    auto* stream = new ConnectionStream(this, server_);
    stream_ = stream;
    handler(request, stream);
}

void WebConnection::sendPiece(const QByteArray& piece) {
    if (phase_ == Phase::Streaming) socket_->write(piece);
}

void WebConnection::closeGracefully() {
    if (phase_ == Phase::Closing) return;
    // The phase changes before the disconnect, because the socket may signal at once and a second
    // call must find Closing. Bytes already written are still sent; the idle limit ends the wait
    // if the client does not take them.
    enter(Phase::Closing);
    socket_->disconnectFromHost();
}

void WebConnection::written() {
    if (phase_ == Phase::Writing) {
        // Restarted here by hand, because enter() does nothing while the phase stays the same.
        timer_.start(timeoutFor(phase_)); // a reader that makes progress is no idle one
        if (socket_->bytesToWrite() == 0) {
            // Leaves Writing first, so that the next phase gets its own limit before more requests
            // are read.
            updatePhase();
            // Requests that waited while the answers were sent.
            if (socket_->bytesAvailable() > 0)
                readSome();
            else
                serve();
        }
    }
}

WebServer::WebServer(QObject* parent) : QObject(parent) {
    acceptRetry_.setSingleShot(true);
    // One timer serves all listeners; acceptFailed() starts it after pausing the one that failed.
    connect(&acceptRetry_, &QTimer::timeout, this, [this] {
        for (QTcpServer* listener : listeners_)
            listener->resumeAccepting();
    });
}

WebServer::~WebServer() {
    // A copy, because each destructor calls forget(), which changes connections_. They are deleted
    // here rather than as QObject children, since that would happen only after connections_ itself
    // is gone.
    const std::vector<WebConnection*> all = connections_;
    for (WebConnection* connection : all)
        delete connection;
}

void WebServer::route(const QByteArray& method, const QString& path, HttpHandler handler) {
    // A second handler for the same method and path replaces the first.
    exact_[path][method] = std::move(handler);
}

void WebServer::routePrefix(const QByteArray& method, const QString& prefix, HttpHandler handler) {
    // Order matters only for equal method and prefix: findHandler() then keeps the one registered
    // first.
    prefixes_.push_back({method, prefix, std::move(handler)});
}

void WebServer::routeStream(const QString& path, HttpStreamHandler handler) {
    streams_[path] = std::move(handler);
}

// Can be called once per address; port(n) counts only the successful calls. On failure the reason
// is saved before the listener that holds it is deleted.
bool WebServer::listen(const QHostAddress& address, quint16 port) {
    auto* listener = new Listener([this](qintptr descriptor) { adopt(descriptor); }, this);
    listener->setListenBacklogSize(ListenBacklog);
    if (!listener->listen(address, port)) {
        error_ = listener->errorString();
        delete listener;
        return false;
    }
    connect(listener, &QTcpServer::acceptError, this, [this, listener] { acceptFailed(listener); });
    listeners_.push_back(listener);
    return true;
}

quint16 WebServer::port(int n) const {
    return n < int(listeners_.size()) ? listeners_[size_t(n)]->serverPort() : 0;
}

// Takes over the descriptor: it ends up in a WebConnection or is closed here.
void WebServer::adopt(qintptr descriptor) {
    acceptBackoffMs_ = AcceptBackoffFirstMs;
    acceptedSinceFailure_ = true;
    // Recovery is announced only after a stretch without failures, so alternating success and
    // failure does not emit the two signals in turn.
    if (acceptFailing_ && sinceAcceptFailed_.hasExpired(AcceptRecoveredAfterMs)) {
        acceptFailing_ = false;
        Q_EMIT acceptRecovered();
    }
    // At the limit a droppable connection makes way for the new one; if there is none, the
    // newcomer is closed without an answer.
    if (openConnections() >= limits_.maxConnections && !makeRoom()) {
        ++refused_;
        ::close(int(descriptor));
        return;
    }
    QTcpSocket* socket = config_.tls ? new QSslSocket : new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        return;
    }
    // The connection is created before the handshake starts, so its signals are connected and its
    // time limit is already running.
    connections_.push_back(new WebConnection(this, socket, config_.tls.has_value()));
    if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
        tls->setSslConfiguration(*config_.tls);
        tls->startServerEncryption();
    }
}

// Drops the connection that has waited longest among the droppable ones. abort() releases its
// descriptor at once, although the object itself is deleted later.
bool WebServer::makeRoom() {
    WebConnection* oldest = nullptr;
    for (WebConnection* c : connections_)
        if (c->droppable() && (!oldest || c->waitingSinceMs() < oldest->waitingSinceMs()))
            oldest = c;
    if (!oldest) return false;
    ++dropped_;
    oldest->drop();
    return true;
}

void WebServer::forget(WebConnection* connection) {
    connections_.erase(std::remove(connections_.begin(), connections_.end(), connection),
                       connections_.end());
}

// True when this process has no descriptor left (a failed accept may be an earlier pass's).
bool descriptorsExhausted() {
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // ENFILE, the table of the whole system being full, counts as well; other errors do not.
    if (probe < 0) return errno == EMFILE || errno == ENFILE;
    ::close(probe);
    return false;
}

// Qt stops accepting on a failed accept; accepting starts again after a pause that grows
// while it keeps failing. An idle connection of ours gives its descriptor back meanwhile, but
// not one accepted in the same pass: it is answered first.
void WebServer::acceptFailed(QTcpServer* listener) {
    listener->pauseAccepting();
    // Whether a connection was accepted since the last failure. If so and descriptors are
    // available, the error is an old one and accepting resumes on the next pass of the loop.
    const bool progressed = acceptedSinceFailure_;
    acceptedSinceFailure_ = false;
    const bool exhausted = descriptorsExhausted();
    if (progressed && !exhausted) {
        acceptRetry_.start(0); // the error of an earlier pass, told again
        return;
    }
    ++acceptFailures_;
    sinceAcceptFailed_.start();
    // Emitted once per period of trouble; adopt() ends it with acceptRecovered().
    if (!acceptFailing_) {
        acceptFailing_ = true;
        Q_EMIT acceptFailing(listener->errorString());
    }
    // Another listener has already started the pause; without this return its failure would
    // lengthen the same wait again.
    if (acceptRetry_.isActive()) return;
    // A descriptor given back by an idle client is taken at once by the next in the queue.
    if (exhausted && !progressed && makeRoom()) {
        acceptRetry_.start(0);
        return;
    }
    // The pause is used first and doubled afterwards, up to AcceptBackoffLongestMs; the next
    // accepted connection sets it back to the first value.
    acceptRetry_.start(acceptBackoffMs_);
    acceptBackoffMs_ = std::min(acceptBackoffMs_ * 2, AcceptBackoffLongestMs);
}

int WebServer::openConnections() const {
    return int(std::count_if(connections_.begin(), connections_.end(),
                             [](const WebConnection* c) { return c->counted(); }));
}

int WebServer::streamCount() const {
    return int(std::count_if(connections_.begin(), connections_.end(),
                             [](const WebConnection* c) { return c->streaming(); }));
}

WebServer::Verdict WebServer::authorize(HttpRequest& request) {
    const QByteArray header = request.header("Authorization");
    if (!header.startsWith("Basic ")) return Verdict::Denied;
    const auto decoded = QByteArray::fromBase64Encoding(header.mid(6).trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return Verdict::Denied;
    // The first colon ends the name, so a password may contain colons: "jan:a:b" is the user "jan"
    // with the password "a:b".
    const qsizetype colon = decoded.decoded.indexOf(':');
    if (colon < 0) return Verdict::Denied;
    const QString user = QString::fromUtf8(decoded.decoded.left(colon));
    const auto known = config_.users.find(user);
    if (known == config_.users.end()) return Verdict::Denied;
    // Remembered by a digest of the pair, never the password itself.
    const QByteArray key = QCryptographicHash::hash(decoded.decoded + '\n' + known->second,
                                                    QCryptographicHash::Sha256);
    auto checked = checked_.find(key);
    if (checked == checked_.end()) {
        // bcrypt is slow on purpose and runs in the service's loop: a client guessing
        // passwords gets "429" beyond a few new checks a second instead of stalling it.
        if (!checksThisSecond_.isValid() || checksThisSecond_.hasExpired(1000)) {
            checksThisSecond_.start();
            checksCount_ = 0;
        }
        // Only pairs not yet remembered count, so a client whose password was checked before is
        // still let in while another one uses up the checks.
        if (checksCount_ >= MaxPasswordChecksPerSecond) return Verdict::Busy;
        ++checksCount_;
        // The whole memory is emptied when full; the cost is one new bcrypt check for each pair
        // still in use.
        if (checked_.size() >= CheckedPasswordsKept) checked_.clear();
        checked =
            checked_.emplace(key, bcryptMatches(decoded.decoded.mid(colon + 1), known->second))
                .first;
    }
    if (!checked->second) return Verdict::Denied;
    request.user = user;
    return Verdict::Allowed;
}

const HttpHandler* WebServer::findHandler(const QByteArray& method, const QString& path) const {
    const auto exact = exact_.find(path);
    // An exact path that lacks this method does not end the search; a prefix route may still serve
    // it.
    if (exact != exact_.end()) {
        const auto handler = exact->second.find(method);
        if (handler != exact->second.end()) return &handler->second;
    }
    // The longest matching prefix wins: for "/a/b/7" the prefix "/a/b/" beats "/a/", whatever the
    // order of registration.
    const PrefixRoute* best = nullptr;
    for (const PrefixRoute& r : prefixes_)
        if (r.method == method && path.startsWith(r.prefix) &&
            (!best || r.prefix.size() > best->prefix.size()))
            best = &r;
    return best ? &best->handler : nullptr;
}

QByteArray WebServer::allowedMethods(const QString& path) const {
    QList<QByteArray> methods;
    const auto exact = exact_.find(path);
    if (exact != exact_.end())
        for (const auto& [method, handler] : exact->second)
            methods << method;
    for (const PrefixRoute& r : prefixes_)
        if (path.startsWith(r.prefix)) methods << r.method;
    if (streams_.count(path)) methods << "GET";
    if (methods.contains("GET")) methods << "HEAD";
    // Sorting brings duplicates together, which unique() needs, and gives the Allow header a fixed
    // order such as "GET, HEAD, POST".
    std::sort(methods.begin(), methods.end());
    methods.erase(std::unique(methods.begin(), methods.end()), methods.end());
    return methods.join(", ");
}

bool WebServer::pathKnown(const QString& path) const {
    if (exact_.count(path) || streams_.count(path)) return true;
    return std::any_of(prefixes_.begin(), prefixes_.end(),
                       [&](const PrefixRoute& r) { return path.startsWith(r.prefix); });
}

HttpResponse WebServer::answer(HttpRequest& request, HttpStreamHandler* stream) {
    // Comes before routing, so without a valid login an unknown path gets the same 401 as a known
    // one.
    if (!config_.users.empty()) {
        const Verdict verdict = authorize(request);
        if (verdict == Verdict::Busy) {
            HttpResponse busy = HttpResponse::text(429, QStringLiteral("429 Too Many Requests\n"));
            // One second matches the window in which authorize() counts new password checks.
            busy.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("1")));
            return busy;
        }
        if (verdict == Verdict::Denied) {
            HttpResponse denied = HttpResponse::text(401, QStringLiteral("401 Unauthorized\n"));
            denied.headers.append(
                qMakePair(QByteArray("WWW-Authenticate"),
                          QByteArray("Basic realm=\"kpw58d\", charset=\"UTF-8\"")));
            return denied;
        }
    }
    // HEAD is looked up as GET, but request.method stays HEAD, by which respond() knows to leave
    // out the body.
    const bool head = request.method == "HEAD";
    const QByteArray method = head ? QByteArray("GET") : request.method;
    const auto streamRoute = streams_.find(request.path);
    if (streamRoute != streams_.end() && method == "GET") {
        // Only the headers are described; no stream is opened and none is counted.
        if (head) {
            HttpResponse r;
            r.contentType = "text/event-stream";
            return r;
        }
        // Each stream holds its connection for an unlimited time and cannot be dropped to make
        // room, hence a limit of its own.
        if (streamCount() >= limits_.maxStreams)
            return HttpResponse::text(503, QStringLiteral("503 za dużo strumieni\n"));
        *stream = streamRoute->second;
        return {};
    }
    if (const HttpHandler* handler = findHandler(method, request.path)) {
        // An exception must not escape into the Qt event loop, so it becomes a 500 for this
        // request alone.
        try {
            return (*handler)(request);
        } catch (const std::exception& e) {
            return HttpResponse::text(500,
                                      QStringLiteral("500 %1\n").arg(QString::fromUtf8(e.what())));
        }
    }
    // The path exists but not for this method, so the client gets 405 with the methods that would
    // work, not 404.
    if (pathKnown(request.path)) {
        HttpResponse r = HttpResponse::text(405, QStringLiteral("405 Method Not Allowed\n"));
        r.headers.append(qMakePair(QByteArray("Allow"), allowedMethods(request.path)));
        return r;
    }
    return HttpResponse::text(404, QStringLiteral("404 Not Found\n"));
}

} // namespace kpw
