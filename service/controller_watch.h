// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "service.h"

namespace kpw {

// The service's watch of one controller, as the window with "Sprawdzaj co:" ticked watches
// it, through a session of its own: its data folder made and locked with the same
// lock the monitor takes, so a folder is never written by two programs at once, and its
// snapshot in the metrics. periodMs, when not 0, replaces the configured minutes (tests and
// benchmarks). The folder stays locked until the watch ends.
using LogLine = std::function<void(const QString&)>;
struct AcceptedFrame;
// What a watch tells besides its snapshot: the alarm desk follows each controller through
// these (either may be empty).
struct WatchEvents {
    std::function<void(const QString& controller, const AcceptedFrame& frame)> frameAccepted;
    std::function<void(const QString& controller, bool up)> linkChanged;
};
std::unique_ptr<ControllerWatch> makeControllerWatch(const ControllerConfig& config,
                                                     MetricsRegistry& registry, int periodMs,
                                                     const LogLine& log, QString* problem,
                                                     const WatchEvents& events = {});

} // namespace kpw
