#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes docs/chart.png: kpw58-wykres under Xvfb over a day of one-minute records written the
# way the monitor writes them (kpw58-chart-sample), with an outage and alarm lines. Needs xvfb,
# xdotool and imagemagick (installed when missing and run as root).
set -euo pipefail
source "$(dirname "$0")/common.sh"

OUT="${1:-$ROOT_DIR/docs/chart.png}"
DAY="${CHART_DAY:-2026-12-14}"
WAIT_TENTHS=200          # 20 s for each thing to come up (wait_for)

ensure_packages "${RUN_PACKAGES[@]}" xvfb xdotool imagemagick locales
echo "== Building kpw58-wykres and kpw58-chart-sample in $BUILD_DIR"
cmake -S "$ROOT_DIR" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target kpw58-wykres kpw58-chart-sample >/dev/null

start_scratch

export LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8
mkdir "$WORK/data"
"$BUILD_DIR/kpw58-chart-sample" "$WORK/data" "$DAY"

start_xvfb

(cd "$WORK/data" && exec "$BUILD_DIR/kpw58-wykres" >"$WORK/chart.log" 2>&1) &
PIDS+=($!)
wait_for "the chart window" xdotool search --onlyvisible --name '^Wykres temperatur KPW58' >/dev/null
sleep 1
wid="$(xdotool search --onlyvisible --name '^Wykres temperatur KPW58' | head -n1)"
# The pointer over the afternoon, so the readout under the chart shows five values.
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove $((X + WIDTH * 55 / 100)) $((Y + HEIGHT / 2))
sleep 0.5
mkdir -p "$(dirname "$OUT")"
import -window "$wid" "$OUT"
echo "== Wrote $OUT"
