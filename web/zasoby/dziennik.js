// SPDX-License-Identifier: GPL-3.0-or-later
// The audit trail for administrators: the desk's rows, filtered as typed, and its CSV; the
// desk's users with their roles, and a form that adds a user or gives one a new role.
'use strict';

(() => {
  const {element: el} = KPW;
  let rows = [];
  // The desk's names of actions, states and alarm kinds as the page shows them; a name not
  // listed is shown as the desk wrote it.
  const actionNames = {
    alarm: 'Alarm', acknowledge: 'Potwierdzenie', shelve: 'Odłożenie', shelve_end: 'Koniec odłożenia',
    threshold: 'Zmiana progu', config_reload: 'Konfiguracja wczytana',
    config_reload_failed: 'Błąd konfiguracji', login: 'Logowanie', login_failed: 'Nieudane logowanie',
    login_refused: 'Logowanie odrzucone', logout: 'Wylogowanie', user_added: 'Nowy użytkownik',
    user_changed: 'Zmiana użytkownika',
  };
  const stateNames = {
    normal: 'normalny', active_unacknowledged: 'aktywny, niepotwierdzony',
    active_acknowledged: 'aktywny, potwierdzony', cleared_unacknowledged: 'ustąpił, niepotwierdzony',
    shelved: 'odłożony', ...KPW.roleNames,
  };
  const kindNames = {over_temperature: 'przekroczenie temperatury', dew: 'rosa',
                     link_lost: 'brak połączenia', stale: 'odczyt nieaktualny'};
  const subjectText = (text) => (text || '').replace(/\b(over_temperature|dew|link_lost|stale)\b/g, (k) => kindNames[k]);
  const stateText = (name) => (name ? stateNames[name] || name : '');

  function show() {
    const wanted = document.getElementById('filtr-tekst').value.trim().toLocaleLowerCase('pl-PL');
    const searched = (r) => [KPW.isoText(r.time), r.user, actionNames[r.action] || r.action,
      subjectText(r.subject), stateText(r.old_state), stateText(r.new_state), r.comment];
    const shown = rows.filter((r) => !wanted ||
      searched(r).some((v) => String(v ?? '').toLocaleLowerCase('pl-PL').includes(wanted)));
    document.querySelector('#dziennik tbody').replaceChildren(...shown.map((r) => el('tr', {'data-akcja': r.action},
      el('td', {}, KPW.isoText(r.time)), el('td', {}, r.user || '–'),
      el('td', {}, [actionNames[r.action] || r.action, subjectText(r.subject)].filter(Boolean).join(': ')),
      el('td', {}, stateText(r.old_state)), el('td', {}, stateText(r.new_state)), el('td', {}, r.comment ?? ''))));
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
    await showAudit();
    await showUsers();
    setupUserForm();
  });

  // The rows newest first, and whether the hash chain over them holds.
  async function showAudit() {
    try {
      const audit = await KPW.api('/api/audit');
      rows = audit.rows.reverse();
      const chain = audit.chain;
      document.getElementById('lancuch').textContent = chain.ok
        ? 'Łańcuch skrótów dziennika jest nienaruszony.'
        : `Łańcuch skrótów dziennika jest naruszony przy wpisie ${chain.bad_row}: ${chain.reason}`;
      document.getElementById('lancuch').className = chain.ok ? 'lancuch' : 'lancuch blad';
      show();
    } catch (e) {
      document.getElementById('dziennik-stan').textContent =
        e.status === 404 ? 'Biurko alarmów nie działa w tej usłudze.' : e.message;
    }
  }

  async function showUsers() {
    const status = document.getElementById('uzytkownicy-stan');
    let users;
    try {
      users = await KPW.api('/api/users');
    } catch (e) {
      status.textContent = `Nie udało się wczytać użytkowników: ${e.message}`;
      return;
    }
    users.sort((a, b) => a.name.localeCompare(b.name, 'pl-PL'));
    const table = document.getElementById('uzytkownicy');
    table.querySelector('tbody').replaceChildren(...users.map((u) => el('tr', {'data-nazwa': u.name},
      el('th', {scope: 'row'}, u.name), el('td', {}, KPW.roleNames[u.role] || u.role),
      el('td', {}, KPW.isoText(u.created)),
      el('td', {class: 'dzialania'}, el('button', {type: 'button', 'aria-label': `Zmień rolę: ${u.name}`,
        onclick: () => changeRole(u)}, 'Zmień rolę')))));
    table.hidden = false;
    if (!status.textContent) status.textContent = KPW.count(users.length, 'użytkownik', 'użytkownicy', 'użytkowników');
  }

  // "Zmień rolę" fills the form with the user, who keeps a role until it is saved.
  function changeRole(user) {
    document.getElementById('uzytkownik-nazwa').value = user.name;
    document.getElementById('uzytkownik-rola').value = user.role;
    document.getElementById('uzytkownik-haslo').value = '';
    document.getElementById('uzytkownik-rola').focus();
  }

  function setupUserForm() {
    const form = document.getElementById('formularz-uzytkownika');
    form.hidden = false;
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      const error = document.getElementById('uzytkownik-blad');
      const name = document.getElementById('uzytkownik-nazwa').value.trim();
      const role = document.getElementById('uzytkownik-rola').value;
      const password = document.getElementById('uzytkownik-haslo');
      error.textContent = '';
      try {
        await KPW.api('/api/users', {method: 'POST', body: {name, role, password: password.value}});
      } catch (e) {
        error.textContent = `Nie zapisano: ${e.message}`;
        return;
      }
      form.reset();
      document.getElementById('uzytkownicy-stan').textContent =
        `Zapisano: ${name} (${KPW.roleNames[role] || role}).`;
      await showUsers();
    });
  }
})();
