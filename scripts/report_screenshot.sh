#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes docs/report.png: page 1 of kpw58-raport's PDF for a month of a cold room's one-minute
# records written the way the monitor writes them (kpw58-raport-sample: an outage, excursions,
# a sensor reading "---"), with labels from a kpw58d.ini and two acknowledgements from an alarm
# desk's database. Needs poppler-utils (pdftoppm).
set -euo pipefail
source "$(dirname "$0")/common.sh"

OUT="${1:-$ROOT_DIR/docs/report.png}"
RESOLUTION=110 # dots per inch of the picture

ensure_packages "${RUN_PACKAGES[@]}" poppler-utils
echo "== Building kpw58-raport and kpw58-raport-sample in $BUILD_DIR"
cmake -S "$ROOT_DIR" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target kpw58-raport kpw58-raport-sample >/dev/null

start_scratch
export TZ=Europe/Warsaw
"$BUILD_DIR/kpw58-raport-sample" "$WORK/chlodnia-1" 31 2026-12-01 "$WORK/desk.sqlite"
printf 'adres = 192.168.1.21\nport = 5858\nnr-seryjny = 1001\n' >"$WORK/chlodnia-1/kpw58.ini"
cat >"$WORK/kpw58d.ini" <<INI
[chlodnia-1]
adres = 192.168.1.21
port = 5858
nr-seryjny = 1001
katalog = $WORK/chlodnia-1
etykiety = budynek=Magazyn B2, pomieszczenie=chłodnia mięsa
INI
"$BUILD_DIR/kpw58-raport" "$WORK/chlodnia-1" --od 2026-12-01 --do 2026-12-31 \
    --strefa Europe/Warsaw --konfiguracja "$WORK/kpw58d.ini" --baza "$WORK/desk.sqlite" \
    --pdf "$WORK/raport.pdf" >/dev/null
pdftoppm -r "$RESOLUTION" -f 1 -l 1 -png -singlefile "$WORK/raport.pdf" "$WORK/page"
mkdir -p "$(dirname "$OUT")"
cp "$WORK/page.png" "$OUT"
echo "== Wrote $OUT"
