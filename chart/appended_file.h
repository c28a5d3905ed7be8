// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace kpw::chart {

// No line of either history file comes near this many bytes: a longer line is no record. The
// readers skip such a line whole, however it arrives, so they never leave more than this unread.
inline constexpr qsizetype MaxLineBytes = 64 << 10;
// A file with no record among its first lines or bytes is no history file: it is refused
// rather than read to its end (a huge file picked by mistake, a sparse file of zeros).
inline constexpr qint64 RefuseAfterLines = 16;
inline constexpr qint64 RefuseAfterBytes = 1 << 20;

// A file that another program appends to, read from where the last read stopped. Each read
// opens the file read-only, takes what is new and closes it again; the file is never locked or
// written. The file is read from its start anew when it is no longer the file that was read:
// it became shorter, another file took its name (a rename over it, a copy by rsync, an editor's
// save) or the bytes at its start or just before the read position changed.
class AppendedFile {
  public:
    explicit AppendedFile(QString path);

    // Hands the new bytes, after the unfinished end of the last read, to consume, which returns
    // how many of them it used up (the rest is kept for the next read), or -1 to stop reading
    // (the file is not what it should be). When the file must be read anew, restart is called
    // first and the file is read from its start.
    using Consumer = std::function<qsizetype(const char* data, qsizetype size)>;
    void readNew(const Consumer& consume, const std::function<void()>& restart);
    // Forgets what was read: the next read starts at the beginning of the file.
    void rewind();

    const QString& path() const { return path_; }
    // Why the last read found nothing: the file is missing or cannot be read; empty otherwise.
    const QString& error() const { return error_; }
    qint64 offset() const { return offset_; }

  private:
    bool sameFile(int fd, qint64 size);

    QString path_;
    QString error_;
    QByteArray pending_;
    qint64 offset_ = 0;
    // Identity of the file read so far, its first bytes and the last bytes read.
    quint64 device_ = 0;
    quint64 inode_ = 0;
    QByteArray head_;
    QByteArray tail_;
    // The consumer stopped reading: nothing more is read until the file is another one.
    bool stopped_ = false;
};

} // namespace kpw::chart
