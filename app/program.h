// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "error_report.h"
#include "guard.h"
#include "start_options.h"
#include "unit1.h"

#include <memory>

namespace kpw {

// Builds and shows the program once its application object exists: the desktop look and the
// icon, the main window first, so it is the application's main window (its creation makes the
// history files; the About and help windows are made when the menu first shows them), the
// desktop alerts and the start request's settings; then the main window is shown. The program's
// main() and the start-up probe both start through here. historyDirectory as for TForm1: the
// program leaves it empty, so its history files go to the working folder it was started in.
std::unique_ptr<TForm1> startProgram(const StartRequest& start = {},
                                     ErrorReport report = &showErrorReport,
                                     const QString& historyDirectory = {});

} // namespace kpw
