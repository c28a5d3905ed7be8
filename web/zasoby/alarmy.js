// The alarm desk's list: what needs acknowledgement first; "Potwierdź" with a required
// comment and "Odłóż" with a duration and a reason, for the roles that may.
'use strict';

(() => {
  const {element: el} = KPW;
  const stateNames = {
    active_unacknowledged: 'Aktywny, niepotwierdzony',
    active_acknowledged: 'Aktywny, potwierdzony',
    cleared_unacknowledged: 'Ustąpił, niepotwierdzony',
    shelved: 'Odłożony',
  };
  const order = ['active_unacknowledged', 'cleared_unacknowledged', 'active_acknowledged', 'shelved'];
  const seen = new Set();
  let first = true;

  function describe(a) {
    return `${a.controller}: ${KPW.conditionText({kind: a.kind, channel: a.channel})}`;
  }

  function ackText(a) {
    if (a.acknowledged_by) return `${a.acknowledged_by}, ${KPW.isoText(a.acknowledged_at)}: ${a.comment || ''}`;
    if (a.state === 'shelved') return `Odłożony do ${KPW.isoText(a.shelved_until)}: ${a.comment || ''}`;
    return '–';
  }

  function row(a) {
    const actions = el('td', {class: 'dzialania'});
    if (KPW.may('ack') && !a.acknowledged_by && a.state !== 'shelved')
      actions.append(el('button', {type: 'button', onclick: () => ask('potwierdz', a)}, 'Potwierdź'));
    if (KPW.may('ack') && a.state !== 'shelved')
      actions.append(el('button', {type: 'button', onclick: () => ask('odloz', a)}, 'Odłóż'));
    return el('tr', {class: `alarm-${a.state}`, 'data-id': a.id},
      el('td', {}, el('a', {href: `/sterownik/${encodeURIComponent(a.controller)}`}, a.controller)),
      el('td', {}, KPW.conditionText({kind: a.kind, channel: a.channel})),
      el('td', {}, stateNames[a.state] || a.state),
      el('td', {}, KPW.isoText(a.since)),
      el('td', {}, ackText(a)),
      actions);
  }

  async function reload() {
    const status = document.getElementById('alarmy-stan');
    if (!KPW.session.desk) {
      status.textContent = 'Biurko alarmów nie działa w tej usłudze.';
      return;
    }
    let alarms;
    try {
      alarms = await KPW.api('/api/alarms');
    } catch (e) {
      status.textContent = e.status === 404 ? 'Biurko alarmów nie działa w tej usłudze.' : e.message;
      return;
    }
    alarms.sort((a, b) => order.indexOf(a.state) - order.indexOf(b.state) || (a.since < b.since ? 1 : -1));
    document.querySelector('#alarmy tbody').replaceChildren(...alarms.map(row));
    const open = alarms.filter((a) => a.state.endsWith('unacknowledged'));
    status.textContent = alarms.length
      ? `${KPW.count(alarms.length, 'alarm', 'alarmy', 'alarmów')}, niepotwierdzonych: ${open.length}`
      : 'Brak alarmów.';
    for (const a of open) {
      if (!seen.has(a.id) && !first) { KPW.announce(`Nowy alarm: ${describe(a)}`); KPW.beep(); }
      seen.add(a.id);
    }
    first = false;
  }

  function ask(which, alarm) {
    const dialog = document.getElementById(`okno-${which}`);
    document.getElementById(`${which}-co`).textContent = describe(alarm);
    document.getElementById(`${which}-blad`).textContent = '';
    dialog.dataset.id = alarm.id;
    dialog.showModal();
  }

  function setupDialog(which, send) {
    const dialog = document.getElementById(`okno-${which}`);
    dialog.querySelector('.anuluj').addEventListener('click', () => dialog.close());
    dialog.querySelector('form').addEventListener('submit', async (event) => {
      event.preventDefault();
      const error = document.getElementById(`${which}-blad`);
      try {
        await send(dialog.dataset.id);
        dialog.close();
        reload();
      } catch (e) {
        error.textContent = e.message;
      }
    });
  }

  document.addEventListener('DOMContentLoaded', async () => {
    await KPW.loadSession();
    setupDialog('potwierdz', (id) => {
      const comment = document.getElementById('potwierdz-komentarz').value.trim();
      if (!comment) throw new Error('Wpisz komentarz.');
      return KPW.api(`/api/alarms/${encodeURIComponent(id)}/ack`, {method: 'POST', body: {comment}});
    });
    setupDialog('odloz', (id) => {
      const comment = document.getElementById('odloz-powod').value.trim();
      if (!comment) throw new Error('Wpisz powód.');
      const minutes = Number(document.getElementById('odloz-minuty').value);
      return KPW.api(`/api/alarms/${encodeURIComponent(id)}/shelve`, {method: 'POST', body: {minutes, comment}});
    });
    // The desk's change events name what changed; the list is read again after each.
    KPW.live('/api/console/events', {onOpen: reload, events: {controller: () => {}}});
    if (KPW.session.desk) {
      let desk = null;
      const follow = () => {
        desk = new EventSource('/api/events');
        desk.addEventListener('change', (e) => { if (JSON.parse(e.data).alarms) reload(); });
      };
      follow();
      addEventListener('pagehide', () => desk.close());
      addEventListener('pageshow', (e) => { if (e.persisted) { follow(); reload(); } });
    }
  });
})();
