#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the benchmarks in build-bench, runs them side by side and prints the table of ratios;
# the table also goes to bench/RESULTS.md with the machine and the date.
#   STARTUP_RUNS=N  runs of each start-up probe (default 41)
#   SOAK_CYCLES=N   request/answer cycles of the soak (default 100000)
#   CHART_RUNS=N    runs of each program against the chart's peers (default 5)
#   ./bench.sh --chart-peers  only the chart against its peers (gnuplot, Kst, wc -l), printed and
#                             not written to bench/RESULTS.md
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

BENCH_BUILD="${BENCH_BUILD:-$ROOT_DIR/build-bench}"
STARTUP_RUNS="${STARTUP_RUNS:-41}"
RESULTS="$ROOT_DIR/bench/RESULTS.md"

CHART_PEERS_ONLY=0
case "${1:-}" in
    "") ;;
    --chart-peers) CHART_PEERS_ONLY=1 ;;
    *) echo "usage: $0 [--chart-peers]" >&2; exit 2 ;;
esac

# gnuplot-nox and kst: the plotting tools a user would pick instead of the chart, measured beside it.
# xvfb: the start-up is measured a second time on an X display.
ensure_packages "${RUN_PACKAGES[@]}" libbenchmark-dev python3 gnuplot-nox kst xvfb

echo "== Building the benchmarks in $BENCH_BUILD"
cmake -S "$ROOT_DIR" -B "$BENCH_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKPW58_BENCH=ON >/dev/null

# Scratch space on the same disk as the build: the history files are written there.
work="$(mktemp -d "$BENCH_BUILD/bench-work.XXXXXX")"
xvfb=""
trap 'rm -rf "$work"; [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true' EXIT
bin="$BENCH_BUILD/bench"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

# --- The chart against the tools a user would pick instead, each a process from its start ---
# kpw58-wykres to the first complete drawing of its window; gnuplot and Kst (kst2 --png) drawing
# the same five measured series from the same file to a PNG; `wc -l` reading the file and
# counting its lines; alternating, CHART_RUNS runs each (default 5). Sets peers_table.
chart_peers() {
    echo "== Chart against gnuplot and Kst (a year of one-minute records)"
    cmake --build "$BENCH_BUILD" -j"$(nproc)" --target kpw58_bench_chart kpw58-chart-first-drawing \
        kpw58-startup-bench
    local year="$work/year"
    mkdir -p "$year"
    "$bin/kpw58_bench_chart" --write-year "$year"
    cat >"$work/year.gp" <<'GP'
set terminal png size 1100,650
set output "wykres-gnuplot.png"
set datafile separator ";"
set xdata time
set format x "%d.%m"
set ylabel "Temperatura [°C]"
t(c) = timecolumn(1, "%d.%m.%Y") + timecolumn(2, "%H:%M:%S")
plot "KPW58_Temperatury.csv" using (t(0)):13 with lines title "K1", \
     "" using (t(0)):14 with lines title "K2", "" using (t(0)):15 with lines title "K3", \
     "" using (t(0)):16 with lines title "K4", "" using (t(0)):17 with lines title "K5"
GP
    printf '#!/bin/sh\nexec gnuplot %s\n' "$work/year.gp" >"$work/gnuplot.sh"
    # Kst's ASCII source takes its format from its data-source settings ($XDG_CONFIG_HOME/kst/
    # data.conf, a QSettings file; the quotes keep ";" from starting a comment): fields split at
    # a custom delimiter (Column Type 2) ";", the data from line 1 on (0-based: one header line
    # skipped), no field names read, so `-y 13` is field 13 (1-based, "Column 13"). The x axis is
    # the line index: its formatted-time reading takes a fixed number of characters from the
    # first field, which the log's unpadded day (1.01.2025, 10.01.2025) does not have. Kst 2.0.8
    # has no size for --png: it draws 1280 wide, the height from its view (1280x960 here).
    # In its labels [name] is a scalar's value: the brackets of the unit are escaped.
    local kst_home="$work/kst-home"
    mkdir -p "$kst_home/.config/kst"
    cat >"$kst_home/.config/kst/data.conf" <<'INI'
[ASCII file]
Column Type=2
Column Delimiter=";"
Data Start=1
Read Fields=false
INI
    cat >"$work/kst.sh" <<KST
#!/bin/sh
export HOME="$kst_home" XDG_CONFIG_HOME="$kst_home/.config"
exec kst2 KPW58_Temperatury.csv --ylabel 'Temperatura \[°C\]' -P T -y 13 -y 14 -y 15 -y 16 -y 17 \\
    --png wykres-kst.png
KST
    printf '#!/bin/sh\nexec wc -l KPW58_Temperatury.csv >/dev/null\n' >"$work/wc.sh"
    chmod +x "$work/gnuplot.sh" "$work/kst.sh" "$work/wc.sh"
    "$bin/kpw58-startup-bench" "${CHART_RUNS:-5}" "$year" "wc=$work/wc.sh" \
        "kpw58-wykres=$bin/kpw58-chart-first-drawing" "gnuplot=$work/gnuplot.sh" \
        "kst=$work/kst.sh" >"$work/peers.txt"
    [ -s "$year/wykres-gnuplot.png" ] || { echo "gnuplot drew no picture" >&2; exit 1; }
    # kst2 exits 0 without a picture when it cannot read the file, and draws empty axes (or one
    # flat line) when the format is misread: its picture must exist and hold the curves' colours.
    [ -s "$year/wykres-kst.png" ] || { echo "kst2 drew no picture" >&2; exit 1; }
    python3 - "$year/wykres-kst.png" <<'PY' || { echo "kst2 drew no curves" >&2; exit 1; }
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
if data[:8] != b"\x89PNG\r\n\x1a\n":
    sys.exit("not a PNG")
pos, idat = 8, b""
while pos < len(data):
    size, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + size]
    if kind == b"IHDR":
        width, height, depth, colour = struct.unpack(">IIBB", body[:10])
    elif kind == b"IDAT":
        idat += body
    pos += 12 + size
if depth != 8 or colour not in (2, 6):
    sys.exit(f"unexpected PNG depth {depth} colour type {colour}")
bpp = 3 if colour == 2 else 4
stride = width * bpp
raw = zlib.decompress(idat)
prev, coloured = bytearray(stride), 0
for y in range(height):
    kind = raw[y * (stride + 1)]
    line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):  # undo the scanline's filter
        a = line[i - bpp] if i >= bpp else 0
        b, c = prev[i], (prev[i - bpp] if i >= bpp else 0)
        if kind == 1:
            line[i] = (line[i] + a) & 255
        elif kind == 2:
            line[i] = (line[i] + b) & 255
        elif kind == 3:
            line[i] = (line[i] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    coloured += sum(1 for x in range(0, stride, bpp) if max(line[x:x + 3]) - min(line[x:x + 3]) > 60)
    prev = line
share = coloured / (width * height)
print(f"kst2 drew {width}x{height}, {100 * share:.1f} % of it in the curves' colours")
sys.exit(0 if share > 0.01 else 1)
PY
    peers_table="$(python3 - "$work/peers.txt" "$(wc -l <"$year/KPW58_Temperatury.csv")" <<'PY'
import sys
runs = {}
for line in open(sys.argv[1]):
    name, _, kib, us_to_exit = line.split()  # every program from its start to its exit
    runs[name] = (float(us_to_exit) / 1000, float(kib) / 1024)
chart, gnuplot, kst, wc = runs["kpw58-wykres"], runs["gnuplot"], runs["kst"], runs["wc"]
met = lambda ok: "met" if ok else "NOT met"
print(f"| Chart against peers (year, {int(sys.argv[2]) - 1} records) | Ratio | Target | |")
print("|---|---:|---|---|")
print(f"| kpw58-wykres start to first drawing / gnuplot to PNG | {chart[0] / gnuplot[0]:.3f} "
      f"| < 1 | {met(chart[0] < gnuplot[0])} |")
print(f"| kpw58-wykres start to first drawing / kst2 to PNG | {chart[0] / kst[0]:.3f} "
      f"| < 1 | {met(chart[0] < kst[0])} |")
# A Qt program's own start (about 0.1 s before any file is opened) against a small tool's: for
# information; the open itself is held to 3x reading and counting in the chart table above.
print(f"| kpw58-wykres start to first drawing / wc -l of the file | {chart[0] / wc[0]:.2f} "
      f"| (information: includes the program's start) | - |")
print(f"| kpw58-wykres peak RSS / gnuplot peak RSS | {chart[1] / gnuplot[1]:.2f} | | |")
print(f"| kpw58-wykres peak RSS / kst2 peak RSS | {chart[1] / kst[1]:.2f} | | |")
print()
print(f"Medians: kpw58-wykres {chart[0]:.0f} ms ({chart[1]:.0f} MiB), gnuplot {gnuplot[0]:.0f} ms "
      f"({gnuplot[1]:.0f} MiB), kst2 {kst[0]:.0f} ms ({kst[1]:.0f} MiB), wc -l {wc[0]:.0f} ms.")
PY
)"
    echo "$peers_table"
}
if [ "$CHART_PEERS_ONLY" -eq 1 ]; then
    chart_peers
    exit 0
fi

cmake --build "$BENCH_BUILD" -j"$(nproc)" --target kpw58_bench_frame kpw58_bench_flood \
    kpw58-startup-probe kpw58-startup-probe-drawn kpw58-minimal-window kpw58-minimal-text-window \
    kpw58-startup-bench
cmake --build "$BENCH_BUILD" -j"$(nproc)" --target kpw58_bench_soak

echo "== Frame path"
(cd "$work" && "$bin/kpw58_bench_frame" --benchmark_repetitions=7 \
    --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 \
    --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/frame.json")

echo "== Start-up ($STARTUP_RUNS runs each)"
mkdir -p "$work/startup"
"$bin/kpw58-startup-bench" "$STARTUP_RUNS" "$work/startup" \
    "kpw58=$bin/kpw58-startup-probe" "kpw58_drawn=$bin/kpw58-startup-probe-drawn" \
    "minimal=$bin/kpw58-minimal-window" \
    "minimal_text=$bin/kpw58-minimal-text-window" >"$work/startup.txt"

# The same on an X display (Xvfb, no window manager): what a desktop adds to both sides, the
# connection to the display server and its window, is in these figures.
echo "== Start-up on an X display ($STARTUP_RUNS runs each)"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for ((i = 0; i < 100; i++)); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb "$bin/kpw58-startup-bench" \
    "$STARTUP_RUNS" "$work/startup" "kpw58=$bin/kpw58-startup-probe" \
    "minimal_text=$bin/kpw58-minimal-text-window" >"$work/startup-x11.txt"
kill "$xvfb"
xvfb=""

echo "== Flood"
(cd "$work" && "$bin/kpw58_bench_flood" >"$work/flood.txt")

echo "== Soak (${SOAK_CYCLES:-100000} cycles, a few minutes)"
mkdir -p "$work/soak"
(cd "$work/soak" && "$bin/kpw58_bench_soak" "${SOAK_CYCLES:-100000}" >"$work/soak.txt")

python3 - "$work" "$RESULTS" "$STARTUP_RUNS" <<'PY'
import json, os, platform, subprocess, sys, datetime
work, results, runs = sys.argv[1], sys.argv[2], sys.argv[3]

frame = {}
for b in json.load(open(os.path.join(work, "frame.json")))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        frame[b["run_name"]] = b["real_time"]
def read_startup(name):
    # Each program: wall time to its first complete frame, peak RSS, wall time to its exit.
    runs = {}
    for line in open(os.path.join(work, name)):
        program, us, kib, us_to_exit = line.split()
        runs[program] = (float(us), float(kib), float(us_to_exit))
    return runs
startup, startup_x11 = read_startup("startup.txt"), read_startup("startup-x11.txt")
flood = dict(line.split() for line in open(os.path.join(work, "flood.txt")))
flood = {k: float(v) for k, v in flood.items()}

path, floor = frame["framePath/fresh_log"], frame["floorPath/fresh_log"]
path_big, floor_big = frame["framePath/log_1GiB"], frame["floorPath/log_1GiB"]
alarm = frame["framePath/alarm_frame"]
window, window_paint = frame["windowPath/no_paint"], frame["windowPath/paint"]
window_changing = frame["windowPath/no_paint_changing"]
window_paint_changing = frame["windowPath/paint_changing"]
t_ratio = startup["kpw58"][0] / startup["minimal"][0]
m_ratio = startup["kpw58"][1] / startup["minimal"][1]
growth = (flood["rss_peak_kib"] - flood["rss_before_kib"]) * 1024 / flood["flood_bytes"]
gap_ratio = flood["flood_max_gap_us"] / flood["idle_max_gap_us"]

def ok(good): return "met" if good else "NOT met"
rows = [
    ("Frame path / floor of two bare appends", path / floor, "<= 3", ok(path / floor <= 3)),
    ("Frame path, 1 GiB log / floor, 1 GiB log", path_big / floor_big, "<= 3",
     ok(path_big / floor_big <= 3)),
    ("Frame path, 1 GiB log / frame path, fresh log", path_big / path, "~1 (no growth)",
     ok(path_big / path <= 1.25)),
    ("Frame path with one alarm line / floor", alarm / floor, "(information)", "-"),
    ("Frame path through the main window, no paint / floor", window / floor, "<= 10",
     ok(window / floor <= 10)),
    ("Frame path through the main window with its paint / floor", window_paint / floor,
     "(information)", "-"),
    ("Frame path through the main window, every field changed, no paint / floor",
     window_changing / floor, "(information)", "-"),
    ("Frame path through the main window, every field changed, with its paint / floor",
     window_paint_changing / floor, "(information)", "-"),
    # The guard: on an X display, as an operator starts it, within 1.2 times a window with one
    # text. Offscreen leaves out the display server and its window: information only.
    ("Start-up to first frame on an X display: kpw58 / minimal window with one text",
     startup_x11["kpw58"][0] / startup_x11["minimal_text"][0], "<= 1.2 (guard)",
     ok(startup_x11["kpw58"][0] <= 1.2 * startup_x11["minimal_text"][0])),
    ("Start-up to first frame, offscreen: kpw58 / minimal window with one text",
     startup["kpw58"][0] / startup["minimal_text"][0], "(information)", "-"),
    ("Start-up to the exit after the first frame: kpw58 / minimal window with one text",
     startup["kpw58"][2] / startup["minimal_text"][2], "(information)", "-"),
    ("Peak RSS at first frame: kpw58 / minimal window with one text",
     startup["kpw58"][1] / startup["minimal_text"][1], "(information)", "-"),
    ("Start-up to first frame, offscreen: kpw58 / minimal window without text", t_ratio,
     "(information)", "-"),
    ("Peak RSS at first frame: kpw58 / minimal window without text", m_ratio, "(information)",
     "-"),
    ("Start-up to first frame: pictures loaded / pictures drawn",
     startup["kpw58"][0] / startup["kpw58_drawn"][0], "<= 1 (loading no slower)",
     ok(startup["kpw58"][0] <= startup["kpw58_drawn"][0])),
    ("Peak RSS at first frame: pictures loaded / pictures drawn",
     startup["kpw58"][1] / startup["kpw58_drawn"][1], "(information)", "-"),
    ("Flood: RSS growth / bytes flooded", growth, "bounded (<< 1)", ok(growth < 0.05)),
    ("Flood: longest event gap / idle longest gap", gap_ratio, "window keeps handling events",
     ok(flood["flood_max_gap_us"] < 20 * flood["idle_max_gap_us"])),
]
soak = {k: float(v) for k, v in (l.split() for l in open(os.path.join(work, "soak.txt")))}
soak_growth_kib = soak["rss_end_kib"] - soak["rss_warm_kib"]
soak_bytes = (soak["answers"] - soak["warm_up"]) * 72
rows += [
    ("Soak: RSS growth after warm-up / bytes answered after warm-up",
     soak_growth_kib * 1024 / soak_bytes, "growth < 1 MiB", ok(soak_growth_kib < 1024)),
    ("Soak: records / answers", soak["records"] / soak["answers"], "exactly 1",
     ok(soak["records"] == soak["answers"] == soak["cycles"])),
]
cpu = ""
try:
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip(); break
except OSError:
    pass
machine = f"{cpu}, {os.cpu_count()} cores, Linux {platform.release()}"
date = datetime.date.today().isoformat()
table = ["| Measure | Ratio | Target | |", "|---|---:|---|---|"]
table += [f"| {n} | {r:.3g} | {t} | {s} |" for n, r, t, s in rows]
notes = [
    f"Frame path: medians of 7 interleaved repetitions (Google Benchmark).",
    f"Start-up: medians of {runs} alternating runs of each program, from its start to its first "
    f"complete frame (and to its exit), offscreen platform; once more on Xvfb for the X display.",
    f"Flood: {flood['flood_bytes'] / 2**20:.0f} MiB without a pause into the real window, "
    f"drained at {flood['flood_bytes'] / 2**20 / max(flood['flood_seconds'], 1e-9):.0f} MiB/s; "
    f"heartbeat every {flood['heartbeat_us'] / 1000:.0f} ms; "
    f"Ramka held {int(flood['ramka_chars'])} characters at the end; "
    f"{int(flood['error_reports'])} error reports.",
    f"Soak: {int(soak['cycles'])} request/answer cycles through the real window, offscreen, "
    f"over loopback, the first {int(soak['warm_up'])} as warm-up, in {soak['seconds']:.0f} s; "
    f"resident {int(soak['rss_warm_kib'])} KiB after the warm-up, {int(soak['rss_end_kib'])} KiB "
    f"at the end; {int(soak['records'])} records; {int(soak['error_reports'])} error reports.",
]
text = "\n".join(table)
print(text)
print()
print("\n".join(notes))
with open(results, "w") as out:
    out.write(f"# Benchmark results\n\nMeasured {date} on {machine} by `./bench.sh`.\n"
              "Every figure is a ratio of two measurements taken in the same run.\n\n")
    out.write(text + "\n\n" + "\n".join(f"- {n}" for n in notes) + "\n")
print(f"\nWritten to {results}")
PY

# --- The temperature chart: a generated year against its baselines; its own table, appended ---
echo "== Chart (a year of one-minute records is generated first)"
cmake --build "$BENCH_BUILD" -j"$(nproc)" --target kpw58_bench_chart
(cd "$work" && TMPDIR="$work" "$bin/kpw58_bench_chart" --benchmark_color=false >"$work/chart.txt")
chart_table="$(sed -n '/^| Chart measure/,$p' "$work/chart.txt")"
echo "$chart_table"
printf '\n%s\n\nChart: medians of 5 repetitions (Google Benchmark), wall time.\n' "$chart_table" >>"$RESULTS"

# --- The chart against the tools a user would pick instead (chart_peers above) ---
chart_peers
printf '\n%s\n\nPeers: processes from start to exit, medians of %s runs each, alternating.\n' \
    "$peers_table" "${CHART_RUNS:-5}" >>"$RESULTS"

# --- kpw58d at scale: 1000, 5000 and 10 000 simulated controllers, kpw58d on its epoll dispatcher
# and on Qt's (KPW58D_QT_DISPATCHER=1), with a bare epoll loop doing the same work beside them; its
# own table, appended ---
echo "== Service (kpw58d with 1000, 5000 and 10 000 simulated controllers)"
cmake --build "$BENCH_BUILD" -j"$(nproc)" --target kpw58-bench-service kpw58d
"$bin/kpw58-bench-service" "$BENCH_BUILD/kpw58d" "${SERVICE_PERIOD_MS:-2000}" \
    "${SERVICE_SECONDS:-20}" 1000 5000 10000 >"$work/service.txt"
cat "$work/service.txt"
printf '\n## Service kpw58d\n\n%s\n' "$(cat "$work/service.txt")" >>"$RESULTS"

# --- The alarm desk: a frame's cost with and without it at 1000 controllers, and its API ---
echo "== Alarm desk (1000 controllers)"
cmake --build "$BENCH_BUILD" -j"$(nproc)" --target kpw58_bench_desk
(cd "$work" && "$bin/kpw58_bench_desk" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_color=false >"$work/desk.txt")
desk_table="$(grep '^| ' "$work/desk.txt")"
echo "$desk_table"
printf '\n## Alarm desk\n\n| Desk measure | Ratio or value | Target | |\n|---|---:|---|---|\n%s\n\nDesk: medians of 5 repetitions (Google Benchmark), wall time.\n' \
    "$desk_table" >>"$RESULTS"
# --- The service's HTTP server: a scrape beside 200 idle connections against one alone, and 1000
# pipelined requests ---
echo "== Service HTTP server (scrape beside idle connections, pipelining)"
cmake --build "$BENCH_BUILD" -j"$(nproc)" --target kpw58_bench_web_server
"$bin/kpw58_bench_web_server" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    >"$work/web.txt"
cat "$work/web.txt"
printf '\nService HTTP server (`kpw58_bench_web_server`, medians of 5):\n\n```\n%s\n```\n' \
    "$(grep -E '_median' "$work/web.txt")" >>"$RESULTS"

# --- The watchdog's echoes: 1, 100 and 1000 at once on the shared raw socket against a raw socket
# per echo, to 127.0.0.1; raw sockets need root where datagram ICMP sockets are not allowed ---
echo "== Service echoes (1, 100 and 1000 at once, shared raw socket against one per echo)"
cmake --build "$BENCH_BUILD" -j"$(nproc)" --target kpw58-bench-echo
if timeout 600 "$bin/kpw58-bench-echo" 1 100 1000 >"$work/echo.txt"; then
    cat "$work/echo.txt"
    printf '\n%s\n' "$(cat "$work/echo.txt")" >>"$RESULTS"
else
    echo "echo benchmark not measured (raw ICMP sockets need root or cap_net_raw)" >&2
fi

# --- kpw58-raport: a month's and a year's report against reading and counting the lines ---
echo "== Report (a month and a year of one-minute records are generated first)"
cmake --build "$BENCH_BUILD" -j"$(nproc)" --target kpw58_bench_raport
(cd "$work" && TMPDIR="$work" "$bin/kpw58_bench_raport" --benchmark_color=false >"$work/raport.txt")
raport_table="$(sed -n '/^| Ratio/,$p' "$work/raport.txt")"
echo "$raport_table"
printf '\n## Report kpw58-raport\n\n%s\n\nReport: medians of 5 repetitions (Google Benchmark), wall time.\n' \
    "$raport_table" >>"$RESULTS"
