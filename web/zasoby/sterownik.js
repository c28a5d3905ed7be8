// A controller's page: the thirty fields as the main window shows them, the reading's age,
// the last frames, the alarm log and the chart of the temperature log.
'use strict';

(() => {
  const {element: el} = KPW;
  const name = decodeURIComponent(location.pathname.replace(/^\/sterownik\//, ''));
  const letters = ['A', 'B', 'C', 'D', 'E'];
  const colors = ['#0057B7', '#C2410C', '#15803D', '#7E22CE', '#BE185D'];
  let view = null;
  let framesSeen = -1;

  function fieldRows(table, quantity, label, hiddenLabel) {
    const body = document.querySelector(`#t-${quantity} tbody`);
    const rows = view.fields ? view.fields[quantity] : [0, 1, 2, 3, 4].map(() => ({text: '', color: '#C0C0C0'}));
    body.replaceChildren(...rows.map((f, k) => {
      const text = label(k);
      const header = el('th', {scope: 'row', class: hiddenLabel ? 'tylko-czytnik' : null}, text);
      const cell = el('td', {class: 'pole', background: f.color, color: KPW.textOn(f.color),
                             'data-kolor': f.color, 'data-pole': `${quantity}${k + 1}`},
                      f.text === '' ? '\u00a0' : f.text);
      return el('tr', {}, header, cell);
    }));
  }

  function showFields() {
    document.getElementById('nazwa').textContent = `Sterownik ${view.name}`;
    document.title = `${view.name} – KPW58`;
    const status = document.getElementById('status');
    status.textContent = view.link.text;
    status.style.backgroundColor = view.link.color;
    status.style.color = view.link.textColor;
    const state = document.getElementById('stan-sterownika');
    state.className = `stan stan-${view.standing}`;
    state.replaceChildren(el('strong', {}, KPW.standingNames[view.standing]),
      ...view.conditions.map((c) => el('span', {class: 'warunek'}, KPW.conditionText(c))));
    document.getElementById('pola').classList.toggle('nieaktualne', view.stale || !view.link.up);
    const short = (k) => `K${k + 1}:`;
    const long = (k) => `Kanał ${letters[k]} (K${k + 1}):`;
    fieldRows('tl', 'tl', short);
    fieldRows('th', 'th', short);
    fieldRows('measured', 'measured', short);
    fieldRows('mode', 'mode', long);
    fieldRows('kind', 'kind', (k) => `Kanał ${letters[k]} (K${k + 1})`, true);
    fieldRows('relay', 'relay', long);
    showAge();
  }

  function showAge() {
    const p = document.getElementById('odczyt');
    if (!view) return;
    p.textContent = view.lastFrame
      ? `Ostatni odczyt: ${KPW.date(view.lastFrame)}, ${KPW.time(view.lastFrame)} (${KPW.age(view.lastFrame)})` +
        (view.stale ? ' – nieaktualny' : '')
      : 'Brak odczytu od uruchomienia usługi';
  }

  function showLists(data) {
    document.getElementById('ramki').replaceChildren(...(data.frames.length ? data.frames.map(([at, text]) =>
      el('li', {}, el('time', {datetime: new Date(at * 1000).toISOString()}, KPW.time(at)), ' ',
         el('code', {}, text))) : [el('li', {}, 'Brak ramek od uruchomienia usługi')]));
    document.getElementById('dziennik-alarmow').replaceChildren(...(data.alarmLog.length
      ? data.alarmLog.map((line) => el('li', {}, line)) : [el('li', {}, 'Dziennik alarmów jest pusty')]));
  }

  async function reload() {
    const data = await KPW.api(`/api/console/controller/${encodeURIComponent(name)}`);
    KPW.setServerNow(data.now);
    view = data.controller;
    framesSeen = view.frames;
    showFields();
    showLists(data);
  }

  // ---- The chart ----
  const chart = {plot: null, range: null, last: 0, first: 0, marks: [], asked: 0, loading: 0,
                 followLater: false};
  const polishNames = {
    MMMM: ['styczeń', 'luty', 'marzec', 'kwiecień', 'maj', 'czerwiec', 'lipiec', 'sierpień', 'wrzesień', 'październik', 'listopad', 'grudzień'],
    MMM: ['sty', 'lut', 'mar', 'kwi', 'maj', 'cze', 'lip', 'sie', 'wrz', 'paź', 'lis', 'gru'],
    WWWW: ['niedziela', 'poniedziałek', 'wtorek', 'środa', 'czwartek', 'piątek', 'sobota'],
    WWW: ['nd', 'pn', 'wt', 'śr', 'cz', 'pt', 'sb'],
  };

  const monthYear = new Intl.DateTimeFormat('pl-PL', {month: 'short', year: 'numeric'});
  const dayMonth = new Intl.DateTimeFormat('pl-PL', {day: 'numeric', month: 'short'});
  const hourMinute = new Intl.DateTimeFormat('pl-PL', {hour: '2-digit', minute: '2-digit'});
  // The time axis in Polish, 24-hour: months, days, or hours with the date at midnight.
  function timeLabels(u, ticks, axis, space, increment) {
    return ticks.map((t) => {
      const d = new Date(t * 1000);
      if (increment >= 28 * 86400) return monthYear.format(d);
      if (increment >= 86400) return dayMonth.format(d);
      if (d.getHours() === 0 && d.getMinutes() === 0) return dayMonth.format(d);
      return hourMinute.format(d);
    });
  }

  function visible(k) { return document.getElementById(`wykres-k${k + 1}`).checked; }
  function thresholds() { return document.getElementById('progi').checked; }

  function makeOptions(width) {
    const series = [{label: 'Czas', value: (u, v) => v === null ? '' : KPW.dateTime(v)}];
    const bands = [];
    for (let k = 0; k < 5; k++) {
      series.push({label: `K${k + 1} min.`, stroke: colors[k], width: 1, show: visible(k),
                   value: (u, v) => v === null ? '–' : `${KPW.number(v)} °C`});
      series.push({label: `K${k + 1} maks.`, stroke: colors[k], width: 1.5, show: visible(k),
                   value: (u, v) => v === null ? '–' : `${KPW.number(v)} °C`});
      bands.push({series: [series.length - 1, series.length - 2], fill: colors[k] + '33'});
    }
    for (let k = 0; k < 5; k++) {
      for (const [label, dash] of [['TL', [2, 4]], ['TH', [8, 4]]]) {
        series.push({label: `K${k + 1} ${label}`, stroke: colors[k], width: 1, dash,
                     paths: uPlot.paths.stepped({align: 1}), show: visible(k) && thresholds(),
                     value: (u, v) => v === null ? '–' : `${KPW.number(v)} °C`});
      }
    }
    return {
      width, height: Math.max(220, Math.min(420, Math.round(width * 0.45))),
      series, bands,
      legend: {show: false},
      cursor: {drag: {x: true, y: false}},
      fmtDate: (template) => uPlot.fmtDate(template, polishNames),
      scales: {x: {time: true}},
      axes: [{stroke: '#222', grid: {stroke: '#ddd'}, values: timeLabels},
             {stroke: '#222', grid: {stroke: '#ddd'}, values: (u, ticks) => ticks.map((t) => `${KPW.number(t)} °C`), size: 64}],
      hooks: {
        setSelect: [(u) => {
          if (u.select.width < 4) return;
          const from = u.posToVal(u.select.left, 'x');
          const to = u.posToVal(u.select.left + u.select.width, 'x');
          u.setSelect({left: 0, width: 0, top: 0, height: 0}, false);
          setFollow(false);
          load({from, to});
        }],
        draw: [(u) => {
          const ctx = u.ctx;
          ctx.save();
          ctx.strokeStyle = '#D00000';
          ctx.lineWidth = 1;
          for (const [at] of chart.marks) {
            const x = Math.round(u.valToPos(at, 'x', true)) + 0.5;
            if (x < u.bbox.left || x > u.bbox.left + u.bbox.width) continue;
            ctx.beginPath();
            ctx.moveTo(x, u.bbox.top);
            ctx.lineTo(x, u.bbox.top + 6 * devicePixelRatio);
            ctx.stroke();
          }
          ctx.restore();
        }],
      },
    };
  }

  // The fifteen series on one time axis: uPlot joins their keys, a missing key between two
  // points of a series is bridged, a null from the server breaks the line.
  function plotData(data) {
    const tables = [];
    for (let k = 0; k < 5; k++) {
      const s = data.series[k];
      tables.push([s.keys, s.lows, s.highs]);
    }
    for (let k = 0; k < 5; k++) {
      tables.push([data.series[5 + k].keys, data.series[5 + k].lows]);
      tables.push([data.series[10 + k].keys, data.series[10 + k].highs]);
    }
    const modes = tables.map((t) => t.slice(1).map(() => 1));
    return uPlot.join(tables, modes);
  }

  function columns() {
    const box = document.getElementById('wykres');
    return Math.max(50, Math.min(4096, Math.round(box.clientWidth * (window.devicePixelRatio || 1))));
  }

  async function load(range) {
    const started = performance.now();
    const ask = ++chart.asked;
    chart.range = range;
    const query = range ? `od=${Math.floor(range.from)}&do=${Math.ceil(range.to)}&` : '';
    let data;
    chart.loading++;
    try {
      data = await KPW.api(`/api/console/chart/${encodeURIComponent(name)}?${query}kolumny=${columns()}`);
    } finally {
      chart.loading--;
    }
    if (chart.followLater && !chart.loading) setTimeout(follow, 0);
    if (ask !== chart.asked) return; // a later request overtook this one
    chart.first = data.first;
    chart.last = data.last;
    chart.marks = data.marks;
    const box = document.getElementById('wykres');
    const rows = plotData(data);
    if (!chart.plot) {
      box.replaceChildren();
      chart.plot = new uPlot(makeOptions(box.clientWidth), rows, box);
    } else {
      chart.plot.setData(rows, false);
    }
    chart.plot.setScale('x', {min: data.from, max: data.to});
    const ms = Math.round(performance.now() - started);
    box.dataset.narysowano = String(ms);
    box.dataset.odczyty = String(data.records);
    box.setAttribute('aria-label', `Wykres temperatur od ${KPW.dateTime(data.from)} do ${KPW.dateTime(data.to)}`);
    document.getElementById('wykres-opis').textContent = data.records
      ? `Od ${KPW.dateTime(data.from)} do ${KPW.dateTime(data.to)}; ` +
        `${KPW.count(data.records, 'odczyt', 'odczyty', 'odczytów')} w dzienniku, ` +
        `${KPW.count(data.marks.length, 'znacznik', 'znaczniki', 'znaczników')} alarmów; narysowano w ${KPW.number(ms, 0)} ms.`
      : (data.error || 'Dziennik temperatur jest pusty.');
  }

  function span() { return chart.range ? chart.range.to - chart.range.from : chart.last - chart.first; }
  function setFollow(on) { document.getElementById('sledz').checked = on; }

  function setupChart() {
    const picks = document.getElementById('kanaly-wykresu');
    for (let k = 0; k < 5; k++) {
      const box = el('input', {type: 'checkbox', id: `wykres-k${k + 1}`, checked: true});
      const swatch = el('span', {class: 'probka', background: colors[k]});
      picks.append(el('label', {for: `wykres-k${k + 1}`}, box, swatch, ` K${k + 1}`));
      box.addEventListener('change', showSeries);
    }
    document.getElementById('progi').addEventListener('change', showSeries);
    for (const button of document.querySelectorAll('[data-zakres]')) {
      button.addEventListener('click', () => {
        const seconds = Number(button.dataset.zakres);
        setFollow(true);
        load(seconds ? {from: chart.last - seconds, to: chart.last} : null);
      });
    }
    const shift = (part) => {
      const s = span();
      const from = (chart.range ? chart.range.from : chart.first) + part * s;
      setFollow(false);
      load({from, to: from + s});
    };
    document.getElementById('wczesniej').addEventListener('click', () => shift(-0.5));
    document.getElementById('pozniej').addEventListener('click', () => shift(0.5));
    document.getElementById('pomniejsz').addEventListener('click', () => {
      const s = span();
      const middle = chart.range ? (chart.range.from + chart.range.to) / 2 : (chart.first + chart.last) / 2;
      load({from: middle - s, to: middle + s});
    });
    let resize = null;
    new ResizeObserver(() => {
      clearTimeout(resize);
      resize = setTimeout(() => {
        const box = document.getElementById('wykres');
        if (chart.plot && box.clientWidth) {
          chart.plot.setSize({width: box.clientWidth, height: makeOptions(box.clientWidth).height});
          load(chart.range);
        }
      }, 150);
    }).observe(document.getElementById('wykres'));
  }

  function showSeries() {
    if (!chart.plot) return;
    for (let k = 0; k < 5; k++) {
      chart.plot.setSeries(1 + 2 * k, {show: visible(k)});
      chart.plot.setSeries(2 + 2 * k, {show: visible(k)});
      chart.plot.setSeries(11 + 2 * k, {show: visible(k) && thresholds()});
      chart.plot.setSeries(12 + 2 * k, {show: visible(k) && thresholds()});
    }
  }

  // A new frame moves a followed view on to the newest record, keeping its width.
  function follow() {
    if (!document.getElementById('sledz').checked) return;
    // New frames while the chart is being read wait for it: one request at a time, so a slow
    // answer is drawn before the next is asked for.
    if (chart.loading) { chart.followLater = true; return; }
    chart.followLater = false;
    if (!chart.range) { load(null); return; }
    const s = span();
    const to = Math.max(KPW.now(), chart.last);
    load({from: to - s, to});
  }

  document.addEventListener('DOMContentLoaded', async () => {
    await KPW.loadSession();
    setupChart();
    KPW.live(`/api/console/events?sterownik=${encodeURIComponent(name)}`, {
      onOpen: () => { reload().catch((e) => { document.getElementById('odczyt').textContent = e.message; }); },
      events: {
        controller: (v) => {
          if (v.name !== name) return;
          KPW.setServerNow(v.now);
          const fresh = v.frames !== framesSeen;
          view = v;
          showFields();
          if (fresh) {
            framesSeen = v.frames;
            reload().catch(() => {});
            follow();
          }
        },
      },
    });
    load({from: Date.now() / 1000 - 86400, to: Date.now() / 1000}).then(() => {
      if (chart.last && chart.last < Date.now() / 1000 - 86400) load({from: chart.last - 86400, to: chart.last});
    }).catch((e) => { document.getElementById('wykres-opis').textContent = e.message; });
    setInterval(showAge, 1000);
  });
})();
