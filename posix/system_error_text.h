// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <system_error>

namespace kpw {

// The system's own description of an error number (errno), for a message: "Permission denied".
// Safe on any thread.
inline QString systemErrorText(int error) {
    return QString::fromLocal8Bit(std::generic_category().message(error));
}

} // namespace kpw
