#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exit code non-zero on any failure.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

ensure_packages "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
ensure_locales

echo "== Building in $BUILD_DIR"
build_project "$BUILD_DIR"

echo "== Running the tests"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD_DIR" --output-on-failure -j2

echo "== Sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer) in $ASAN_BUILD_DIR"
started=$SECONDS
build_project "$ASAN_BUILD_DIR" -DKPW58_SANITIZE=ON
echo "== Running the tests under the sanitizers"
(sanitizer_environment && ctest --test-dir "$ASAN_BUILD_DIR" --output-on-failure -j2)
echo "== Sanitizer build and tests took $((SECONDS - started)) s"

echo "== Fuzzing the receive path (${FUZZ_RUNS:=20000} runs) in $FUZZ_BUILD_DIR"
started=$SECONDS
build_fuzzer
run_fuzzer -runs="$FUZZ_RUNS"
echo "== Fuzzer build and run took $((SECONDS - started)) s"
