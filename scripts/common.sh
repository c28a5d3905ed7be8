# Shared by run.sh, test.sh and the screenshot scripts: what the project needs from Debian,
# the build, and the scratch folder and X server of a screenshot.
# shellcheck shell=bash

ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT_DIR/build}"

# Packages to build and run the program (qt6-translations-l10n: Qt's own texts in Polish;
# qt6-l10n-tools: lrelease, which compiles the program's plural forms).
RUN_PACKAGES=(build-essential cmake qt6-base-dev qt6-base-dev-tools qt6-l10n-tools libgl-dev
              fonts-liberation qt6-qpa-plugins qt6-translations-l10n xdg-utils)
# Packages the test suite needs besides those: locales for the date and time tests,
# nftables and iproute2 for the link watchdog drills, clang for the fuzzer, dbus-daemon for
# the private session bus of the notification tests; procps and gio (libglib2.0-bin) start a
# profile's desktop entry as a desktop would.
TEST_PACKAGES=(locales nftables iproute2 util-linux clang libclang-rt-14-dev
               libbenchmark-dev desktop-file-utils appstream dpkg-dev binutils libcap2-bin
               dbus-daemon procps libglib2.0-bin clang-format)

# The temperature chart (kpw58-wykres) draws with QCustomPlot's Qt 6 build; its choice of
# plotting library is measured against Qt Charts (bench_chart_libs).
RUN_PACKAGES+=(libqcustomplot-dev)
# Its Polish catalogue is compiled by Qt Linguist's lrelease (qt6-l10n-tools) through CMake's
# Qt6LinguistTools (qt6-tools-dev).
RUN_PACKAGES+=(qt6-l10n-tools qt6-tools-dev)
TEST_PACKAGES+=(qt6-charts-dev libqt6opengl6-dev)

# The service kpw58d serves HTTP with a server of its own on Qt Network (TLS through Qt's
# OpenSSL backend), reads its web configuration with yaml-cpp, checks bcrypt hashes with the
# system's crypt(3) (libxcrypt), compresses with zlib, and tells systemd that it is ready through
# libsystemd (all found with pkg-config). Its tests run Prometheus and Alertmanager themselves
# (prometheus brings promtool, prometheus-alertmanager amtool), make certificates with openssl
# and check the unit with systemd-analyze (systemd).
RUN_PACKAGES+=(libsystemd-dev libyaml-cpp-dev libcrypt-dev zlib1g-dev pkgconf)
TEST_PACKAGES+=(prometheus prometheus-alertmanager openssl systemd)
# The alarm desk keeps its alarms, users and audit trail in SQLite through Qt SQL (Debian's
# driver) and hashes passwords with libsodium's Argon2id; sqlite3 lets an inspector read the
# file. Its end-to-end test runs Alertmanager itself (prometheus-alertmanager, above).
RUN_PACKAGES+=(libqt6sql6-sqlite libsodium-dev)
TEST_PACKAGES+=(sqlite3)

# The web console (web/) builds its chart library into kpw58d from npm packages pinned by
# web/package-lock.json (npm installs them); its browser tests drive Debian's Chromium through
# chromedriver and python3-selenium.
RUN_PACKAGES+=(nodejs)
# Debian's own nodejs leaves npm to a package of its own; a Node.js that brings npm needs none.
command -v npm >/dev/null || RUN_PACKAGES+=(npm)
TEST_PACKAGES+=(chromium chromium-driver python3-selenium)

# Installs the console's npm packages exactly as the lock file pins them, when they are missing
# or older than the lock file; every build runs it first, and the build itself needs no network.
ensure_web_libraries() {
    local web="$ROOT_DIR/web"
    if [ -f "$web/node_modules/.package-lock.json" ] \
        && [ "$web/node_modules/.package-lock.json" -nt "$web/package-lock.json" ]; then
        return 0
    fi
    if ! command -v npm >/dev/null; then
        echo "npm is missing: install nodejs (it brings npm), then run npm ci --prefix web" >&2
        exit 1
    fi
    echo "== Installing the web console's npm packages (npm ci)"
    npm ci --prefix "$web" --no-audit --no-fund >/dev/null
}
# kpw58-raport reads the alarm desk's SQLite through Qt Sql's driver (libqt6sql6-sqlite) and
# prints SHA-256 digests from OpenSSL's libcrypto (libssl-dev); its tests read the PDF back with
# poppler's pdftotext, pdffonts and pdfinfo (poppler-utils), which also make docs/report.png.
RUN_PACKAGES+=(libqt6sql6-sqlite libssl-dev)
TEST_PACKAGES+=(poppler-utils)

# Every C++ source in the committed style (.clang-format); prints the files that differ.
check_format() {
    local files
    mapfile -t files < <(cd "$ROOT_DIR" && git ls-files '*.cpp' '*.h' 2>/dev/null \
        || find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
    (cd "$ROOT_DIR" && clang-format --dry-run -Werror "${files[@]}")
}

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

# Configures and builds only the named targets, with the build's progress on the terminal.
build_targets() {
    local dir="$1"; shift
    ensure_web_libraries
    cmake -S "$ROOT_DIR" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$dir" -j"$(nproc)" --target "$@"
}

build_project() {
    local dir="$1"; shift
    ensure_web_libraries
    cmake -S "$ROOT_DIR" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j"$(nproc)"
}

# The second build for the sanitizers and the clang build of the fuzzer.
ASAN_BUILD_DIR="${ASAN_BUILD_DIR:-$ROOT_DIR/build-asan}"
FUZZ_BUILD_DIR="${FUZZ_BUILD_DIR:-$ROOT_DIR/build-fuzz}"

# Any sanitizer report ends the test program with a failure; leaks are reported at exit.
# Qt's own one-off allocations that outlive main() are named in scripts/lsan.supp.
sanitizer_environment() {
    export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    export LSAN_OPTIONS="suppressions=$ROOT_DIR/scripts/lsan.supp:print_suppressions=0"
}

# The clang build of the libFuzzer targets (fuzz/CMakeLists.txt), one target at a time.
build_fuzz_target() {
    ensure_web_libraries
    cmake -S "$ROOT_DIR" -B "$FUZZ_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DKPW58_FUZZ=ON >/dev/null
    cmake --build "$FUZZ_BUILD_DIR" -j"$(nproc)" --target "$1"
}

# Runs a fuzz target from its committed seeds; new inputs it finds go to FUZZ_CORPUS (default
# in build-fuzz), never into the repository. Each run explores from a new seed unless FUZZ_SEED
# names one; the seed is printed, so a run can be started again from it. The failing input is
# kept under build-fuzz and replays exactly.
#   run_fuzz_target TITLE TARGET MAX_LEN DICT ARTIFACT_PREFIX CORPUS [LIBFUZZER_ARGS...] -- SEEDS...
run_fuzz_target() {
    local title="$1" target="$2" max_len="$3" dict="$4" prefix="$5" corpus="$6"
    shift 6
    local args=()
    while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
    shift
    local seed="${FUZZ_SEED:-$(( $(od -An -N4 -tu4 /dev/urandom) % 2147483646 + 1 ))}"
    mkdir -p "$corpus"
    echo "== $title seed: $seed (replay: FUZZ_SEED=$seed)"
    sanitizer_environment
    "$FUZZ_BUILD_DIR/$target" -seed="$seed" -max_len="$max_len" -print_final_stats=1 \
        -dict="$dict" -artifact_prefix="$prefix" "${args[@]}" "$corpus" "$@"
}

# The receive path's fuzzer: the seeds and the kept regression inputs. Extra arguments go to
# libFuzzer.
build_fuzzer() { build_fuzz_target kpw58_fuzz_receive; }
run_fuzzer() {
    run_fuzz_target "Fuzzer" kpw58_fuzz_receive 4096 "$ROOT_DIR/fuzz/receive.dict" \
        "$FUZZ_BUILD_DIR/" "${FUZZ_CORPUS:-$FUZZ_BUILD_DIR/corpus}" "$@" -- \
        "$ROOT_DIR/fuzz/corpus" "$ROOT_DIR/fuzz/regressions"
}

# The chart's reader fuzzer (fuzz/fuzz_chart_reader.cpp): its bytes are both history files,
# read whole and in pieces that must agree.
build_chart_fuzzer() { build_fuzz_target kpw58_fuzz_chart; }
run_chart_fuzzer() {
    run_fuzz_target "Chart reader fuzzer" kpw58_fuzz_chart 8192 "$ROOT_DIR/fuzz/chart.dict" \
        "$FUZZ_BUILD_DIR/chart-" "${FUZZ_CORPUS:-$FUZZ_BUILD_DIR/chart-corpus}" "$@" -- \
        "$ROOT_DIR/fuzz/chart_corpus"
}

# For the screenshot scripts: a scratch folder in WORK and a list of background processes in
# PIDS, both gone when the script ends.
start_scratch() {
    WORK="$(mktemp -d)"
    PIDS=()
    trap stop_scratch EXIT
}
stop_scratch() {
    local p
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$WORK"
}

# Waits until the command succeeds, at most WAIT_TENTHS tenths of a second; else stops the
# script.
wait_for() {
    local what="$1" i; shift
    for ((i = 0; i < WAIT_TENTHS; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    echo "Timed out waiting for $what" >&2
    exit 1
}

# Xvfb on a free display number that the server picks itself; DISPLAY points at it, and Qt
# uses it rather than Wayland or the offscreen platform.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
    PIDS+=($!)
    wait_for "Xvfb" test -s "$WORK/display"
    DISPLAY=":$(head -n1 "$WORK/display")"
    export DISPLAY
    unset QT_QPA_PLATFORM WAYLAND_DISPLAY
}
