// SPDX-License-Identifier: GPL-3.0-or-later
// Ports for the programs a test starts, without a race: each program listens on port 0 and says
// which port the kernel gave it, and the test reads that line. A port picked by the test and
// handed to a program later can be taken in between by any other socket on the machine (another
// test, an outgoing connection), which ends in "address already in use".
//
// For a port where nothing may listen, HeldPort keeps the port bound without listening: a
// connection to it is refused, and no port 0 of another socket lands on it while it is held.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTcpSocket>
#include <QTest>

namespace kpw::test {

// A started program is given this long to say its port (a sanitizer build starts slowly).
constexpr int SaidPortWaitMs = 20000;
constexpr int SaidPortPollMs = 50;

// What each program says once it listens; the first group is the port.
// kpw58-sim on standard output: "KPW58 simulator listening on 127.0.0.1:40123, serial 101".
inline const QRegularExpression SimulatorSays(u"simulator listening on [^\\s,]+:(\\d+)"_qs);
// kpw58d on standard error: "kpw58d: metryki na http://127.0.0.1:40123/metrics".
inline const QRegularExpression DaemonSays(u"http://127\\.0\\.0\\.1:(\\d+)/metrics"_qs);
// Prometheus and Alertmanager, at log level info: msg="Listening on" address=127.0.0.1:40123.
inline const QRegularExpression
    PrometheusSays(u"msg=\"Listening on\"[^\\n]* address=127\\.0\\.0\\.1:(\\d+)"_qs);

inline quint16 portIn(const QByteArray& text, const QRegularExpression& says) {
    const QRegularExpressionMatch m = says.match(QString::fromUtf8(text));
    return m.hasMatch() ? quint16(m.captured(1).toUInt()) : quint16(0);
}

// The port a program writing into the file at log says it took; 0 when it says none in time or
// ends first.
inline quint16 waitForPortInLog(const QString& log, const QRegularExpression& says,
                                const QProcess& program, int limitMs = SaidPortWaitMs) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const bool ended = program.state() == QProcess::NotRunning;
        QFile f(log);
        if (f.open(QIODevice::ReadOnly)) {
            if (const quint16 port = portIn(f.readAll(), says)) return port;
        }
        if (ended || waited.elapsed() >= limitMs) return 0;
        QTest::qWait(SaidPortPollMs);
    }
}

// The port a program says it took on channel, read as it comes; everything read from that
// channel is appended to *seen (the caller's, to look at later). 0 when it says none in time or
// ends first.
inline quint16 waitForSaidPort(QProcess& program, QProcess::ProcessChannel channel,
                               const QRegularExpression& says, QByteArray* seen,
                               int limitMs = SaidPortWaitMs) {
    QElapsedTimer waited;
    waited.start();
    const QProcess::ProcessChannel before = program.readChannel();
    program.setReadChannel(channel);
    quint16 port = 0;
    for (;;) {
        *seen += program.readAll();
        port = portIn(*seen, says);
        if (port != 0 || waited.elapsed() >= limitMs) break;
        if (!program.waitForReadyRead(SaidPortPollMs) && program.state() == QProcess::NotRunning) {
            *seen += program.readAll();
            port = portIn(*seen, says);
            break;
        }
    }
    program.setReadChannel(before);
    return port;
}

// A loopback port held bound and never listening, for as long as the object lives.
class HeldPort {
  public:
    HeldPort() { socket_.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress); }
    // 0 when no port could be bound.
    quint16 port() const { return socket_.localPort(); }

  private:
    QTcpSocket socket_;
};

} // namespace kpw::test
