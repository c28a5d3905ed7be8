#pragma once

#include "service.h"

namespace kpw {

// The service's own watch of one controller: its data folder made and locked with the same
// lock the monitor takes, so a folder is never written by two programs at once, and its
// snapshot in the metrics. periodMs, when not 0, replaces the configured minutes (tests and
// benchmarks). The folder stays locked until the watch ends.
std::unique_ptr<ControllerWatch> makeControllerWatch(const ControllerConfig& config,
                                                     MetricsRegistry& registry, int periodMs,
                                                     QString* problem);

} // namespace kpw
