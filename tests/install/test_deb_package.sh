#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the .deb with CPack from the build directory and inspects it with dpkg-deb: name,
# dependencies, post-install step and the files it puts on the system.
# Usage: test_deb_package.sh BUILD_DIR
set -euo pipefail
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh"
BUILD_DIR="$(cd "$1" && pwd)"

need_tool cpack cmake
need_tool dpkg-deb dpkg
need_tool dpkg-shlibdeps dpkg-dev
need_tool readelf binutils
[ -f "$BUILD_DIR/CPackConfig.cmake" ] || fail "no CPackConfig.cmake in $BUILD_DIR"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1 \
    || { cat "$WORK/cpack.log" >&2; fail "cpack -G DEB failed"; }
shopt -s nullglob
debs=("$WORK"/out/kpw58_*.deb)
[ "${#debs[@]}" = 1 ] || { ls -l "$WORK/out" >&2; fail "expected one kpw58_*.deb, found ${#debs[@]}"; }
DEB="${debs[0]}"
echo "built $(basename "$DEB")"

field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Package)" = kpw58 ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = 1.0 ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] \
    || fail "Architecture is '$(field Architecture)'"
[ "$(basename "$DEB")" = "kpw58_1.0_$(dpkg --print-architecture).deb" ] \
    || fail "file name $(basename "$DEB") does not follow name_version_arch.deb"

DEPENDS="$(field Depends)"
echo "Depends: $DEPENDS"
# Each must be named as a whole package, not as part of another name.
for pkg in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 qt6-qpa-plugins \
           fonts-liberation qt6-translations-l10n libcap2-bin xdg-utils libc6; do
    grep -Eq "(^|, )$pkg( \(|,|$)" <<<"$DEPENDS" || fail "Depends lacks $pkg"
done
# The chart's plotting library.
grep -Eq "(^|, )libqcustomplot2.1-qt6( \(|,|$)" <<<"$DEPENDS" || fail "Depends lacks libqcustomplot2.1-qt6"
# The service's libraries: systemd, the web configuration's YAML, crypt(3), zlib.
for pkg in libsystemd0 libyaml-cpp0.7 libcrypt1 zlib1g; do
    grep -Eq "(^|, )$pkg( \(|,|$)" <<<"$DEPENDS" || fail "Depends lacks $pkg"
done
# The report's database driver (a plugin), its SQL library and libcrypto.
for pkg in libqt6sql6-sqlite libqt6sql6 libssl3; do
    grep -Eq "(^|, )$pkg( \(|,|$)" <<<"$DEPENDS" || fail "Depends lacks $pkg"
done

# --- post-install: grants the ICMP capability to the installed program ---
mkdir "$WORK/control"
dpkg-deb -e "$DEB" "$WORK/control"
POSTINST="$WORK/control/postinst"
[ -f "$POSTINST" ] || fail "no postinst in the package"
[ -x "$POSTINST" ] || fail "postinst is not executable"
sh -n "$POSTINST" || fail "postinst is not valid sh"
# shellcheck disable=SC2016  # the text of the script, not an expansion
grep -q 'setcap cap_net_raw+ep "$program"' "$POSTINST" || fail "postinst does not run setcap"
grep -q '^program="/usr/bin/kpw58"$' "$POSTINST" \
    || fail "postinst does not name /usr/bin/kpw58: $(grep '^program=' "$POSTINST")"
# Outside configure (e.g. abort-upgrade) it does nothing and succeeds.
sh "$POSTINST" abort-upgrade >"$WORK/postinst.out" 2>&1 || fail "postinst abort-upgrade failed"
[ ! -s "$WORK/postinst.out" ] || fail "postinst abort-upgrade acted: $(cat "$WORK/postinst.out")"

# --- the service's maintainer scripts, where systemd runs and where it does not ---
PRERM="$WORK/control/prerm"
POSTRM="$WORK/control/postrm"
for script in "$PRERM" "$POSTRM"; do
    [ -x "$script" ] || fail "no executable $(basename "$script") in the package"
    sh -n "$script" || fail "$(basename "$script") is not valid sh"
done
# Stand-ins for the commands the scripts call, each writing its command line to calls.
stubs="$WORK/stubs"
mkdir "$stubs"
for cmd in systemctl systemd-sysusers adduser setcap; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$cmd" "$WORK/calls" >"$stubs/$cmd"
    chmod +x "$stubs/$cmd"
done
# The same without setcap, for the real run of the capability step below.
userstubs="$WORK/userstubs"
mkdir "$userstubs"
cp "$stubs/systemctl" "$stubs/systemd-sysusers" "$stubs/adduser" "$userstubs/"
# Runs a script with /run of its own: with /run/systemd/system when the first word is
# "systemd", without it otherwise; prints the commands it called.
run_script() {
    local systemd="$1"; shift
    : >"$WORK/calls"
    unshare $UNSHARE_FLAGS sh -c '
        mount -t tmpfs kpw58-test /run || exit 99
        if [ "$0" = systemd ]; then mkdir -p /run/systemd/system; fi
        stubs="$1"; shift
        PATH="$stubs:$PATH" sh "$@"' "$systemd" "$stubs" "$@" >/dev/null 2>&1 \
        || fail "$(basename "$1") ${*:2} failed (systemd: $systemd)"
    # The monitor's capability is checked below, on its own.
    { grep -v '^setcap ' "$WORK/calls" || true; } | tr '\n' ';'
}
UNSHARE_FLAGS="-m"
[ "$(id -u)" = 0 ] || UNSHARE_FLAGS="-rm"
if ! unshare $UNSHARE_FLAGS sh -c 'mount -t tmpfs kpw58-test /run' 2>/dev/null; then
    echo "note: no private mount namespace here (unshare); the maintainer scripts were not run"
else
    check() {
        local expected="$1"; shift
        local got
        got="$(run_script "$@")"
        [ "$got" = "$expected" ] || fail "$(basename "$2") ${*:3} (systemd: $1): called '$got', expected '$expected'"
    }
    # A first installation: the user, systemd told, nothing started.
    check "systemd-sysusers kpw58.conf;systemctl daemon-reload;" systemd "$POSTINST" configure ""
    # An upgrade restarts a running service.
    check "systemd-sysusers kpw58.conf;systemctl daemon-reload;systemctl try-restart kpw58d.service;" \
        systemd "$POSTINST" configure 0.9
    check "systemctl stop kpw58d.service;" systemd "$PRERM" remove
    check "" systemd "$PRERM" upgrade 1.0
    check "systemctl daemon-reload;" systemd "$POSTRM" remove
    check "" systemd "$POSTRM" upgrade 1.0
    # Without systemd (a chroot, a container): only the user is made.
    check "systemd-sysusers kpw58.conf;" none "$POSTINST" configure 0.9
    check "" none "$PRERM" remove
    check "" none "$POSTRM" purge
    echo "maintainer scripts: as expected with and without systemd"
fi

# --- contents ---
dpkg-deb -c "$DEB" >"$WORK/contents"
has() { grep -Eq "^$1 .* \./$2\$" "$WORK/contents" || fail "package lacks $2 (mode $1)"; }
has '-rwxr-xr-x' usr/bin/kpw58
has '-rwxr-xr-x' usr/bin/kpw58-sim
has '-rwxr-xr-x' usr/bin/kpw58-launcher
has '-rwxr-xr-x' usr/bin/kpw58-wykres
has '-rwxr-xr-x' usr/bin/kpw58-raport
has '-rw-r--r--' "usr/share/applications/$APP_ID.wykres.desktop"
has '-rw-r--r--' "usr/share/applications/$APP_ID.desktop"
has '-rw-r--r--' "usr/share/metainfo/$APP_ID.metainfo.xml"
has '-rw-r--r--' "usr/share/icons/hicolor/scalable/apps/$APP_ID.svg"
for size in "${ICON_SIZES[@]}"; do
    has '-rw-r--r--' "usr/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
done
# The service: its program, unit, alert rules, and the example configuration as a conffile.
has '-rwxr-xr-x' usr/bin/kpw58d
has '-rw-r--r--' usr/lib/systemd/system/kpw58d.service
has '-rw-r--r--' usr/share/kpw58/prometheus/kpw58.rules.yml
has '-rw-r--r--' etc/kpw58/kpw58d.ini
has '-rw-r--r--' etc/default/kpw58d
has '-rw-r--r--' usr/lib/sysusers.d/kpw58.conf
has '-rw-r--r--' usr/share/kpw58/prometheus/alertmanager.example.yml
for conffile in /etc/kpw58/kpw58d.ini /etc/default/kpw58d; do
    grep -qx "$conffile" "$WORK/control/conffiles" || fail "$conffile is not a conffile"
done
if grep -Eq '\./usr/local/|\./usr/lib/.*\.a$' "$WORK/contents"; then
    fail "package holds files outside its place: $(grep -E '\./usr/local/|\.a$' "$WORK/contents")"
fi

# The packaged programs take Qt from the system only, never from a path of their own.
dpkg-deb -x "$DEB" "$WORK/root"
grep -qx 'ExecStart=/usr/bin/kpw58d --config /etc/kpw58/kpw58d.ini $KPW58D_OPTIONS' \
    "$WORK/root/usr/lib/systemd/system/kpw58d.service" || fail "the packaged unit names other paths"
for p in kpw58 kpw58-sim kpw58d; do
    if readelf -d "$WORK/root/usr/bin/$p" | grep -Eq 'RPATH|RUNPATH'; then
        fail "/usr/bin/$p searches its own library path: $(readelf -d "$WORK/root/usr/bin/$p" | grep -E 'RPATH|RUNPATH')"
    fi
done
grep -q '^Exec=kpw58-launcher$' "$WORK/root/usr/share/applications/$APP_ID.desktop" \
    || fail "packaged desktop entry does not start the launcher"

# The post-install step run for real on the unpacked program (root only; the capability
# needs a file system with extended attributes).
scratch="$WORK/scratch-cap"
cp "$WORK/root/usr/bin/kpw58-sim" "$scratch"
if [ "$(id -u)" != 0 ] || ! command -v getcap >/dev/null 2>&1 \
        || ! setcap cap_net_raw+ep "$scratch" 2>/dev/null; then
    echo "note: not root, no getcap/setcap (libcap2-bin) or no file capabilities here;" \
         "the post-install step was not run"
else
    program="$WORK/root/usr/bin/kpw58"
    sed "s|^program=.*|program=\"$program\"|" "$POSTINST" >"$WORK/postinst-here"
    # The user is not made on this machine: sysusers and adduser are stand-ins.
    PATH="$userstubs:$PATH" sh "$WORK/postinst-here" configure >"$WORK/postinst.out" 2>&1 \
        || fail "postinst configure failed: $(cat "$WORK/postinst.out")"
    cat "$WORK/postinst.out"
    read -r low high </proc/sys/net/ipv4/ping_group_range
    if [ "$low" = 0 ] && [ "$high" -ge 2147483647 ]; then
        [ -z "$(getcap "$program")" ] || fail "capability granted although every group may ping"
    else
        getcap "$program" | grep -q 'cap_net_raw[=+]ep' \
            || fail "postinst did not grant cap_net_raw: '$(getcap "$program")'"
    fi
fi

echo "PASS: $(basename "$DEB")"
