// SPDX-License-Identifier: GPL-3.0-or-later
// A second baseline for start-up, for information: the minimal window with one line of text,
// so that it too loads the font database before its first paint, as any window with text must.
#include "first_paint.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(823, 500);
    window.setCentralWidget(new QLabel(QStringLiteral("KPW58 v 1.0"), &window));
    window.show();
    FirstPaintQuit quit(&window);
    return app.exec();
}
