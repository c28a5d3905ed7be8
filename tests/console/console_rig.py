"""kpw58d with simulators on loopback and Debian's Chromium through chromedriver: the web
console's browser tests, its screenshots and its benchmark share this rig."""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.request

SKIP = 77
CHROMIUM = os.environ.get('KPW58_CHROMIUM', '/usr/bin/chromium')
CHROMEDRIVER = os.environ.get('KPW58_CHROMEDRIVER', '/usr/bin/chromedriver')
START_WAIT_S = 15


def browser_missing():
    """Why the browser tests cannot run here, or None."""
    for path in (CHROMIUM, CHROMEDRIVER):
        if not os.access(path, os.X_OK):
            return f'{path} is missing (Debian: chromium, chromium-driver)'
    try:
        import selenium  # noqa: F401
    except ImportError:
        return 'python3-selenium is missing'
    return None


def wait_until(what, check, timeout, step=0.05):
    """Polls check() until it gives a true value, at most timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f'timed out after {timeout} s waiting for {what}')
        time.sleep(step)


class Process:
    """A program of the rig, its output collected in a file."""

    def __init__(self, args, log_path):
        self.log_path = log_path
        self.log = open(log_path, 'w+b')
        self.process = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT)

    def output(self):
        with open(self.log_path, 'rb') as f:
            return f.read().decode('utf-8', 'replace')

    def wait_for(self, pattern, timeout=START_WAIT_S):
        def found():
            if self.process.poll() is not None:
                raise AssertionError(f'{self.log_path}: ended early:\n{self.output()}')
            return re.search(pattern, self.output())
        return wait_until(pattern, found, timeout)

    def stop(self, sig=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(sig)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class Rig:
    """Simulators, kpw58d watching them, and a browser on the console."""

    def __init__(self, build_dir, period_ms=1000):
        self.build = build_dir
        self.period_ms = period_ms
        self.dir = tempfile.mkdtemp(prefix='kpw58-konsola-')
        self.sims = {}
        self.sections = []
        self.service = None
        self.port = 0
        self.driver = None

    def sim(self, name, *options, labels=''):
        """A simulator for the controller name (labels: "budynek=A, ..."); returns its port."""
        serial = str(len(self.sims) + 100)
        p = Process([os.path.join(self.build, 'kpw58-sim'), '--port', '0', '--serial', serial,
                     *options], os.path.join(self.dir, f'sim-{name}.log'))
        port = int(p.wait_for(r'listening on 127\.0\.0\.1:(\d+)').group(1))
        self.sims[name] = p
        self.controller(name, port, serial, labels=labels)
        return port

    def controller(self, name, port, serial='1', folder=None, labels=''):
        folder = folder or os.path.join(self.dir, name)
        self.sections.append([f'[{name}]', 'adres=127.0.0.1', f'port={port}',
                              f'nr-seryjny={serial}', f'katalog={folder}'] +
                             ([f'etykiety={labels}'] if labels else []))
        return folder

    @property
    def desk(self):
        return os.path.join(self.dir, 'biurko.sqlite')

    def add_user(self, name, role, password):
        """A user of the alarm desk, as an administrator makes one."""
        subprocess.run([os.path.join(self.build, 'kpw58d'), '--baza', self.desk,
                        '--dodaj-uzytkownika', name, '--rola', role], input=password + '\n',
                       text=True, check=True, capture_output=True, timeout=30)

    def start(self, *extra):
        config = os.path.join(self.dir, 'kpw58d.ini')
        with open(config, 'w') as f:
            f.write('\n'.join('\n'.join(s) for s in self.sections) + '\n')
        listen = f'127.0.0.1:{self.port}'
        self.service = Process([os.path.join(self.build, 'kpw58d'), '--config', config,
                                '--listen', listen, '--okres-ms', str(self.period_ms),
                                '--baza', self.desk, *extra],
                               os.path.join(self.dir, f'kpw58d-{time.monotonic_ns()}.log'))
        self.port = int(self.service.wait_for(r'metryki na http://127\.0\.0\.1:(\d+)/metrics').group(1))
        return self.port

    def stop_service(self):
        if self.service:
            self.service.stop()
            self.service = None

    @property
    def base(self):
        return f'http://127.0.0.1:{self.port}'

    def get(self, path, headers=None, method='GET', body=None, user=None):
        """(status, headers, body) of a request to the service; user: (name, password) for
        HTTP Basic."""
        headers = dict(headers or {})
        if user:
            import base64
            headers['Authorization'] = 'Basic ' + base64.b64encode(
                f'{user[0]}:{user[1]}'.encode()).decode()
        request = urllib.request.Request(self.base + path, data=body, method=method,
                                         headers=headers)
        try:
            with urllib.request.urlopen(request, timeout=10) as r:
                return r.status, dict(r.headers), r.read()
        except urllib.error.HTTPError as e:
            return e.code, dict(e.headers), e.read()

    def json(self, path, user=None):
        status, _, body = self.get(path, user=user)
        assert status == 200, f'{path}: {status} {body[:200]!r}'
        return json.loads(body)

    def view(self, name):
        for v in self.json('/api/console/overview')['controllers']:
            if v['name'] == name:
                return v
        return None

    def browser(self, width=1280, height=900):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for a in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                  '--lang=pl-PL', '--no-first-run', '--disable-extensions',
                  '--disable-background-networking', '--disable-component-update',
                  '--disable-default-apps', '--disable-sync',
                  f'--user-data-dir={os.path.join(self.dir, "chromium")}'):
            options.add_argument(a)
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL', 'performance': 'ALL'})
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        self.driver.set_window_size(width, height)
        return self.driver

    def close(self):
        if self.driver:
            self.driver.quit()
            self.driver = None
        self.stop_service()
        for p in self.sims.values():
            p.stop()
        if os.environ.get('KPW58_KEEP_RIG'):
            print('rig kept in', self.dir)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)


def window_fields(build_dir, modes, th, tl, temp, relay):
    """The thirty fields and the indicator as the main window shows them for the frame."""
    out = subprocess.run([os.path.join(build_dir, 'tests', 'kpw58-console-window-fields'),
                          modes, th, tl, temp, relay], capture_output=True, check=True,
                         env=dict(os.environ, QT_QPA_PLATFORM='offscreen'), timeout=30)
    return json.loads(out.stdout)


def css_hex(value):
    """'rgb(255, 0, 0)' or 'rgba(...)' as '#FF0000'."""
    numbers = [int(float(n)) for n in re.findall(r'[\d.]+', value)[:3]]
    return '#' + ''.join(f'{n:02X}' for n in numbers)
