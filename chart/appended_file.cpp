// SPDX-License-Identifier: GPL-3.0-or-later
#include "appended_file.h"

#include "retry.h"
#include "system_error_text.h"
#include "unique_fd.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kpw::chart {
namespace {

// The file is read in pieces that stay in the processor's cache while they are parsed.
constexpr qint64 ChunkBytes = 256 << 10;
// The first bytes of the file (the header and a few records) and the last bytes read are kept
// and compared at each read: a file rewritten in place under the same identity (an editor that
// saves over it) differs there.
constexpr qsizetype HeadBytes = 4096;
constexpr qsizetype TailBytes = 256;
// A hole of a sparse file (`truncate -s 1T` on a log) is zero bytes the file system does not
// store. Zeros hold no line end, so past the first MaxLineBytes of them the readers skip, and
// past RefuseAfterBytes a file without records has been refused: only that much of a longer
// hole is handed on, the rest is not read.
constexpr qint64 HoleFeedBytes = RefuseAfterBytes + MaxLineBytes;

// The context of this file's texts in the translation.
struct ReadError {
    Q_DECLARE_TR_FUNCTIONS(ReadError)
};

// The system's error text in Polish for the errors a user meets.
QString errorText(int error) {
    switch (error) {
    case ENOENT:
        return ReadError::tr("nie ma takiego pliku");
    case EACCES:
    case EPERM:
        return ReadError::tr("brak uprawnień do odczytu");
    case EISDIR:
        return ReadError::tr("to jest katalog, nie plik");
    case EIO:
        return ReadError::tr("błąd wejścia-wyjścia");
    default:
        return ReadError::tr("błąd odczytu (%1)").arg(systemErrorText(error));
    }
}

ssize_t readAt(int fd, char* data, qint64 size, qint64 at) {
    return retryOnInterrupt([&] { return ::pread(fd, data, std::size_t(size), off_t(at)); });
}

} // namespace

AppendedFile::AppendedFile(QString path) : path_(std::move(path)) {}

void AppendedFile::rewind() {
    offset_ = 0;
    pending_.clear();
    head_.clear();
    tail_.clear();
    device_ = inode_ = 0;
    stopped_ = false;
}

bool AppendedFile::sameFile(int fd, qint64 size) {
    if (offset_ == 0) return true;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (quint64(st.st_dev) != device_ || quint64(st.st_ino) != inode_ || size < offset_)
        return false;
    QByteArray now(head_.size(), Qt::Uninitialized);
    if (readAt(fd, now.data(), now.size(), 0) != now.size() || now != head_) return false;
    now.resize(tail_.size());
    return readAt(fd, now.data(), now.size(), offset_ - tail_.size()) == now.size() && now == tail_;
}

void AppendedFile::readNew(const Consumer& consume, const std::function<void()>& restart) {
    // Only a regular file: opening a FIFO for reading would wait for a writer, a directory
    // holds no lines. O_NONBLOCK keeps the open of a FIFO from waiting; fstat tells the kind.
    const QByteArray name = QFile::encodeName(path_);
    const UniqueFd file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const int fd = file.get();
    if (fd < 0) {
        error_ = errorText(errno);
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error_ = errorText(errno);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        error_ = ReadError::tr("to nie jest zwykły plik");
        return;
    }
    error_.clear();
    const qint64 size = qint64(st.st_size);
    if (!sameFile(fd, size)) {
        rewind();
        if (restart) restart();
    }
    device_ = quint64(st.st_dev);
    inode_ = quint64(st.st_ino);
    if (stopped_) return;
    qint64 left = size - offset_;
    // Fewer blocks than the size takes: the file has holes.
    const bool sparse = qint64(st.st_blocks) * 512 < size;
    qint64 holeFedTo = -1; // where the part of a hole handed on ends
    qint64 holeEnd = -1;
    // One buffer for the whole read: the unfinished line kept from the last piece, then the next
    // piece of the file after it.
    std::vector<char> buffer;
    buffer.reserve(std::size_t(std::min(left, ChunkBytes) + MaxLineBytes));
    while (left > 0) {
        if (offset_ == holeFedTo) {
            // The rest of the hole: zeros, as the last bytes read were.
            offset_ = holeEnd;
            left = size - offset_;
            tail_.fill('\0');
            holeFedTo = holeEnd = -1;
            continue;
        }
        if (sparse && holeEnd < 0) {
            const off_t data = ::lseek(fd, off_t(offset_), SEEK_DATA);
            const qint64 dataAt = data >= 0 ? qint64(data) : errno == ENXIO ? size : offset_;
            if (dataAt - offset_ > HoleFeedBytes) {
                holeFedTo = offset_ + HoleFeedBytes;
                holeEnd = dataAt;
            }
        }
        const qsizetype kept = pending_.size();
        const qint64 want =
            std::min({left, ChunkBytes, holeFedTo >= 0 ? holeFedTo - offset_ : ChunkBytes});
        if (buffer.size() < std::size_t(kept + want)) buffer.resize(std::size_t(kept + want));
        std::memcpy(buffer.data(), pending_.constData(), std::size_t(kept));
        pending_.clear();
        const ssize_t got = readAt(fd, buffer.data() + kept, want, offset_);
        if (got <= 0) {
            pending_ = QByteArray(buffer.data(), kept);
            if (got < 0) error_ = errorText(errno);
            break;
        }
        const qsizetype have = kept + qsizetype(got);
        if (offset_ < HeadBytes)
            head_.append(buffer.data() + kept,
                         qsizetype(std::min<qint64>(got, HeadBytes - offset_)));
        offset_ += got;
        left -= got;
        tail_ = QByteArray(buffer.data() + have - std::min<qsizetype>(TailBytes, have),
                           std::min<qsizetype>(TailBytes, have));
        // The readers leave at most an unfinished line (shorter than MaxLineBytes) unused.
        const qsizetype used = consume(buffer.data(), have);
        if (used < 0) {
            stopped_ = true;
            return;
        }
        pending_ = QByteArray(buffer.data() + used, have - used);
    }
}

} // namespace kpw::chart
