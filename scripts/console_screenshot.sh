#!/usr/bin/env bash
# Takes docs/console.png and docs/console-controller.png (1600 px wide) and their phone
# versions (360 px, *-telefon.png): the web console of kpw58d in Chromium against simulators in
# several states, with a year of history for the controller's page.
set -euo pipefail
source "$(dirname "$0")/common.sh"

OUT="${1:-$ROOT_DIR/docs}"
ensure_packages "${RUN_PACKAGES[@]}" chromium chromium-driver python3-selenium fonts-liberation
echo "== Building kpw58d, kpw58-sim and kpw58-console-sample in $BUILD_DIR"
build_targets "$BUILD_DIR" kpw58d kpw58-sim kpw58-console-sample >/dev/null
export LANG=pl_PL.UTF-8 TZ="${TZ:-Europe/Warsaw}"
/usr/bin/python3 "$ROOT_DIR/tests/console/console_screenshots.py" "$BUILD_DIR" "$OUT"
