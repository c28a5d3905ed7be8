// kpw58-wykres: the temperature log of the KPW58 monitor as a chart.
#include "chart_program.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kpw58-wykres"));
    int exitCode = 0;
    const auto window = kpw::chart::startChart(QApplication::arguments().mid(1), exitCode);
    if (!window) return exitCode;
    return QApplication::exec();
}
