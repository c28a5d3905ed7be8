#include "logfile.h"

#include "errors.h"
#include "retry.h"
#include "system_error_text.h"

#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kpw {
namespace {

// O_NONBLOCK keeps a FIFO without a reader from freezing the GUI thread in open(); on a regular
// file it changes nothing.
constexpr int CommonOpenFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Reasons of our own, where the system has no error number for the refusal.
constexpr char NotRegularReason[] = "to nie jest zwykły plik";
constexpr char PlantedLinkReason[] =
    "to dowiązanie symboliczne, które mógł podłożyć inny użytkownik (należy do innego "
    "użytkownika albo leży w folderze, w którym piszą inni)";
constexpr char DanglingLinkReason[] = "to dowiązanie symboliczne do pliku, którego nie ma";

[[noreturn]] void failWith(const char* action, const char* name, const QString& reason) {
    throw HistoryError(QString::fromUtf8("Nie można %1 pliku \"%2\": %3")
                           .arg(QString::fromUtf8(action), QString::fromUtf8(name), reason));
}

[[noreturn]] void fail(const char* action, const char* name, int error) {
    failWith(action, name, systemErrorText(error));
}

[[noreturn]] void failWith(const char* action, const char* name, const char* reason) {
    failWith(action, name, QString::fromUtf8(reason));
}

// The path opened for a file of the given name: relative to the current directory at this
// moment when no directory is set. Messages name the file by its name alone.
QByteArray pathOf(const QByteArray& directory, const char* name) {
    if (directory.isEmpty()) return QByteArray(name);
    return directory + '/' + name;
}

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// A link that nobody else could have planted: the user's own, in a folder of the user's own that
// nobody else may write (a log kept on another disk). Any other link is not followed, as the
// kernel's protected_symlinks rule keeps programs from following links in sticky folders.
bool trustedLink(const QByteArray& path, const struct stat& link) {
    if (link.st_uid != ::geteuid()) return false;
    struct stat folder {};
    if (::stat(folderOf(path).constData(), &folder) != 0) return false;
    return folder.st_uid == ::geteuid() && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int openRetrying(const char* name, int flags, mode_t mode = 0) {
    return retryOnInterrupt([&] { return ::open(name, flags, mode); });
}

// Writes all of data or returns the error number; whatever a failed attempt left behind in a
// regular file is cut off again, so the file keeps the size it had before (before: the file as
// fstat(2) found it since it was opened).
int writeWhole(int fd, const QByteArray& data, const struct stat& before) {
    const char* next = data.constData();
    qsizetype left = data.size();
    int error = 0;
    while (left > 0) {
        const ssize_t written =
            retryOnInterrupt([&] { return ::write(fd, next, static_cast<size_t>(left)); });
        if (written > 0) {
            next += written;
            left -= written;
            continue;
        }
        error = (written < 0) ? errno : EIO; // no progress without an error: give up all the same
        break;
    }
    if (error != 0 && next != data.constData() && S_ISREG(before.st_mode))
        (void)::ftruncate(fd, before.st_size);
    return error;
}

// close() on Linux releases the descriptor even when interrupted, so EINTR is not a failure.
int closeChecked(int fd) {
    if (::close(fd) == 0 || errno == EINTR) return 0;
    return errno;
}

// The first content of a file made just now. When it cannot be written whole the file is empty
// again and is removed, so that the next attempt creates it afresh with its first line instead
// of keeping a file without one; fd is closed and the error thrown.
void writeFirstContentOrFail(int fd, const QByteArray& path, const char* name,
                             const QByteArray& content) {
    struct stat before {};
    const int error = ::fstat(fd, &before) != 0 ? errno : writeWhole(fd, content, before);
    if (error == 0) return;
    struct stat now {};
    if (::fstat(fd, &now) == 0 && S_ISREG(now.st_mode) && now.st_size == 0)
        (void)::unlink(path.constData());
    ::close(fd);
    fail("zapisać", name, error);
}

// Opens an existing history file for one append. Only a regular file is written, reached
// directly or through a trusted link; anything else throws with nothing written. Returns -1
// (errno ENOENT) when no entry of that name exists; opened receives the open file's fstat(2).
int openExisting(const QByteArray& path, const char* name, struct stat& opened) {
    struct stat entry {};
    if (::lstat(path.constData(), &entry) != 0) {
        if (errno == ENOENT) return -1;
        fail("otworzyć", name, errno);
    }
    int noFollow = O_NOFOLLOW;
    if (S_ISLNK(entry.st_mode)) {
        if (!trustedLink(path, entry)) failWith("otworzyć", name, PlantedLinkReason);
        if (::stat(path.constData(), &entry) != 0) {
            if (errno == ENOENT) failWith("otworzyć", name, DanglingLinkReason);
            fail("otworzyć", name, errno);
        }
        noFollow = 0;
    }
    if (S_ISDIR(entry.st_mode)) fail("otworzyć", name, EISDIR);
    // Checked before the open: opening a device or a FIFO may itself have effects.
    if (!S_ISREG(entry.st_mode)) failWith("otworzyć", name, NotRegularReason);

    const int fd = openRetrying(path.constData(), CommonOpenFlags | noFollow);
    if (fd < 0) {
        // ELOOP: a link was put in place of the file after it was looked at.
        if (errno == ELOOP) failWith("otworzyć", name, PlantedLinkReason);
        fail("otworzyć", name, errno);
    }
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        failWith("otworzyć", name, NotRegularReason);
    }
    return fd;
}

} // namespace

void appendToFile(const QByteArray& directory, const char* name, const QByteArray& line,
                  const QByteArray& firstContent) {
    const QByteArray path = pathOf(directory, name);
    struct stat opened {};
    int fd = openExisting(path, name, opened);
    bool empty = fd >= 0 && opened.st_size == 0;
    if (fd < 0) {
        // Made here only as a new file: O_EXCL follows no link, so a dangling one cannot make a
        // file elsewhere. An entry that appears in the meantime is opened as it is.
        fd = openRetrying(path.constData(), CommonOpenFlags | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno == EEXIST) {
            fd = openExisting(path, name, opened);
            if (fd < 0) fail("otworzyć", name, ENOENT);
            empty = opened.st_size == 0;
        } else if (fd < 0) {
            fail("utworzyć", name, errno);
        } else if (!firstContent.isEmpty()) {
            writeFirstContentOrFail(fd, path, name, firstContent);
            if (::fstat(fd, &opened) != 0) opened = {};
        }
    }
    // A file left empty (a crash between its making and its first content, or emptied on
    // purpose) gets its first content before the line, in the same write: still an append.
    const QByteArray whole = empty && !firstContent.isEmpty() ? firstContent + line : line;
    if (const int error = writeWhole(fd, whole, opened); error != 0) {
        ::close(fd);
        fail("zapisać", name, error);
    }
    if (const int error = closeChecked(fd); error != 0) fail("zamknąć", name, error);
}

void createFileIfMissing(const QByteArray& directory, const char* name, const QByteArray& content) {
    const QByteArray path = pathOf(directory, name);
    struct stat existing {};
    if (::lstat(path.constData(), &existing) == 0) {
        // An existing entry is left as it is, whatever it is, except that a directory is not the
        // file, and a link that leads nowhere is not followed to make a file elsewhere.
        if (S_ISLNK(existing.st_mode)) {
            if (::stat(path.constData(), &existing) != 0) {
                if (errno == ENOENT) failWith("utworzyć", name, DanglingLinkReason);
                fail("sprawdzić", name, errno);
            }
        }
        if (S_ISDIR(existing.st_mode)) fail("utworzyć", name, EISDIR);
        return;
    }
    if (errno != ENOENT) fail("sprawdzić", name, errno);

    const int fd = openRetrying(path.constData(), CommonOpenFlags | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return; // made by someone else in the meantime: left as it is
        fail("utworzyć", name, errno);
    }

    if (!content.isEmpty()) writeFirstContentOrFail(fd, path, name, content);
    if (const int error = closeChecked(fd); error != 0) fail("zamknąć", name, error);
}

} // namespace kpw
