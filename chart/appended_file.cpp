#include "appended_file.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace kpw::chart {
namespace {

constexpr qint64 ChunkBytes = 4 << 20;
// No line of either history file comes near this; more without a line end is not text.
constexpr qsizetype MaxUnfinishedLine = 64 << 10;

} // namespace

AppendedFile::AppendedFile(QString path) : path_(std::move(path)) {}

void AppendedFile::readNew(const Consumer& consume, const std::function<void()>& restart) {
    // Only a regular file: opening a FIFO for reading would wait for a writer, a directory
    // holds no lines.
    const QFileInfo info(path_);
    if (info.exists() && !info.isFile()) {
        error_ = QStringLiteral("to nie jest zwykły plik");
        return;
    }
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        error_ = file.errorString();
        return;
    }
    error_.clear();
    const qint64 size = file.size();
    if (size < offset_) {
        offset_ = 0;
        pending_.clear();
        if (restart) restart();
    }
    if (size == offset_ || !file.seek(offset_)) return;
    qint64 left = size - offset_;
    while (left > 0) {
        const qsizetype kept = pending_.size();
        const qint64 want = std::min(left, ChunkBytes);
        pending_.resize(kept + want);
        const qint64 got = file.read(pending_.data() + kept, want);
        if (got <= 0) {
            pending_.resize(kept);
            if (got < 0) error_ = file.errorString();
            break;
        }
        pending_.resize(kept + got);
        offset_ += got;
        left -= got;
        const qsizetype used = consume(pending_.constData(), pending_.size());
        pending_.remove(0, used);
        if (pending_.size() > MaxUnfinishedLine) {
            pending_.clear();
            ++dropped_;
        }
    }
}

} // namespace kpw::chart
