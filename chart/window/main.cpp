// SPDX-License-Identifier: GPL-3.0-or-later
// kpw58-wykres: the temperature log of the KPW58 monitor as a chart.
#include "chart_program.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // The usage needs no display: asked for alone, it is given before the application opens
    // one (beside other arguments the application first takes its own options out of them).
    if (argc == 2) {
        if (const auto answered =
                kpw::chart::answerWithoutWindow({QString::fromLocal8Bit(argv[1])}))
            return *answered;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kpw58-wykres"));
    int exitCode = 0;
    const auto window = kpw::chart::startChart(QApplication::arguments().mid(1), exitCode);
    if (!window) return exitCode;
    return QApplication::exec();
}
