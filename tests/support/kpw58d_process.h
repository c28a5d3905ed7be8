// SPDX-License-Identifier: GPL-3.0-or-later
// kpw58d run as a process by a test: its stderr collected, its metrics scraped on loopback.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <functional>
#include <utility>

namespace kpw58d_test {

inline constexpr int StartWaitMs = 10000;

inline QString program() {
    return QString::fromLocal8Bit(qgetenv("KPW58D"));
}

inline bool writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// One controller's section on loopback.
inline QByteArray section(const QByteArray& name, int port, const QByteArray& more = {}) {
    return "[" + name + "]\nadres=127.0.0.1\nport=" + QByteArray::number(port) +
           "\nnr-seryjny=1\n" + more;
}

// GET /metrics on loopback: the body, empty when nothing answers.
inline QByteArray scrape(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(StartWaitMs)) return {};
    socket.write("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray all;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < StartWaitMs && socket.waitForReadyRead(StartWaitMs)) {
        all += socket.readAll();
        const qsizetype end = all.indexOf("\r\n\r\n");
        const qsizetype at = all.indexOf("Content-Length: ");
        if (end < 0 || at < 0) continue;
        const qsizetype length = all.mid(at + 16, all.indexOf("\r\n", at) - at - 16).toLongLong();
        if (all.size() >= end + 4 + length) return all.mid(end + 4);
    }
    return {};
}

// The value of one sample ("name{labels}") in a scrape; empty when there is none.
inline QByteArray sample(const QByteArray& metrics, const QByteArray& series) {
    for (const QByteArray& line : metrics.split('\n'))
        if (line.startsWith(series + ' ')) return line.mid(series.size() + 1);
    return {};
}

// One running kpw58d, listening on a port of its choice on loopback.
class Daemon {
  public:
    explicit Daemon(const QStringList& arguments,
                    std::function<void()> childModifier = std::function<void()>())
        : Daemon(arguments, QProcessEnvironment::systemEnvironment(), std::move(childModifier)) {}
    Daemon(const QStringList& arguments, const QProcessEnvironment& environment,
           std::function<void()> childModifier = std::function<void()>()) {
        process_.setProcessEnvironment(environment);
        process_.setProgram(program());
        process_.setArguments(
            arguments + QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.setStandardOutputFile(QProcess::nullDevice());
        if (childModifier) process_.setChildProcessModifier(childModifier);
        process_.start();
    }
    ~Daemon() { stop(); }
    // The metrics port from the start message; 0 when the program did not get there.
    quint16 waitForPort() {
        if (port_ != 0) return port_;
        static const QRegularExpression listening(
            QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/metrics"));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < StartWaitMs) {
            const auto m = listening.match(err());
            if (m.hasMatch()) return port_ = quint16(m.captured(1).toUInt());
            if (!process_.waitForReadyRead(100) && process_.state() == QProcess::NotRunning)
                return 0;
        }
        return 0;
    }
    QByteArray scrape() { return kpw58d_test::scrape(waitForPort()); }
    // One sample of one controller, e.g. value("kpw58_frames_total", "a").
    QByteArray value(const char* name, const QByteArray& controller) {
        return sample(scrape(), QByteArray(name) + "{controller=\"" + controller + "\"}");
    }
    QString err() {
        stderr_ += QString::fromUtf8(process_.readAllStandardError());
        return stderr_;
    }
    // Waits until stderr holds the text; false when it does not within the wait.
    bool waitForErr(const QString& text) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < StartWaitMs) {
            if (err().contains(text)) return true;
            process_.waitForReadyRead(100);
        }
        return err().contains(text);
    }
    void signal(int number) { ::kill(pid_t(process_.processId()), number); }
    // SIGTERM, and the milliseconds until the program ended (-1: it did not within the wait).
    qint64 stop() {
        if (process_.state() == QProcess::NotRunning) return 0;
        QElapsedTimer t;
        t.start();
        signal(SIGTERM);
        if (process_.waitForFinished(StartWaitMs)) return t.elapsed();
        process_.kill();
        process_.waitForFinished();
        return -1;
    }
    QProcess& process() { return process_; }

  private:
    QProcess process_;
    QString stderr_;
    quint16 port_ = 0;
};

} // namespace kpw58d_test
