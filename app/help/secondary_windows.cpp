// SPDX-License-Identifier: GPL-3.0-or-later
#include "secondary_windows.h"

#include <QWidget>

namespace kpw {

// Passes the same owner to each constructor. The returned struct holds plain pointers, so copying
// or dropping it destroys no window.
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

// The index matches the position in SecondaryWindows::all(): 3 gives TForm5. Each call creates a
// new window.
QWidget* createSecondaryWindow(int index, QWidget* owner) {
    switch (index) {
    case 0:
        return new TForm2(owner);
    case 1:
        return new TForm3(owner);
    case 2:
        return new TForm4(owner);
    case 3:
        return new TForm5(owner);
    case 4:
        return new TForm6(owner);
    case 5:
        return new TForm7(owner);
    case 6:
        return new TForm8(owner);
    case 7:
        return new TForm9(owner);
    default:
        return nullptr;
    }
}

void showSecondaryWindow(QWidget* window) {
    // Clears only the minimised bit, so other state flags survive.
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    // raise() changes the stacking only; this asks for the keyboard focus too.
    window->activateWindow();
}

} // namespace kpw
