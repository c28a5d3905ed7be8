// SPDX-License-Identifier: GPL-3.0-or-later
#include "csv_export.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace kpw::chart {
namespace {

// Writes a header and one row for each record whose key lies from the first bound to the last,
// both included. Rows gather in one buffer that goes to the device whenever it reaches the flush
// size, and the remainder goes at the end.
constexpr char IsoFormat[] = "yyyy-MM-dd HH:mm:ss";
constexpr qsizetype FlushBytes = 1 << 20;

} // namespace

bool writeCsv(const TemperatureLog& log, double from, double to, QIODevice& out) {
    QByteArray text = "czas";
    const char* const prefixes[] = {"K", "TL K", "TH K"};
    for (const char* prefix : prefixes)
        for (int k = 1; k <= Channels; ++k)
            text += ',' + QByteArray(prefix) + QByteArray::number(k);
    text += '\n';
    const Records& records = log.records();
    const auto& keys = records.keys;
    const std::size_t begin =
        std::size_t(std::lower_bound(keys.begin(), keys.end(), from) - keys.begin());
    // The order must match the header's prefixes, or values land under the wrong names.
    const Quantity quantities[] = {Quantity::Measured, Quantity::Lower, Quantity::Upper};
    for (std::size_t i = begin; i < keys.size() && keys[i] <= to; ++i) {
        text += QDateTime::fromSecsSinceEpoch(qint64(keys[i]))
                    .toString(QLatin1String(IsoFormat))
                    .toLatin1();
        for (Quantity q : quantities)
            for (int k = 0; k < Channels; ++k) {
                text += ',';
                const float v = records.values[seriesIndex(q, k)][i];
                // Seven digits hide the float's widening: 0.1f is written as 0.1, not
                // 0.1000000015.
                if (!std::isnan(v)) text += QByteArray::number(double(v), 'g', 7);
            }
        text += '\n';
        if (text.size() >= FlushBytes) {
            // A short write counts as failure; pieces written earlier stay in the device.
            if (out.write(text) != text.size()) return false;
            text.clear();
        }
    }
    return out.write(text) == text.size();
}

} // namespace kpw::chart
