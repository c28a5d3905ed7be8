// SPDX-License-Identifier: GPL-3.0-or-later
#include "export_target.h"

#include "history.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace kpw::chart {
namespace {

// The context of this file's texts in the translation.
struct ExportTarget {
    Q_DECLARE_TR_FUNCTIONS(ExportTarget)
};

bool isHistoryName(const QString& name) {
    // The monitor's files are found by name on systems that ignore case, too.
    return name.compare(QLatin1String(TemperatureLogName), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String(AlarmLogName), Qt::CaseInsensitive) == 0;
}

// QSaveFile follows at most this many links.
constexpr int MaxLinkDepth = 128;

// An inode number is unique only within its device, so both are compared; found keeps two failed
// lookups, all zeros, from passing as the same file.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool found = false;
};

Identity identityOf(const QString& path) {
    // stat follows symbolic links, and hard links share an inode, so every route to a file gives
    // one identity.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {st.st_dev, st.st_ino, true};
}

// Whether the file begins as the monitor's temperature log or alarm log does.
bool looksLikeHistory(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return false;
    const QByteArray start = file.read(256);
    const QByteArray header = temperatureLogHeader().toUtf8();
    if (start.startsWith(header.left(40))) return true;
    // "(date)(time)message"
    const qsizetype close = start.indexOf(")(");
    // For "(2024-01-05)(12:30:00)text" close is 11 and the search from 13 finds the second ")" at
    // 21; a missing bracket gives -1 and fails.
    return start.startsWith('(') && close > 0 && close < 16 && start.indexOf(')', close + 2) > 0;
}

} // namespace

QString refusedExportTarget(const QString& path, const QStringList& historyFiles) {
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(path);
    const QString refused =
        ExportTarget::tr(
            "Plik %1 jest dziennikiem monitora KPW58: wykres go nie nadpisze. Wybierz inną "
            "nazwę.")
            .arg(shown);
    if (isHistoryName(info.fileName())) return refused;
    // The export writes where the links lead, link by link as QSaveFile follows them, also to
    // a file that does not exist yet: a link to an alarm log not yet written would create it.
    QFileInfo link = info;
    for (int depth = 0; link.isSymLink() && depth < MaxLinkDepth; ++depth) {
        link = QFileInfo(link.symLinkTarget());
        if (isHistoryName(link.fileName())) return refused;
    }
    const Identity target = identityOf(path);
    if (!target.found) return {};
    for (const QString& history : historyFiles) {
        const Identity other = identityOf(history);
        if (other.found && other.device == target.device && other.inode == target.inode)
            return refused;
    }
    if (looksLikeHistory(path)) return refused;
    return {};
}

} // namespace kpw::chart
