// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "unique_fd.h"

#include <QString>

namespace kpw {

// Keeps one program per folder: a second one would mix two controllers' records in one pair of
// history files. The lock is flock(2) on the folder itself, so it puts no file in the folder,
// holds in a read-only folder too, and the kernel releases it when its holder ends in any way:
// it never goes stale. Where the folder cannot be locked so (an NFS mount emulates flock with
// write locks, which a folder cannot take; a folder without read permission), the lock is a
// file in the user's runtime directory named from the folder's canonical path, locked the
// same way: it then keeps out the user's own second program. Both the monitor and the service
// take it; no widgets here.
class FolderLock {
  public:
    enum class State {
        Acquired, // this process works in the folder
        Busy,     // another process holds the folder
        Failed,   // the folder cannot be opened to lock it (errorText says why)
    };

    FolderLock() = default;
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    // Never waits: a folder held by another process is Busy at once.
    static FolderLock tryAcquire(const QString& folder);

    State state() const { return state_; }
    bool acquired() const { return state_ == State::Acquired; }
    // The folder as the caller named it, made absolute, and the same with links resolved (the
    // one name of the folder whatever path led to it).
    QString folder() const { return folder_; }
    QString canonicalFolder() const { return canonicalFolder_; }
    // Why the lock failed, in Polish; empty otherwise.
    QString errorText() const { return errorText_; }

    // Ends the hold before the process ends (the kernel does it otherwise).
    void release();

  private:
    State state_ = State::Failed;
    QString folder_;
    QString canonicalFolder_;
    QString errorText_;
    UniqueFd fd_;
};

// The user's runtime directory ($XDG_RUNTIME_DIR); without one (a start from cron or over ssh)
// a folder of the user's own under the temporary directory that nobody else may write. Empty
// when neither can be had.
QString userRuntimeFolder();

// A short name for a folder, from its canonical path, for entries in the runtime directory.
QString folderKey(const QString& canonicalFolder);

// The message for a start that found the folder Busy, in Polish, naming the folder; holderPid
// is added when known (> 0).
QString folderBusyMessage(const QString& folder, qint64 holderPid = 0);

// The message for a folder that could not be locked.
QString folderLockFailedMessage(const FolderLock& lock);

} // namespace kpw
