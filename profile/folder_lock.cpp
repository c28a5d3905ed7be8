#include "folder_lock.h"

#include <QDir>

namespace kpw {

FolderLock::FolderLock(const QString& folder)
    : folder_(QDir(folder).absolutePath()),
      lock_(QDir(folder_).absoluteFilePath(QString::fromLatin1(LockFileName))) {}

FolderLock::Outcome FolderLock::take() {
    if (lock_.tryLock(0)) return Outcome::Taken;
    if (lock_.error() != QLockFile::LockFailedError) return Outcome::NotPossible;
    QString host;
    QString application;
    if (!lock_.getLockInfo(&holderPid_, &host, &application)) holderPid_ = 0;
    return Outcome::HeldByOther;
}

QString FolderLock::errorText() const {
    switch (lock_.error()) {
    case QLockFile::NoError:
        return {};
    case QLockFile::LockFailedError:
        return QStringLiteral("plik blokady należy do innego programu");
    case QLockFile::PermissionError:
        return QStringLiteral("brak prawa zapisu w folderze");
    case QLockFile::UnknownError:
        break;
    }
    return QStringLiteral("nieznany błąd");
}

QString FolderLock::busyMessage() const {
    const QString who = holderPid_ > 0 ? QStringLiteral(" (proces %1)").arg(holderPid_) : QString();
    return QStringLiteral("W folderze %1 pracuje już monitor KPW58%2.\n"
                          "Drugi program w tym samym folderze pomieszałby zapisy dwóch "
                          "sterowników w jednym dzienniku, więc ten program kończy pracę "
                          "i niczego w folderze nie zmienia.")
        .arg(QDir::toNativeSeparators(folder_), who);
}

} // namespace kpw
