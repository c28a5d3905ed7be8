// SPDX-License-Identifier: GPL-3.0-or-later
// The baseline of the start-up comparison: one empty main window, shown and painted once.
#include "first_paint.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(823, 500);
    window.show();
    FirstPaintQuit quit(&window);
    return app.exec();
}
