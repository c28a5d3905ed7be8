#include "desktop_alerts.h"
#include "desktop_look.h"
#include "error_report.h"
#include "pictures.h"
#include "secondary_windows.h"
#include "start_profile.h"
#include "unit1.h"

#include <QDir>

int main(int argc, char** argv) {
    // Start options and the folder's kpw58.ini: --help and bad options end here, before any
    // window and without a display.
    const kpw::StartRequest start = kpw::PlanStart(argc, argv);
    if (start.exitCode) return *start.exitCode;

    kpw::Application app(argc, argv);
    kpw::ApplyDesktopConventions(app);
    app.setWindowIcon(kpw::AppIconPicture());

    // One program per folder, decided before the main window creates the history files.
    kpw::FolderLock folderLock(QDir::currentPath());
    if (!kpw::TakeWorkingFolder(folderLock)) return kpw::ExitFolderBusy;

    // The main window first, so it is the application's main window; its creation makes
    // the history files. Then the About and help windows, hidden.
    kpw::TForm1 form1(&kpw::ShowErrorReport);
    kpw::SecondaryWindows secondary = kpw::CreateSecondaryWindows(&form1);
    form1.setSecondaryWindows(secondary.all());
    kpw::SetUpDesktopAlerts(app.arguments(), form1.history(), &form1);

    kpw::ApplyStartRequest(form1, start);
    form1.show();
    return app.exec();
}
