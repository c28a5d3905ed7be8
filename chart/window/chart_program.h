// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chart_window.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace kpw::chart {

// The answer to a call that opens no window: the usage after --help or -h (exit 0, on stdout)
// or a wrong call, more than one argument (exit 2, on stderr); nothing for a call that opens the
// chart. Needs no application object, so it answers without a display.
std::optional<int> answerWithoutWindow(const QStringList& args);

// The start of kpw58-wykres after its QApplication: the Polish texts, then the window with the
// log named on the command line (a file or a folder), else the one in the working folder, else
// one chosen in a dialog. Returns no window after --help or a wrong call, exitCode then set.
std::unique_ptr<ChartWindow> startChart(const QStringList& args, int& exitCode);

} // namespace kpw::chart
