#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# kpw58-launcher --wykres: a profile's name opens the chart on that profile's folder (the chart
# then reads the temperature log in it and names the folder in its title); a name without a
# profile or a file stops with a Polish message and starts nothing. The chart here is a stand-in
# that writes down where it was started and with what.
# Usage: test_chart_launcher.sh LAUNCHER
set -euo pipefail
LAUNCHER_SOURCE="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$WORK/bin"
cp "$LAUNCHER_SOURCE" "$WORK/bin/kpw58-launcher"
cat >"$WORK/bin/kpw58-wykres" <<'STUB'
#!/bin/sh
{ pwd; for a in "$@"; do printf '%s\n' "$a"; done; } >"$CHART_CALL"
STUB
chmod +x "$WORK/bin/kpw58-launcher" "$WORK/bin/kpw58-wykres"
export XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" HOME="$WORK/home"
export CHART_CALL="$WORK/call"
base="$XDG_DATA_HOME/kpw58"
mkdir -p "$base/chlodnia-1" "$HOME"

"$WORK/bin/kpw58-launcher" --wykres chlodnia-1
[ "$(sed -n 1p "$CHART_CALL")" = "$base" ] || fail "chart not started in $base: $(cat "$CHART_CALL")"
folder="$(cd "$base" && cd "$(sed -n 2p "$CHART_CALL")" && pwd)"
[ "$folder" = "$base/chlodnia-1" ] || fail "chart not given the profile's folder: $folder"

rm -f "$CHART_CALL"
"$WORK/bin/kpw58-launcher" --wykres
[ "$(cat "$CHART_CALL")" = "$base" ] || fail "without a name the chart does not open $base"

for name in brak '../x' 'a b'; do
    rm -f "$CHART_CALL"
    if "$WORK/bin/kpw58-launcher" --wykres "$name" 2>"$WORK/err"; then
        fail "--wykres $name started the chart"
    fi
    [ ! -e "$CHART_CALL" ] || fail "--wykres $name started the chart"
    grep -q 'kpw58-launcher: ' "$WORK/err" || fail "no message for --wykres $name"
done
grep -q "nie ma profilu brak" <("$WORK/bin/kpw58-launcher" --wykres brak 2>&1 || true) \
    || fail "a missing profile is not named"
rm -f "$CHART_CALL"
"$WORK/bin/kpw58-launcher" --wykres --help
[ "$(sed -n 2p "$CHART_CALL")" = "--help" ] || fail "the chart's own options do not reach it"
echo "launcher --wykres: a profile, no name, bad names and the chart's options all as expected"
