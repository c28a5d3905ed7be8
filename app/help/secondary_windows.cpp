#include "secondary_windows.h"

#include <QWidget>

namespace kpw {

SecondaryWindows createSecondaryWindows(QWidget* owner) {
    SecondaryWindows windows;
    windows.form2 = new TForm2(owner);
    windows.form3 = new TForm3(owner);
    windows.form4 = new TForm4(owner);
    windows.form5 = new TForm5(owner);
    windows.form6 = new TForm6(owner);
    windows.form7 = new TForm7(owner);
    windows.form8 = new TForm8(owner);
    windows.form9 = new TForm9(owner);
    return windows;
}

void showSecondaryWindow(QWidget* window) {
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace kpw
