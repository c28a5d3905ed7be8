#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the receive-path fuzzer with clang in build-fuzz and runs it for longer than test.sh:
#   ./fuzz.sh [SECONDS]   (default 600); a crash leaves its input in build-fuzz/crash-*.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

ensure_packages "${RUN_PACKAGES[@]}" clang libclang-rt-14-dev
build_fuzzer
run_fuzzer -max_total_time="${1:-600}" -jobs=1
