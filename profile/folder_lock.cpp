// SPDX-License-Identifier: GPL-3.0-or-later
#include "folder_lock.h"

#include "retry.h"
#include "system_error_text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kpw {

namespace {

// Takes the lock on fd without waiting: 0, or the error number.
int lockWithoutWaiting(int fd) {
    // Retries cover EINTR alone; errno is read only after a failed flock(), while it still belongs
    // to that call. EWOULDBLOCK means that another open of the same folder or file holds the lock.
    return retryOnInterrupt([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0 ? 0 : errno;
}

} // namespace

// For user id 1000 without XDG_RUNTIME_DIR the folder is kpw58-1000 under the temporary directory.
// The result of mkdir() is ignored because the folder may be there from an earlier start; the
// checks after it decide.
QString userRuntimeFolder() {
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QFileInfo(xdg).isDir()) return xdg;
    const QString own = QDir::temp().filePath(QStringLiteral("kpw58-%1").arg(::geteuid()));
    const QByteArray path = QFile::encodeName(own);
    (void)::mkdir(path.constData(), 0700);
    struct stat st {};
    // lstat() does not follow a symbolic link, so a link under this name fails S_ISDIR. Mode 0755
    // passes, 0775 is refused.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {};
    return own;
}

// 32 hex digits keep 128 bits of the hash, so the name has a fixed length and no slash however
// long the path is. Two spellings of one folder give one key only if the caller resolves links
// first.
QString folderKey(const QString& canonicalFolder) {
    return QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(canonicalFolder), QCryptographicHash::Sha256)
            .toHex()
            .left(32));
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : state_(other.state_), folder_(std::move(other.folder_)),
      canonicalFolder_(std::move(other.canonicalFolder_)), errorText_(std::move(other.errorText_)),
      fd_(std::move(other.fd_)) {
    // Copying the enum leaves the source Acquired although its descriptor has moved away, so it is
    // set to Failed here.
    other.state_ = State::Failed;
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    // Without this test, assigning a lock to itself would end its own hold.
    if (this != &other) {
        release();
        state_ = std::exchange(other.state_, State::Failed);
        folder_ = std::move(other.folder_);
        canonicalFolder_ = std::move(other.canonicalFolder_);
        errorText_ = std::move(other.errorText_);
        fd_ = std::move(other.fd_);
    }
    return *this;
}

FolderLock::~FolderLock() {
    release();
}

void FolderLock::release() {
    fd_.reset(); // closing the last descriptor ends the hold
    // Busy and Failed stay as they are, so the outcome of a failed attempt can still be reported
    // and a second call changes nothing.
    if (state_ == State::Acquired) state_ = State::Failed;
}

FolderLock FolderLock::tryAcquire(const QString& folder) {
    FolderLock lock;
    lock.folder_ = QDir(folder).absolutePath();
    lock.canonicalFolder_ = QFileInfo(lock.folder_).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist.
    if (lock.canonicalFolder_.isEmpty()) lock.canonicalFolder_ = lock.folder_;

    // O_CLOEXEC: a program started from here (a browser, a viewer) must not inherit the hold
    // and keep the folder locked after this one has ended.
    const QByteArray path = QFile::encodeName(lock.folder_);
    UniqueFd fd(retryOnInterrupt(
        [&] { return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY); }));
    int error = fd.valid() ? lockWithoutWaiting(fd.get()) : errno;
    // Closing the descriptor here sends any other lock error to the fallback below. On EWOULDBLOCK
    // it stays open and the fallback is skipped: otherwise a second program could take the lock
    // file while the first holds the folder itself.
    if (fd.valid() && error != 0 && error != EWOULDBLOCK) fd.reset();
    if (!fd.valid() && error != ENOENT && error != ENOTDIR) {
        // The folder itself cannot be locked: a lock file of the user's own stands in.
        const QString runtime = userRuntimeFolder();
        if (!runtime.isEmpty()) {
            const QByteArray file = QFile::encodeName(QDir(runtime).filePath(
                QStringLiteral("kpw58-%1.lock").arg(folderKey(lock.canonicalFolder_))));
            // The file is left in place after use: the lock belongs to the open descriptor, so an
            // existing file alone does not mean Busy.
            fd.reset(retryOnInterrupt([&] {
                return ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            }));
            error = fd.valid() ? lockWithoutWaiting(fd.get()) : errno;
        }
    }
    if (fd.valid() && error == 0) {
        lock.fd_ = std::move(fd);
        lock.state_ = State::Acquired;
        return lock;
    }
    // A new FolderLock starts as Failed, so only Busy has to be set; a descriptor still held in fd
    // closes on return.
    if (error == EWOULDBLOCK)
        lock.state_ = State::Busy;
    else
        lock.errorText_ = systemErrorText(error);
    return lock;
}

QString folderBusyMessage(const QString& folder, qint64 holderPid) {
    const QString who = holderPid > 0 ? QStringLiteral(" (proces %1)").arg(holderPid) : QString();
    // Both texts go into one arg() call, so a "%2" inside a folder name is not taken for a
    // placeholder.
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
