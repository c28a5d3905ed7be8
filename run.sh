#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the program, the chart and the controller simulator, starts the
# simulator on loopback and then the program with the simulator's address, port and serial
# number filled in: the newcomer only presses "Połącz".
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

SIM_PORT="${SIM_PORT:-5858}"
SIM_SERIAL="${SIM_SERIAL:-12345}"

# Before anything is built: without a display the window cannot be shown.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display: DISPLAY and WAYLAND_DISPLAY are not set, so the window cannot be shown." >&2
    echo "Run ./run.sh from a desktop session (or under Xvfb: xvfb-run ./run.sh)." >&2
    exit 1
fi

ensure_packages "${RUN_PACKAGES[@]}"
echo "== Building the program, the chart and the simulator in $BUILD_DIR"
build_targets "$BUILD_DIR" kpw58 kpw58-sim kpw58-wykres

# The history files go to the directory the program is started in.
DATA_DIR="${KPW58_DATA_DIR:-$ROOT_DIR/run-data}"
mkdir -p "$DATA_DIR"

"$BUILD_DIR/kpw58-sim" --port "$SIM_PORT" --serial "$SIM_SERIAL" &
SIM_PID=$!
trap 'kill "$SIM_PID" 2>/dev/null || true' EXIT
sleep 0.5
if ! kill -0 "$SIM_PID" 2>/dev/null; then
    echo "The simulator did not start (is port $SIM_PORT taken? try SIM_PORT=5859 ./run.sh)" >&2
    exit 1
fi

cat <<TXT

The KPW58 simulator listens on 127.0.0.1:$SIM_PORT (serial number $SIM_SERIAL); the program
starts with these filled in. Press "Połącz", then "Sprawdź". History files: $DATA_DIR

TXT
cd "$DATA_DIR"
"$BUILD_DIR/kpw58" --adres 127.0.0.1 --port "$SIM_PORT" --nr-seryjny "$SIM_SERIAL"
