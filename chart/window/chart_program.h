#pragma once

#include "chart_window.h"

#include <QStringList>

#include <memory>

namespace kpw::chart {

// The start of kpw58-wykres after its QApplication: the Polish texts, then the window with the
// log named on the command line (a file or a folder), else the one in the working folder, else
// one chosen in a dialog. Returns no window after --help or a wrong call, exitCode then set.
std::unique_ptr<ChartWindow> startChart(const QStringList& args, int& exitCode);

} // namespace kpw::chart
