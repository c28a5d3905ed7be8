#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test. Exit code non-zero on any failure.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

ensure_packages "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
ensure_locales

echo "== Checking the format of the sources (.clang-format)"
if ! check_format; then
    echo "Sources differ from .clang-format: run clang-format -i on the files named above." >&2
    exit 1
fi

echo "== Building in $BUILD_DIR"
build_project "$BUILD_DIR"

echo "== Running the tests"
export QT_QPA_PLATFORM=offscreen
LOG_DIR="$(mktemp -d)"
trap 'rm -rf "$LOG_DIR"' EXIT
ctest --test-dir "$BUILD_DIR" --output-on-failure -j2 | tee "$LOG_DIR/main.log"

echo "== Sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer) in $ASAN_BUILD_DIR"
started=$SECONDS
build_project "$ASAN_BUILD_DIR" -DKPW58_SANITIZE=ON
echo "== Running the tests under the sanitizers"
(sanitizer_environment && ctest --test-dir "$ASAN_BUILD_DIR" --output-on-failure -j2) \
    | tee "$LOG_DIR/asan.log"
echo "== Sanitizer build and tests took $((SECONDS - started)) s"

echo "== Fuzzing the receive path (${FUZZ_RUNS:=20000} runs) in $FUZZ_BUILD_DIR"
started=$SECONDS
build_fuzzer
# A fresh corpus every time: the run depends only on the committed seeds and its own seed.
FUZZ_CORPUS="$LOG_DIR/fuzz-corpus" run_fuzzer -runs="$FUZZ_RUNS"
echo "== Fuzzer build and run took $((SECONDS - started)) s"

echo "== Fuzzing the chart's readers (${CHART_FUZZ_RUNS:=3000} runs) in $FUZZ_BUILD_DIR"
started=$SECONDS
build_chart_fuzzer
FUZZ_CORPUS="$LOG_DIR/chart-fuzz-corpus" run_chart_fuzzer -runs="$CHART_FUZZ_RUNS"
echo "== Chart reader fuzzer build and run took $((SECONDS - started)) s"

# One closing line over both test runs (the fuzzer has failed the script already if it found
# anything).
awk '/tests passed, [0-9]+ tests failed out of/ { failed += $4; total += $NF }
     END { printf "tests: %d passed, %d failed\n", total - failed, failed }' \
    "$LOG_DIR/main.log" "$LOG_DIR/asan.log"
