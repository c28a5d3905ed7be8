#include "shell_open.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace kpw {

void ShellOpen(const QString& address) {
    QDesktopServices::openUrl(QUrl(address));
}

bool ShellOpenFile(const QString& relativeName) {
    return QDesktopServices::openUrl(
        QUrl::fromLocalFile(QDir::current().absoluteFilePath(relativeName)));
}

} // namespace kpw
