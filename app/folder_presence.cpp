// SPDX-License-Identifier: GPL-3.0-or-later
#include "folder_presence.h"

#include "folder_lock.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QTimer>
#include <QWidget>

namespace kpw {

namespace {

// How long the running program waits for a caller's request line before it drops the caller.
constexpr int RequestReadMs = 2000;
// A request and an answer are one short line each; a longer one is no caller of ours.
constexpr qsizetype MaxLineBytes = 64;

// The newline is part of the request: the listener acts only on a complete line and compares it
// whole. For process 1234 the reply is "ok 1234" and a newline.
const QByteArray ShowRequest = QByteArrayLiteral("pokaz\n");
const QByteArray AnswerPrefix = QByteArrayLiteral("ok ");

// The milliseconds left until the deadline, for a waitFor call; at least one try.
int remaining(const QDeadlineTimer& deadline) {
    return int(std::max<qint64>(deadline.remainingTime(), 0));
}

} // namespace

FolderPresence::FolderPresence(QObject* parent) : QObject(parent) {
    // Only this user may ask.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &FolderPresence::answer);
}

QString FolderPresence::socketPath(const QString& canonicalFolder) {
    const QString dir = userRuntimeFolder();
    if (dir.isEmpty()) return {};
    return QDir(dir).filePath(QStringLiteral("kpw58-%1.sock").arg(folderKey(canonicalFolder)));
}

bool FolderPresence::listen(const QString& canonicalFolder) {
    const QString path = socketPath(canonicalFolder);
    if (path.isEmpty()) {
        error_ = QStringLiteral("brak katalogu na gniazdo lokalne");
        return false;
    }
    // A socket left by an earlier holder that ended without removing it.
    QLocalServer::removeServer(path);
    if (!server_.listen(path)) {
        error_ = server_.errorString();
        return false;
    }
    return true;
}

QString FolderPresence::errorText() const {
    return error_;
}

void FolderPresence::answer() {
    while (QLocalSocket* caller = server_.nextPendingConnection())
        serve(caller);
}

// One caller: its request line is read as it comes; a whole line, a hang-up, a line of no
// caller of ours or the time limit ends it.
void FolderPresence::serve(QLocalSocket* caller) {
    connect(caller, &QLocalSocket::disconnected, caller, &QObject::deleteLater);
    QTimer::singleShot(RequestReadMs, caller, [caller] { caller->abort(); });
    auto readRequest = [this, caller] {
        if (!caller->canReadLine() && caller->bytesAvailable() < MaxLineBytes) return;
        disconnect(caller, &QLocalSocket::readyRead, this, nullptr);
        const QByteArray line = caller->readLine(MaxLineBytes);
        if (line != ShowRequest) {
            caller->abort();
            return;
        }
        caller->write(AnswerPrefix + QByteArray::number(QCoreApplication::applicationPid()) + '\n');
        caller->disconnectFromServer(); // after what was written has gone out
        Q_EMIT showRequested();
    };
    connect(caller, &QLocalSocket::readyRead, this, readRequest);
    readRequest();
}

FolderPresence::Answer FolderPresence::askToShow(const QString& canonicalFolder, int timeoutMs) {
    Answer result;
    const QString path = socketPath(canonicalFolder);
    if (path.isEmpty()) return result;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(remaining(deadline))) return result;
    socket.write(ShowRequest);
    if (!socket.waitForBytesWritten(remaining(deadline))) return result;
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() >= MaxLineBytes ||
            !socket.waitForReadyRead(remaining(deadline)))
            return result;
    }
    const QByteArray line = socket.readLine(MaxLineBytes).trimmed();
    if (!line.startsWith(AnswerPrefix.trimmed())) return result;
    result.reached = true;
    result.pid = line.mid(AnswerPrefix.size()).toLongLong();
    return result;
}

void bringToFront(QWidget& window) {
    if (window.isMinimized()) window.showNormal();
    window.show();
    window.raise();
    window.activateWindow();
    if (!window.isActiveWindow()) QApplication::alert(&window);
}

} // namespace kpw
