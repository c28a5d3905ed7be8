// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell_open.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace kpw {

// QUrl needs the scheme in the address: without "https:" or "mailto:" it yields a relative URL.
void shellOpen(const QString& address) {
    QDesktopServices::openUrl(QUrl(address));
}

bool shellOpenFile(const QString& relativeName, const QString& directory) {
    // absoluteFilePath() returns an already absolute name unchanged, ignoring the folder.
    const QDir folder = directory.isEmpty() ? QDir::current() : QDir(directory);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder.absoluteFilePath(relativeName)));
}

} // namespace kpw
