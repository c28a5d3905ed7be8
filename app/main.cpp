#include "error_report.h"
#include "program.h"
#include "start_profile.h"

#include <QDir>

int main(int argc, char** argv) {
    // Start options and the folder's kpw58.ini: --help and bad options end here, before any
    // window and without a display.
    const kpw::StartRequest start = kpw::planStart(argc, argv);
    if (start.exitCode) return *start.exitCode;

    kpw::Application app(argc, argv);

    // One program per folder, decided before the main window creates the history files.
    kpw::FolderLock folderLock(QDir::currentPath());
    if (!kpw::takeWorkingFolder(folderLock)) return kpw::ExitFolderBusy;

    const auto form1 = kpw::startProgram(start);
    return app.exec();
}
