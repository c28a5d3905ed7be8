#pragma once

#include <QLockFile>
#include <QString>

namespace kpw {

// The lock file that keeps one program per folder: a second one would mix two controllers'
// records in one pair of history files.
inline constexpr const char* LockFileName = "kpw58.lock";

class FolderLock {
  public:
    enum class Outcome {
        Taken,       // this program works in the folder
        HeldByOther, // another program works there
        NotPossible, // no lock file can be made (a read-only folder): nothing to guard
    };

    explicit FolderLock(const QString& folder);

    // A lock left by a program that no longer runs is taken over.
    Outcome take();

    QString folder() const { return folder_; }
    // The other program's process id when take() found it; 0 when unknown.
    qint64 holderPid() const { return holderPid_; }
    QString errorText() const;

    // The message for HeldByOther, in Polish, naming the folder.
    QString busyMessage() const;

  private:
    QString folder_;
    QLockFile lock_;
    qint64 holderPid_ = 0;
};

} // namespace kpw
