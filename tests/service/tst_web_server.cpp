// SPDX-License-Identifier: GPL-3.0-or-later
// The service's HTTP server: requests read out of arbitrary pieces, routes, HEAD, gzip,
// pipelining, Connection: close, event streams, and bad clients (garbage, huge headers, slow and
// silent clients, more connections than it keeps). The server runs in a thread of its own here,
// so that the test's clients may block; a timer beside it stands for the polling and must keep
// ticking.
#include "http_parser.h"
#include "web_server.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include <crypt.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

using namespace kpw;

namespace {

constexpr int ClientWaitMs = 5000;
// What the server in its thread will get done (accept, drop, close), given time on a loaded
// machine.
constexpr int ServerSettleMs = 30000;
// Short limits so that the test sees them at work.
constexpr int TestHeaderMs = 600;
constexpr int TestConnections = 16;
constexpr qint64 TestBodyBytes = 64 * 1024;
constexpr int TickMs = 10;

const QByteArray Body = "# HELP x_total y\n# TYPE x_total counter\nx_total 1\n";
// Deferred answers whose client went away before them.
std::atomic<int> abandonedReplies{0};

// The routes a service would have, each answering with what tells it apart.
void addTestRoutes(WebServer& web) {
    web.route("GET", u"/metrics"_qs, [](const HttpRequest&) {
        HttpResponse r;
        r.contentType = "text/plain; version=0.0.4; charset=utf-8";
        r.body = Body;
        return r;
    });
    web.route("POST", u"/post"_qs, [](const HttpRequest& request) {
        return HttpResponse::text(201, u"got "_qs + QString::fromUtf8(request.body));
    });
    web.routePrefix("GET", u"/echo/"_qs, [](const HttpRequest& request) {
        return HttpResponse::text(200, u"echo "_qs + request.path + u' ' +
                                           request.query.queryItemValue(u"n"_qs));
    });
    web.routePrefix("GET", u"/echo/long/"_qs, [](const HttpRequest& request) {
        return HttpResponse::text(200, u"long "_qs + request.path);
    });
    web.route("GET", u"/big"_qs, [](const HttpRequest&) {
        HttpResponse r;
        for (int i = 0; i < 2000; ++i)
            r.body += "kpw58_temperature_celsius{controller=\"c" + QByteArray::number(i) +
                      "\",channel=\"K1\"} 21.5\n";
        return r;
    });
    web.routeStream(u"/events"_qs, [](const HttpRequest&, HttpEventStream* stream) {
        stream->send("data: first\n\n");
        auto* timer = new QTimer(stream);
        QObject::connect(timer, &QTimer::timeout, stream,
                         [stream] { stream->send("data: tick\n\n"); });
        timer->start(50);
    });
    // Answered ?ms= milliseconds later (0: inside the handler), as a child process would be.
    web.routeDeferred("GET", u"/later/"_qs, [](const HttpRequest& request, HttpDeferredReply* r) {
        const int ms = request.query.queryItemValue(u"ms"_qs).toInt();
        const HttpResponse answer = HttpResponse::text(200, u"later "_qs + request.path);
        QObject::connect(r, &HttpDeferredReply::abandoned, [] { ++abandonedReplies; });
        if (ms == 0) return r->finish(answer);
        QTimer::singleShot(ms, r, [r, answer] { r->finish(answer); });
    });
}

// The server and a ticking timer in one thread, as the program has them.
class ServerThread {
  public:
    explicit ServerThread(HttpLimits limits, const WebConfig& config = {}) {
        context_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(
            &context_,
            [this, limits, config] {
                server_ = new WebServer;
                server_->setLimits(limits);
                server_->setWebConfig(config);
                addTestRoutes(*server_);
                server_->listen(QHostAddress::LocalHost, 0);
                port_ = server_->port();
                tick_ = new QTimer;
                tick_->setInterval(TickMs);
                QObject::connect(tick_, &QTimer::timeout, tick_, [this] {
                    const qint64 gap = sinceTick_.restart();
                    if (gap > longestGap_) longestGap_ = gap;
                    ++ticks_;
                });
                sinceTick_.start();
                tick_->start();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread() {
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                delete tick_;
                delete server_;
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    quint16 port() const { return port_; }
    qint64 longestGapMs() const { return longestGap_; }
    int ticks() const { return ticks_; }
    // A figure read in the server's thread.
    int read(int (WebServer::*figure)() const) {
        int value = 0;
        QMetaObject::invokeMethod(
            &context_, [&] { value = (server_->*figure)(); }, Qt::BlockingQueuedConnection);
        return value;
    }

  private:
    QThread thread_;
    QObject context_;
    WebServer* server_ = nullptr;
    QTimer* tick_ = nullptr;
    QElapsedTimer sinceTick_;
    std::atomic<qint64> longestGap_{0};
    std::atomic<int> ticks_{0};
    std::atomic<quint16> port_{0};
};

HttpLimits testLimits() {
    HttpLimits limits;
    limits.maxConnections = TestConnections;
    limits.parse.maxBodyBytes = TestBodyBytes;
    limits.headerTimeoutMs = TestHeaderMs;
    limits.idleTimeoutMs = 2 * TestHeaderMs;
    limits.requestTimeoutMs = 4 * TestHeaderMs;
    return limits;
}

// One answer split into its parts.
struct Answer {
    QByteArray statusLine;
    QByteArray head; // status line and headers, lower case
    QByteArray body;
    bool whole = false;
};

// Takes one whole answer (headers and Content-Length bytes) off the front of buffer.
bool takeAnswer(QByteArray& buffer, Answer* answer) {
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return false;
    const QByteArray head = buffer.left(end).toLower();
    const qsizetype at = head.indexOf("content-length:");
    const qsizetype length =
        at < 0 ? 0 : head.mid(at + 15, head.indexOf('\n', at) - at - 15).trimmed().toLongLong();
    const bool headOnly = answer->whole; // set by the caller for HEAD
    const qsizetype total = end + 4 + (headOnly ? 0 : length);
    if (buffer.size() < total) return false;
    answer->statusLine = buffer.left(buffer.indexOf("\r\n"));
    answer->head = head;
    answer->body = buffer.mid(end + 4, total - end - 4);
    answer->whole = true;
    buffer.remove(0, total);
    return true;
}

// Sends request on socket and reads count answers (fewer when the server closes first).
QList<Answer> exchange(QTcpSocket& socket, const QByteArray& request, int count = 1,
                       bool head = false) {
    socket.write(request);
    QList<Answer> answers;
    QByteArray buffer;
    QElapsedTimer timer;
    timer.start();
    while (answers.size() < count && timer.elapsed() < ClientWaitMs) {
        Answer a;
        a.whole = head;
        if (takeAnswer(buffer, &a)) {
            answers.append(a);
            continue;
        }
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        if (socket.waitForReadyRead(100) || socket.bytesAvailable()) buffer += socket.readAll();
    }
    return answers;
}

// One request on a new connection; its answer, or a statusLine "(none)" with whatever came.
Answer ask(quint16 port, const QByteArray& request, bool head = false) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(ClientWaitMs)) return {"(no connection)", {}, {}, false};
    const QList<Answer> answers = exchange(socket, request, 1, head);
    return answers.isEmpty() ? Answer{"(none)", {}, socket.readAll(), false} : answers.first();
}

QByteArray get(const QByteArray& path, const QByteArray& extra = {}) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

QByteArray gunzip(const QByteArray& data) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return {};
    QByteArray out(1 << 22, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = inflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray("(not gzip)");
}

// What the parser makes of bytes: "METHOD path [query] body|close" per request, then
// "FAIL status" when it fails.
QStringList parsed(const QList<QByteArray>& pieces) {
    HttpRequestParser parser;
    QStringList out;
    for (const QByteArray& piece : pieces) {
        parser.feed(piece);
        for (;;) {
            const HttpRequestParser::State state = parser.parse();
            if (state == HttpRequestParser::State::NeedMore) break;
            if (state == HttpRequestParser::State::Failed) {
                out << QStringLiteral("FAIL %1").arg(parser.failureStatus());
                return out;
            }
            const HttpRequest r = parser.take();
            out << QStringLiteral("%1 %2%3 %4%5")
                       .arg(QString::fromLatin1(r.method), r.path,
                            r.query.isEmpty() ? QString() : u'?' + r.query.toString(),
                            QString::fromUtf8(r.body),
                            parser.closeAfter() ? u"|close"_qs : QString());
        }
    }
    return out;
}

} // namespace

class TestWebServer : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init();
    void cleanup();
    void parser_data();
    void parser();
    void routes_data();
    void routes();
    void headAndGzip();
    void pipelinedInOrderAndClose();
    void eventStream();
    void deferredAnswersInOrder();
    void idleConnectionsNeverLockTheScrapeOut();
    void badClientsLeaveItServing();
    void listenAddress_data();
    void listenAddress();
    void acceptWithoutDescriptorsBacksOff();
    void passwordChecksAreBounded();

  private:
    std::unique_ptr<ServerThread> server_;
};

void TestWebServer::init() {
    server_ = std::make_unique<ServerThread>(testLimits());
    QVERIFY(server_->port() != 0);
}

void TestWebServer::cleanup() {
    server_.reset();
}

void TestWebServer::parser_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("requests");
    QTest::newRow("plain GET") << get("/metrics") << QStringList{u"GET /metrics "_qs};
    QTest::newRow("query and escapes")
        << get("/a%20b?n=1&x=%C5%82") << QStringList{u"GET /a b?n=1&x=ł "_qs};
    QTest::newRow("absolute form")
        << get("http://h:1/metrics?n=2") << QStringList{u"GET /metrics?n=2 "_qs};
    QTest::newRow("body by length")
        << QByteArray("POST /p HTTP/1.1\r\nContent-Length: 5\r\n\r\nhelloGET / HTTP/1.1\r\n\r\n")
        << QStringList{u"POST /p hello"_qs, u"GET / "_qs};
    QTest::newRow("blank lines between")
        << QByteArray("GET /a HTTP/1.1\r\n\r\n\r\n\r\nGET /b HTTP/1.1\r\n\r\n")
        << QStringList{u"GET /a "_qs, u"GET /b "_qs};
    QTest::newRow("Connection: close")
        << get("/", "Connection: keep-alive, Close\r\n") << QStringList{u"GET / |close"_qs};
    QTest::newRow("HTTP/1.0 closes")
        << QByteArray("GET / HTTP/1.0\r\n\r\n") << QStringList{u"GET / |close"_qs};
    QTest::newRow("HTTP/1.0 keep-alive")
        << QByteArray("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n")
        << QStringList{u"GET / "_qs};
    QTest::newRow("garbage") << QByteArray("\x00\xff\x13garbage\r\n\r\n", 14)
                             << QStringList{u"FAIL 400"_qs};
    QTest::newRow("HTTP/2 preface")
        << QByteArray("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") << QStringList{u"FAIL 505"_qs};
    QTest::newRow("asterisk") << QByteArray("OPTIONS * HTTP/1.1\r\n\r\n")
                              << QStringList{u"FAIL 400"_qs};
    QTest::newRow("version 9.9") << QByteArray("GET / HTTP/9.9\r\n\r\n")
                                 << QStringList{u"FAIL 505"_qs};
    QTest::newRow("folded header") << get("/", "X: a\r\n b\r\n") << QStringList{u"FAIL 400"_qs};
    QTest::newRow("blank before colon")
        << get("/", "Content-Length : 3\r\n") << QStringList{u"FAIL 400"_qs};
    QTest::newRow("two lengths") << get("/", "Content-Length: 1\r\nContent-Length: 2\r\n")
                                 << QStringList{u"FAIL 400"_qs};
    QTest::newRow("signed length")
        << get("/", "Content-Length: +1\r\n") << QStringList{u"FAIL 400"_qs};
    QTest::newRow("chunked") << get("/", "Transfer-Encoding: chunked\r\n")
                             << QStringList{u"FAIL 501"_qs};
    QTest::newRow("body too large")
        << get("/", "Content-Length: 10000000\r\n") << QStringList{u"FAIL 413"_qs};
    QTest::newRow("headers too large")
        << get("/", "X: " + QByteArray(20000, 'a') + "\r\n") << QStringList{u"FAIL 431"_qs};
    QTest::newRow("endless header line")
        << QByteArray("GET / HTTP/1.1\r\nX: " + QByteArray(20000, 'a'))
        << QStringList{u"FAIL 431"_qs};
    QByteArray many = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 101; ++i)
        many += "X-" + QByteArray::number(i) + ": 1\r\n";
    QTest::newRow("too many headers") << many + "\r\n" << QStringList{u"FAIL 431"_qs};
    QTest::newRow("good, then garbage") << get("/a") + "BAD\r\n\r\n"
                                        << QStringList{u"GET /a "_qs, u"FAIL 400"_qs};
}

// Whole and a byte at a time, the parser finds the same requests.
void TestWebServer::parser() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, requests);
    QCOMPARE(parsed({bytes}), requests);
    QList<QByteArray> bytewise;
    for (const char c : bytes)
        bytewise << QByteArray(1, c);
    QCOMPARE(parsed(bytewise), requests);
}

void TestWebServer::routes_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("GET /metrics") << get("/metrics") << QByteArray("HTTP/1.1 200 OK") << Body;
    QTest::newRow("with a query") << get("/metrics?x=1") << QByteArray("HTTP/1.1 200 OK") << Body;
    QTest::newRow("longer path") << get("/metrics/x") << QByteArray("HTTP/1.1 404 Not Found")
                                 << QByteArray();
    QTest::newRow("shorter path") << get("/metric") << QByteArray("HTTP/1.1 404 Not Found")
                                  << QByteArray();
    QTest::newRow("other method") << QByteArray("DELETE /metrics HTTP/1.1\r\n\r\n")
                                  << QByteArray("HTTP/1.1 405 Method Not Allowed") << QByteArray();
    QTest::newRow("GET of a POST route")
        << get("/post") << QByteArray("HTTP/1.1 405 Method Not Allowed") << QByteArray();
    QTest::newRow("POST with body")
        << QByteArray("POST /post HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc")
        << QByteArray("HTTP/1.1 201 Created") << QByteArray("got abc");
    QTest::newRow("POST waiting for 100 Continue")
        << QByteArray("POST /post HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n")
        << QByteArray("HTTP/1.1 100 Continue") << QByteArray();
    QTest::newRow("prefix") << get("/echo/a?n=7") << QByteArray("HTTP/1.1 200 OK")
                            << QByteArray("echo /echo/a 7");
    QTest::newRow("longest prefix")
        << get("/echo/long/b") << QByteArray("HTTP/1.1 200 OK") << QByteArray("long /echo/long/b");
    QTest::newRow("prefix, escaped") << get("/echo/%6Cong/c") << QByteArray("HTTP/1.1 200 OK")
                                     << QByteArray("long /echo/long/c");
    QTest::newRow("outside every route")
        << get("/../../etc/passwd") << QByteArray("HTTP/1.1 404 Not Found") << QByteArray();
    QTest::newRow("bad request") << QByteArray("NOT A REQUEST\r\n\r\n")
                                 << QByteArray("HTTP/1.1 400 Bad Request") << QByteArray();
}

void TestWebServer::routes() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, body);
    const Answer answer = ask(server_->port(), request);
    QCOMPARE(answer.statusLine, status);
    if (!body.isEmpty()) QCOMPARE(answer.body.trimmed(), body.trimmed());
    if (status.contains(" 405 "))
        QVERIFY2(answer.head.contains("\r\nallow: "), answer.head.constData());
}

void TestWebServer::headAndGzip() {
    const quint16 port = server_->port();
    const Answer plain = ask(port, get("/big"));
    QCOMPARE(plain.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(plain.body.size() > 50000);
    QVERIFY(!plain.head.contains("content-encoding"));

    // HEAD: the same headers and length, and no body (the next answer on the connection
    // would be taken for one otherwise).
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(socket.waitForConnected(ClientWaitMs));
    const QList<Answer> head = exchange(socket, "HEAD /big HTTP/1.1\r\n\r\n", 1, /*head=*/true);
    QCOMPARE(head.size(), 1);
    QCOMPARE(head[0].statusLine, plain.statusLine);
    QVERIFY2(head[0].head.contains("content-length: " + QByteArray::number(plain.body.size())),
             head[0].head.constData());
    QCOMPARE(exchange(socket, get("/metrics")).value(0).body, Body);

    const Answer packed = ask(port, get("/big", "Accept-Encoding: deflate, gzip;q=0.5\r\n"));
    QVERIFY(packed.head.contains("content-encoding: gzip"));
    QVERIFY(packed.body.size() < plain.body.size() / 5);
    QCOMPARE(gunzip(packed.body), plain.body);
    // Refused with a weight of zero, or not named: sent as it is.
    QCOMPARE(ask(port, get("/big", "Accept-Encoding: gzip;q=0\r\n")).body, plain.body);
    QCOMPARE(ask(port, get("/big", "Accept-Encoding: br\r\n")).body, plain.body);
}

void TestWebServer::pipelinedInOrderAndClose() {
    constexpr int Requests = 1000;
    QByteArray all;
    for (int i = 0; i < Requests; ++i)
        all += get("/echo/p?n=" + QByteArray::number(i));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server_->port());
    QVERIFY(socket.waitForConnected(ClientWaitMs));
    const QList<Answer> answers = exchange(socket, all, Requests);
    QCOMPARE(answers.size(), Requests);
    for (int i = 0; i < Requests; ++i)
        QCOMPARE(answers[i].body, "echo /echo/p " + QByteArray::number(i));

    // "Connection: close": that request is answered, the one behind it is not, and the
    // server ends the connection.
    const QList<Answer> closing =
        exchange(socket, get("/echo/c?n=1", "Connection: close\r\n") + get("/echo/c?n=2"), 2);
    QCOMPARE(closing.size(), 1);
    QCOMPARE(closing[0].body, QByteArray("echo /echo/c 1"));
    QVERIFY(closing[0].head.contains("connection: close"));
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, ClientWaitMs);
}

void TestWebServer::eventStream() {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server_->port());
    QVERIFY(socket.waitForConnected(ClientWaitMs));
    const int ticksBefore = server_->ticks();
    socket.write(get("/events"));
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    // The stream outlives every time limit of a request: read past the longest, until three
    // ticks have come (bounded, for a loaded machine).
    const qint64 outlive = testLimits().requestTimeoutMs + TestHeaderMs;
    while (socket.state() == QAbstractSocket::ConnectedState &&
           timer.elapsed() < outlive + ClientWaitMs &&
           (timer.elapsed() < outlive || got.count("data: tick\n\n") < 3))
        if (socket.waitForReadyRead(100)) got += socket.readAll();
    QVERIFY2(got.startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"),
             got.left(200).constData());
    QVERIFY(got.contains("\r\n\r\ndata: first\n\n"));
    QVERIFY(got.count("data: tick\n\n") >= 3);
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    // The loop beside the server went on while the stream was open.
    QTRY_VERIFY_WITH_TIMEOUT(server_->ticks() > ticksBefore, ClientWaitMs);
    // The client goes: the stream and its connection with it.
    socket.abort();
    QTRY_COMPARE_WITH_TIMEOUT(server_->read(&WebServer::openConnections), 0, ServerSettleMs);
}

// A deferred answer holds the requests behind it on its connection, not the server: others are
// answered meanwhile; a client that goes first abandons it.
void TestWebServer::deferredAnswersInOrder() {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server_->port());
    QVERIFY(socket.waitForConnected(ClientWaitMs));
    socket.write(get("/later/a?ms=1500") + get("/echo/x?n=1") + get("/later/b?ms=0") +
                 get("/later/c?ms=100"));
    // Another connection is answered while the first waits.
    QTest::qWait(300);
    QCOMPARE(ask(server_->port(), get("/echo/y?n=2")).body, QByteArray("echo /echo/y 2"));
    QCOMPARE(socket.bytesAvailable(), 0);
    const QList<Answer> answers = exchange(socket, {}, 4);
    QCOMPARE(answers.size(), 4);
    QCOMPARE(answers[0].body, QByteArray("later /later/a"));
    QCOMPARE(answers[1].body, QByteArray("echo /echo/x 1"));
    QCOMPARE(answers[2].body, QByteArray("later /later/b"));
    QCOMPARE(answers[3].body, QByteArray("later /later/c"));
    // Not dropped for being slow: a deferred answer keeps no time limit of the connection's.
    QCOMPARE(
        exchange(socket, get("/later/d?ms=" + QByteArray::number(3 * TestHeaderMs))).value(0).body,
        QByteArray("later /later/d"));

    const int before = abandonedReplies;
    QTcpSocket gone;
    gone.connectToHost(QHostAddress::LocalHost, server_->port());
    QVERIFY(gone.waitForConnected(ClientWaitMs));
    gone.write(get("/later/e?ms=3000"));
    QVERIFY(gone.waitForBytesWritten(ClientWaitMs));
    QTest::qWait(200);
    gone.abort();
    QTRY_COMPARE(abandonedReplies.load(), before + 1);
    socket.abort();
    QTRY_COMPARE(server_->read(&WebServer::openConnections), 0);
}

void TestWebServer::idleConnectionsNeverLockTheScrapeOut() {
    // Ten times as many silent or half-sent connections as the server keeps, and longer time
    // limits than the test takes.
    HttpLimits limits = testLimits();
    limits.headerTimeoutMs = limits.idleTimeoutMs = limits.requestTimeoutMs = 60000;
    server_ = std::make_unique<ServerThread>(limits);
    const quint16 port = server_->port();
    constexpr int Idle = 200;
    // In batches well under the listen backlog, each taken by the server before the next: on a
    // loaded machine an overflowing accept queue would leave clients connected in their own
    // eyes that the server never sees.
    constexpr int Batch = 20;
    const auto accepted = [this] {
        return server_->read(&WebServer::openConnections) +
               server_->read(&WebServer::droppedConnections);
    };
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < Idle; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, port);
        if (i % 2) idle.back()->write("GET /metrics HTTP/1.1\r\n");
        if ((i + 1) % Batch != 0) continue;
        for (int j = i + 1 - Batch; j <= i; ++j)
            QVERIFY(idle[size_t(j)]->waitForConnected(ClientWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(accepted() >= i + 1, ServerSettleMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        server_->read(&WebServer::droppedConnections) >= Idle - TestConnections, ServerSettleMs);

    // A scrape on a new connection is answered (the bound is generous; bench/ measures it).
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(ask(port, get("/metrics")).body, Body);
    QVERIFY2(timer.elapsed() < ClientWaitMs, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(server_->read(&WebServer::refusedConnections), 0);
    QVERIFY(server_->read(&WebServer::openConnections) <= TestConnections);
    // A client with a request under way is not the one dropped for newcomers.
    QTcpSocket busy;
    busy.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(busy.waitForConnected(ClientWaitMs));
    busy.write("GET /metrics HTTP/1.1\r\n");
    busy.flush();
    for (int i = 0; i < TestConnections / 2; ++i)
        QCOMPARE(ask(port, get("/metrics")).body, Body);
    QCOMPARE(exchange(busy, "\r\n").value(0).body, Body);
    idle.clear();
    // The loop beside the server went on all the time (a stall would be seconds long).
    QVERIFY2(server_->longestGapMs() < 2000, qPrintable(QString::number(server_->longestGapMs())));
}

void TestWebServer::badClientsLeaveItServing() {
    const quint16 port = server_->port();
    // Garbage, a header line larger than any request, a body beyond the limit, a request that
    // stops in the middle: each ends its own connection, and the next request is served.
    const QByteArray bad[] = {
        QByteArray("\x00\xff\x13garbage\r\n\r\n", 14),
        "GET /metrics HTTP/1.1\r\nX-Huge: " + QByteArray(4 * 1024 * 1024, 'a') + "\r\n\r\n",
        "POST /post HTTP/1.1\r\nContent-Length: 10000000\r\n\r\n" + QByteArray(1024 * 1024, 'b'),
        "GET /metrics HTTP/1.1\r\nHost: x\r\n",
        "NOT-A-METHOD /metrics HTTP/9.9\r\n\r\n",
    };
    for (const QByteArray& request : bad) {
        const Answer answer = ask(port, request);
        QVERIFY2(!answer.statusLine.startsWith("HTTP/1.1 200"), answer.statusLine.constData());
        QCOMPARE(ask(port, get("/metrics")).body, Body);
    }

    // A slow client: a byte now and then, well within the idle limit each, but its headers
    // never end within their time limit; one that says nothing; one that sends half a body.
    QTcpSocket slow;
    QTcpSocket silent;
    QTcpSocket halfBody;
    for (QTcpSocket* s : {&slow, &silent, &halfBody}) {
        s->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(s->waitForConnected(ClientWaitMs));
    }
    halfBody.write("POST /post HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
    QElapsedTimer timer;
    timer.start();
    const QByteArray request = get("/metrics");
    for (int i = 0; i < request.size() && slow.state() == QAbstractSocket::ConnectedState &&
                    timer.elapsed() < ClientWaitMs;
         ++i) {
        slow.write(request.mid(i, 1));
        slow.waitForBytesWritten(100);
        QTest::qWait(TestHeaderMs / 6);
    }
    QCOMPARE(ask(port, get("/metrics")).body, Body);
    QTRY_VERIFY_WITH_TIMEOUT(slow.state() == QAbstractSocket::UnconnectedState &&
                                 silent.state() == QAbstractSocket::UnconnectedState &&
                                 halfBody.state() == QAbstractSocket::UnconnectedState,
                             20 * TestHeaderMs);
    QVERIFY(!slow.readAll().contains("x_total"));
    QCOMPARE(ask(port, get("/metrics")).body, Body);
    QTRY_COMPARE_WITH_TIMEOUT(server_->read(&WebServer::openConnections), 0, ServerSettleMs);
}

void TestWebServer::listenAddress_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("hosts"); // empty: refused
    QTest::newRow("v4") << u"127.0.0.1:9658"_qs << QStringList{u"127.0.0.1"_qs};
    QTest::newRow("every address") << u":9658"_qs << QStringList{u"any"_qs};
    QTest::newRow("localhost") << u"localhost:9658"_qs << QStringList{u"127.0.0.1"_qs, u"::1"_qs};
    QTest::newRow("v6") << u"[::1]:9658"_qs << QStringList{u"::1"_qs};
    QTest::newRow("v6 without brackets") << u"::1:9658"_qs << QStringList{};
    QTest::newRow("v4 in brackets") << u"[127.0.0.1]:9658"_qs << QStringList{};
    QTest::newRow("no port") << u"127.0.0.1"_qs << QStringList{};
    QTest::newRow("empty port") << u"127.0.0.1:"_qs << QStringList{};
    QTest::newRow("signed port") << u"127.0.0.1:+1"_qs << QStringList{};
    QTest::newRow("port too big") << u"127.0.0.1:65536"_qs << QStringList{};
    QTest::newRow("other name") << u"example:1"_qs << QStringList{};
}

void TestWebServer::listenAddress() {
    QFETCH(QString, text);
    QFETCH(QStringList, hosts);
    ListenAddress address;
    QString problem;
    QCOMPARE(parseListenAddress(text, &address, &problem), !hosts.isEmpty());
    QCOMPARE(problem.isEmpty(), !hosts.isEmpty());
    if (hosts.isEmpty()) return;
    QStringList got;
    for (const QHostAddress& h : address.hosts)
        got << (h == QHostAddress::Any ? u"any"_qs : h.toString());
    QCOMPARE(got, hosts);
    QCOMPARE(address.port, quint16(9658));
}

namespace {

// The descriptors the child process runs short of, and how long it stays short.
constexpr rlim_t ChildDescriptorLimit = 64;
constexpr int ChildShortMs = 3000;
constexpr const char* ChildVariable = "KPW58_ACCEPT_CHILD";

// The child: a server under a low descriptor limit, with every descriptor taken, for a while.
int runShortOfDescriptors() {
    const rlimit limit{ChildDescriptorLimit, ChildDescriptorLimit};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 3;
    WebServer web;
    addTestRoutes(web);
    if (!web.listen(QHostAddress::LocalHost, 0)) return 4;
    QObject::connect(&web, &WebServer::acceptFailing, &web,
                     [](const QString&) { std::fprintf(stderr, "failing\n"); });
    std::vector<int> taken;
    for (int fd = ::open("/dev/null", O_RDONLY); fd >= 0; fd = ::open("/dev/null", O_RDONLY))
        taken.push_back(fd);
    std::printf("%d\n", int(web.port()));
    std::fflush(stdout);
    QTimer::singleShot(ChildShortMs, &web, [&taken] {
        for (const int fd : taken)
            ::close(fd);
        std::fprintf(stderr, "freed\n");
    });
    return QCoreApplication::exec();
}

// User and system CPU of a process, in clock ticks.
long cpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLong() + fields[12].toLong() : -1;
}

} // namespace

// Every descriptor is taken: the accept fails, and the server waits between tries instead of
// spinning; once descriptors are free, the waiting client is answered.
void TestWebServer::acceptWithoutDescriptorsBacksOff() {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ChildVariable), u"1"_qs);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForReadyRead(ClientWaitMs));
    const quint16 port = quint16(child.readLine().trimmed().toUInt());
    QVERIFY(port != 0);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(ClientWaitMs)); // the kernel's queue takes it
    client.write(get("/metrics"));
    const long before = cpuTicks(child.processId());
    QTest::qWait(ChildShortMs / 2);
    const long spent = cpuTicks(child.processId()) - before;
    // A spinning loop burns the whole interval; waiting between tries costs next to nothing.
    const long interval = long(sysconf(_SC_CLK_TCK)) * (ChildShortMs / 2) / 1000;
    QVERIFY2(spent * 4 < interval,
             qPrintable(QStringLiteral("%1 of %2 ticks").arg(spent).arg(interval)));
    const QList<Answer> late = exchange(client, {});
    QCOMPARE(late.value(0).body, Body);
    child.kill();
    child.waitForFinished();
    const QByteArray said = child.readAllStandardError();
    QCOMPARE(said.count("failing\n"), 1);
    QVERIFY(said.contains("freed\n"));
}

// Guessed passwords cost bcrypt each: beyond a few a second they are answered 429 unchecked,
// while a password once accepted is remembered and never refused for it.
void TestWebServer::passwordChecksAreBounded() {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    QVERIFY(crypt_gensalt_rn("$2b$", 4, nullptr, 0, salt, sizeof salt));
    crypt_data data{};
    WebConfig config;
    config.users[u"prometheus"_qs] = QByteArray(crypt_r("right", salt, &data));
    server_ = std::make_unique<ServerThread>(testLimits(), config);
    auto request = [](const QByteArray& password) {
        return get("/metrics",
                   "Authorization: Basic " + ("prometheus:" + password).toBase64() + "\r\n");
    };
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server_->port());
    QVERIFY(socket.waitForConnected(ClientWaitMs));
    QCOMPARE(exchange(socket, request("right")).value(0).body, Body);
    // One write, one pass of the server's loop: far less than a second.
    constexpr int Guesses = 3 * MaxPasswordChecksPerSecond;
    QByteArray guesses;
    for (int i = 0; i < Guesses; ++i)
        guesses += request("guess" + QByteArray::number(i));
    guesses += request("right");
    const QList<Answer> answers = exchange(socket, guesses, Guesses + 1);
    QCOMPARE(answers.size(), Guesses + 1);
    QStringList statuses;
    for (const Answer& a : answers)
        statuses << QString::fromLatin1(a.statusLine.mid(9, 3));
    QStringList expected;
    for (int i = 0; i < Guesses; ++i)
        expected << (i < MaxPasswordChecksPerSecond - 1 ? u"401"_qs : u"429"_qs);
    expected << u"200"_qs;
    // The first pass checked "right" already, so one check of this second is spent.
    QCOMPARE(statuses, expected);
    QVERIFY(answers[MaxPasswordChecksPerSecond].head.contains("retry-after: 1"));
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(ChildVariable)) return runShortOfDescriptors();
    TestWebServer test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_web_server.moc"
