// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "log_source.h"

#include <QDate>
#include <QString>
#include <QTimeZone>

#include <array>
#include <optional>
#include <vector>

namespace kpw::inspection {

// The activation energy the mean kinetic temperature is given with by default (kJ/mol).
inline constexpr double DefaultActivationEnergy = 83.144;

// The days from `first` to `last`, both whole, in a time zone: [from, to) in seconds since the
// epoch.
struct Period {
    QDate first;
    QDate last;
    QTimeZone zone;
    double from = 0;
    double to = 0;
};
Period makePeriod(const QDate& first, const QDate& last, const QTimeZone& zone);

struct FigureOptions {
    // The polling period in seconds; 0: the typical interval between the records.
    double interval = 0;
    double activationEnergy = DefaultActivationEnergy;
};

enum class Side { Above, Below };

// A time without a break during which a channel's readings stayed above its TH (or below its
// TL), with its worst reading and how far and how long it went over, in degree-minutes.
struct Excursion {
    int channel = 0;
    Side side = Side::Above;
    double start = 0;
    double end = 0;
    float peak = 0;
    double peakAt = 0;
    float limit = 0; // the threshold at the start
    double degreeMinutes = 0;
    bool fromBefore = false; // already under way when the period began
    bool pastEnd = false;    // still under way when the period ended
};

// The mean kinetic temperature of one local day.
struct DayFigures {
    QDate date;
    double covered = 0; // seconds with a reading
    std::optional<double> mkt;
    std::optional<float> min;
    std::optional<float> max;
};

struct ThresholdChange {
    double key = 0;
    int channel = 0;
    bool upper = false;
    float before = 0;
    float after = 0;
};

// What a channel's readings say over the period. A record's reading holds from its time to the
// next record's; at a gap (more than two polling periods), for one polling period.
struct ChannelFigures {
    int channel = 0;
    qint64 readings = 0; // records in the period with a number
    std::optional<float> min;
    double minAt = 0;
    std::optional<float> max;
    double maxAt = 0;
    std::optional<double> mean; // weighted by the time each reading holds
    std::optional<double> mkt;
    // Seconds: the four add up to the period.
    double above = 0;
    double below = 0;
    double inRange = 0;
    double withoutReading = 0; // no record, or a record without a number
    std::vector<Excursion> excursions;
    std::vector<DayFigures> days;
    std::vector<ThresholdChange> thresholdChanges;
};

struct Gap {
    double start = 0; // the last record before it, or the period's start
    double end = 0;   // the first record after it, or the period's end
};

struct Completeness {
    double interval = 0;        // seconds
    bool intervalGiven = false; // told, not measured
    qint64 expected = 0;
    qint64 present = 0;
    std::vector<Gap> gaps;
    std::vector<QDate> daysWithout;
    std::vector<AlarmEvent> linkLosses;
    std::vector<AlarmEvent> failedConnections;
    bool complete() const { return gaps.empty() && daysWithout.empty() && present >= expected; }
};

struct Figures {
    Period period;
    std::vector<ChannelFigures> channels; // the channels asked for, in order
    Completeness completeness;
};

// The mean kinetic temperature (°C) of temperatures (°C) with weights: ΔH/R over the negative
// logarithm of the weighted mean of exp(-ΔH/(R·T)), T in kelvin.
double meanKinetic(const std::vector<double>& celsius, const std::vector<double>& weights,
                   double activationEnergy = DefaultActivationEnergy);

Figures computeFigures(const LogData& data, const Period& period, const std::vector<int>& channels,
                       const FigureOptions& options = {});

} // namespace kpw::inspection
