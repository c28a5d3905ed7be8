#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The launcher's controller profiles in a temporary HOME, XDG_DATA_HOME and XDG_CONFIG_HOME:
# --nowy writes the settings file and a valid menu entry; that entry starts the monitor in the
# profile's folder, connected to the controller the profile names; --autostart adds the
# autostart entry; --usun removes both and leaves the history, and --lista no longer names it.
# Bad names and values change nothing. The launcher lies in a folder whose name needs quoting in
# an Exec line. --lista counts the profiles with the Polish plural forms. A display name with
# Polish letters shows in the menu entry and goes to the program. Run from a source tree, the
# launcher starts the program built in build/.
# Usage: test_launcher_profiles.sh BUILD_DIR LAUNCHER
set -euo pipefail
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh"
BUILD_DIR="$(cd "$1" && pwd)"
LAUNCHER_SOURCE="$2"

need_tool desktop-file-validate desktop-file-utils
need_tool pgrep procps

WORK="$(mktemp -d)"
SIM_PID=
cleanup() {
    [ -z "$SIM_PID" ] || kill "$SIM_PID" 2>/dev/null || true
    stop_profile_program
    rm -rf "$WORK"
}
trap cleanup EXIT

BIN="$WORK/bin dir \$x \"q\" \\b"
mkdir -p "$BIN"
cp "$LAUNCHER_SOURCE" "$BIN/kpw58-launcher"
ln -s "$BUILD_DIR/kpw58" "$BIN/kpw58"
LAUNCHER="$BIN/kpw58-launcher"

export HOME="$WORK/home dir" XDG_DATA_HOME="$WORK/data home" XDG_CONFIG_HOME="$WORK/config home"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
NAME=chlodnia-1
SHOWN="chłodnia 1"
FOLDER="$XDG_DATA_HOME/kpw58/$NAME"
ENTRY_FILE="com.example.kpw58.profil_$NAME.desktop"
MENU_ENTRY="$XDG_DATA_HOME/applications/$ENTRY_FILE"
AUTOSTART_ENTRY="$XDG_CONFIG_HOME/autostart/$ENTRY_FILE"
START_LIMIT_TENTHS=150

# Everything under the three folders, those that exist.
tree() { { find "$WORK/home dir" "$WORK/data home" "$WORK/config home" 2>/dev/null || true; } | sort; }

# The monitor running in the profile's folder, if any.
profile_program() {
    local p
    for p in $(pgrep -x kpw58); do
        [ "$(readlink "/proc/$p/cwd" 2>/dev/null)" = "$FOLDER" ] || continue
        [ "$(readlink -f "/proc/$p/exe" 2>/dev/null)" = "$(readlink -f "$BUILD_DIR/kpw58")" ] || continue
        echo "$p"
        return 0
    done
    return 1
}
stop_profile_program() {
    local pid
    if pid="$(profile_program)"; then kill "$pid" 2>/dev/null || true; fi
}

# --- bad names and values: refused with exit code 2, nothing written ---
before="$(tree)"
expect_refused() {
    local status=0
    "$LAUNCHER" "$@" >"$WORK/out" 2>&1 || status=$?
    [ "$status" = 2 ] || fail "kpw58-launcher $* ended with $status, not 2: $(cat "$WORK/out")"
    grep -q '^kpw58-launcher: ' "$WORK/out" || fail "kpw58-launcher $* gave no message"
    [ "$(tree)" = "$before" ] || fail "kpw58-launcher $* wrote: $(diff <(echo "$before") <(tree))"
}
good=(--adres 127.0.0.1 --port 5858 --nr-seryjny 12345)
for bad in ../x .ukryty a/b -x '' "$(printf 'a%.0s' {1..65})" chłodnia 'a b'; do
    expect_refused --nowy "$bad" "${good[@]}"
    expect_refused --usun "$bad"
    expect_refused --autostart "$bad"
done
expect_refused "../x"
expect_refused --nowy "$NAME" --adres 127.0.0.1 --port 0 --nr-seryjny 1
expect_refused --nowy "$NAME" --adres 127.0.0.1 --port 65536 --nr-seryjny 1
expect_refused --nowy "$NAME" --adres 127.0.0.1 --port 58x8 --nr-seryjny 1
expect_refused --nowy "$NAME" "${good[@]}" --sprawdzaj-co 0
expect_refused --nowy "$NAME" "${good[@]}" --sprawdzaj-co 61
expect_refused --nowy "$NAME" --port 5858 --nr-seryjny 1
expect_refused --nowy "$NAME" --adres '10.0.0.5 x' --port 5858 --nr-seryjny 1
expect_refused --nowy "$NAME" "${good[@]}" --port
expect_refused --autostart "$NAME"   # no such profile yet
for bad in '' "$(printf 'chłodnia\n1')" "$(printf 'ł%.0s' {1..65})"; do
    expect_refused --nowy "$NAME" "${good[@]}" --nazwa "$bad"
done
expect_refused --nowy "$NAME" "${good[@]}" --nazwa

# --- counted texts in Polish: the name limit, and --lista's count by the Polish rule ---
"$LAUNCHER" --help | grep -q 'najwyżej 64 znaki,' || fail "--help: $("$LAUNCHER" --help | grep najwyżej)"
"$LAUNCHER" --nowy "$(printf 'a%.0s' {1..65})" "${good[@]}" >"$WORK/out" 2>&1 || true
grep -q 'ma więcej niż 64 znaki$' "$WORK/out" || fail "the long name's message: $(cat "$WORK/out")"
list_home="$WORK/list home"
made=0
for expected in "0 profili" "1 profil" "2 profile" "4 profile" "5 profili" "12 profili" \
    "14 profili" "21 profili" "22 profile" "25 profili"; do
    want="${expected%% *}"
    while [ "$made" -lt "$want" ]; do
        made=$((made + 1))
        mkdir -p "$list_home/kpw58/p$made" "$list_home/applications"
        : >"$list_home/kpw58/p$made/kpw58.ini"
        : >"$list_home/applications/com.example.kpw58.profil_p$made.desktop"
    done
    XDG_DATA_HOME="$list_home" "$LAUNCHER" --lista >"$WORK/list" 2>"$WORK/list.err" \
        || fail "--lista failed: $(cat "$WORK/list.err")"
    [ "$(wc -l <"$WORK/list")" -eq "$want" ] || fail "--lista with $want profiles: $(cat "$WORK/list")"
    grep -qx "$expected w $list_home/kpw58" "$WORK/list.err" \
        || fail "--lista with $want profiles says: $(cat "$WORK/list.err")"
done
mkdir -p "$list_home/kpw58/bez-ustawien"
XDG_DATA_HOME="$list_home" "$LAUNCHER" --lista >"$WORK/list" 2>/dev/null
grep -qx p1 "$WORK/list" || fail "--lista misses p1"
! grep -q bez-ustawien "$WORK/list" || fail "--lista names a folder without kpw58.ini"
rm -rf "$list_home"

# --- from a source tree: packaging/kpw58-launcher starts build/kpw58 ---
SRC="$WORK/source tree"
mkdir -p "$SRC/packaging" "$SRC/build"
: >"$SRC/CMakeLists.txt"
cp "$LAUNCHER_SOURCE" "$SRC/packaging/kpw58-launcher"
ln -s "$BUILD_DIR/kpw58" "$SRC/build/kpw58"
status=0
"$SRC/packaging/kpw58-launcher" --sprawdzaj-co 61 >"$WORK/out" 2>&1 || status=$?
{ [ "$status" = 2 ] && grep -q '^kpw58: --sprawdzaj-co' "$WORK/out"; } \
    || fail "the source tree's launcher did not start build/kpw58 ($status): $(cat "$WORK/out")"
rm "$SRC/build/kpw58"
status=0
"$SRC/packaging/kpw58-launcher" >"$WORK/out" 2>&1 || status=$?
{ [ "$status" = 127 ] && grep -q '^kpw58-launcher: nie ma programu kpw58' "$WORK/out"; } \
    || fail "a launcher without its program ended with $status: $(cat "$WORK/out")"

# --- --nowy: settings file and menu entry ---
"$BUILD_DIR/kpw58-sim" --port 0 --serial 12345 >"$WORK/sim.log" 2>&1 &
SIM_PID=$!
for ((i = 0; i < START_LIMIT_TENTHS; i++)); do
    grep -q 'listening on' "$WORK/sim.log" && break
    sleep 0.1
done
SIM_PORT="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/sim.log")"
[ -n "$SIM_PORT" ] || fail "the simulator did not start: $(cat "$WORK/sim.log")"

"$LAUNCHER" --nowy "$NAME" --adres 127.0.0.1 --port "0$SIM_PORT" --nr-seryjny 12345 --polacz \
    --sprawdzaj-co 01 --nazwa "$SHOWN" >"$WORK/out" || fail "--nowy failed: $(cat "$WORK/out")"
expected_ini="[General]
adres=\"127.0.0.1\"
port=$SIM_PORT
nr-seryjny=\"12345\"
polacz=true
sprawdzaj-co=1"
[ "$(cat "$FOLDER/kpw58.ini")" = "$expected_ini" ] || fail "kpw58.ini is: $(cat "$FOLDER/kpw58.ini")"
[ -f "$MENU_ENTRY" ] || fail "no menu entry $MENU_ENTRY"
desktop-file-validate "$MENU_ENTRY" || fail "desktop-file-validate rejects $MENU_ENTRY"
grep -qx "Name=Monitor KPW58 – $SHOWN" "$MENU_ENTRY" || fail "the entry's name: $(grep ^Name= "$MENU_ENTRY")"
# The path quoted by the Exec rules ($ " \ escaped, then the string escape doubles backslashes).
# shellcheck disable=SC2016  # the text of the entry, not an expansion
expected_exec='Exec="'"$WORK"'/bin dir \\$x \\"q\\" \\\\b/kpw58-launcher" "chlodnia-1"'
grep -qxF "$expected_exec" "$MENU_ENTRY" || fail "the Exec line: $(grep ^Exec= "$MENU_ENTRY")"
[ ! -e "$AUTOSTART_ENTRY" ] || fail "--nowy made an autostart entry"

# --- the entry starts the monitor in the profile's folder, connected ---
if command -v gio >/dev/null 2>&1; then
    (cd "$WORK" && gio launch "$MENU_ENTRY") || fail "gio cannot start $MENU_ENTRY"
else
    echo "note: gio is missing (Debian package libglib2.0-bin); started by the launcher, not the entry"
    (cd "$WORK" && exec setsid "$LAUNCHER" "$NAME" >/dev/null 2>&1 &)
fi
for ((i = 0; i < START_LIMIT_TENTHS; i++)); do
    profile_program >/dev/null && [ -f "$FOLDER/KPW58_Temperatury.csv" ] \
        && grep -q 'client connected' "$WORK/sim.log" && break
    sleep 0.1
done
profile_program >/dev/null || fail "no monitor runs in $FOLDER"
# The program learns the profile's display name (its caption shows it).
tr '\0' '\n' <"/proc/$(profile_program)/cmdline" | grep -A1 -x -- --profil | grep -qx "$SHOWN" \
    || fail "the program was not told its profile: $(tr '\0' ' ' <"/proc/$(profile_program)/cmdline")"
for f in KPW58_Alarmy.txt KPW58_Temperatury.csv; do
    [ -f "$FOLDER/$f" ] || fail "$f is not in the profile's folder"
done
# The folder holds the settings and the history and nothing else (the display name included).
others="$(cd "$FOLDER" && ls -A | grep -vx -e kpw58.ini -e KPW58_Alarmy.txt -e KPW58_Temperatury.csv || true)"
[ -z "$others" ] || fail "the profile's folder holds more than its settings and history: $others"
grep -q 'client connected' "$WORK/sim.log" || fail "the profile's monitor did not connect"
stop_profile_program

# --- --autostart ---
"$LAUNCHER" --autostart "$NAME" >"$WORK/out" || fail "--autostart failed: $(cat "$WORK/out")"
[ -f "$AUTOSTART_ENTRY" ] || fail "no autostart entry $AUTOSTART_ENTRY"
desktop-file-validate "$AUTOSTART_ENTRY" || fail "desktop-file-validate rejects $AUTOSTART_ENTRY"
cmp -s "$MENU_ENTRY" "$AUTOSTART_ENTRY" || fail "the autostart entry differs from the menu entry"

# --- --usun: both entries go, the folder with its settings and history stays ---
echo "earlier line" >>"$FOLDER/KPW58_Alarmy.txt"
kept="$(cd "$FOLDER" && sha256sum kpw58.ini KPW58_Alarmy.txt KPW58_Temperatury.csv)"
"$LAUNCHER" --usun "$NAME" >"$WORK/out" || fail "--usun failed: $(cat "$WORK/out")"
[ ! -e "$MENU_ENTRY" ] || fail "--usun left the menu entry"
[ ! -e "$AUTOSTART_ENTRY" ] || fail "--usun left the autostart entry"
[ "$(cd "$FOLDER" && sha256sum kpw58.ini KPW58_Alarmy.txt KPW58_Temperatury.csv)" = "$kept" ] \
    || fail "--usun changed the profile's folder"
grep -q "zostaje: $FOLDER" "$WORK/out" || fail "--usun does not say where the history stays"
"$LAUNCHER" --lista >"$WORK/list" 2>/dev/null
! grep -qx "$NAME" "$WORK/list" || fail "--lista still names the removed profile"

# --- made again without --nazwa: the plain name again ---
"$LAUNCHER" --nowy "$NAME" "${good[@]}" >/dev/null || fail "--nowy again failed"
grep -qx "Name=Monitor KPW58 – $NAME" "$MENU_ENTRY" || fail "the entry's name: $(grep ^Name= "$MENU_ENTRY")"
"$LAUNCHER" --lista >"$WORK/list" 2>/dev/null
grep -qx "$NAME" "$WORK/list" || fail "--lista misses the profile made again"

echo "PASS: profiles, display names, menu and autostart entries, removal, the source tree"
