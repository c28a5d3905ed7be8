// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start-up up to the first paint of its main window: the program's own start,
// then quit at the first paint.
#include "error_report.h"
#include "first_paint.h"
#include "program.h"

int main(int argc, char** argv) {
    kpw::Application app(argc, argv);
    const auto form1 = kpw::startProgram();
    FirstPaintQuit quit(form1.get());
    return app.exec();
}
