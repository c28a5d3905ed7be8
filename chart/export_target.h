// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace kpw::chart {

// Why the chart must not write its picture or export to this path, or an empty text. The chart
// never writes over a history file of any folder: a file of either history file's name, one that
// begins as a history file does, or the same file as one of the given history files (reached
// through a symbolic or hard link).
QString refusedExportTarget(const QString& path, const QStringList& historyFiles);

} // namespace kpw::chart
