// The program's start-up up to the first paint of its main window: the same steps as the
// program's main(), then quit at the first paint.
#include "desktop_look.h"
#include "error_report.h"
#include "first_paint.h"
#include "pictures.h"
#include "secondary_windows.h"
#include "unit1.h"

int main(int argc, char** argv) {
    kpw::Application app(argc, argv);
    kpw::ApplyDesktopConventions(app);
    app.setWindowIcon(kpw::AppIconPicture());

    kpw::TForm1 form1(&kpw::ShowErrorReport);
    kpw::SecondaryWindows secondary = kpw::CreateSecondaryWindows(&form1);
    form1.setSecondaryWindows(secondary.all());

    form1.show();
    FirstPaintQuit quit(&form1);
    return app.exec();
}
