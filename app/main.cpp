// SPDX-License-Identifier: GPL-3.0-or-later
#include "error_report.h"
#include "folder_presence.h"
#include "program.h"
#include "start_profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char** argv) {
    // Start options and the folder's kpw58.ini: --help and bad options end here, before any
    // window and without a display. The toolkit's own options stay for the application object.
    const kpw::StartRequest start = kpw::planStart(argc, argv);
    if (start.exitCode) return *start.exitCode;

    // One program per folder, decided before the main window creates the history files, and
    // before the display: a second start needs none to ask the first for its window and end.
    const kpw::FolderLock folderLock = kpw::FolderLock::tryAcquire(QDir::currentPath());
    if (!folderLock.acquired()) {
        const QCoreApplication core(argc, argv);
        return kpw::refuseTakenFolder(folderLock);
    }

    kpw::Application app(argc, argv);
    kpw::FolderPresence presence;
    if (!presence.listen(folderLock.canonicalFolder()))
        QTextStream(stderr) << "kpw58: drugie uruchomienie w tym folderze nie przywoła tego okna ("
                            << presence.errorText() << ")\n";

    const auto form1 = kpw::startProgram(start);
    QObject::connect(&presence, &kpw::FolderPresence::showRequested, form1.get(),
                     [window = form1.get()] { kpw::bringToFront(*window); });
    return app.exec();
}
