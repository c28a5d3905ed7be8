// SPDX-License-Identifier: GPL-3.0-or-later
// kpw58-wykres from its start to the first complete drawing of its window, then quit: the
// program's own start (startChart) on the log in the working folder.
#include "chart_program.h"
#include "first_paint.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kpw58-wykres"));
    int exitCode = 0;
    const auto window = kpw::chart::startChart({}, exitCode);
    if (!window) return exitCode;
    FirstPaintQuit quit(window.get());
    return QApplication::exec();
}
