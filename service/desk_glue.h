// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the service hands the alarm desk: a session's accepted frame as the desk's reading, and
// the configuration's controllers with their delays, deadbands and labels.

#include "desk_types.h"
#include "service_config.h"

namespace kpw {

struct AcceptedFrame;

DeskReading deskReading(const AcceptedFrame& frame);
// periodMs, when not 0, replaces every configured period (tests and benchmarks).
QList<DeskControllerConfig> deskControllers(const ServiceConfig& config, int periodMs);

} // namespace kpw
