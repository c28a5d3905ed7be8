// SPDX-License-Identifier: GPL-3.0-or-later
#include "figures.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>

namespace kpw::inspection {
namespace {

// The gas constant in kJ/(mol·K) and 0 °C in kelvin.
constexpr double GasConstant = 8.314462618e-3;
constexpr double ZeroCelsius = 273.15;
// A record further than this many polling periods from the next one leaves a gap.
constexpr double GapPeriods = 2.0;
// The typical step between records is the median of this many steps at most.
constexpr std::size_t IntervalSample = 16384;
// The polling period assumed where the records cannot show one.
constexpr double FallbackInterval = 60.0;

// Midnight is worked out in the zone for each date, so a day with a clock change comes out as 23
// or 25 hours where a fixed 86400 seconds would shift the days after it.
double dayStart(const QDate& date, const QTimeZone& zone) {
    return double(QDateTime(date, QTime(0, 0), zone).toSecsSinceEpoch());
}

// NaN is unequal to itself; without the second test a threshold that stays unset would be reported
// as changed at each record.
bool sameValue(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// The median of the steps between records (positive ones only), from at most IntervalSample of
// them spread over the records.
double typicalInterval(const std::vector<Sample>& samples, std::size_t begin, std::size_t end) {
    std::vector<double> steps;
    // The inner min keeps the unsigned difference from wrapping when end is below begin, as when
    // the caller passes 0 for too few records. With 32768 records the stride is 2, which takes
    // 16384 steps.
    const std::size_t stride =
        std::max<std::size_t>(1, (end - std::min(end, begin)) / IntervalSample);
    for (std::size_t i = begin + 1; i < end; i += stride)
        if (samples[i].key > samples[i - 1].key)
            steps.push_back(samples[i].key - samples[i - 1].key);
    if (steps.empty()) return FallbackInterval;
    // Only the middle element needs its sorted place, so no full sort is done. For an even count
    // it is the upper of the two middle ones: 60, 60, 61, 300 gives 61.
    std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
    return steps[steps.size() / 2];
}

// Sums for the mean and the extremes of readings held for some time.
struct Accumulator {
    double weight = 0;
    double sum = 0;
    std::optional<float> min;
    std::optional<float> max;
    // 20 °C for 60 s and 26 °C for 120 s give a sum of 4320 over a weight of 180, a mean of 24 °C.
    void add(float value, double seconds) {
        weight += seconds;
        sum += double(value) * seconds;
        if (!min || value < *min) min = value;
        if (!max || value > *max) max = value;
    }
};

// The exponentials of the mean kinetic temperature, time-weighted, per day of the period: each
// a sum of w·e^(offset − c/T) with one offset for all, so that a reading's exponential is worked
// out once (once per run of equal readings) and the period's sum is the days' sum. The offset
// follows the warmest reading far enough that no term overflows.
class KineticSums {
  public:
    KineticSums(double activationEnergy, std::size_t days)
        : c_(activationEnergy / GasConstant), sums_(days, 0.0) {}
    void add(std::size_t day, double celsius, double seconds) {
        // last_ starts as NaN, which equals nothing, so the first call works out its term.
        if (!(celsius == last_)) {
            last_ = celsius;
            const double exponent = -c_ / (celsius + ZeroCelsius);
            // The first reading sets the offset so that its own term is 1. At 25 °C, with the
            // default energy, the exponent is about -33.5 and the offset 33.5. Later readings move
            // the offset only if their term would pass e^300, far below the largest double.
            if (!started_ || offset_ + exponent > MaxExponent) rebase(-exponent);
            term_ = std::exp(offset_ + exponent);
        }
        sums_[day] += seconds * term_;
    }
    double sum(std::size_t day) const { return sums_[day]; }
    double total() const {
        double t = 0;
        for (double s : sums_)
            t += s;
        return t;
    }
    // The temperature (°C) of a sum of weighted terms and the weights' sum.
    double temperature(double sum, double weight) const {
        // Solves mean = e^(offset − c/T) for T. The sum must come from this object after the last
        // add(), since a rebase rescales the stored sums, and the weight must be above zero.
        return c_ / (offset_ - std::log(sum / weight)) - ZeroCelsius;
    }

  private:
    static constexpr double MaxExponent = 300;
    void rebase(double offset) {
        if (started_) {
            // Terms already summed carry the old offset; scaling them by the difference lets old
            // and new ones be added.
            const double factor = std::exp(offset - offset_);
            for (double& s : sums_)
                s *= factor;
        }
        offset_ = offset;
        started_ = true;
    }
    double c_;
    std::vector<double> sums_;
    double offset_ = 0;
    bool started_ = false;
    double last_ = std::numeric_limits<double>::quiet_NaN();
    double term_ = 0;
};

// One reading held over [start, end) of the period.
struct Held {
    std::size_t index;
    double start;
    double end;
};

// The readings in the period and the time each holds, with the record before the period whose
// reading reaches into it.
std::vector<Held> heldReadings(const std::vector<Sample>& samples, std::size_t first,
                               std::size_t last, const Period& period, double interval) {
    std::vector<Held> out;
    // The last record before the period may still hold when it begins, so it is looked at too.
    const std::size_t begin = first > 0 ? first - 1 : first;
    out.reserve(last - begin);
    for (std::size_t i = begin; i < last; ++i) {
        const double key = samples[i].key;
        // With an interval of 60 s, a next record 90 s later ends the hold at that record; one 300
        // s later is past the 120 s limit, and the reading holds for 60 s only.
        double end = key + interval;
        if (i + 1 < samples.size() && samples[i + 1].key - key <= GapPeriods * interval)
            end = samples[i + 1].key;
        const double s = std::max(key, period.from);
        const double e = std::min(end, period.to);
        // A record inside the period is kept even if it holds for no time, as when two share one
        // instant: it still counts as a reading and can show a threshold change.
        if (e > s || (key >= period.from && key < period.to)) out.push_back({i, s, std::max(e, s)});
    }
    return out;
}

// Works on the distances between neighbouring points, not on held times: records at 60 s and 300 s
// with an interval of 60 s give a gap from 60 to 300, though the first reading holds until 120.
// Without any records the two edges are the only points, and the whole period becomes one gap if
// it is longer than two intervals.
std::vector<Gap> findGaps(const std::vector<Sample>& samples, std::size_t first, std::size_t last,
                          const Period& period, double interval) {
    // The records in the period, the one before and the one after; the period's edges stand in
    // where there is none.
    const auto point = [&](std::size_t i) { // i: 0 the one before, then the period's, then after
        if (i == 0) return first > 0 ? samples[first - 1].key : period.from;
        if (first + i - 1 < last) return samples[first + i - 1].key;
        return last < samples.size() ? samples[last].key : period.to;
    };
    std::vector<Gap> gaps;
    const std::size_t points = last - first + 2;
    for (std::size_t i = 1; i < points; ++i) {
        const double a = point(i - 1), b = point(i);
        if (b - a <= GapPeriods * interval) continue;
        const double s = std::max(a, period.from);
        const double e = std::min(b, period.to);
        if (e > s) gaps.push_back({s, e});
    }
    return gaps;
}

// starts ends up one longer than dates, closed by the period's end, so day d runs from starts[d]
// to starts[d + 1]. Code that walks the days relies on that extra entry.
void splitDays(const Period& period, std::vector<double>& starts, std::vector<QDate>& dates) {
    for (QDate d = period.first; d <= period.last; d = d.addDays(1)) {
        const double s = dayStart(d, period.zone);
        if (s >= period.to) break;
        dates.push_back(d);
        starts.push_back(std::max(s, period.from));
    }
    starts.push_back(period.to);
}

// Walks the held readings once in time order, keeping at most one excursion open, and puts each
// stretch of time into above, below or inRange. It runs on several threads over the same inputs,
// so it must only read them.
ChannelFigures channelFigures(int k, const std::vector<Sample>& samples,
                              const std::vector<Held>& held, const Period& period,
                              const std::vector<double>& dayStarts, const std::vector<QDate>& dates,
                              double activationEnergy) {
    ChannelFigures f;
    f.channel = k;
    Accumulator all;
    std::vector<Accumulator> days(dates.size());
    KineticSums kinetic(activationEnergy, dates.size());
    std::optional<Excursion> open;
    const auto close = [&] {
        if (!open) return;
        open->pastEnd = open->end >= period.to;
        f.excursions.push_back(*open);
        open.reset();
    };
    std::size_t day = 0;
    for (std::size_t h = 0; h < held.size(); ++h) {
        const Held& r = held[h];
        const Sample& s = samples[r.index];
        const float v = s.measured[std::size_t(k)];
        const float upper = s.upper[std::size_t(k)];
        const float lower = s.lower[std::size_t(k)];
        const bool inPeriod = s.key >= period.from && s.key < period.to;
        // The reading carried in from before the period serves as the first one to compare with,
        // so a threshold changed right at the period's first record is noticed.
        if (inPeriod && h > 0) {
            const Sample& before = samples[held[h - 1].index];
            if (!sameValue(before.upper[std::size_t(k)], upper))
                f.thresholdChanges.push_back({s.key, k, true, before.upper[std::size_t(k)], upper});
            if (!sameValue(before.lower[std::size_t(k)], lower))
                f.thresholdChanges.push_back(
                    {s.key, k, false, before.lower[std::size_t(k)], lower});
        }
        const double seconds = r.end - r.start;
        // A record without a number ends the excursion, and its time goes into none of the three
        // sums, which leaves it to withoutReading.
        if (std::isnan(v)) {
            close();
            continue;
        }
        if (inPeriod) {
            ++f.readings;
            // The strict comparison keeps the time of the first of several equal extremes; the
            // same holds for the maximum.
            if (!f.min || v < *f.min) f.min = v, f.minAt = s.key;
            if (!f.max || v > *f.max) f.max = v, f.maxAt = s.key;
        }
        if (seconds <= 0) continue;
        // The mean includes the part of the period covered by the reading from before it, while
        // readings, min and max count only records inside.
        all.add(v, seconds);
        // The reading's time, day by day.
        while (day + 1 < dayStarts.size() && dayStarts[day + 1] <= r.start)
            ++day;
        // A reading held from 23:59:30 to 00:00:30 gives 30 s to each of the two days. day only
        // moves forward, as the held readings come in order of time.
        for (std::size_t d = day; d < dates.size() && dayStarts[d] < r.end; ++d) {
            const double part = std::min(r.end, dayStarts[d + 1]) - std::max(r.start, dayStarts[d]);
            if (part > 0) {
                days[d].add(v, part);
                kinetic.add(d, double(v), part);
            }
        }
        // A reading equal to its threshold is in range, and a NaN threshold sets no limit on that
        // side.
        const bool above = !std::isnan(upper) && v > upper;
        const bool below = !above && !std::isnan(lower) && v < lower;
        if (above)
            f.above += seconds;
        else if (below)
            f.below += seconds;
        else
            f.inRange += seconds;
        if (!above && !below) {
            close();
            continue;
        }
        const Side side = above ? Side::Above : Side::Below;
        // A hold that ends at the next record copies that record's time, so exact equality means
        // no break. After a gap the times differ, and a new excursion begins even on the same
        // side.
        if (open && (open->side != side || open->end != r.start)) close();
        if (!open) {
            open = Excursion{};
            open->channel = k;
            open->side = side;
            open->start = r.start;
            open->end = r.start;
            open->peak = v;
            // The peak of a reading carried in from before the period is dated to the period's
            // start.
            open->peakAt = std::max(s.key, period.from);
            open->limit = above ? upper : lower;
            open->fromBefore = r.start <= period.from;
        }
        open->end = r.end;
        if (above ? v > open->peak : v < open->peak) {
            open->peak = v;
            open->peakAt = std::max(s.key, period.from);
        }
        // Measured against this record's own threshold, which may differ from limit, the one at
        // the start. 10.5 °C over a threshold of 8 for 120 s adds 5 degree-minutes.
        open->degreeMinutes += (above ? v - upper : lower - v) * seconds / 60.0;
    }
    // An excursion still open after the last reading is stored here; close() marks it pastEnd if
    // it reaches the period's end.
    close();
    const double length = period.to - period.from;
    // The max keeps rounding in the sums from giving a small negative time.
    f.withoutReading = std::max(0.0, length - f.above - f.below - f.inRange);
    // Without any held time, mean and mkt stay empty instead of becoming the result of 0/0.
    if (all.weight > 0) {
        f.mean = all.sum / all.weight;
        f.mkt = kinetic.temperature(kinetic.total(), all.weight);
    }
    for (std::size_t d = 0; d < dates.size(); ++d) {
        DayFigures df;
        df.date = dates[d];
        df.covered = days[d].weight;
        df.min = days[d].min;
        df.max = days[d].max;
        if (days[d].weight > 0) df.mkt = kinetic.temperature(kinetic.sum(d), days[d].weight);
        f.days.push_back(df);
    }
    return f;
}

} // namespace

Period makePeriod(const QDate& first, const QDate& last, const QTimeZone& zone) {
    Period p;
    p.first = first;
    p.last = last;
    p.zone = zone;
    p.from = dayStart(first, zone);
    // Midnight after the last day, so that day counts whole and the end itself is outside.
    p.to = dayStart(last.addDays(1), zone);
    return p;
}

// weights needs an entry for each temperature, and the weights must add up to more than zero; only
// their proportions matter. 20 °C and 30 °C with equal weights give about 26.3 °C at the default
// energy, above the plain mean, since the warmer term weighs more.
double meanKinetic(const std::vector<double>& celsius, const std::vector<double>& weights,
                   double activationEnergy) {
    KineticSums sums(activationEnergy, 1);
    double weight = 0;
    for (std::size_t i = 0; i < celsius.size(); ++i) {
        sums.add(0, celsius[i], weights[i]);
        weight += weights[i];
    }
    return sums.temperature(sums.total(), weight);
}

Figures computeFigures(const LogData& data, const Period& period, const std::vector<int>& channels,
                       const FigureOptions& options) {
    Figures out;
    out.period = period;
    const auto& samples = data.samples;
    const auto byKey = [](const Sample& s, double key) { return s.key < key; };
    // The binary searches need samples sorted by key. Records first to last - 1 then lie in the
    // period, one exactly at its end being left out.
    const std::size_t first = std::size_t(
        std::lower_bound(samples.begin(), samples.end(), period.from, byKey) - samples.begin());
    const std::size_t last = std::size_t(
        std::lower_bound(samples.begin(), samples.end(), period.to, byKey) - samples.begin());

    Completeness& c = out.completeness;
    c.intervalGiven = options.interval > 0;
    c.interval = c.intervalGiven ? options.interval
                                 : typicalInterval(samples, first, last > first + 1 ? last : 0);
    // Fewer than two records in the period show no step, so the whole log is measured instead; if
    // that has none either, the interval is 60 s.
    if (!c.intervalGiven && last <= first + 1)
        c.interval = typicalInterval(samples, 0, samples.size());
    c.present = qint64(last - first);
    // A 24-hour day at 60 s expects 1440 records, a 23-hour one 1380.
    c.expected = qint64(std::floor((period.to - period.from) / c.interval));
    c.gaps = findGaps(samples, first, last, period, c.interval);

    std::vector<double> dayStarts;
    std::vector<QDate> dates;
    splitDays(period, dayStarts, dates);
    {
        // i carries on from day to day, so the records are passed over once for all days.
        std::size_t i = first;
        for (std::size_t d = 0; d < dates.size(); ++d) {
            qint64 count = 0;
            for (; i < last && samples[i].key < dayStarts[d + 1]; ++i)
                ++count;
            if (count == 0) c.daysWithout.push_back(dates[d]);
        }
    }
    // Told apart by how the message begins; other alarm lines are not kept here.
    for (const AlarmEvent& e : data.alarms) {
        if (e.key < period.from || e.key >= period.to) continue;
        if (e.message.startsWith(QStringLiteral("Utracono połączenie")))
            c.linkLosses.push_back(e);
        else if (e.message.startsWith(QStringLiteral("Nie można nawiązać połączenia")))
            c.failedConnections.push_back(e);
    }

    const std::vector<Held> held = heldReadings(samples, first, last, period, c.interval);
    // The channels are independent: worked out side by side.
    std::vector<std::future<ChannelFigures>> pending;
    for (int k : channels)
        pending.push_back(std::async(std::launch::async, [&, k] {
            return channelFigures(k, samples, held, period, dayStarts, dates,
                                  options.activationEnergy);
        }));
    // Collected in the order they were started, so the output follows channels whichever task ends
    // first.
    for (auto& p : pending)
        out.channels.push_back(p.get());
    return out;
}

} // namespace kpw::inspection
