// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "temperature_log.h"

#include <span>
#include <vector>

namespace kpw::chart {

// Points to draw, NaN values where the line breaks.
struct Points {
    std::vector<double> keys;
    std::vector<double> values;
    void clear() {
        keys.clear();
        values.clear();
    }
};

// A series as a band between its lowest and highest value per pixel column, for a view with
// many records per column; low and high are NaN together where the band breaks.
struct Band {
    std::vector<double> keys;
    std::vector<double> lows;
    std::vector<double> highs;
    void clear() {
        keys.clear();
        lows.clear();
        highs.clear();
    }
};

// Which records fall into which pixel column: the same for all fifteen series, so it is worked
// out once per drawing.
struct Columns {
    double from = 0;
    double to = 0;
    int count = 0;
    std::size_t begin = 0; // the records drawn, one beyond each end of the view included
    std::size_t end = 0;
    bool each = true;               // room for every record: no summaries needed
    int level = -1;                 // the summary level the columns are read from, if any
    std::vector<std::size_t> start; // per column its first record, then the end
    // What is drawn, in order, where columns hold many records: the same for every series, so
    // each series only reads its lows and highs. A stretch of records [begin, end) drawn at its
    // key (one record: the record itself), or a break (begin == end) between two records
    // across a gap.
    struct Piece {
        std::size_t begin;
        std::size_t end;
        double key;
    };
    std::vector<Piece> pieces;
};
// The columns of a view of records with the given keys and gaps (indices of the records that
// follow a gap, in order).
Columns makeColumns(std::span<const double> keys, std::span<const std::uint32_t> gapStarts,
                    double from, double to, int columns);
Columns makeColumns(const TemperatureLog& log, double from, double to, int columns);
// The left edge of column i of the view (i == columns: just past its right end), and the column
// that holds a key: one definition for the columns of records and of marks.
double columnEdge(double from, double to, int columns, int i);
int columnOf(double key, double from, double to, int columns);
void decimate(const TemperatureLog& log, int series, const Columns& columns, Points& out);
// The same columns as a band: per column one key with its low and high, single records (at the
// ends of the view, alone between gaps) with low and high equal.
void decimateBand(const TemperatureLog& log, int series, const Columns& columns, Band& out);

// The points of one series between the keys from and to on a chart the given number of pixel
// columns wide: each record where there is room for it, otherwise per column its lowest and
// highest value, so drawing a year costs no more than drawing a day. The line breaks at every
// gap in time and wherever the records hold no number. One record beyond each end is included
// so the line runs to the edge.
void decimate(const TemperatureLog& log, int series, double from, double to, int columns,
              Points& out);

// At most one mark per pixel column: the key of the first mark in each column that has any.
void decimateMarks(std::span<const double> keys, double from, double to, int columns,
                   std::vector<double>& out);

} // namespace kpw::chart
