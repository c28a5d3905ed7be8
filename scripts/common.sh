# Shared by run.sh and test.sh: what the project needs from Debian, and the build.
# shellcheck shell=bash

ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT_DIR/build}"

# Packages to build and run the program.
RUN_PACKAGES=(build-essential cmake qt6-base-dev qt6-base-dev-tools libgl-dev
              fonts-liberation qt6-qpa-plugins)
# Packages the test suite needs besides those: locales for the date and time tests,
# nftables and iproute2 for the link watchdog drills, clang for the fuzzer.
TEST_PACKAGES=(locales nftables iproute2 util-linux clang libclang-rt-14-dev
               libbenchmark-dev desktop-file-utils appstream)

missing_packages() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" \
            || echo "$p"
    done
}

# Installs what is missing; as another user, says what to install and stops.
ensure_packages() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    [ "${#missing[@]}" -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages: ${missing[*]}" >&2
        echo "Install them as root:  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "== Installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# Locales the date and time tests compare: generated when root, skipped otherwise.
ensure_locales() {
    local wanted=(pl_PL.UTF-8 en_US.UTF-8 en_GB.UTF-8 de_DE.UTF-8) l missing=()
    for l in "${wanted[@]}"; do
        locale -a 2>/dev/null | grep -qi "^${l%%.*}\.utf-\?8$" || missing+=("$l")
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Note: locales ${missing[*]} are missing; the tests that need them are skipped." >&2
        return 0
    fi
    for l in "${missing[@]}"; do
        sed -i "s/^# *\(${l} UTF-8\)/\1/" /etc/locale.gen
        grep -q "^${l} UTF-8" /etc/locale.gen || echo "${l} UTF-8" >> /etc/locale.gen
    done
    locale-gen >/dev/null
}

build_project() {
    local dir="$1"; shift
    cmake -S "$ROOT_DIR" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j"$(nproc)"
}
