// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cerrno>

namespace kpw {

// How often one system call is tried again after a signal interrupted it.
inline constexpr int MaxInterruptRetries = 100;

// Runs a system call that reports failure with -1 and errno, again while a signal interrupts
// it (EINTR), a bounded number of times. Returns the last result; errno is that call's.
// Not for close(): on Linux the descriptor is gone even when close() was interrupted, and a
// second close() could release a descriptor opened meanwhile.
template <typename Call> auto retryOnInterrupt(Call&& call) {
    auto result = call();
    for (int retries = 0; result < 0 && errno == EINTR && retries < MaxInterruptRetries; ++retries)
        result = call();
    return result;
}

} // namespace kpw
