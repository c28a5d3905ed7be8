#pragma once

// The chart of a controller's page: its temperature log read with the chart program's reader
// and summarised per pixel column (the reader's min/max pyramid), and its alarm log's marks.

#include "alarm_log.h"
#include "temperature_log.h"

#include <QByteArray>
#include <QString>

namespace kpw {

// A browser asks for at most this many columns, whatever its screen.
inline constexpr int MaxChartColumns = 4096;

class ConsoleChart {
  public:
    // folder: the controller's data folder with its two history files.
    explicit ConsoleChart(const QString& folder);

    // The range [from, to] (Unix seconds; both 0: the whole log) as JSON: "first" and "last"
    // (the log's extent), "from", "to", the fifteen series in the reader's order (measured
    // K1..K5, TL K1..K5, TH K1..K5), each {"keys", "lows", "highs"} with null where the line
    // breaks, and "marks" [[seconds, message], ...], at most one a column. Reads what was
    // appended since the last call first.
    QByteArray range(double from, double to, int columns);
    // Why the log shows nothing (empty when it reads).
    QString error() const { return log_.error(); }

  private:
    chart::TemperatureLog log_;
    chart::AlarmLog alarms_;
};

} // namespace kpw
