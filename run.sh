#!/usr/bin/env bash
# Installs what is missing, builds, starts the controller simulator on loopback and then
# the program, and tells what to type into it.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

SIM_PORT="${SIM_PORT:-5858}"
SIM_SERIAL="${SIM_SERIAL:-12345}"

ensure_packages "${RUN_PACKAGES[@]}"
echo "== Building in $BUILD_DIR"
build_project "$BUILD_DIR" >/dev/null

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display: DISPLAY and WAYLAND_DISPLAY are not set, so the window cannot be shown." >&2
    echo "Run ./run.sh from a desktop session (or under Xvfb: xvfb-run ./run.sh)." >&2
    exit 1
fi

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

The KPW58 simulator listens on 127.0.0.1:$SIM_PORT. In the program type:
    Adres IP:   127.0.0.1
    Port:       $SIM_PORT
    Nr seryjny: $SIM_SERIAL
then press "Połącz" and "Sprawdź". History files: $DATA_DIR

TXT
cd "$DATA_DIR"
"$BUILD_DIR/kpw58"
