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
