// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "temperature_log.h"

#include <QIODevice>

namespace kpw::chart {

// The records between two keys as comma-separated values for spreadsheets and other tools:
// ISO 8601 local time (YYYY-MM-DD HH:MM:SS), then the measured temperature, TL and TH of
// K1..K5 with a dot as the decimal sign; a field without a number is left empty.
// Returns false when the device cannot be written.
bool writeCsv(const TemperatureLog& log, double from, double to, QIODevice& out);

} // namespace kpw::chart
