#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes docs/screenshot.png: the main window under Xvfb, connected to the controller
# simulator on loopback, after one status reading. Needs xvfb, xdotool and imagemagick
# (installed when missing and run as root).
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

OUT="${1:-$ROOT_DIR/docs/screenshot.png}"
SERIAL=12345
WAIT_TENTHS=200          # 20 s for each thing to come up (wait_for)

# Where the window sits: its position on screen (no window manager, so no frame), the
# menu bar, and the client-area origin inside a group box (app/layout.cpp, app/unit1.*).
WIN_X=328 WIN_Y=21 WIN_W=823 WIN_H=500 MENU_H=20
BOX_DX=2 BOX_DY=16

ensure_packages "${RUN_PACKAGES[@]}" xvfb xdotool imagemagick
echo "== Building kpw58 and kpw58-sim in $BUILD_DIR"
cmake -S "$ROOT_DIR" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target kpw58 kpw58-sim >/dev/null

start_scratch
start_xvfb
echo "== Xvfb on $DISPLAY"

# The simulator picks a free port and says which.
"$BUILD_DIR/kpw58-sim" --port 0 --serial "$SERIAL" >"$WORK/sim.log" 2>&1 &
PIDS+=($!)
wait_for "the simulator" grep -q "listening on" "$WORK/sim.log"
PORT="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/sim.log")"
echo "== Simulator on 127.0.0.1:$PORT"

mkdir "$WORK/data"
(cd "$WORK/data" && exec "$BUILD_DIR/kpw58" >"$WORK/app.log" 2>&1) &
PIDS+=($!)
wait_for "the main window" xdotool search --onlyvisible --name '^KPW58 v 1\.0$' >/dev/null
sleep 1

# Clicks a control by its rectangle in the client area (group box origin + control).
click_at() {
    local x=$((WIN_X + $1 + $3 / 2)) y=$((WIN_Y + MENU_H + $2 + $4 / 2))
    xdotool mousemove "$x" "$y" click 1
    sleep 0.3
}
# GroupBox2 "Konfiguracja połączenia" at 16,8; GroupBox1 "Status połączenia" at 311,8.
type_into() { click_at "$@"; xdotool type --delay 30 "$5"; }
type_into $((16 + BOX_DX + 88)) $((8 + BOX_DY + 9))   168 24 127.0.0.1   # EDIT_IP
type_into $((16 + BOX_DX + 88)) $((8 + BOX_DY + 56))  168 24 "$PORT"     # Edit_Port
type_into $((16 + BOX_DX + 88)) $((8 + BOX_DY + 102)) 168 24 "$SERIAL"   # Edit_SN
click_at $((311 + BOX_DX + 15)) $((8 + BOX_DY + 56)) 120 28               # Polacz
wait_for "the connection" grep -q "client connected" "$WORK/sim.log"
sleep 0.5
click_at $((16 + BOX_DX + 150)) $((8 + BOX_DY + 142)) 109 32              # Sprawdz
wait_for "the status frame" grep -q "^answer 72 bytes" "$WORK/sim.log"
sleep 1.5                # the frame is drawn; the activity lamp shows for a second

mkdir -p "$(dirname "$OUT")"
import -window root "$WORK/screen.png"
convert "$WORK/screen.png" -crop "${WIN_W}x${WIN_H}+${WIN_X}+${WIN_Y}" +repage -strip "$OUT"
echo "== Saved $OUT"
