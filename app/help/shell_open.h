// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace kpw {

// Hands a web address or a "mailto:" address to the desktop: the default browser or mail
// program opens it. Returns at once; the outcome is not looked at.
void shellOpen(const QString& address);

// Hands a history file, given by its fixed relative name, to the desktop's viewer for its
// type. The name is resolved against directory, or against the current working directory, where
// the program's history files live, when that is empty; no shell and no command line are
// involved. Returns at once, false when the desktop has no program to open it with (e.g.
// xdg-open is missing).
bool shellOpenFile(const QString& relativeName, const QString& directory = {});

} // namespace kpw
