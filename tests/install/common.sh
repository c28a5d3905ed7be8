# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the install checks.
# shellcheck shell=bash disable=SC2034  # the variables are for the scripts that source this
SKIP=77
APP_ID=com.example.kpw58
ICON_SIZES=(16 22 24 32 48 64 128 256)

fail() { echo "FAIL: $*" >&2; exit 1; }

# Skips the whole check, saying which tool is missing and which Debian package has it.
need_tool() {
    local tool="$1" package="$2"
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is missing (Debian package $package)" >&2
        exit "$SKIP"
    fi
}

# Width and height of a PNG from its IHDR chunk, as "WxH".
png_size() {
    local w h
    [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || return 1
    w=$(od -An -tu4 --endian=big -j16 -N4 "$1" | tr -d ' ')
    h=$(od -An -tu4 --endian=big -j20 -N4 "$1" | tr -d ' ')
    echo "${w}x${h}"
}
