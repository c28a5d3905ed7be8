#include "desktop_look.h"
#include "error_report.h"
#include "pictures.h"
#include "secondary_windows.h"
#include "unit1.h"

int main(int argc, char** argv)
{
    kpw::Application app(argc, argv);
    kpw::ApplyDesktopConventions(app);
    app.setWindowIcon(kpw::AppIconPicture());

    // The main window first, so it is the application's main window; its creation makes
    // the history files. Then the About and help windows, hidden.
    kpw::TForm1 form1(&kpw::ShowErrorReport);
    kpw::SecondaryWindows secondary = kpw::CreateSecondaryWindows(&form1);
    form1.setSecondaryWindows(secondary.all());

    form1.show();
    return app.exec();
}
