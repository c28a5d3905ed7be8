#!/usr/bin/env bash
# Builds the benchmarks in build-bench, runs them side by side and prints the table of ratios;
# the table also goes to bench/RESULTS.md with the machine and the date.
#   STARTUP_RUNS=N  runs of each start-up probe (default 41)
#   SOAK_CYCLES=N   request/answer cycles of the soak (default 100000)
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

BENCH_BUILD="${BENCH_BUILD:-$ROOT_DIR/build-bench}"
STARTUP_RUNS="${STARTUP_RUNS:-41}"
RESULTS="$ROOT_DIR/bench/RESULTS.md"

# gnuplot-nox: the plotting tool a user would pick instead of the chart, measured beside it.
ensure_packages "${RUN_PACKAGES[@]}" libbenchmark-dev python3 gnuplot-nox

echo "== Building the benchmarks in $BENCH_BUILD"
cmake -S "$ROOT_DIR" -B "$BENCH_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKPW58_BENCH=ON >/dev/null
cmake --build "$BENCH_BUILD" -j"$(nproc)" --target kpw58_bench_frame kpw58_bench_flood \
    kpw58-startup-probe kpw58-startup-probe-drawn kpw58-minimal-window kpw58-minimal-text-window \
    kpw58-startup-bench
cmake --build "$BENCH_BUILD" -j"$(nproc)" --target kpw58_bench_soak

# Scratch space on the same disk as the build: the history files are written there.
work="$(mktemp -d "$BENCH_BUILD/bench-work.XXXXXX")"
trap 'rm -rf "$work"' EXIT
bin="$BENCH_BUILD/bench"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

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
startup = {}
for line in open(os.path.join(work, "startup.txt")):
    name, us, kib = line.split()
    startup[name] = (float(us), float(kib))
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
    ("Start-up to first paint: kpw58 / minimal window", t_ratio, "<= 1.3", ok(t_ratio <= 1.3)),
    ("Peak RSS at first paint: kpw58 / minimal window", m_ratio, "<= 1.3", ok(m_ratio <= 1.3)),
    ("Start-up to first paint: kpw58 / minimal window with one text",
     startup["kpw58"][0] / startup["minimal_text"][0], "<= 1.2",
     ok(startup["kpw58"][0] <= 1.2 * startup["minimal_text"][0])),
    ("Peak RSS at first paint: kpw58 / minimal window with one text",
     startup["kpw58"][1] / startup["minimal_text"][1], "(information)", "-"),
    ("Start-up to first paint: pictures loaded / pictures drawn",
     startup["kpw58"][0] / startup["kpw58_drawn"][0], "<= 1 (loading no slower)",
     ok(startup["kpw58"][0] <= startup["kpw58_drawn"][0])),
    ("Peak RSS at first paint: pictures loaded / pictures drawn",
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
    f"Start-up: medians of {runs} alternating runs of each program, offscreen platform.",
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

# --- The chart against the tools a user would pick instead, each a process from its start ---
# kpw58-wykres to the first complete drawing of its window, gnuplot drawing the same five
# measured series from the same file to a PNG of the window's size, and `wc -l` reading the file
# and counting its lines; alternating, CHART_RUNS runs each (default 5).
echo "== Chart against gnuplot (a year of one-minute records)"
cmake --build "$BENCH_BUILD" -j"$(nproc)" --target kpw58-chart-first-drawing kpw58-startup-bench
year="$work/year"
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
printf '#!/bin/sh\nexec wc -l KPW58_Temperatury.csv >/dev/null\n' >"$work/wc.sh"
chmod +x "$work/gnuplot.sh" "$work/wc.sh"
"$bin/kpw58-startup-bench" "${CHART_RUNS:-5}" "$year" "wc=$work/wc.sh" \
    "kpw58-wykres=$bin/kpw58-chart-first-drawing" "gnuplot=$work/gnuplot.sh" >"$work/peers.txt"
[ -s "$year/wykres-gnuplot.png" ] || { echo "gnuplot drew no picture" >&2; exit 1; }
peers_table="$(python3 - "$work/peers.txt" "$(wc -l <"$year/KPW58_Temperatury.csv")" <<'PY'
import sys
runs = {}
for line in open(sys.argv[1]):
    name, us, kib = line.split()
    runs[name] = (float(us) / 1000, float(kib) / 1024)
chart, gnuplot, wc = runs["kpw58-wykres"], runs["gnuplot"], runs["wc"]
met = lambda ok: "met" if ok else "NOT met"
print(f"| Chart against peers (year, {int(sys.argv[2]) - 1} records) | Ratio | Target | |")
print("|---|---:|---|---|")
print(f"| kpw58-wykres start to first drawing / gnuplot to PNG | {chart[0] / gnuplot[0]:.3f} "
      f"| < 1 | {met(chart[0] < gnuplot[0])} |")
# A Qt program's own start (about 0.1 s before any file is opened) against a small tool's: for
# information; the open itself is held to 3x reading and counting in the chart table above.
print(f"| kpw58-wykres start to first drawing / wc -l of the file | {chart[0] / wc[0]:.2f} "
      f"| (information: includes the program's start) | - |")
print(f"| kpw58-wykres peak RSS / gnuplot peak RSS | {chart[1] / gnuplot[1]:.2f} | | |")
print()
print(f"Medians: kpw58-wykres {chart[0]:.0f} ms ({chart[1]:.0f} MiB), gnuplot {gnuplot[0]:.0f} ms "
      f"({gnuplot[1]:.0f} MiB), wc -l {wc[0]:.0f} ms.")
PY
)"
echo "$peers_table"
printf '\n%s\n\nPeers: processes from start to exit, medians of %s runs each, alternating.\n' \
    "$peers_table" "${CHART_RUNS:-5}" >>"$RESULTS"

# --- kpw58d at scale: 1, 100 and 1000 simulated controllers; its own table, appended ---
echo "== Service (kpw58d with 1, 100 and 1000 simulated controllers)"
cmake --build "$BENCH_BUILD" -j"$(nproc)" --target kpw58-bench-service kpw58d
"$bin/kpw58-bench-service" "$BENCH_BUILD/kpw58d" "${SERVICE_PERIOD_MS:-2000}" \
    "${SERVICE_SECONDS:-20}" 1 100 1000 >"$work/service.txt"
cat "$work/service.txt"
printf '\n## Service kpw58d\n\n%s\n' "$(cat "$work/service.txt")" >>"$RESULTS"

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
