#include "desktop_alerts.h"
#include "error_report.h"
#include "pictures.h"
#include "secondary_windows.h"
#include "unit1.h"

int main(int argc, char** argv)
{
    kpw::Application app(argc, argv);
    app.setWindowIcon(kpw::AppIconPicture());

    // The main window first, so it is the application's main window; its creation makes
    // the history files. Then the About and help windows, hidden.
    kpw::TForm1 form1(&kpw::ShowErrorReport);
    kpw::SecondaryWindows secondary = kpw::CreateSecondaryWindows(&form1);
    form1.setSecondaryWindows(secondary.all());
    kpw::SetUpDesktopAlerts(app.arguments(), form1.history(), &form1);

    form1.show();
    return app.exec();
}
