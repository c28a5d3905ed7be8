// The metrics' HTTP server under bad clients: garbage, huge headers, slow and silent clients,
// more connections than it keeps. The server runs in a thread of its own here, so that the
// test's clients may block; a timer beside it stands for the polling and must keep ticking.
#include "metrics_server.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

using namespace kpw;

namespace {

constexpr int ClientWaitMs = 5000;
// Short limits so that the test sees them at work.
constexpr int TestIdleMs = 600;
constexpr int TestConnections = 16;
constexpr qint64 TestRequestBytes = 64 * 1024;
constexpr int TickMs = 10;

const QByteArray Body = "# HELP x_total y\n# TYPE x_total counter\nx_total 1\n";

// The server and a ticking timer in one thread, as the program has them.
class ServerThread {
  public:
    explicit ServerThread(int idleMs = TestIdleMs) {
        context_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(
            &context_,
            [this, idleMs] {
                server_ = new MetricsServer([] { return Body; });
                HttpLimits limits;
                limits.maxConnections = TestConnections;
                limits.maxRequestBytes = TestRequestBytes;
                limits.idleTimeoutMs = idleMs;
                limits.lifetimeMs = 10 * idleMs;
                server_->listen(QHostAddress::LocalHost, 0, limits);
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
    int openConnections() {
        int open = 0;
        QMetaObject::invokeMethod(
            &context_, [&] { open = server_->tcpServer()->openConnections(); },
            Qt::BlockingQueuedConnection);
        return open;
    }
    int refusedConnections() {
        int refused = 0;
        QMetaObject::invokeMethod(
            &context_, [&] { refused = server_->tcpServer()->refusedConnections(); },
            Qt::BlockingQueuedConnection);
        return refused;
    }

  private:
    QThread thread_;
    QObject context_;
    MetricsServer* server_ = nullptr;
    QTimer* tick_ = nullptr;
    QElapsedTimer sinceTick_;
    std::atomic<qint64> longestGap_{0};
    std::atomic<int> ticks_{0};
    std::atomic<quint16> port_{0};
};

// One request on a new connection; the whole answer, or what came before the server closed.
QByteArray ask(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(ClientWaitMs)) return "(no connection)";
    socket.write(request);
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ClientWaitMs) {
        if (socket.waitForReadyRead(100)) answer += socket.readAll();
        if (socket.state() != QAbstractSocket::ConnectedState) break;
        // One whole answer with a body of Content-Length bytes is enough.
        const qsizetype end = answer.indexOf("\r\n\r\n");
        if (end >= 0) {
            const qsizetype at = answer.toLower().indexOf("content-length:");
            if (at >= 0) {
                const qsizetype eol = answer.indexOf("\r\n", at);
                const int length = answer.mid(at + 15, eol - at - 15).trimmed().toInt();
                if (answer.size() >= end + 4 + length) break;
            }
        }
    }
    answer += socket.readAll();
    return answer;
}

QByteArray get(const QByteArray& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

} // namespace

class TestMetricsServer : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init();
    void cleanup();
    void pathsAndMethods_data();
    void pathsAndMethods();
    void badClientsLeaveItServing();
    void manyConnectionsAtOnce();
    void listenAddress_data();
    void listenAddress();

  private:
    std::unique_ptr<ServerThread> server_;
};

void TestMetricsServer::init() {
    server_ = std::make_unique<ServerThread>();
    QVERIFY(server_->port() != 0);
}

void TestMetricsServer::cleanup() {
    server_.reset();
}

void TestMetricsServer::pathsAndMethods_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    QTest::newRow("GET /metrics") << get("/metrics") << QByteArray("HTTP/1.1 200");
    QTest::newRow("with a query") << get("/metrics?x=1") << QByteArray("HTTP/1.1 200");
    QTest::newRow("root") << get("/") << QByteArray("HTTP/1.1 404");
    QTest::newRow("longer path") << get("/metrics/x") << QByteArray("HTTP/1.1 404");
    QTest::newRow("prefix") << get("/metric") << QByteArray("HTTP/1.1 404");
    QTest::newRow("other") << get("/../../etc/passwd") << QByteArray("HTTP/1.1 404");
    QTest::newRow("POST") << QByteArray("POST /metrics HTTP/1.1\r\nHost: x\r\n"
                                        "Content-Length: 3\r\n\r\nabc")
                          << QByteArray("HTTP/1.1 404");
}

void TestMetricsServer::pathsAndMethods() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    const QByteArray answer = ask(server_->port(), request);
    QVERIFY2(answer.startsWith(status), answer.left(200).constData());
    if (status.endsWith("200")) {
        QVERIFY(answer.contains("Content-Type: text/plain; version=0.0.4"));
        QVERIFY(answer.endsWith(Body));
    }
}

void TestMetricsServer::badClientsLeaveItServing() {
    const quint16 port = server_->port();
    // Garbage, a header line larger than any request, a body beyond the limit, a request that
    // stops in the middle: each ends its own connection, and the next request is served.
    const QByteArray bad[] = {
        QByteArray("\x00\xff\x13garbage\r\n\r\n", 14),
        "GET /metrics HTTP/1.1\r\nX-Huge: " + QByteArray(4 * 1024 * 1024, 'a') + "\r\n\r\n",
        "POST /metrics HTTP/1.1\r\nContent-Length: 10000000\r\n\r\n" + QByteArray(1024 * 1024, 'b'),
        "GET /metrics HTTP/1.1\r\nHost: x\r\n",
        "NOT-A-METHOD /metrics HTTP/9.9\r\n\r\n",
    };
    for (const QByteArray& request : bad) {
        const QByteArray answer = ask(port, request);
        QVERIFY2(!answer.startsWith("HTTP/1.1 200"), answer.left(100).constData());
        QVERIFY(ask(port, get("/metrics")).endsWith(Body));
    }

    // A slow client: a byte now and then, slower than the idle limit allows; and one that
    // says nothing. The server ends both, and serves others meanwhile.
    QTcpSocket slow;
    QTcpSocket silent;
    slow.connectToHost(QHostAddress::LocalHost, port);
    silent.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(slow.waitForConnected(ClientWaitMs) && silent.waitForConnected(ClientWaitMs));
    slow.write("GET /me");
    slow.flush();
    QVERIFY(ask(port, get("/metrics")).endsWith(Body));
    QTRY_VERIFY_WITH_TIMEOUT(slow.state() == QAbstractSocket::UnconnectedState &&
                                 silent.state() == QAbstractSocket::UnconnectedState,
                             20 * TestIdleMs);
    QVERIFY(ask(port, get("/metrics")).endsWith(Body));
    QTRY_COMPARE(server_->openConnections(), 0);
}

void TestMetricsServer::manyConnectionsAtOnce() {
    // Idle connections stay long enough here for every client to finish its request.
    server_ = std::make_unique<ServerThread>(ClientWaitMs * 4);
    const quint16 port = server_->port();
    constexpr int Clients = 10 * TestConnections;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < Clients; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    for (auto& c : clients)
        c->waitForConnected(ClientWaitMs);
    // Every one sends half a request and waits; the server keeps at most its bound of them.
    for (auto& c : clients)
        c->write("GET /metrics HTTP/1.1\r\n");
    for (auto& c : clients)
        c->flush();
    QTRY_COMPARE(server_->refusedConnections(), Clients - TestConnections);
    QCOMPARE(server_->openConnections(), TestConnections);
    // The ones it keeps finish their requests and are answered.
    int answered = 0;
    for (auto& c : clients) {
        if (c->state() != QAbstractSocket::ConnectedState) continue;
        c->write("\r\n");
        c->flush();
    }
    for (auto& c : clients) {
        QElapsedTimer t;
        t.start();
        QByteArray a;
        while (t.elapsed() < 2000 && !a.endsWith(Body) &&
               c->state() == QAbstractSocket::ConnectedState)
            if (c->waitForReadyRead(100)) a += c->readAll();
        a += c->readAll();
        if (a.endsWith(Body)) ++answered;
    }
    QCOMPARE(answered, TestConnections);
    clients.clear();
    QTRY_COMPARE(server_->openConnections(), 0);
    QVERIFY(ask(port, get("/metrics")).endsWith(Body));
    // The loop beside the server went on all the time (a stall would be seconds long).
    QVERIFY(server_->ticks() > 0);
    QVERIFY2(server_->longestGapMs() < 2000, qPrintable(QString::number(server_->longestGapMs())));
}

void TestMetricsServer::listenAddress_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("good");
    QTest::newRow("v4") << u"127.0.0.1:9658"_qs << true;
    QTest::newRow("v6") << u"[::1]:9658"_qs << true;
    QTest::newRow("no port") << u"127.0.0.1"_qs << false;
    QTest::newRow("empty port") << u"127.0.0.1:"_qs << false;
    QTest::newRow("signed port") << u"127.0.0.1:+1"_qs << false;
    QTest::newRow("name") << u"example:1"_qs << false;
}

void TestMetricsServer::listenAddress() {
    QFETCH(QString, text);
    QFETCH(bool, good);
    QHostAddress address;
    quint16 port = 0;
    QString problem;
    QCOMPARE(parseListenAddress(text, &address, &port, &problem), good);
    QCOMPARE(problem.isEmpty(), good);
}

QTEST_GUILESS_MAIN(TestMetricsServer)
#include "tst_metrics_server.moc"
