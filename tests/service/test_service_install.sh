#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the service's component into temporary trees and checks what lands where: the
# program, the systemd unit naming the installed program and configuration (systemd-analyze
# verify, which needs no running systemd), the example configuration (all commented, a good
# file; with its examples uncommented, still good) and the alert rules.
# Usage: test_service_install.sh BUILD_DIR
set -euo pipefail
SKIP=77
fail() { echo "FAIL: $*" >&2; exit 1; }
BUILD_DIR="$(cd "$1" && pwd)"
command -v cmake >/dev/null || { echo "SKIP: cmake missing" >&2; exit $SKIP; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# A prefix of one's own: the configuration goes to PREFIX/etc.
prefix="$WORK/prefix"
cmake --install "$BUILD_DIR" --component service --prefix "$prefix" >"$WORK/install.log" \
    || { cat "$WORK/install.log" >&2; fail "cmake --install --component service failed"; }
unit="$prefix/lib/systemd/system/kpw58d.service"
ini="$prefix/etc/kpw58/kpw58d.ini"
defaults="$prefix/etc/default/kpw58d"
for f in "$prefix/bin/kpw58d" "$unit" "$ini" "$defaults" "$prefix/lib/sysusers.d/kpw58.conf" \
         "$prefix/share/kpw58/prometheus/kpw58.rules.yml" \
         "$prefix/share/kpw58/prometheus/alertmanager.example.yml"; do
    [ -f "$f" ] || fail "not installed: ${f#"$WORK"/}"
done
[ -x "$prefix/bin/kpw58d" ] || fail "kpw58d is not executable"
grep -qx "ExecStart=$prefix/bin/kpw58d --config $ini \$KPW58D_OPTIONS" "$unit" \
    || fail "ExecStart does not name the installed program and file: $(grep ExecStart= "$unit")"
! grep -q '@KPW58' "$unit" || fail "a placeholder is left in the unit: $(grep '@KPW58' "$unit")"

# The unit's contract: notify with the watchdog, the system user kpw58 and its group, the
# state folder readable by the group, the options file, room for two descriptors per
# controller, the one capability; a reload checks the file before the running service is told.
for line in Type=notify WatchdogSec=30 User=kpw58 Group=kpw58 StateDirectory=kpw58 \
            StateDirectoryMode=0750 UMask=0027 "EnvironmentFile=-$defaults" LimitNOFILE=65536 \
            "ExecReload=$prefix/bin/kpw58d --config $ini \$KPW58D_OPTIONS --sprawdz" \
            'ExecReload=/bin/kill -HUP $MAINPID' \
            AmbientCapabilities=CAP_NET_RAW CapabilityBoundingSet=CAP_NET_RAW \
            NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes; do
    grep -qx "$line" "$unit" || fail "the unit lacks $line"
done
[ "$(grep -c '^CapabilityBoundingSet=' "$unit")" = 1 ] || fail "more than one capability line"
! grep -q '^DynamicUser=' "$unit" || fail "the unit still asks for a dynamic user"
# The check comes first among the reload's commands.
[ "$(grep '^ExecReload=' "$unit" | head -n1)" = "ExecReload=$prefix/bin/kpw58d --config $ini \$KPW58D_OPTIONS --sprawdz" ] \
    || fail "the reload does not check the file first"
grep -qx 'u kpw58 - "KPW58 monitor service" /var/lib/kpw58 /usr/sbin/nologin' \
    "$prefix/lib/sysusers.d/kpw58.conf" || fail "sysusers.d does not make the user kpw58"

# The reload's check, run as systemd runs it with the installed options file: a good file
# passes, a broken one fails (so systemctl reload fails and the service is never told).
reload_check() {
    # shellcheck disable=SC1090  # the installed options file
    ( set -a; . "$defaults"; set +a
      # shellcheck disable=SC2086  # systemd splits $KPW58D_OPTIONS into words as well
      "$prefix/bin/kpw58d" --config "$1" $KPW58D_OPTIONS --sprawdz )
}
reload_check "$ini" >"$WORK/reload.out" 2>&1 || fail "the reload check fails on the example: $(cat "$WORK/reload.out")"
printf '[a]\nadres = 10.0.0.1\n' >"$WORK/broken.ini"
if reload_check "$WORK/broken.ini" >"$WORK/reload.out" 2>&1; then
    fail "the reload check passes a file without port and serial number"
fi
grep -q 'broken.ini:' "$WORK/reload.out" || fail "the reload check names no problem: $(cat "$WORK/reload.out")"

if command -v systemd-analyze >/dev/null 2>&1; then
    if ! systemd-analyze verify "$unit" >"$WORK/verify.log" 2>&1 || [ -s "$WORK/verify.log" ]; then
        cat "$WORK/verify.log" >&2
        fail "systemd-analyze verify reports problems"
    fi
    echo "systemd-analyze verify: clean"
    # The exposure figure offline (no running systemd needed): at most 1.9.
    systemd-analyze security --offline=yes --threshold=19 "$unit" >"$WORK/security.log" 2>&1 \
        || { tail -n 40 "$WORK/security.log" >&2; fail "systemd-analyze security rates the unit above 1.9"; }
    grep 'Overall exposure level' "$WORK/security.log"
else
    echo "note: systemd-analyze missing (Debian package systemd); the unit is not verified" >&2
fi

# The example file: all comments, a good file that watches nothing.
"$prefix/bin/kpw58d" --config "$ini" --sprawdz >"$WORK/check.out" 2>&1 \
    || { cat "$WORK/check.out" >&2; fail "the example configuration is not good"; }
grep -q 'sterowników: 0' "$WORK/check.out" || fail "the example watches something: $(cat "$WORK/check.out")"
# Its examples uncommented are good too, with their default folders below the data folder.
sed -n '/^# \[/,$p' "$ini" | sed 's/^# \{0,1\}//' >"$WORK/examples.ini"
"$prefix/bin/kpw58d" --config "$WORK/examples.ini" --sprawdz >"$WORK/check2.out" 2>&1 \
    || { cat "$WORK/check2.out" >&2; fail "the uncommented examples are not good"; }
grep -q 'sterowników: 2' "$WORK/check2.out" || fail "expected 2 controllers: $(cat "$WORK/check2.out")"

# Installed as the .deb does: prefix /usr, the configuration in /etc.
DESTDIR="$WORK/root" cmake --install "$BUILD_DIR" --component service --prefix /usr \
    >"$WORK/install2.log" || { cat "$WORK/install2.log" >&2; fail "install with DESTDIR failed"; }
[ -f "$WORK/root/etc/kpw58/kpw58d.ini" ] || fail "with prefix /usr the file is not in /etc/kpw58"
[ -f "$WORK/root/usr/lib/systemd/system/kpw58d.service" ] || fail "no unit below /usr/lib"
[ -f "$WORK/root/etc/default/kpw58d" ] || fail "with prefix /usr the options are not in /etc/default"
grep -qx 'EnvironmentFile=-/etc/default/kpw58d' "$WORK/root/usr/lib/systemd/system/kpw58d.service" \
    || fail "the /usr unit reads its options from elsewhere"
[ -f "$WORK/root/usr/lib/sysusers.d/kpw58.conf" ] || fail "no sysusers.d file below /usr/lib"
grep -qx 'ExecStart=/usr/bin/kpw58d --config /etc/kpw58/kpw58d.ini $KPW58D_OPTIONS' \
    "$WORK/root/usr/lib/systemd/system/kpw58d.service" || fail "the /usr unit names other paths"
echo "ok"
