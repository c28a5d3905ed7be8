#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes docs/profile.png: the main window started from a profile, under Xvfb with a window
# manager so that its title bar (the caption with the profile's name) is in the picture,
# connected to the controller simulator on loopback after one status reading. Needs xvfb,
# openbox, xdotool and imagemagick (installed when missing and run as root).
set -euo pipefail
source "$(dirname "$0")/common.sh"

OUT="${1:-$ROOT_DIR/docs/profile.png}"
PROFILE=chlodnia-1
SERIAL=12345
WAIT_TENTHS=200          # 20 s for each thing to come up (wait_for)
# "Sprawdź" in the window's client area: group box 16,8 + its client origin 2,16 + the
# button's 150,142 and half its 109x32 size, below the 20-pixel menu bar (app/layout.cpp).
SPRAWDZ_X=$((16 + 2 + 150 + 54)) SPRAWDZ_Y=$((20 + 8 + 16 + 142 + 16))

ensure_packages "${RUN_PACKAGES[@]}" xvfb openbox xdotool imagemagick
echo "== Building kpw58 and kpw58-sim in $BUILD_DIR"
cmake -S "$ROOT_DIR" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target kpw58 kpw58-sim >/dev/null

start_scratch
[ -n "${KEEP_WORK:-}" ] && trap - EXIT
start_xvfb
echo "== Xvfb on $DISPLAY"
openbox >"$WORK/openbox.log" 2>&1 &
PIDS+=($!)
sleep 0.5

"$BUILD_DIR/kpw58-sim" --port 0 --serial "$SERIAL" >"$WORK/sim.log" 2>&1 &
PIDS+=($!)
wait_for "the simulator" grep -q "listening on" "$WORK/sim.log"
PORT="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/sim.log")"
echo "== Simulator on 127.0.0.1:$PORT"

# As the launcher starts a profile: its name, its folder, its settings, connected at once.
mkdir "$WORK/$PROFILE"
(cd "$WORK/$PROFILE" && exec "$BUILD_DIR/kpw58" --profil "$PROFILE" --adres 127.0.0.1 \
    --port "$PORT" --nr-seryjny "$SERIAL" --polacz >"$WORK/app.log" 2>&1) &
PIDS+=($!)
CAPTION="^KPW58 v 1\\.0 .+ $PROFILE\$"
wait_for "the main window" xdotool search --onlyvisible --name "$CAPTION" >/dev/null
wid="$(xdotool search --onlyvisible --name "$CAPTION" | head -n1)"
# The caption names the profile exactly, after the designed one and an en dash.
[ "$(xdotool getwindowname "$wid")" = "KPW58 v 1.0 – $PROFILE" ] || { echo "Unexpected caption" >&2; exit 1; }
wait_for "the connection" grep -q "client connected" "$WORK/sim.log"
sleep 0.5
xdotool mousemove --window "$wid" "$SPRAWDZ_X" "$SPRAWDZ_Y" click 1
wait_for "the status frame" grep -q "^answer 72 bytes" "$WORK/sim.log"
sleep 1.5                # the frame is drawn; the activity lamp shows for a second

mkdir -p "$(dirname "$OUT")"
import -frame -window "$wid" "$WORK/window.png"
convert "$WORK/window.png" -strip "$OUT"
echo "== Saved $OUT"
