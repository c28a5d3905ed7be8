"""The web console at scale: kpw58d watching 1000 controllers (one simulator answers them all),
   1. GET /api/console/overview: the server's time (median and 95th percentile of 50 requests);
   2. the overview page in Chromium: from navigation to all 1000 tiles drawn (median of 5);
   3. a year of one-minute records: the chart request's server time, and the page's drawing;
   4. kpw58d's CPU time per accepted frame with no page open and with 10 open overview streams
      (each receives every controller's change), in alternating runs.
   console_bench.py BUILD_DIR [CONTROLLERS] [SECONDS_PER_RUN]"""

import os
import statistics
import subprocess
import sys
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests',
                                'console'))
import console_rig as rig  # noqa: E402

BUILD = sys.argv[1]
COUNT = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
RUN_S = float(sys.argv[3]) if len(sys.argv) > 3 else 20
PERIOD_MS = 1000
PAGES = 10
CLOCK_TICKS = os.sysconf('SC_CLK_TCK')


def cpu_seconds(pid):
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def frames(r):
    return sum(v['frames'] for v in r.json('/api/console/overview')['controllers'])


def timed_get(r, path):
    start = time.perf_counter()
    status, _, body = r.get(path)
    assert status == 200, status
    return (time.perf_counter() - start) * 1000, len(body)


class Streams:
    """PAGES clients of the overview's event stream, reading everything they are sent."""

    def __init__(self, r):
        self.stop = False
        self.bytes = 0
        self.threads = [threading.Thread(target=self.read, args=(r.base,), daemon=True)
                        for _ in range(PAGES)]
        for t in self.threads:
            t.start()

    def read(self, base):
        with urllib.request.urlopen(base + '/api/console/events', timeout=30) as s:
            while not self.stop:
                chunk = s.read1(65536)
                if not chunk:
                    return
                self.bytes += len(chunk)

    def close(self):
        self.stop = True


def cpu_per_frame(r, pid):
    before_cpu, before_frames, start = cpu_seconds(pid), frames(r), time.monotonic()
    time.sleep(RUN_S)
    cpu, n = cpu_seconds(pid) - before_cpu, frames(r) - before_frames
    return cpu / max(n, 1) * 1e6, n / (time.monotonic() - start)


def main():
    r = rig.Rig(BUILD, PERIOD_MS)
    try:
        port = r.sim('wspolny', '--drift')
        serial = r.sections[0][3].split('=')[1]
        r.sections.clear()
        for i in range(COUNT):
            r.controller(f'sterownik-{i:04d}', port, serial)
        year = os.path.join(r.dir, 'rok')
        os.makedirs(year)
        subprocess.run([os.path.join(BUILD, 'tests', 'kpw58-console-sample'), year, '366'],
                       check=True)
        r.controller('rok', port, serial, folder=year)
        r.start('--podglad-bez-logowania')
        rig.wait_until('every controller answering', lambda: sum(
            1 for v in r.json('/api/console/overview')['controllers'] if v['lastFrame']) > COUNT, 60,
            0.5)
        time.sleep(3)

        overview = sorted(timed_get(r, '/api/console/overview')[0] for _ in range(50))
        size = timed_get(r, '/api/console/overview')[1]
        print(f'overview JSON, {COUNT + 1} controllers, {size / 1024:.0f} KiB: '
              f'median {statistics.median(overview):.1f} ms, p95 {overview[47]:.1f} ms')

        first_year = timed_get(r, f'/api/console/chart/rok?od=0&do=0&kolumny=1600')[0]
        year_ms = sorted(timed_get(r, '/api/console/chart/rok?kolumny=1600')[0] for _ in range(20))
        print(f'year chart request (1600 columns): first {first_year:.0f} ms (reads the file), '
              f'then median {statistics.median(year_ms):.1f} ms')

        driver = r.browser(1920, 1080)
        loads = []
        for _ in range(5):
            driver.get(r.base + '/')
            loads.append(driver.execute_async_script(
                'const done = arguments[arguments.length - 1], want = arguments[0];'
                'const poll = () => document.querySelectorAll("#grupy article").length >= want'
                ' ? done(performance.now()) : setTimeout(poll, 5); poll();', COUNT + 1))
        print(f'overview page, {COUNT + 1} tiles drawn after navigation: '
              f'median {statistics.median(loads):.0f} ms (of {", ".join(f"{x:.0f}" for x in loads)})')
        draws = []
        for _ in range(5):
            driver.get(r.base + '/sterownik/rok')
            rig.wait_until('the chart', lambda: driver.execute_script(
                'return document.getElementById("wykres").dataset.narysowano'), 10)
            driver.execute_script('document.getElementById("wykres").dataset.narysowano = ""')
            driver.find_element('css selector', 'button[data-zakres="31622400"]').click()
            draws.append(int(rig.wait_until('the year', lambda: driver.execute_script(
                'return document.getElementById("wykres").dataset.narysowano'), 10)))
        print(f'a year on the controller page (request to drawn): median {statistics.median(draws)} ms '
              f'(of {draws})')
        r.driver.quit()
        r.driver = None

        pid = r.service.process.pid
        alone, open_pages = [], []
        for _ in range(3):
            alone.append(cpu_per_frame(r, pid))
            streams = Streams(r)
            time.sleep(1)
            open_pages.append(cpu_per_frame(r, pid))
            streams.close()
            time.sleep(1)
        a = statistics.median(x[0] for x in alone)
        p = statistics.median(x[0] for x in open_pages)
        rate = statistics.median(x[1] for x in alone)
        print(f'CPU per frame at {rate:.0f} frames/s: no page {a:.1f} µs, {PAGES} open pages '
              f'{p:.1f} µs: ratio {p / a:.2f} (runs: {[round(x[0], 1) for x in alone]} / '
              f'{[round(x[0], 1) for x in open_pages]})')
    finally:
        r.close()


if __name__ == '__main__':
    main()
