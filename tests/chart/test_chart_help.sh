#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# kpw58-wykres --help and -h answer with the usage on stdout and exit 0 where there is no display
# at all (no X, no Wayland, the X platform asked for: a window would abort the program); a call
# with two files is refused with the usage on stderr and exit 2.
# Usage: test_chart_help.sh KPW58_WYKRES
set -uo pipefail
CHART="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for option in --help -h; do
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$CHART" "$option" >"$WORK/out" 2>"$WORK/err"
    code=$?
    [ "$code" -eq 0 ] || fail "$option without a display ended with $code: $(cat "$WORK/err")"
    grep -q '^Użycie: kpw58-wykres \[PLIK|FOLDER\]' "$WORK/out" || fail "$option gave no usage"
    [ ! -s "$WORK/err" ] || fail "$option wrote to stderr: $(cat "$WORK/err")"
done

QT_QPA_PLATFORM=offscreen "$CHART" a.csv b.csv >"$WORK/out" 2>"$WORK/err"
code=$?
[ "$code" -eq 2 ] || fail "two files ended with $code, not 2"
grep -q '^Użycie: kpw58-wykres' "$WORK/err" || fail "two files gave no usage on stderr"
[ ! -s "$WORK/out" ] || fail "two files wrote to stdout"
echo "kpw58-wykres: --help and -h without a display, a wrong call refused"
