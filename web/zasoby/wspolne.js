// Shared by every page of the console: the session, JSON requests with the CSRF token, the
// live event stream with its reconnection, Polish dates, numbers and plural forms, the
// announcements for screen readers and the sound of a new alarm.
'use strict';

const KPW = (() => {
  const plural = new Intl.PluralRules('pl-PL');
  const timeFormat = new Intl.DateTimeFormat('pl-PL', {hour: '2-digit', minute: '2-digit', second: '2-digit'});
  const dateTimeFormat = new Intl.DateTimeFormat('pl-PL', {
    day: 'numeric', month: 'long', year: 'numeric', hour: '2-digit', minute: '2-digit', second: '2-digit'});
  const dateFormat = new Intl.DateTimeFormat('pl-PL', {day: 'numeric', month: 'long', year: 'numeric'});
  const numberFormat = new Intl.NumberFormat('pl-PL');
  let session = {role: '', user: '', csrf_token: ''};
  let serverOffset = 0; // server clock minus this browser's, seconds

  // "1 sterownik", "3 sterowniki", "5 sterowników": forms for one, few and many.
  function count(n, one, few, many) {
    const form = plural.select(n);
    return `${numberFormat.format(n)} ${form === 'one' ? one : form === 'few' ? few : many}`;
  }

  function now() { return Date.now() / 1000 + serverOffset; }
  function setServerNow(seconds) { if (seconds) serverOffset = seconds - Date.now() / 1000; }

  // "4 min temu", "2 godz. temu", "3 dni temu".
  function age(seconds) {
    const s = Math.max(0, Math.round(now() - seconds));
    if (s < 60) return s < 5 ? 'przed chwilą' : `${s} s temu`;
    const m = Math.floor(s / 60);
    if (m < 60) return `${m} min temu`;
    const h = Math.floor(m / 60);
    if (h < 24) return `${h} godz. temu`;
    return count(Math.floor(h / 24), 'dzień', 'dni', 'dni') + ' temu';
  }

  function time(seconds) { return timeFormat.format(new Date(seconds * 1000)); }
  function dateTime(seconds) { return dateTimeFormat.format(new Date(seconds * 1000)); }
  function date(seconds) { return dateFormat.format(new Date(seconds * 1000)); }
  function number(value, digits) {
    return new Intl.NumberFormat('pl-PL', {maximumFractionDigits: digits ?? 1}).format(value);
  }
  // An ISO 8601 time from the desk's API as Polish text.
  function isoText(text) { return text ? dateTime(Date.parse(text) / 1000) : ''; }

  function element(tag, props, ...children) {
    const e = document.createElement(tag);
    for (const [key, value] of Object.entries(props || {})) {
      if (value === undefined || value === null || value === false) continue;
      if (key === 'class') e.className = value;
      else if (key === 'text') e.textContent = value;
      else if (key === 'background') e.style.backgroundColor = value;
      else if (key === 'color') e.style.color = value;
      else if (key.startsWith('on')) e.addEventListener(key.slice(2), value);
      else e.setAttribute(key, value === true ? '' : value);
    }
    for (const child of children) if (child !== null && child !== undefined) e.append(child);
    return e;
  }

  // Black or white text, whichever reads better on the background (#RRGGBB).
  function textOn(background) {
    const channel = (i) => {
      const c = parseInt(background.substr(i, 2), 16) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    const l = 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
    return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? '#000000' : '#FFFFFF';
  }

  function toLogin() {
    const next = location.pathname + location.search;
    location.assign('/logowanie?dalej=' + encodeURIComponent(next));
  }

  // A JSON request; a change carries the session's CSRF token. Without a session the page
  // goes to the login form.
  async function api(path, options = {}) {
    const headers = {'Accept': 'application/json'};
    const init = {method: options.method || 'GET', headers, credentials: 'same-origin'};
    if (options.body !== undefined) {
      headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(options.body);
    }
    if (init.method !== 'GET' && session.csrf_token) headers['X-CSRF-Token'] = session.csrf_token;
    const response = await fetch(path, init);
    if (response.status === 401 && !options.noLogin) { toLogin(); throw new Error('Wymagane logowanie'); }
    let data = null;
    const type = response.headers.get('Content-Type') || '';
    if (type.includes('json')) data = await response.json();
    if (!response.ok) {
      const error = new Error((data && data.error) || `Błąd ${response.status}`);
      error.status = response.status;
      throw error;
    }
    return data;
  }

  function may(action) {
    const role = session.role;
    if (action === 'ack') return role === 'operator' || role === 'administrator';
    if (action === 'audit') return role === 'administrator';
    return role !== '';
  }

  async function loadSession() {
    try {
      session = Object.assign({role: '', user: '', csrf_token: ''}, await api('/api/console/session', {noLogin: true}));
    } catch (e) { session = {role: '', user: '', csrf_token: ''}; }
    const who = document.getElementById('uzytkownik');
    const roles = {podglad: 'podgląd', operator: 'operator', administrator: 'administrator'};
    if (who) who.textContent = session.user ? `${session.user} (${roles[session.role] || session.role})`
      : session.role ? 'Podgląd bez logowania' : '';
    const out = document.getElementById('wyloguj');
    if (out) out.hidden = !session.user;
    const login = document.getElementById('zaloguj');
    if (login) login.hidden = !!session.user || !session.desk;
    const audit = document.getElementById('nav-dziennik');
    if (audit) audit.parentElement.hidden = !may('audit');
    return session;
  }

  // Announces a text to screen readers (the page's aria-live region).
  function announce(text) {
    const region = document.getElementById('ogloszenia');
    if (!region) return;
    const line = element('p', {text});
    region.append(line);
    while (region.childElementCount > 5) region.firstElementChild.remove();
  }

  // The sound of a new alarm, once the user has allowed it with "Włącz dźwięk".
  let audio = null;
  function beep() {
    if (!audio) return;
    const oscillator = audio.createOscillator();
    const gain = audio.createGain();
    oscillator.frequency.value = 880;
    gain.gain.setValueAtTime(0.25, audio.currentTime);
    gain.gain.exponentialRampToValueAtTime(0.001, audio.currentTime + 0.6);
    oscillator.connect(gain).connect(audio.destination);
    oscillator.start();
    oscillator.stop(audio.currentTime + 0.6);
  }
  function setupSound() {
    const button = document.getElementById('dzwiek');
    if (!button) return;
    const set = (on) => {
      button.setAttribute('aria-pressed', on ? 'true' : 'false');
      button.textContent = on ? 'Wyłącz dźwięk' : 'Włącz dźwięk';
      localStorage.setItem('kpw58-dzwiek', on ? '1' : '0');
    };
    button.addEventListener('click', () => {
      const on = button.getAttribute('aria-pressed') !== 'true';
      if (on) {
        audio = audio || new AudioContext();
        audio.resume();
        beep();
      } else if (audio) {
        audio.close();
        audio = null;
      }
      set(on);
    });
    set(false);
  }

  // The live stream: reconnects by itself (EventSource retries; a stream that the server
  // ended is opened again after a pause) and says so in the header. onOpen runs at each
  // (re)connection, so a page fetches what it missed.
  function live(path, handlers) {
    const banner = document.getElementById('polaczenie');
    let source = null;
    let retry = null;
    const show = (text, state) => {
      if (!banner) return;
      banner.textContent = text;
      banner.dataset.stan = state;
    };
    const open = () => {
      retry = null;
      source = new EventSource(path);
      source.addEventListener('hello', (e) => {
        setServerNow(JSON.parse(e.data).now);
        show('Na żywo', 'na-zywo');
        if (handlers.onOpen) handlers.onOpen();
      });
      for (const [name, handler] of Object.entries(handlers.events || {}))
        source.addEventListener(name, (e) => handler(JSON.parse(e.data)));
      source.addEventListener('denied', () => { source.close(); toLogin(); });
      source.onerror = () => {
        show('Brak połączenia z usługą – łączenie ponownie…', 'laczenie');
        if (source.readyState === EventSource.CLOSED && !retry) retry = setTimeout(open, 2000);
      };
    };
    open();
    // A page left for another holds no connection: the browser allows a site only a few at
    // once, and a page kept for "back" would keep its stream open. It opens again on return.
    addEventListener('pagehide', () => { clearTimeout(retry); retry = null; if (source) source.close(); });
    addEventListener('pageshow', (e) => { if (e.persisted) open(); });
  }

  function setupLogout() {
    const button = document.getElementById('wyloguj');
    if (!button) return;
    button.addEventListener('click', async () => {
      try { await api('/api/logout', {method: 'POST', body: {}, noLogin: true}); } catch (e) { /* gone already */ }
      location.assign('/logowanie');
    });
  }

  document.addEventListener('DOMContentLoaded', () => { setupSound(); setupLogout(); });

  const conditionNames = {
    over_temperature: 'Przekroczona temperatura',
    dew: 'Możliwe powstawanie rosy',
    link_lost: 'Brak połączenia',
    stale: 'Odczyt nieaktualny',
  };
  // A condition of the console ({kind, channel: 0 for K1}) or an alarm of the desk ({kind,
  // channel: "K1"}) in words.
  function conditionText(c) {
    const name = conditionNames[c.kind] || c.kind;
    if (c.channel === null || c.channel === undefined || c.kind === 'dew') return name;
    return `${name} ${typeof c.channel === 'number' ? `K${c.channel + 1}` : c.channel}`;
  }
  const standingNames = {
    alarm: 'Alarm', link_lost: 'Brak połączenia', stale: 'Odczyt nieaktualny',
    no_data: 'Brak danych', ok: 'W normie',
  };

  return {count, age, time, dateTime, date, number, isoText, element, textOn, api, may,
          loadSession, announce, beep, live, now, setServerNow, conditionText, standingNames,
          get session() { return session; }};
})();
