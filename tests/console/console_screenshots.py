"""Screenshots of the web console as an operator sees it: the overview and a controller's page
at a desktop and a phone width, against kpw58d with simulators in several states and a year of
history for the controller shown.
   console_screenshots.py BUILD_DIR OUT_DIR"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import console_rig as rig  # noqa: E402

BUILD, OUT = sys.argv[1], sys.argv[2]
WIDTHS = {'': (1600, 900), '-telefon': (360, 780)}

# Controllers of a cold store: well, over its threshold, a dew alarm, a channel in mode 8, one
# silent and one that cannot be reached.
CONTROLLERS = [
    ('chlodnia-1', 'budynek=A, hala=chłodnie', ['--mode', '55555', '--th', '08,08,08,08,08', '--tl', '02,02,02,02,02',
                    '--temp', '04,05,04,03,05', '--relay', 'WYL,WYL,WYL,WYL,WYL', '--no-drift']),
    ('chlodnia-2', 'budynek=A, hala=chłodnie', ['--mode', '55555', '--th', '08,08,08,08,08', '--tl', '02,02,02,02,02',
                    '--temp', '04,11,05,04,03', '--relay', 'WYL,WL ,WYL,WYL,WYL', '--no-drift']),
    ('mroznia', 'budynek=A, hala=mroźnie', ['--mode', '55855', '--th', '-18,-18,-18,-18,-18', '--tl', '-25,-25,-25,-25,-25',
                 '--temp', '-21,-20,-22,-21,-20', '--relay', 'WYL,WL ,WYL,WYL,WYL', '--no-drift']),
    ('rampa', 'budynek=B, hala=rampa', ['--mode', '55559', '--th', '12,12,12,12,12', '--tl', '02,02,02,02,02',
               '--temp', '06,07,06,07,09', '--relay', 'WYL,WYL,WYL,WYL,WL ', '--no-drift']),
    ('biuro', 'budynek=B, hala=biuro', ['--drift']),
    ('magazyn', 'budynek=B, hala=magazyn', ['--behaviour', 'silent']),
]


def shoot(driver, path, out, ready):
    from selenium.webdriver.common.by import By
    driver.get(path)
    rig.wait_until(ready, lambda: driver.find_elements(By.CSS_SELECTOR, ready), 10)
    time.sleep(1.5)
    height = driver.execute_script('return document.documentElement.scrollHeight')
    width = driver.get_window_size()['width']
    driver.set_window_size(width, min(height + 120, 3000))
    time.sleep(0.8)
    driver.save_screenshot(out)
    print('== Wrote', out)


def main():
    missing = rig.browser_missing()
    if missing:
        print('Cannot take the screenshots:', missing, file=sys.stderr)
        return 1
    r = rig.Rig(BUILD, period_ms=2000)
    try:
        for name, labels, options in CONTROLLERS:
            folder = os.path.join(r.dir, name)
            os.makedirs(folder)
            if name == 'biuro':
                subprocess.run([os.path.join(BUILD, 'tests', 'kpw58-console-sample'), folder, '366'],
                               check=True)
            r.sim(name, *options, labels=labels)
        r.controller('kotlownia', 9, labels='budynek=B, hala=kotłownia')  # nothing listens there
        r.start('--podglad-bez-logowania')
        rig.wait_until('frames', lambda: all((r.view(n) or {}).get('lastFrame')
                                             for n, _, _ in CONTROLLERS if n != 'magazyn'), 20)
        time.sleep(7)  # the silent one grows stale
        driver = r.browser()
        os.makedirs(OUT, exist_ok=True)
        for suffix, (width, height) in WIDTHS.items():
            driver.set_window_size(width, height)
            shoot(driver, r.base + '/', os.path.join(OUT, f'console{suffix}.png'), '#grupy article')
            driver.set_window_size(width, height)
            shoot(driver, r.base + '/sterownik/biuro',
                  os.path.join(OUT, f'console-controller{suffix}.png'), '#wykres canvas')
    finally:
        r.close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
