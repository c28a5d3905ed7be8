#include "folder_lock.h"

#include "retry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace kpw {

FolderLock::FolderLock(FolderLock&& other) noexcept
    : state_(other.state_), folder_(std::move(other.folder_)),
      canonicalFolder_(std::move(other.canonicalFolder_)), errorText_(std::move(other.errorText_)),
      fd_(std::exchange(other.fd_, -1)) {
    other.state_ = State::Failed;
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::exchange(other.state_, State::Failed);
        folder_ = std::move(other.folder_);
        canonicalFolder_ = std::move(other.canonicalFolder_);
        errorText_ = std::move(other.errorText_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FolderLock::~FolderLock() {
    release();
}

void FolderLock::release() {
    if (fd_ >= 0) ::close(fd_); // closing the last descriptor ends the hold
    fd_ = -1;
    if (state_ == State::Acquired) state_ = State::Failed;
}

FolderLock FolderLock::tryAcquire(const QString& folder) {
    FolderLock lock;
    lock.folder_ = QDir(folder).absolutePath();
    lock.canonicalFolder_ = QFileInfo(lock.folder_).canonicalFilePath();
    if (lock.canonicalFolder_.isEmpty()) lock.canonicalFolder_ = lock.folder_;

    // O_CLOEXEC: a program started from here (a browser, a viewer) must not inherit the hold
    // and keep the folder locked after this one has ended.
    const QByteArray path = QFile::encodeName(lock.folder_);
    const int fd = retryOnInterrupt(
        [&] { return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0) {
        lock.errorText_ = QString::fromLocal8Bit(std::generic_category().message(errno));
        return lock;
    }
    if (retryOnInterrupt([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) {
        lock.fd_ = fd;
        lock.state_ = State::Acquired;
        return lock;
    }
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
        lock.state_ = State::Busy;
    } else {
        lock.errorText_ = QString::fromLocal8Bit(std::generic_category().message(error));
    }
    return lock;
}

QString folderBusyMessage(const QString& folder, qint64 holderPid) {
    const QString who = holderPid > 0 ? QStringLiteral(" (proces %1)").arg(holderPid) : QString();
    return QStringLiteral("W folderze %1 pracuje już monitor KPW58%2.\n"
                          "Drugi program w tym samym folderze pomieszałby zapisy dwóch "
                          "sterowników w jednym dzienniku, więc ten program kończy pracę "
                          "i niczego w folderze nie zmienia.")
        .arg(QDir::toNativeSeparators(folder), who);
}

QString folderLockFailedMessage(const FolderLock& lock) {
    return QStringLiteral("Nie można zablokować folderu %1 (%2), więc nie wiadomo, czy nie "
                          "pracuje w nim inny program; ten program kończy pracę i niczego w "
                          "folderze nie zmienia.")
        .arg(QDir::toNativeSeparators(lock.folder()), lock.errorText());
}

} // namespace kpw
