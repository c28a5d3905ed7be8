// The overview: a tile per controller, grouped by its labels, the worst first; kept live by
// the event stream.
'use strict';

(() => {
  const {element: el} = KPW;
  const views = new Map();
  const known = new Map(); // name -> the condition texts already announced
  const collator = new Intl.Collator('pl-PL', {numeric: true});
  let scheduled = false;

  // Grouped by the first label of the configuration (e.g. budynek); the others are on the tile.
  const labelText = ([k, value]) => `${k}: ${value}`;
  const groupOf = (v) => (v.labels && v.labels.length ? labelText(v.labels[0]) : '');

  function fieldCell(field, label) {
    const text = field.text === '' ? '\u00a0' : field.text;
    return el('td', {class: 'pole', background: field.color, color: KPW.textOn(field.color),
                     'data-kolor': field.color, 'aria-label': `${label}: ${field.text || 'puste'}`}, text);
  }

  function readingText(v) {
    if (!v.lastFrame) return 'Brak odczytu od uruchomienia';
    return `Odczyt: ${KPW.time(v.lastFrame)}, ${KPW.age(v.lastFrame)}`;
  }

  function tile(v) {
    const id = `kafel-${v.name}`;
    const head = el('div', {class: 'kafel-naglowek'},
      el('h3', {id}, el('a', {href: `/sterownik/${encodeURIComponent(v.name)}`}, v.name)),
      el('span', {class: 'lacze', background: v.link.color, color: v.link.textColor}, v.link.text));
    const state = el('p', {class: 'kafel-stan'}, KPW.standingNames[v.standing] || v.standing);
    const time = el('p', {class: 'kafel-czas', 'data-odczyt': v.lastFrame || ''}, readingText(v));
    const parts = [head];
    if (v.labels && v.labels.length > 1)
      parts.push(el('p', {class: 'kafel-etykiety'}, v.labels.slice(1).map(labelText).join(' · ')));
    parts.push(state, time);
    if (v.fields) {
      const headRow = el('tr', {}, el('th', {scope: 'col'}, el('span', {class: 'tylko-czytnik'}, 'Wielkość')));
      for (let k = 1; k <= 5; k++) headRow.append(el('th', {scope: 'col'}, `K${k}`));
      const measured = el('tr', {}, el('th', {scope: 'row'}, '°C'));
      const relays = el('tr', {}, el('th', {scope: 'row'}, el('abbr', {title: 'Przekaźnik'}, 'Prz.')));
      v.fields.measured.forEach((f, k) => measured.append(fieldCell(f, `K${k + 1} temperatura`)));
      v.fields.relay.forEach((f, k) => relays.append(fieldCell(f, `K${k + 1} przekaźnik`)));
      const old = v.stale || !v.link.up;
      const table = el('table', {class: old ? 'kafel-kanaly nieaktualne' : 'kafel-kanaly'},
        el('caption', {class: old ? 'uwaga-nieaktualne' : 'tylko-czytnik'},
          old ? 'Ostatni znany odczyt – nieaktualny' : 'Bieżący odczyt'),
        el('thead', {}, headRow), el('tbody', {}, measured, relays));
      parts.push(table);
    }
    if (v.conditions.length) {
      parts.push(el('ul', {class: 'kafel-alarmy', 'aria-label': 'Alarmy'},
        ...v.conditions.map((c) => el('li', {}, KPW.conditionText(c)))));
    }
    return el('article', {class: `kafel stan-${v.standing}`, 'data-nazwa': v.name, 'aria-labelledby': id}, ...parts);
  }

  function render() {
    scheduled = false;
    const list = [...views.values()].sort((a, b) => b.severity - a.severity || collator.compare(a.name, b.name));
    const groups = new Map();
    for (const v of list) {
      const key = groupOf(v);
      if (!groups.has(key)) groups.set(key, []);
      groups.get(key).push(v);
    }
    const ordered = [...groups.entries()].sort((a, b) =>
      b[1][0].severity - a[1][0].severity || (a[0] === '' ? 1 : b[0] === '' ? -1 : collator.compare(a[0], b[0])));
    const root = document.getElementById('grupy');
    const sections = ordered.map(([key, members], i) => {
      const heading = el('h2', {id: `grupa-${i}`}, key || (groups.size > 1 ? 'Bez etykiet' : 'Sterowniki'),
        el('span', {class: 'licznik'}, ` (${KPW.count(members.length, 'sterownik', 'sterowniki', 'sterowników')})`));
      return el('section', {class: 'grupa-kafli', 'aria-labelledby': `grupa-${i}`}, heading,
        el('div', {class: 'kafle'}, ...members.map(tile)));
    });
    root.replaceChildren(...sections);
    const bad = list.filter((v) => v.severity >= 2).length;
    const alarms = list.filter((v) => v.standing === 'alarm').length;
    document.getElementById('podsumowanie').textContent =
      `${KPW.count(list.length, 'sterownik', 'sterowniki', 'sterowników')}; ` +
      (bad ? `wymaga uwagi: ${bad}, w tym z alarmem: ${alarms}` : 'wszystkie w normie');
    document.title = (alarms ? `(${alarms}) ` : '') + 'Przegląd – KPW58';
  }

  function schedule() {
    if (!scheduled) { scheduled = true; requestAnimationFrame(render); }
  }

  // A condition that was not there before is announced, and sounds once allowed.
  function noteConditions(v, quiet) {
    const now = new Set(v.conditions.map(KPW.conditionText));
    const before = known.get(v.name) || new Set();
    const fresh = [...now].filter((c) => !before.has(c));
    known.set(v.name, now);
    if (quiet || !fresh.length) return;
    KPW.announce(`${v.name}: ${fresh.join(', ')}`);
    KPW.beep();
  }

  async function reload(quiet) {
    const data = await KPW.api('/api/console/overview');
    KPW.setServerNow(data.now);
    views.clear();
    for (const v of data.controllers) { views.set(v.name, v); noteConditions(v, quiet); }
    schedule();
  }

  document.addEventListener('DOMContentLoaded', async () => {
    await KPW.loadSession();
    let first = true;
    KPW.live('/api/console/events', {
      onOpen: () => { reload(first).catch(() => {}); first = false; },
      events: {
        controller: (v) => { KPW.setServerNow(v.now); views.set(v.name, v); noteConditions(v, false); schedule(); },
        removed: (v) => { views.delete(v.name); known.delete(v.name); schedule(); },
      },
    });
    setInterval(() => {
      for (const p of document.querySelectorAll('.kafel-czas[data-odczyt]')) {
        const at = Number(p.dataset.odczyt);
        if (at) p.textContent = `Odczyt: ${KPW.time(at)}, ${KPW.age(at)}`;
      }
    }, 1000);
  });
})();
