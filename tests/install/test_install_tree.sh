#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a temporary prefix and checks the tree: programs, launcher, desktop
# entry, metainfo and icons; then starts the installed launcher the way the menu does and
# checks that the program runs in the per-user data directory and makes its history there.
# Usage: test_install_tree.sh BUILD_DIR
set -euo pipefail
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh"
BUILD_DIR="$(cd "$1" && pwd)"

need_tool desktop-file-validate desktop-file-utils
need_tool appstreamcli appstream
need_tool setsid util-linux

WORK="$(mktemp -d)"
PIDS=()
cleanup() {
    local p
    for p in "${PIDS[@]}"; do kill -KILL -- "-$p" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

PREFIX="$WORK/prefix"
cmake --install "$BUILD_DIR" --prefix "$PREFIX" >"$WORK/install.log" \
    || { cat "$WORK/install.log" >&2; fail "cmake --install failed"; }

# --- the tree ---
for p in kpw58 kpw58-sim kpw58-launcher; do
    { [ -f "$PREFIX/bin/$p" ] && [ -x "$PREFIX/bin/$p" ]; } || fail "bin/$p missing or not executable"
done
"$PREFIX/bin/kpw58-sim" --help | grep -q "KPW58" || fail "installed kpw58-sim does not run"

DESKTOP="$PREFIX/share/applications/$APP_ID.desktop"
METAINFO="$PREFIX/share/metainfo/$APP_ID.metainfo.xml"
[ -f "$DESKTOP" ] || fail "desktop entry missing: $DESKTOP"
[ -f "$METAINFO" ] || fail "metainfo missing: $METAINFO"
desktop-file-validate "$DESKTOP" || fail "desktop-file-validate rejects $DESKTOP"
appstreamcli validate --no-net "$METAINFO" || fail "appstreamcli rejects $METAINFO"

entry() { sed -n "s/^$1=//p" "$DESKTOP"; }
[ "$(entry Exec)" = kpw58-launcher ] || fail "Exec is '$(entry Exec)', not the launcher"
[ "$(entry Icon)" = "$APP_ID" ] || fail "Icon is '$(entry Icon)', not $APP_ID"
[ "$(entry Terminal)" = false ] || fail "the entry asks for a terminal"
grep -q '^Name\[pl\]=Monitor KPW58$' "$DESKTOP" || fail "no Polish name"
grep -q '^Comment\[pl\]=.*przekaźników' "$DESKTOP" || fail "no Polish comment"
grep -q "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$METAINFO" \
    || fail "metainfo does not launch $APP_ID.desktop"
grep -q "<id>$APP_ID</id>" "$METAINFO" || fail "metainfo id is not $APP_ID"

for size in "${ICON_SIZES[@]}"; do
    icon="$PREFIX/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
    [ -f "$icon" ] || fail "icon missing: $icon"
    got="$(png_size "$icon")" || fail "not a PNG: $icon"
    [ "$got" = "${size}x${size}" ] || fail "$icon is $got, not ${size}x${size}"
done
svg="$PREFIX/share/icons/hicolor/scalable/apps/$APP_ID.svg"
[ -f "$svg" ] || fail "scalable icon missing: $svg"
grep -q '<svg' "$svg" || fail "$svg is not an SVG"

# --- the launcher, started as the menu would: from elsewhere, with PATH holding the prefix ---
export QT_QPA_PLATFORM=offscreen
HISTORY_FILES=(KPW58_Alarmy.txt KPW58_Temperatury.csv)
START_LIMIT_TENTHS=300   # 30 s for the program to come up and write its history files
SETTLE_SECONDS=1

# Starts the launcher with the given environment and checks that the program comes up in
# DATA_DIR, makes both history files there and none in the directory it was started from,
# and stays up until it is ended here.
check_launcher_start() {
    local data_dir="$1"; shift
    local elsewhere="$WORK/elsewhere-$RANDOM"
    mkdir -p "$elsewhere"
    # In a session of its own, so that the clean-up ends whatever it started.
    (cd "$elsewhere" && exec setsid env "$@" PATH="$PREFIX/bin:$PATH" kpw58-launcher \
        >"$WORK/launcher.log" 2>&1) &
    local pid=$!
    PIDS+=("$pid")

    local i f all
    for ((i = 0; i < START_LIMIT_TENTHS; i++)); do
        all=1
        for f in "${HISTORY_FILES[@]}"; do [ -f "$data_dir/$f" ] || all=0; done
        [ "$(readlink -f "/proc/$pid/exe" 2>/dev/null)" = "$(readlink -f "$PREFIX/bin/kpw58")" ] \
            || all=0
        [ "$all" = 1 ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if ! kill -0 "$pid" 2>/dev/null; then
        cat "$WORK/launcher.log" >&2
        fail "the program ended by itself (started with: $*)"
    fi
    for f in "${HISTORY_FILES[@]}"; do
        [ -f "$data_dir/$f" ] || { cat "$WORK/launcher.log" >&2; fail "$f not made in $data_dir"; }
        [ ! -e "$elsewhere/$f" ] || fail "$f made in the start directory, not the data directory"
    done
    # Up and running its event loop, not on its way out.
    sleep "$SETTLE_SECONDS"
    kill -0 "$pid" 2>/dev/null || { cat "$WORK/launcher.log" >&2; fail "the program ended by itself"; }
    # The launcher hands its process over to the installed program.
    [ "$(readlink -f "/proc/$pid/exe")" = "$(readlink -f "$PREFIX/bin/kpw58")" ] \
        || fail "process $pid is $(readlink -f "/proc/$pid/exe"), not the installed kpw58"
    [ "$(readlink -f "/proc/$pid/cwd")" = "$(readlink -f "$data_dir")" ] \
        || fail "the program runs in $(readlink -f "/proc/$pid/cwd"), not $data_dir"

    kill -TERM "$pid"
    local status=0
    wait "$pid" || status=$?
    [ "$status" = 143 ] || fail "the program ended with status $status, not by the test's SIGTERM"
}

# XDG_DATA_HOME set and its kpw58 folder missing: the launcher makes it.
XDG="$WORK/xdg-data"
check_launcher_start "$XDG/kpw58" HOME="$WORK/home-unused" XDG_DATA_HOME="$XDG"
[ ! -e "$WORK/home-unused" ] || fail "the launcher touched HOME although XDG_DATA_HOME is set"

# A second start finds the same history and keeps it; the temperature log, removed here,
# comes back when the program is up.
echo "earlier line" >>"$XDG/kpw58/KPW58_Alarmy.txt"
rm "$XDG/kpw58/KPW58_Temperatury.csv"
check_launcher_start "$XDG/kpw58" HOME="$WORK/home-unused" XDG_DATA_HOME="$XDG"
grep -q '^earlier line$' "$XDG/kpw58/KPW58_Alarmy.txt" || fail "a second start lost the alarm log"

# XDG_DATA_HOME unset: the default under HOME.
mkdir -p "$WORK/home"
check_launcher_start "$WORK/home/.local/share/kpw58" -u XDG_DATA_HOME HOME="$WORK/home"

# --- the temperature chart: its menu entry goes through the launcher to the same history ---
CHART_DESKTOP="$PREFIX/share/applications/$APP_ID.wykres.desktop"
[ -x "$PREFIX/bin/kpw58-wykres" ] || fail "bin/kpw58-wykres missing or not executable"
# The report: installed, and it answers without a display.
[ -x "$PREFIX/bin/kpw58-raport" ] || fail "bin/kpw58-raport missing or not executable"
env -u DISPLAY -u QT_QPA_PLATFORM "$PREFIX/bin/kpw58-raport" --help | grep -q '^Użycie: kpw58-raport' \
    || fail "the installed kpw58-raport does not answer --help"
[ -f "$CHART_DESKTOP" ] || fail "chart desktop entry missing: $CHART_DESKTOP"
desktop-file-validate "$CHART_DESKTOP" || fail "desktop-file-validate rejects $CHART_DESKTOP"
grep -q '^Name=Wykres temperatur KPW58$' "$CHART_DESKTOP" || fail "chart entry has the wrong name"
grep -q '^Exec=kpw58-launcher --wykres$' "$CHART_DESKTOP" || fail "chart entry does not use the launcher"
CHART_DATA="$WORK/chart-xdg/kpw58"
mkdir -p "$CHART_DATA"
printf 'Data;Godzina\r\n' >"$CHART_DATA/KPW58_Temperatury.csv"
(cd "$WORK" && exec setsid env XDG_DATA_HOME="$WORK/chart-xdg" PATH="$PREFIX/bin:$PATH" \
    kpw58-launcher --wykres >"$WORK/chart.log" 2>&1) &
chart_pid=$!
PIDS+=("$chart_pid")
for ((i = 0; i < START_LIMIT_TENTHS; i++)); do
    [ "$(readlink -f "/proc/$chart_pid/exe" 2>/dev/null)" = "$(readlink -f "$PREFIX/bin/kpw58-wykres")" ] && break
    kill -0 "$chart_pid" 2>/dev/null || break
    sleep 0.1
done
sleep "$SETTLE_SECONDS"
kill -0 "$chart_pid" 2>/dev/null || { cat "$WORK/chart.log" >&2; fail "kpw58-wykres ended by itself"; }
[ "$(readlink -f "/proc/$chart_pid/exe")" = "$(readlink -f "$PREFIX/bin/kpw58-wykres")" ] \
    || fail "the launcher did not start kpw58-wykres"
[ "$(readlink -f "/proc/$chart_pid/cwd")" = "$(readlink -f "$CHART_DATA")" ] \
    || fail "kpw58-wykres runs in $(readlink -f "/proc/$chart_pid/cwd"), not $CHART_DATA"
kill -TERM "$chart_pid"
wait "$chart_pid" || true

echo "PASS: installed tree, desktop entry, metainfo, icons and launcher"
