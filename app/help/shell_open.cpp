#include "shell_open.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace kpw {

void ShellOpen(const QString& address) {
    QDesktopServices::openUrl(QUrl(address));
}

void ShellOpenFile(const QString& relativeName) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::current().absoluteFilePath(relativeName)));
}

} // namespace kpw
