#include "logfile.h"

#include "errors.h"
#include "retry.h"

#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kpw {
namespace {

// O_NONBLOCK keeps a FIFO without a reader from freezing the GUI thread in open(); on a regular
// file it changes nothing.
constexpr int CommonOpenFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

[[noreturn]] void fail(const char* action, const char* name, int error) {
    const QString reason = QString::fromLocal8Bit(std::generic_category().message(error));
    throw HistoryError(QString::fromUtf8("Nie można %1 pliku \"%2\": %3")
                           .arg(QString::fromUtf8(action), QString::fromUtf8(name), reason));
}

// The path opened for a file of the given name: relative to the current directory at this
// moment when no directory is set. Messages name the file by its name alone.
QByteArray pathOf(const QByteArray& directory, const char* name) {
    if (directory.isEmpty()) return QByteArray(name);
    return directory + '/' + name;
}

int openRetrying(const char* name, int flags, mode_t mode = 0) {
    return retryOnInterrupt([&] { return ::open(name, flags, mode); });
}

// Writes all of data or returns the error number; whatever a failed attempt left behind in a
// regular file is cut off again, so the file keeps the size it had before.
int writeWhole(int fd, const QByteArray& data) {
    struct stat before {};
    if (::fstat(fd, &before) != 0) return errno;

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
    const int error = writeWhole(fd, content);
    if (error == 0) return;
    struct stat now {};
    if (::fstat(fd, &now) == 0 && S_ISREG(now.st_mode) && now.st_size == 0)
        (void)::unlink(path.constData());
    ::close(fd);
    fail("zapisać", name, error);
}

} // namespace

void appendToFile(const QByteArray& directory, const char* name, const QByteArray& line,
                  const QByteArray& firstContent) {
    const QByteArray path = pathOf(directory, name);
    const char* action = "otworzyć";
    int fd = openRetrying(path.constData(), CommonOpenFlags);
    if (fd < 0 && errno == ENOENT) {
        // Made here only when no entry of that name appears in the meantime; if one does, it
        // is opened as it is.
        action = "utworzyć";
        fd = openRetrying(path.constData(), CommonOpenFlags | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno == EEXIST) {
            action = "otworzyć";
            fd = openRetrying(path.constData(), CommonOpenFlags);
        } else if (fd >= 0 && !firstContent.isEmpty()) {
            writeFirstContentOrFail(fd, path, name, firstContent);
        }
    }
    if (fd < 0) fail(action, name, errno);

    if (const int error = writeWhole(fd, line); error != 0) {
        ::close(fd);
        fail("zapisać", name, error);
    }
    if (const int error = closeChecked(fd); error != 0) fail("zamknąć", name, error);
}

void createFileIfMissing(const QByteArray& directory, const char* name, const QByteArray& content) {
    const QByteArray path = pathOf(directory, name);
    struct stat existing {};
    if (::stat(path.constData(), &existing) == 0) {
        // A directory of that name is not the file; creating over it fails below with EISDIR.
        if (!S_ISDIR(existing.st_mode)) return;
    } else if (errno != ENOENT) {
        fail("sprawdzić", name, errno);
    }

    const int fd = openRetrying(path.constData(), CommonOpenFlags | O_CREAT, 0666);
    if (fd < 0) fail("utworzyć", name, errno);

    if (!content.isEmpty()) writeFirstContentOrFail(fd, path, name, content);
    if (const int error = closeChecked(fd); error != 0) fail("zamknąć", name, error);
}

} // namespace kpw
