// The service's HTTP server: a scrape on a new connection with no other client, and with 200
// silent connections held open (the server keeps 64 and drops the oldest idle one for each
// newcomer); 1000 pipelined requests on one connection. The server runs in a thread of its own,
// as a client and the service's loop are apart. Compare the two scrape rows: their ratio is what
// idle clients cost a scrape.
#include "web_server.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace kpw;

namespace {

constexpr int WaitMs = 5000;

// About the text of 300 controllers.
QByteArray metricsText() {
    QByteArray text;
    for (int i = 0; i < 1500; ++i)
        text += "kpw58_temperature_celsius{controller=\"c" + QByteArray::number(i / 5) +
                "\",channel=\"K" + QByteArray::number(i % 5 + 1) + "\"} 21.5\n";
    return text;
}

class ServerThread {
  public:
    ServerThread() {
        context_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                server_ = new WebServer;
                const QByteArray body = metricsText();
                server_->route("GET", QStringLiteral("/metrics"), [body](const HttpRequest&) {
                    HttpResponse r;
                    r.body = body;
                    return r;
                });
                server_->listen(QHostAddress::LocalHost, 0);
                port_ = server_->port();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread() {
        QMetaObject::invokeMethod(
            &context_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    quint16 port() const { return port_; }

  private:
    QThread thread_;
    QObject context_;
    WebServer* server_ = nullptr;
    quint16 port_ = 0;
};

// Reads until count answers of the known body have arrived.
bool readAnswers(QTcpSocket& socket, int count, qsizetype bodySize) {
    qsizetype got = 0;
    const qsizetype wanted = qsizetype(count) * bodySize;
    qsizetype bodies = 0;
    QByteArray buffer;
    while (bodies < wanted) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(WaitMs)) return false;
        buffer += socket.readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0 || buffer.size() < end + 4 + bodySize) break;
            buffer.remove(0, end + 4 + bodySize);
            bodies += bodySize;
            ++got;
        }
    }
    return got == count;
}

void BM_ScrapeOnNewConnection(benchmark::State& state) {
    ServerThread server;
    const int idleCount = int(state.range(0));
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < idleCount; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, server.port());
        idle.back()->waitForConnected(WaitMs);
    }
    const qsizetype bodySize = metricsText().size();
    for (auto _ : state) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        socket.waitForConnected(WaitMs);
        socket.write("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
        if (!readAnswers(socket, 1, bodySize)) state.SkipWithError("no answer");
    }
}
BENCHMARK(BM_ScrapeOnNewConnection)->Arg(0)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_Pipelined1000(benchmark::State& state) {
    ServerThread server;
    QByteArray requests;
    for (int i = 0; i < 1000; ++i)
        requests += "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
    const qsizetype bodySize = metricsText().size();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    socket.waitForConnected(WaitMs);
    for (auto _ : state) {
        socket.write(requests);
        if (!readAnswers(socket, 1000, bodySize)) state.SkipWithError("answers missing");
    }
}
BENCHMARK(BM_Pipelined1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
