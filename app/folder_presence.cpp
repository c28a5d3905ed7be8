/*
 * Lets a second start reach the process that serves a folder and ask it to show its window, over a
 * local socket. Both sides derive the socket path from the canonical folder path, so they meet
 * only when they pass the same one. The listening side handles callers in answer(), replies with
 * one line holding its process id and emits showRequested. The asking side, askToShow, blocks
 * while it connects, sends and reads in turn.
 */
#include "folder_presence.h"

#include "folder_lock.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace kpw {

namespace {

// How long the running program waits for a caller's request line before it drops the caller.
constexpr int RequestReadMs = 2000;

// The newline is part of the request: the listener acts only on a complete line and compares it
// whole. For process 1234 the reply is "ok 1234" and a newline.
const QByteArray ShowRequest = QByteArrayLiteral("pokaz\n");
const QByteArray AnswerPrefix = QByteArrayLiteral("ok ");

} // namespace

FolderPresence::FolderPresence(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
    // Limits the socket to the same user; it has to be set before listen() to take effect.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &FolderPresence::answer);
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
    // A leftover socket file would make listen() fail. removeServer deletes the file even if it is
    // in use, which is why the folder's lock must be held first.
    QLocalServer::removeServer(path);
    if (server_->listen(path)) return true;
    error_ = server_->errorString();
    return false;
}

QString FolderPresence::errorText() const {
    return error_;
}

void FolderPresence::answer() {
    while (QLocalSocket* caller = server_->nextPendingConnection()) {
        connect(caller, &QLocalSocket::disconnected, caller, &QObject::deleteLater);
        // The caller deletes itself after disconnecting, and the guard then turns null for the
        // lambdas that still hold it.
        QPointer<QLocalSocket> guard(caller);
        auto readRequest = [this, guard] {
            if (!guard || !guard->canReadLine()) return;
            const QByteArray line = guard->readLine();
            if (line == ShowRequest) {
                guard->write(AnswerPrefix + QByteArray::number(QCoreApplication::applicationPid()) +
                             '\n');
                // The reply is pushed out before the signal, so the asking program does not wait
                // for the slots to finish.
                guard->flush();
                Q_EMIT showRequested();
            }
            guard->disconnectFromServer();
        };
        connect(caller, &QLocalSocket::readyRead, this, readRequest);
        QTimer::singleShot(RequestReadMs, caller, [guard] {
            if (guard) guard->abort();
        });
        // The request may have arrived before readyRead was connected, and no further signal would
        // announce it. If the line is still incomplete, this call returns and the signal or the
        // timer takes over.
        readRequest();
    }
}

FolderPresence::Answer FolderPresence::askToShow(const QString& canonicalFolder, int timeoutMs) {
    Answer result;
    const QString path = socketPath(canonicalFolder);
    if (path.isEmpty()) return result;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) return result;
    socket.write(ShowRequest);
    if (!socket.waitForBytesWritten(timeoutMs)) return result;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(timeoutMs)) return result;
    const QByteArray line = socket.readLine().trimmed();
    if (!line.startsWith(AnswerPrefix.trimmed())) return result;
    result.reached = true;
    // The prefix is three characters with its blank, so "ok 1234" leaves "1234"; text that is not
    // a number gives 0.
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
