#include "folder_presence.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

namespace kpw {

namespace {

// How long the running program waits for a caller's request line before it drops the caller.
constexpr int RequestReadMs = 2000;

const QByteArray ShowRequest = QByteArrayLiteral("pokaz\n");
const QByteArray AnswerPrefix = QByteArrayLiteral("ok ");

// The user's runtime directory; without XDG_RUNTIME_DIR (a start from cron or over ssh) a
// folder of the user's own under the temporary directory, which nobody else may write. Empty
// when neither can be had.
QString runtimeFolder() {
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QFileInfo(xdg).isDir()) return xdg;
    const QString own = QDir::temp().filePath(QStringLiteral("kpw58-%1").arg(::geteuid()));
    const QByteArray path = QFile::encodeName(own);
    (void)::mkdir(path.constData(), 0700);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {};
    return own;
}

} // namespace

FolderPresence::FolderPresence(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &FolderPresence::answer);
}

QString FolderPresence::socketPath(const QString& canonicalFolder) {
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(canonicalFolder), QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    const QString dir = runtimeFolder();
    if (dir.isEmpty()) return {};
    return QDir(dir).filePath(QStringLiteral("kpw58-%1.sock").arg(QString::fromLatin1(digest)));
}

bool FolderPresence::listen(const QString& canonicalFolder) {
    const QString path = socketPath(canonicalFolder);
    if (path.isEmpty()) {
        error_ = QStringLiteral("brak katalogu na gniazdo lokalne");
        return false;
    }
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
        QPointer<QLocalSocket> guard(caller);
        auto readRequest = [this, guard] {
            if (!guard || !guard->canReadLine()) return;
            const QByteArray line = guard->readLine();
            if (line == ShowRequest) {
                guard->write(AnswerPrefix + QByteArray::number(QCoreApplication::applicationPid()) +
                             '\n');
                guard->flush();
                Q_EMIT showRequested();
            }
            guard->disconnectFromServer();
        };
        connect(caller, &QLocalSocket::readyRead, this, readRequest);
        QTimer::singleShot(RequestReadMs, caller, [guard] {
            if (guard) guard->abort();
        });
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
