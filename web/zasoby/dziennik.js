// The audit trail for administrators: the desk's rows, filtered as typed, and its CSV.
'use strict';

(() => {
  const {element: el} = KPW;
  let rows = [];

  function show() {
    const wanted = document.getElementById('filtr-tekst').value.trim().toLocaleLowerCase('pl-PL');
    const shown = rows.filter((r) => !wanted ||
      Object.values(r).some((v) => String(v ?? '').toLocaleLowerCase('pl-PL').includes(wanted)));
    document.querySelector('#dziennik tbody').replaceChildren(...shown.map((r) => el('tr', {},
      el('td', {}, KPW.isoText(r.time)), el('td', {}, r.user || '–'),
      el('td', {}, [r.action, r.subject].filter(Boolean).join(': ')),
      el('td', {}, r.old_state ?? ''), el('td', {}, r.new_state ?? ''), el('td', {}, r.comment ?? ''))));
    document.getElementById('dziennik-stan').textContent =
      `${KPW.count(shown.length, 'wpis', 'wpisy', 'wpisów')} z ${KPW.number(rows.length, 0)}`;
  }

  document.addEventListener('DOMContentLoaded', async () => {
    await KPW.loadSession();
    document.getElementById('polaczenie').textContent = '';
    document.getElementById('filtr').addEventListener('submit', (e) => e.preventDefault());
    document.getElementById('filtr-tekst').addEventListener('input', show);
    const status = document.getElementById('dziennik-stan');
    if (!KPW.session.desk) { status.textContent = 'Biurko alarmów nie działa w tej usłudze.'; return; }
    if (!KPW.may('audit')) { status.textContent = 'Dziennik zdarzeń widzą tylko administratorzy.'; return; }
    try {
      rows = await KPW.api('/api/audit');
      rows.reverse();
      show();
    } catch (e) {
      status.textContent = e.status === 404 ? 'Biurko alarmów nie działa w tej usłudze.' : e.message;
    }
    try {
      const users = await KPW.api('/api/users');
      document.getElementById('uzytkownicy').replaceChildren(...users.map((u) => el('li', {}, `${u.name}: ${u.role}`)));
    } catch (e) {
      document.getElementById('uzytkownicy-stan').textContent = 'Użytkowników dodaje `kpw58d --dodaj-uzytkownika`.';
    }
  });
})();
