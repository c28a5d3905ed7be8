// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every exporter tells about its own process, in the Prometheus text format, appended to
// the controllers' metrics: start time, CPU seconds, memory, open and maximum descriptors
// (process_*), and kpw58_build_info with the version.

#include <QByteArray>
#include <QString>

namespace kpw {

// The program's version, as the build names it ("1.0").
QString serviceVersion();
// "kpw58d 1.0 (Qt 6.4.2)": what --version prints.
QString serviceVersionLine();

// The process_* families and kpw58_build_info of this process as they stand now.
QByteArray processMetricsText();

} // namespace kpw
