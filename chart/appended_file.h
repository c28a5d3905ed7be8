#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace kpw::chart {

// A file that another program appends to, read from where the last read stopped. Each read
// opens the file read-only, takes what is new and closes it again; the file is never locked or
// written. A file that has become shorter than what was read is read from its start anew.
class AppendedFile {
  public:
    explicit AppendedFile(QString path);

    // Hands the new bytes, after the unfinished end of the last read, to consume, which returns
    // how many of them it used up; the rest is kept for the next read. When the file has become
    // shorter, restart is called first and the file is read from its start.
    using Consumer = std::function<qsizetype(const char* data, qsizetype size)>;
    void readNew(const Consumer& consume, const std::function<void()>& restart);

    const QString& path() const { return path_; }
    // Why the last read found nothing: the file is missing or cannot be read; empty otherwise.
    const QString& error() const { return error_; }
    // Unfinished lines that grew beyond any real line (a binary file) and were dropped.
    qint64 dropped() const { return dropped_; }
    qint64 offset() const { return offset_; }

  private:
    QString path_;
    QString error_;
    QByteArray pending_;
    qint64 offset_ = 0;
    qint64 dropped_ = 0;
};

} // namespace kpw::chart
