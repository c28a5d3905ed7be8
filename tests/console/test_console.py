# SPDX-License-Identifier: GPL-3.0-or-later
"""The web console in a real browser against kpw58d and simulators.
   test_console.py BUILD_DIR SOURCE_DIR
Exit 0 when every case holds, 1 when one fails, 77 (skipped) without Chromium."""

import json
import os
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import console_rig as rig  # noqa: E402

BUILD, SOURCE = sys.argv[1], sys.argv[2]
AXE = os.path.join(SOURCE, 'web', 'node_modules', 'axe-core', 'axe.min.js')
PERIOD_MS = 1000
# Generous bounds: the real figures are in bench/RESULTS.md.
LIVE_BOUND_S = 2.0
YEAR_CHART_BOUND_MS = 5000

ALL_OFF = 'WYL,WYL,WYL,WYL,WYL'
# Frames (modes, TH, TL, measured, relays) and what each one tests; the window shows the same
# frame for comparison.
FRAMES = {
    'w-normie': ('55555', '30,30,30,30,30', '20,20,20,20,20', '25,25,25,25,25', ALL_OFF),
    'przekroczenie': ('55555', '30,30,30,30,30', '20,20,20,20,20', '31,25,30,25,25', ALL_OFF),
    'rosa': ('55559', '30,30,30,30,30', '20,20,20,20,20', '25,25,25,25,12', 'WYL,WYL,WYL,WYL,WL '),
    'tryb-8': ('55855', '30,30,30,30,30', '20,20,20,20,20', '25,25,25,25,25', 'WYL,WL ,WYL,WYL,WYL'),
    'bez-wartosci': ('22222', '30,30,30,30,30', '20,20,20,20,20', '25,25,25,25,25', ALL_OFF),
}
# Two controllers in two buildings; the others have no labels.
LABELS = {'przekroczenie': 'budynek=B1, pomieszczenie=chłodnia mięsa',
          'rosa': 'budynek=B2, pomieszczenie=mroźnia'}
QUANTITIES = ('th', 'tl', 'mode', 'measured', 'relay', 'kind')
USERS = {'adam': ('administrator', 'adam-haslo-1'), 'ola': ('operator', 'ola-haslo-12'),
         'wiktor': ('podglad', 'wiktor-haslo-1')}
ADMIN = ('adam', USERS['adam'][1])


def frame_options(frame):
    modes, th, tl, temp, relay = frame
    return ['--mode', modes, '--th', th, '--tl', tl, '--temp', temp, '--relay', relay,
            '--no-drift']


class Console:
    def __init__(self):
        self.rig = rig.Rig(BUILD, PERIOD_MS)
        r = self.rig
        for name, frame in FRAMES.items():
            r.sim(name, *frame_options(frame), labels=LABELS.get(name, ''))
        r.sim('zywy', '--drift')
        r.sim('cichy', '--behaviour', 'silent')
        r.controller('bez-polaczenia', self.free_port())
        self.lost_port = r.sim('utracony', *frame_options(FRAMES['w-normie']))
        year = r.controller('archiwum', self.free_port(), folder=os.path.join(r.dir, 'archiwum'))
        os.makedirs(year)
        import subprocess
        subprocess.run([os.path.join(BUILD, 'tests', 'kpw58-console-sample'), year, '366'],
                       check=True)
        for name, (role, password) in USERS.items():
            r.add_user(name, role, password)
        r.start('--podglad-bez-logowania')
        self.driver = r.browser()
        # Every controller with a simulator has a frame; the lost one then loses its link.
        rig.wait_until('the first frames', lambda: all(
            (r.view(n) or {}).get('lastFrame') for n in (*FRAMES, 'zywy', 'utracony')), 20)
        r.sims['utracony'].stop(9)

    @staticmethod
    def free_port():
        import socket
        with socket.socket() as s:
            s.bind(('127.0.0.1', 0))
            return s.getsockname()[1]

    def open(self, path, ready='#grupy article'):
        from selenium.webdriver.common.by import By
        self.driver.get(self.rig.base + path)
        rig.wait_until(ready, lambda: self.driver.find_elements(By.CSS_SELECTOR, ready), 10)

    def script(self, text, *args):
        return self.driver.execute_script(text, *args)

    def cells(self, selector):
        """[(text, background)] of the cells, background as '#RRGGBB'."""
        return [(t.replace('\u00a0', ''), rig.css_hex(c)) for t, c in self.script(
            'return [...document.querySelectorAll(arguments[0])].map(e => '
            '[e.textContent, getComputedStyle(e).backgroundColor])', selector)]


WINDOW = {}


def window_of(name):
    """What the main window shows for the named frame (asked once)."""
    if name not in WINDOW:
        WINDOW[name] = rig.window_fields(BUILD, *FRAMES[name])
    return WINDOW[name]


def case_overview_as_the_window(c):
    """Each frame's tile shows the measured temperatures and relays, and the controller's page
    all thirty fields, with the texts and colours of the main window for the same frame."""
    c.open('/')
    for name, frame in FRAMES.items():
        window = window_of(name)['fields']
        tile = f'article[data-nazwa="{name}"]'
        rows = c.cells(f'{tile} tbody tr:nth-child(1) td') + c.cells(f'{tile} tbody tr:nth-child(2) td')
        want = [(f['text'], f['color']) for q in ('measured', 'relay') for f in window[q]]
        assert rows == want, f'{name}: tile {rows} != window {want}'
    for name, frame in FRAMES.items():
        window = window_of(name)['fields']
        c.open(f'/sterownik/{name}', '#t-measured td[data-pole]')
        for q in QUANTITIES:
            got = c.cells(f'#t-{q} td.pole')
            want = [(f['text'], f['color']) for f in window[q]]
            assert got == want, f'{name} {q}: page {got} != window {want}'


def case_no_data_never_looks_well(c):
    """A controller that never answers, one without a link and one that lost its link show
    their state, never "W normie"; the lost one's last values are marked as not current."""
    c.open('/')
    time.sleep(3 * PERIOD_MS / 1000 + 1.5)  # past three periods: the silent one is stale
    expected = {'cichy': 'Odczyt nieaktualny', 'bez-polaczenia': 'Brak połączenia',
                'utracony': 'Brak połączenia'}
    for name, text in expected.items():
        tile = f'article[data-nazwa="{name}"]'
        rig.wait_until(f'{name}: {text}', lambda: c.script(
            'const e = document.querySelector(arguments[0]); return e && e.textContent',
            f'{tile} .kafel-stan') == text, 5)
    assert c.script('return document.querySelector(arguments[0]).textContent',
                    'article[data-nazwa="utracony"] caption') == 'Ostatni znany odczyt – nieaktualny'
    status = c.cells('article[data-nazwa="bez-polaczenia"] .lacze')
    window = window_of('w-normie')
    # The window's indicator before a connection: "Rozłączono" on red.
    assert status == [('Rozłączono', '#FF0000')], status
    assert window['status']['text'] == 'Połączono', window['status']
    # Worst first: in each group no controller in need of attention after one that is well,
    # and the groups by their worst.
    groups = c.script('return [...document.querySelectorAll("#grupy section")].map(s => '
                      '[...s.querySelectorAll("article.kafel")].map(e => e.className))')
    ranks = ['stan-alarm', 'stan-link_lost', 'stan-stale', 'stan-no_data', 'stan-ok']
    positions = [[next(i for i, r in enumerate(ranks) if r in cls) for cls in g] for g in groups]
    assert all(p == sorted(p) for p in positions), groups
    assert [p[0] for p in positions] == sorted(p[0] for p in positions), groups


def case_grouped_by_labels(c):
    """The tiles are grouped by their controller's first label, each group under its heading,
    with the other labels on the tile; controllers without labels are a group of their own."""
    c.open('/')
    groups = dict(c.script('''return [...document.querySelectorAll("#grupy section")].map(s => [
        document.getElementById(s.getAttribute("aria-labelledby")).firstChild.textContent,
        [...s.querySelectorAll("article")].map(a => a.dataset.nazwa)])'''))
    unlabelled = {v['name'] for v in c.rig.json('/api/console/overview')['controllers']
                  if not v['labels']}
    assert groups.keys() == {'budynek: B1', 'budynek: B2', 'Bez etykiet'}, groups
    assert groups['budynek: B1'] == ['przekroczenie'] and groups['budynek: B2'] == ['rosa'], groups
    assert set(groups['Bez etykiet']) == unlabelled and len(unlabelled) > 5, groups
    others = c.script('return [...document.querySelectorAll(".kafel-etykiety")].map(e => '
                      '[e.closest("article").dataset.nazwa, e.textContent])')
    assert sorted(others) == [['przekroczenie', 'pomieszczenie: chłodnia mięsa'],
                              ['rosa', 'pomieszczenie: mroźnia']], others


def case_live_reading(c):
    """A frame reaches an open controller page through the event stream, without a reload."""
    c.open('/sterownik/zywy', '#t-measured td[data-pole]')
    c.script('window.kpwNoReload = true')
    for _ in range(3):
        before = c.rig.view('zywy')['frames']
        rig.wait_until('a new frame', lambda: c.rig.view('zywy')['frames'] > before, 5, 0.01)
        seen = time.monotonic()
        frame = c.rig.json('/api/console/controller/zywy')['frames'][0]
        shown = rig.wait_until('the frame on the page', lambda: c.script(
            'const e = document.querySelector("#ramki code"); return e && e.textContent') == frame[1]
            and time.monotonic(), LIVE_BOUND_S + 1, 0.01)
        assert shown - seen < LIVE_BOUND_S, f'{shown - seen:.2f} s'
    assert c.script('return window.kpwNoReload') is True, 'the page was reloaded'


def case_year_chart(c):
    """A year of one-minute records drawn from the server's min/max columns."""
    c.open('/sterownik/archiwum', '#wykres canvas')
    c.script('document.getElementById("wykres").dataset.narysowano = ""')
    c.driver.find_element('css selector', 'button[data-zakres="31622400"]').click()
    ms = rig.wait_until('the year drawn', lambda: c.script(
        'return document.getElementById("wykres").dataset.narysowano'), 10)
    records = int(c.script('return document.getElementById("wykres").dataset.odczyty'))
    assert records > 500000, records
    assert int(ms) < YEAR_CHART_BOUND_MS, ms
    # Something is drawn: the plot's canvas is not blank.
    painted = c.script('''const cv = document.querySelector("#wykres canvas");
        const d = cv.getContext("2d").getImageData(0, 0, cv.width, cv.height).data;
        let n = 0; for (let i = 3; i < d.length; i += 4) if (d[i]) n++; return n;''')
    assert painted > 1000, painted
    print(f'    year chart: {records} records drawn in {ms} ms')


def case_phone_width(c):
    """At 360 px no page scrolls sideways."""
    c.driver.set_window_size(360, 800)
    try:
        for path, ready in (('/', '#grupy article'), ('/sterownik/przekroczenie', '#wykres canvas'),
                            ('/alarmy', '#alarmy'), ('/logowanie', '#logowanie'),
                            ('/dziennik', '#dziennik')):
            c.open(path, ready)
            time.sleep(0.3)
            wide = c.script('return [document.documentElement.scrollWidth, window.innerWidth]')
            assert wide[0] <= wide[1], f'{path}: {wide}'
    finally:
        c.driver.set_window_size(1280, 900)


def serious_violations(c):
    """axe-core's serious and critical violations on the open page."""
    with open(AXE) as f:
        c.script(f.read())
    result = c.driver.execute_async_script(
        'const done = arguments[arguments.length - 1];'
        'axe.run(document).then(r => done(r.violations.map(v => [v.id, v.impact, v.nodes.length])))')
    return [v for v in result if v[1] in ('serious', 'critical')]


def case_accessibility(c):
    """axe-core finds no serious or critical violation."""
    for path, ready in (('/', '#grupy article'), ('/sterownik/rosa', '#wykres canvas'),
                        ('/alarmy', '#alarmy'), ('/logowanie', '#logowanie'),
                        ('/dziennik', '#dziennik')):
        c.open(path, ready)
        bad = serious_violations(c)
        assert not bad, f'{path}: {bad}'


def case_nothing_from_elsewhere(c):
    """Every request goes to the service itself, the browser's console holds no error, and every
    page forbids inline scripts, other origins and framing."""
    c.driver.get_log('performance')
    c.driver.get_log('browser')
    for path, ready in (('/', '#grupy article'), ('/sterownik/archiwum', '#wykres canvas'),
                        ('/alarmy', '#alarmy'), ('/logowanie', '#logowanie')):
        c.open(path, ready)
        time.sleep(0.5)
        status, headers, _ = c.rig.get(path)
        assert status == 200, (path, status)
        csp = headers.get('Content-Security-Policy', '')
        assert "script-src 'self'" in csp and "default-src 'none'" in csp, csp
        assert "frame-ancestors 'none'" in csp and headers.get('X-Frame-Options') == 'DENY'
    urls = set()
    for entry in c.driver.get_log('performance'):
        message = json.loads(entry['message'])['message']
        if message['method'] == 'Network.requestWillBeSent':
            urls.add(message['params']['request']['url'])
    # A data: URL leaves no request on the network: Chromium draws its own date field's calendar
    # icon from one, now and then inside the logged window. One from a page of ours would break
    # the page's CSP, which the browser's console reports as an error (checked below).
    foreign = [u for u in urls
               if not u.startswith(c.rig.base + '/') and not u.startswith('data:')]
    assert not foreign, foreign
    assert any(u.endswith('/zasoby/uPlot.iife.min.js') for u in urls), urls
    errors = [e for e in c.driver.get_log('browser') if e['level'] == 'SEVERE']
    assert not errors, errors


def case_service_restart(c):
    """Under an open page the service stops and starts again: the page says it is reconnecting,
    then shows new frames without a reload."""
    c.open('/', '#grupy article')
    c.script('window.kpwNoReload = true')
    banner = 'return document.getElementById("polaczenie").textContent'
    rig.wait_until('live', lambda: c.script(banner) == 'Na żywo', 5)
    c.rig.stop_service()
    rig.wait_until('reconnecting shown', lambda: 'łączenie ponownie' in c.script(banner), 5)
    c.rig.start('--podglad-bez-logowania')
    rig.wait_until('live again', lambda: c.script(banner) == 'Na żywo', 10)
    before = c.rig.view('zywy')['frames']
    rig.wait_until('a frame after the restart', lambda: c.rig.view('zywy')['frames'] > before, 5)
    text = c.rig.view('zywy')['fields']['measured'][0]['text']
    rig.wait_until('it is shown', lambda: c.cells('article[data-nazwa="zywy"] tbody td')[0][0] == text, 3)
    assert c.script('return window.kpwNoReload') is True, 'the page was reloaded'


def case_view_only_without_login(c):
    """With --podglad-bez-logowania the console is read-only for anybody: nothing there
    changes anything; without it (the default) its data and its stream need a login."""
    status, _, _ = c.rig.get('/api/console/overview')
    assert status == 200
    session = c.rig.json('/api/console/session')
    assert session['role'] == 'podglad' and session['viewWithoutLogin'] is True, session
    for method in ('POST', 'PUT', 'DELETE'):
        status, _, _ = c.rig.get('/api/console/overview', method=method, body=b'{}')
        assert status in (404, 405), (method, status)
    c.rig.stop_service()
    c.rig.start()
    try:
        for path in ('/api/console/overview', '/api/console/controller/zywy',
                     '/api/console/chart/archiwum?kolumny=100'):
            status, _, _ = c.rig.get(path)
            assert status == 401, (path, status)
        status, _, body = c.rig.get('/api/console/events')
        assert status == 200 and b'event: denied' in body and b'"controllers"' not in body, body
        assert c.rig.json('/api/console/session')['role'] == ''
        # The page itself goes to the login form.
        c.driver.get(c.rig.base + '/')
        rig.wait_until('the login form', lambda: '/logowanie' in c.driver.current_url, 5)
    finally:
        c.rig.stop_service()
        c.rig.start('--podglad-bez-logowania')


def desk_alarm(c, controller, kind):
    """The desk's alarm of that controller and kind, once it is listed."""
    def find():
        for a in c.rig.json('/api/alarms', user=ADMIN):
            if a['controller'] == controller and a['kind'] == kind:
                return a
        return None
    return rig.wait_until(f'the alarm {controller} {kind}', find, 10, 0.2)


def log_in(c, name, then, password=None):
    from selenium.webdriver.common.by import By
    c.driver.delete_all_cookies()
    c.driver.get(f'{c.rig.base}/logowanie?dalej={then}')
    c.driver.find_element(By.ID, 'login-nazwa').send_keys(name)
    c.driver.find_element(By.ID, 'login-haslo').send_keys(password or USERS[name][1])
    c.driver.find_element(By.CSS_SELECTOR, '#logowanie button[type="submit"]').click()
    rig.wait_until('the page after the login', lambda: c.driver.current_url.endswith(then), 5)
    rig.wait_until('the session', lambda: c.script('return KPW.session.user') == name, 5)


def post_from_page(c, path, body, token):
    """A change sent by the page's own session cookie; token None: no CSRF header."""
    return c.driver.execute_async_script('''
        const [path, body, token, done] = arguments;
        const headers = {'Content-Type': 'application/json'};
        if (token !== null) headers['X-CSRF-Token'] = token;
        fetch(path, {method: 'POST', headers, body: JSON.stringify(body), credentials: 'same-origin'})
          .then(r => done(r.status), () => done(-1));''', path, body, token)


def case_acknowledgement_by_role(c):
    """A viewer sees the alarm and cannot acknowledge it; an operator acknowledges it with a
    comment, which the list then shows with the operator's name."""
    from selenium.webdriver.common.by import By
    alarm = desk_alarm(c, 'przekroczenie', 'over_temperature')
    row = f'#alarmy tr[data-id="{alarm["id"]}"]'
    log_in(c, 'wiktor', '/alarmy')
    rig.wait_until('the alarm listed', lambda: c.driver.find_elements(By.CSS_SELECTOR, row), 5)
    assert not c.driver.find_elements(By.CSS_SELECTOR, f'{row} button'), 'buttons for a viewer'
    token = c.script('return KPW.session.csrf_token')
    status = post_from_page(c, f'/api/alarms/{alarm["id"]}/ack', {'comment': 'widzę'}, token)
    assert status == 403, status

    c.driver.find_element(By.ID, 'wyloguj').click()
    rig.wait_until('logged out', lambda: '/logowanie' in c.driver.current_url, 5)
    log_in(c, 'ola', '/alarmy')
    # Found and pressed in one step: the list may be drawn anew between two steps.
    rig.wait_until('Potwierdź pressed', lambda: c.script('''
        const b = [...document.querySelectorAll(arguments[0])].find(b => b.textContent === 'Potwierdź');
        if (b) b.click(); return !!b;''', f'{row} button'), 5)
    dialog = c.driver.find_element(By.ID, 'okno-potwierdz')
    assert dialog.is_displayed()
    # The comment is required: an empty one sends nothing.
    dialog.find_element(By.CSS_SELECTOR, 'button[type="submit"]').click()
    time.sleep(0.5)
    assert dialog.is_displayed() and desk_alarm(c, 'przekroczenie', 'over_temperature')['acknowledged_by'] is None
    dialog.find_element(By.ID, 'potwierdz-komentarz').send_keys('Drzwi komory otwarte przy dostawie')
    dialog.find_element(By.CSS_SELECTOR, 'button[type="submit"]').click()
    rig.wait_until('the acknowledgement shown', lambda: 'ola' in c.script(
        'return document.querySelector(arguments[0]).textContent', row), 5)
    done = desk_alarm(c, 'przekroczenie', 'over_temperature')
    assert done['acknowledged_by'] == 'ola', done
    assert done['comment'] == 'Drzwi komory otwarte przy dostawie', done
    assert done['state'] == 'active_acknowledged', done


def case_csrf_refused(c):
    """A change with the session cookie but without its CSRF token, or with another one, is
    refused and changes nothing; with the token it is done."""
    alarm = desk_alarm(c, 'rosa', 'dew')
    log_in(c, 'ola', '/alarmy')
    path = f'/api/alarms/{alarm["id"]}/shelve'
    body = {'minutes': 30, 'comment': 'odszranianie'}
    token = c.script('return KPW.session.csrf_token')
    assert token
    assert post_from_page(c, path, body, None) == 403
    assert post_from_page(c, path, body, token[:-1] + ('A' if token[-1] != 'A' else 'B')) == 403
    assert desk_alarm(c, 'rosa', 'dew')['state'] == alarm['state']
    assert post_from_page(c, path, body, token) == 200
    assert desk_alarm(c, 'rosa', 'dew')['state'] == 'shelved'


def new_alarm(c, name):
    """A controller over K1's threshold added to the running service's configuration."""
    c.rig.sim(name, *frame_options(FRAMES['przekroczenie']))
    c.rig.reload()
    rig.wait_until(f'{name} in alarm', lambda: (c.rig.view(name) or {}).get('standing') == 'alarm', 10)


def case_new_alarm_announced_and_sounded(c):
    """On the overview and on the alarm list a new alarm is announced in the live region; it
    sounds only once the user has allowed it with "Włącz dźwięk", and then once."""
    from selenium.webdriver.common.by import By
    log_in(c, 'ola', '/')
    for page, ready in (('/', '#grupy article'), ('/alarmy', '#alarmy tbody tr')):
        c.open(page, ready)
        # What the live region is given from now on.
        c.script('''window.kpwAnnounced = [];
            new MutationObserver((ms) => ms.forEach((m) => m.addedNodes.forEach((n) =>
              kpwAnnounced.push(n.textContent)))).observe(document.getElementById("ogloszenia"),
              {childList: true});''')
        slug = page.strip('/') or 'przeglad'
        # The lines that announce the named controller's over-temperature.
        announced = lambda name: [t for t in c.script('return kpwAnnounced')  # noqa: E731
                                  if name + ':' in t and 'Przekroczona temperatura K1' in t]
        new_alarm(c, f'{slug}-cicho')
        rig.wait_until('the alarm announced', lambda: announced(f'{slug}-cicho'), 5)
        assert c.script('return [KPW.sounds, KPW.soundState]') == [0, 'off'], 'sound not allowed'

        c.driver.find_element(By.ID, 'dzwiek').click()
        rig.wait_until('the sound allowed', lambda: c.script('return KPW.soundState') == 'running', 5)
        assert c.driver.find_element(By.ID, 'dzwiek').get_attribute('aria-pressed') == 'true'
        before = c.script('return [KPW.sounds, kpwAnnounced.length]')
        assert before[0] == 1, before  # the button's own sound, so that the user hears it
        new_alarm(c, f'{slug}-glosno')
        rig.wait_until('the alarm announced', lambda: announced(f'{slug}-glosno'), 5)
        time.sleep(3 * PERIOD_MS / 1000)  # more frames of the same alarm
        sounds, lines = c.script('return [KPW.sounds, kpwAnnounced.length]')
        assert len(announced(f'{slug}-glosno')) == 1, c.script('return kpwAnnounced')
        # One sound per new alarm announced, ours among them.
        assert sounds - before[0] == lines - before[1] >= 1, (before, sounds, lines)


def case_users_and_roles(c):
    """An administrator adds a user on the audit page by keyboard and gives them another role;
    the list and the audit trail show both, and the user logs in with the new role and
    password. A bad name is refused with the desk's reason. An operator gets no such form."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    find = lambda css: c.driver.find_element(By.CSS_SELECTOR, css)  # noqa: E731
    row = '#uzytkownicy tr[data-nazwa="nowak"]'
    role_of = lambda: c.script('const r = document.querySelector(arguments[0]); '  # noqa: E731
                               'return r && r.children[1].textContent', row)
    log_in(c, 'adam', '/dziennik')
    rig.wait_until('the users listed', lambda: c.driver.find_elements(
        By.CSS_SELECTOR, '#uzytkownicy tr[data-nazwa="adam"]'), 5)
    assert find('#formularz-uzytkownika').is_displayed()
    assert not serious_violations(c), serious_violations(c)
    find('#uzytkownik-nazwa').send_keys('zła nazwa')
    find('#uzytkownik-haslo').send_keys('haslo-1', Keys.ENTER)
    rig.wait_until('the refusal', lambda: 'tylko litery' in find('#uzytkownik-blad').text, 5)

    find('#uzytkownik-nazwa').clear()
    find('#uzytkownik-nazwa').send_keys('nowak', Keys.TAB, 'p')  # the role chosen by its letter
    find('#uzytkownik-haslo').clear()
    find('#uzytkownik-haslo').send_keys('pierwsze-haslo', Keys.ENTER)
    rig.wait_until('nowak listed', lambda: role_of() == 'podgląd', 5)
    assert find('#uzytkownik-haslo').get_attribute('value') == ''

    find(f'{row} button').send_keys(Keys.ENTER)  # "Zmień rolę"
    assert find('#uzytkownik-nazwa').get_attribute('value') == 'nowak'
    assert c.script('return document.activeElement.id') == 'uzytkownik-rola'
    c.driver.switch_to.active_element.send_keys('o')
    find('#uzytkownik-haslo').send_keys('drugie-haslo', Keys.ENTER)
    rig.wait_until('nowak an operator', lambda: role_of() == 'operator', 5)

    c.open('/dziennik', '#dziennik tbody tr')
    actions = c.script('return [...document.querySelectorAll("#dziennik tbody tr")].map(r => '
                       '[r.dataset.akcja, r.children[2].textContent, r.children[4].textContent])')
    assert ['user_added', 'Nowy użytkownik: nowak', 'podgląd'] in actions, actions
    assert ['user_changed', 'Zmiana użytkownika: nowak', 'operator'] in actions, actions
    assert 'nienaruszony' in find('#lancuch').text

    log_in(c, 'nowak', '/dziennik', 'drugie-haslo')
    assert c.script('return KPW.session.role') == 'operator'
    rig.wait_until('the page refused', lambda: 'tylko administratorzy' in find('#dziennik-stan').text, 5)
    assert not find('#formularz-uzytkownika').is_displayed() and not find('#uzytkownicy').is_displayed()


def case_report_download(c):
    """"Raport" on a controller's page: the previous whole month by default, the CSV and the
    PDF downloaded through the service's report API, a refusal said in the page."""
    import datetime
    from selenium.webdriver.common.by import By
    log_in(c, 'wiktor', '/sterownik/archiwum')
    last = datetime.date.today().replace(day=1) - datetime.timedelta(days=1)
    first = last.replace(day=1)
    shown = c.script('return [document.getElementById("raport-od").value, '
                     'document.getElementById("raport-do").value]')
    assert shown == [first.isoformat(), last.isoformat()], shown
    # The saved files are the blobs the page hands to the browser.
    c.script('window.zapisane = []; const make = URL.createObjectURL; '
             'URL.createObjectURL = (b) => { window.zapisane.push(b); return make(b); };')

    def state():
        return c.script('return document.getElementById("raport-stan").textContent')

    def download(fmt):
        c.driver.find_element(By.CSS_SELECTOR, f'#raport input[value="{fmt}"]').click()
        c.driver.find_element(By.ID, 'raport-pobierz').click()
        rig.wait_until(f'the {fmt} saved', lambda: state().startswith('Pobrano'), 30)
        return c.driver.execute_async_script(
            'const done = arguments[0]; const b = window.zapisane[window.zapisane.length - 1];'
            'b.text().then(t => done([b.type, t.slice(0, 400)]));')

    kind, text = download('csv')
    assert kind.startswith('text/csv') and text.startswith('rodzaj;kanał;'), (kind, text)
    assert f'\nokres;;{first.isoformat()}T00:00:00' in text, text
    c.script('document.getElementById("raport-stan").textContent = ""')
    kind, text = download('pdf')
    assert kind == 'application/pdf' and text.startswith('%PDF-'), (kind, text[:20])
    assert state() == f'Pobrano raport_archiwum_{first.isoformat()}_{last.isoformat()}.pdf.', state()

    # Refused by the service: said in the page, nothing saved.
    saved = c.script('return window.zapisane.length')
    c.script('document.getElementById("raport-od").value = "2020-01-01"')
    c.driver.find_element(By.ID, 'raport-pobierz').click()
    rig.wait_until('the refusal', lambda: state() == 'Nie udało się: okres dłuższy niż 366 dni', 10)
    assert c.script('return window.zapisane.length') == saved


CASES = [case_overview_as_the_window, case_no_data_never_looks_well, case_grouped_by_labels,
         case_live_reading, case_year_chart, case_phone_width, case_accessibility,
         case_nothing_from_elsewhere, case_acknowledgement_by_role, case_csrf_refused,
         case_new_alarm_announced_and_sounded, case_users_and_roles, case_service_restart,
         case_view_only_without_login, case_report_download]


def main():
    missing = rig.browser_missing()
    if missing:
        print('SKIP:', missing)
        return rig.SKIP
    if not os.path.exists(AXE):
        print('SKIP: web/node_modules/axe-core is missing (npm ci --prefix web)')
        return rig.SKIP
    wanted = os.environ.get('KPW58_CONSOLE_CASES', '').split(',')
    started = time.monotonic()
    console = Console()
    print(f'-- kpw58d with simulators and Chromium started in {time.monotonic() - started:.1f} s')
    failed = []
    try:
        for case in CASES:
            if wanted != [''] and case.__name__ not in wanted:
                continue
            print(f'-- {case.__name__}: {" ".join(case.__doc__.split())}')
            started = time.monotonic()
            try:
                case(console)
                print(f'   ok ({time.monotonic() - started:.1f} s)')
            except Exception:  # a failed case is reported; the others still run
                traceback.print_exc()
                failed.append(case.__name__)
    finally:
        console.rig.close()
    print('FAILED: ' + ', '.join(failed) if failed else 'all cases passed')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
