// The page of `tickora serve`: a market watch kept up to date from the
// server's events (a snapshot on connecting, then the rows that changed and
// the status), one instrument's depth ladder and price chart, and the
// feed's status. Values arrive as sent on the wire; prices are shown divided
// by the server's price divisor, with two decimals. Everything is drawn
// here: the page loads nothing but its own files.
'use strict';

const $ = (id) => document.getElementById(id);

let divisor = 100;
const rows = new Map();  // key -> the row as the server sent it
const shown = new Map();  // key -> { tr, cells, values } of its table row
let sortColumn = 'instrument';
let sortDirection = 1;
let filterText = '';
let selected = null;
let chartStale = false;
let chartPoints = [];
let orderStale = false;

// ---- Formatting -----------------------------------------------------------

// A wire price in currency units, two decimals, in integer arithmetic so
// that no rounding of a binary fraction shows.
function price(v) {
  if (v === undefined || v === null) return '';
  const hundredths = Math.round((v * 100) / divisor);
  const a = Math.abs(hundredths);
  return (hundredths < 0 ? '-' : '') + Math.floor(a / 100) + '.' + String(a % 100).padStart(2, '0');
}

function signedPrice(v) {
  if (v === undefined) return '';
  return (v > 0 ? '+' : '') + price(v);
}

function count(v) {
  if (v === undefined || v === null) return '';
  return Math.round(v).toLocaleString('en-US');
}

function clock(us) {
  if (us === undefined) return '';
  const d = new Date(us / 1000);
  const two = (n) => String(n).padStart(2, '0');
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}.` +
    String(d.getMilliseconds()).padStart(3, '0');
}

// ---- The market watch's columns ------------------------------------------

function ltp(r) {
  if (r.mbp) return r.mbp.ltp;
  if (r.ticker) return r.ticker.fill_price;
  return r.spot_price;
}

function change(r) {
  return r.mbp && r.mbp.close ? r.mbp.ltp - r.mbp.close : undefined;
}

function changePercent(r) {
  const c = change(r);
  return c === undefined ? undefined : (c * 100) / r.mbp.close;
}

const bestBuy = (r) => (r.mbp ? r.mbp.depth[0] : undefined);
const bestSell = (r) => (r.mbp ? r.mbp.depth[5] : undefined);

// value: what it sorts and flashes by; text: what it shows.
const columns = [
  { id: 'instrument', title: 'Instrument', flash: false,
    value: (r) => (r.token !== undefined ? r.token : r.name),
    text: (r) => (r.token !== undefined ? String(r.token) : r.name) },
  { id: 'ltp', title: 'LTP', value: ltp, text: (r) => price(ltp(r)) },
  { id: 'change', title: 'Chg', value: change, text: (r) => signedPrice(change(r)), sign: true },
  { id: 'percent', title: 'Chg %', value: changePercent, sign: true,
    text: (r) => {
      const p = changePercent(r);
      return p === undefined ? '' : (p > 0 ? '+' : '') + p.toFixed(2) + '%';
    } },
  { id: 'bid', title: 'Bid qty @ price', value: (r) => bestBuy(r) && bestBuy(r)[1],
    text: (r) => (bestBuy(r) ? `${count(bestBuy(r)[0])} @ ${price(bestBuy(r)[1])}` : '') },
  { id: 'ask', title: 'Ask price @ qty', value: (r) => bestSell(r) && bestSell(r)[1],
    text: (r) => (bestSell(r) ? `${price(bestSell(r)[1])} @ ${count(bestSell(r)[0])}` : '') },
  { id: 'volume', title: 'Volume', value: (r) => r.mbp && r.mbp.volume,
    text: (r) => count(r.mbp && r.mbp.volume) },
  { id: 'buy-total', title: 'Total buy qty', value: (r) => r.mbp && r.mbp.total_buy_qty,
    text: (r) => count(r.mbp && r.mbp.total_buy_qty) },
  { id: 'sell-total', title: 'Total sell qty', value: (r) => r.mbp && r.mbp.total_sell_qty,
    text: (r) => count(r.mbp && r.mbp.total_sell_qty) },
  { id: 'fill', title: 'Fill price', value: (r) => r.ticker && r.ticker.fill_price,
    text: (r) => price(r.ticker && r.ticker.fill_price) },
  { id: 'fill-qty', title: 'Fill qty', value: (r) => r.ticker && r.ticker.fill_volume,
    text: (r) => count(r.ticker && r.ticker.fill_volume) },
  { id: 'oi', title: 'Open interest', value: (r) => r.ticker && r.ticker.oi,
    text: (r) => count(r.ticker && r.ticker.oi) },
  { id: 'time', title: 'Time', flash: false, value: (r) => r.time, text: (r) => clock(r.time) },
];

function buildHead() {
  const head = $('watch-head');
  for (const c of columns) {
    const th = document.createElement('th');
    th.textContent = c.title;
    th.dataset.column = c.id;
    th.addEventListener('click', () => {
      sortDirection = sortColumn === c.id ? -sortDirection : 1;
      sortColumn = c.id;
      markSorted();
      orderStale = true;
      scheduleOrder();
    });
    head.append(th);
  }
  markSorted();
}

function markSorted() {
  for (const th of $('watch-head').children) {
    const on = th.dataset.column === sortColumn;
    th.classList.toggle('sorted', on);
    th.classList.toggle('asc', on && sortDirection > 0);
    th.classList.toggle('desc', on && sortDirection < 0);
  }
}

function flash(td, up) {
  td.animate(
    [{ backgroundColor: up ? 'rgba(63, 185, 80, 0.6)' : 'rgba(248, 81, 73, 0.6)' },
     { backgroundColor: 'transparent' }],
    { duration: 800, easing: 'ease-out' });
}

// Shows the row `key` as it now is, flashing what went up or down.
function showRow(key) {
  const r = rows.get(key);
  let s = shown.get(key);
  if (!s) {
    const tr = document.createElement('tr');
    tr.dataset.key = key;
    if (r.token === undefined) tr.classList.add('spot');
    tr.addEventListener('click', () => select(key));
    const cells = {};
    for (const c of columns) {
      const td = document.createElement('td');
      td.className = `c-${c.id}`;
      cells[c.id] = td;
      tr.append(td);
    }
    s = { tr, cells, values: {} };
    shown.set(key, s);
    $('watch-body').append(tr);
    orderStale = true;
    applyFilter(key);
  }
  for (const c of columns) {
    const value = c.value(r);
    const text = c.text(r);
    const td = s.cells[c.id];
    if (td.textContent !== text) td.textContent = text;
    const before = s.values[c.id];
    const moved = typeof before === 'number' && typeof value === 'number' && value !== before;
    if (c.flash !== false && moved) flash(td, value > before);
    if (c.sign) {
      td.classList.toggle('pos', value > 0);
      td.classList.toggle('neg', value < 0);
    }
    if (c.id === sortColumn && value !== before) orderStale = true;
    s.values[c.id] = value;
  }
}

function compare(a, b) {
  // Empty cells last, numbers before names.
  if (a === undefined || b === undefined) return a === b ? 0 : a === undefined ? 1 : -1;
  if (typeof a !== typeof b) return typeof a === 'number' ? -1 : 1;
  return a < b ? -1 : a > b ? 1 : 0;
}

function scheduleOrder() {
  requestAnimationFrame(() => {
    if (!orderStale) return;
    orderStale = false;
    const list = [...shown.values()];
    list.sort((x, y) => {
      const c = compare(x.values[sortColumn], y.values[sortColumn]);
      return c !== 0 ? c * sortDirection : compare(x.values.instrument, y.values.instrument);
    });
    const body = $('watch-body');
    const now = body.children;
    if (list.every((s, i) => now[i] === s.tr)) return;
    body.append(...list.map((s) => s.tr));
  });
}

function applyFilter(key) {
  const s = shown.get(key);
  const text = s.cells.instrument.textContent.toLowerCase();
  s.tr.hidden = filterText !== '' && !text.includes(filterText);
}

function showCount() {
  let visible = 0;
  for (const s of shown.values()) if (!s.tr.hidden) ++visible;
  $('row-count').textContent = visible === shown.size
    ? `${shown.size} instruments` : `${visible} of ${shown.size} instruments`;
}

// ---- One instrument: depth ladder and chart -------------------------------

function select(key) {
  if (selected && shown.has(selected)) shown.get(selected).tr.classList.remove('selected');
  selected = key;
  $('instrument').hidden = key === null;
  if (key === null) return;
  shown.get(key).tr.classList.add('selected');
  chartPoints = [];
  showInstrument();
  fetchChart();
}

function cell(tr, className, text) {
  const td = document.createElement('td');
  td.className = className;
  if (text !== undefined) td.textContent = text;
  tr.append(td);
  return td;
}

function quantityCell(tr, className, quantity, widest) {
  const td = cell(tr, className);
  const bar = document.createElement('div');
  bar.className = 'bar';
  bar.style.width = widest > 0 ? `${Math.round((quantity * 80) / widest)}%` : '0';
  const text = document.createElement('span');
  text.className = 'qty';
  text.textContent = count(quantity);
  td.append(bar, text);
}

function showInstrument() {
  const r = rows.get(selected);
  $('instrument-title').textContent = r.token !== undefined ? `Token ${r.token}` : r.name;
  const body = $('ladder-body');
  const lines = [];
  if (!r.mbp) {
    const tr = document.createElement('tr');
    const why = r.token !== undefined ? 'no market-by-price record' : 'a spot price';
    const td = cell(tr, 'none', `${why}: no depth`);
    td.colSpan = 6;
    lines.push(tr);
  } else {
    const depth = r.mbp.depth;
    const widest = Math.max(...depth.map((d) => d[0]));
    for (let level = 0; level < 5; ++level) {
      const [buyQty, buyPrice, buyOrders] = depth[level];
      const [sellQty, sellPrice, sellOrders] = depth[5 + level];
      const tr = document.createElement('tr');
      tr.dataset.level = level + 1;
      cell(tr, 'buy-orders', count(buyOrders));
      quantityCell(tr, 'buy-qty', buyQty, widest);
      cell(tr, 'buy-price', price(buyPrice));
      cell(tr, 'sell-price', price(sellPrice));
      quantityCell(tr, 'sell-qty', sellQty, widest);
      cell(tr, 'sell-orders', count(sellOrders));
      lines.push(tr);
    }
  }
  body.replaceChildren(...lines);
}

async function fetchChart() {
  const key = selected;
  chartStale = false;
  try {
    const answer = await fetch(`/history.json?key=${encodeURIComponent(key)}`);
    if (!answer.ok || key !== selected) return;
    chartPoints = await answer.json();
    drawChart();
  } catch (e) {
    // The server is gone: the events say so in the status strip.
  }
}

function drawChart() {
  const canvas = $('chart');
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const g = canvas.getContext('2d');
  g.scale(ratio, ratio);
  g.font = '11px system-ui, sans-serif';
  const muted = '#8a96a8';
  const minutes = Number($('range').value);
  let points = chartPoints;
  if (points.length && minutes > 0) {
    const from = points[points.length - 1][0] - minutes * 60e6;
    points = points.filter((p) => p[0] >= from);
  }
  if (points.length === 0) {
    g.fillStyle = muted;
    g.fillText('no trades yet', 12, 20);
    return;
  }
  const left = 8, right = 72, top = 10, bottom = 22;
  const plotWidth = width - left - right;
  const priceHeight = (height - top - bottom) * 0.72;
  const volumeTop = top + priceHeight + 10;
  const volumeHeight = height - bottom - volumeTop;
  const t0 = points[0][0];
  const t1 = points[points.length - 1][0];
  const x = (t) => left + (t1 > t0 ? ((t - t0) / (t1 - t0)) * plotWidth : plotWidth / 2);
  let low = Math.min(...points.map((p) => p[1]));
  let high = Math.max(...points.map((p) => p[1]));
  const pad = Math.max((high - low) * 0.08, divisor / 100);
  low -= pad;
  high += pad;
  const y = (v) => top + ((high - v) / (high - low)) * priceHeight;

  // Price grid and its labels.
  g.strokeStyle = '#2a3340';
  g.fillStyle = muted;
  g.lineWidth = 1;
  for (let i = 0; i <= 4; ++i) {
    const v = low + ((high - low) * i) / 4;
    const yy = Math.round(y(v)) + 0.5;
    g.beginPath();
    g.moveTo(left, yy);
    g.lineTo(left + plotWidth, yy);
    g.stroke();
    g.fillText(price(Math.round(v)), left + plotWidth + 6, yy + 4);
  }
  // Times under the volume.
  const ticks = t1 > t0 ? 4 : 0;
  for (let i = 0; i <= ticks; ++i) {
    const t = t0 + ((t1 - t0) * i) / Math.max(ticks, 1);
    // Tenths of a second where the whole span is a few seconds.
    const label = clock(t).slice(0, t1 - t0 < 10e6 ? 10 : 8);
    const w = g.measureText(label).width;
    g.fillText(label, Math.min(Math.max(x(t) - w / 2, left), left + plotWidth - w), height - 6);
  }

  // Volume bars.
  const most = Math.max(...points.map((p) => p[2]), 1);
  const barWidth = Math.max(1, Math.min(8, (plotWidth / points.length) * 0.7));
  g.fillStyle = '#355070';
  for (const [t, , quantity] of points) {
    const h = (quantity / most) * volumeHeight;
    g.fillRect(x(t) - barWidth / 2, volumeTop + volumeHeight - h, barWidth, h);
  }

  // The price line and its last value.
  g.strokeStyle = '#58a6ff';
  g.lineWidth = 1.5;
  g.beginPath();
  points.forEach(([t, v], i) => (i === 0 ? g.moveTo(x(t), y(v)) : g.lineTo(x(t), y(v))));
  g.stroke();
  const last = points[points.length - 1];
  g.fillStyle = '#58a6ff';
  g.fillRect(left + plotWidth + 2, y(last[1]) - 8, right - 4, 16);
  g.fillStyle = '#11151c';
  g.fillText(price(last[1]), left + plotWidth + 6, y(last[1]) + 4);
}

// ---- Status strip ---------------------------------------------------------

let isLive = false;
let connected = false;
let ended = false;
let idleSeconds = null;  // since the last packet; null before the first

// A live feed that has sent nothing for this long is shown as stale: the
// values on the page are that old.
const STALE_SECONDS = 5;

function showState() {
  const state = $('st-state');
  const stale = connected && isLive && idleSeconds !== null && idleSeconds >= STALE_SECONDS;
  state.textContent = !connected ? 'disconnected, retrying'
    : stale ? `stale: no packets for ${Math.floor(idleSeconds)} s`
      : isLive ? 'live' : ended ? 'capture ended' : 'playing';
  state.classList.toggle('off', !connected);
  state.classList.toggle('warn', stale);
  document.body.classList.toggle('stale', stale || !connected);
}

function showStatus(s) {
  isLive = s.live;
  ended = s.ended;
  idleSeconds = s.idle_s;
  $('st-source').textContent = s.live ? `${s.source} (live)` : s.source;
  $('st-layout').textContent = s.layout + (s.layout_picked ? ' (auto)' : '');
  $('st-pps').textContent = count(s.packets_per_s);
  $('st-rps').textContent = count(s.records_per_s);
  $('st-packets').textContent = count(s.packets);
  $('st-records').textContent = count(s.records);
  const drops = $('st-drops');
  if (s.live) {
    // A gap is shown, never hidden.
    drops.textContent = s.dropped > 0 ? `${count(s.dropped)}: a gap` : '0';
    drops.title = 'datagrams the kernel dropped before they were read';
  } else {
    drops.textContent = 'none (capture)';
    drops.title = 'a capture is read whole: the kernel drops nothing';
  }
  drops.classList.toggle('gap', s.live && s.dropped > 0);
  const malformed = $('st-malformed');
  malformed.textContent = count(s.malformed);
  malformed.classList.toggle('warn', s.malformed > 0);
  const instruments = $('st-instruments');
  // Past the server's limit, records of further instruments are counted,
  // not shown: said, never hidden.
  instruments.textContent = count(s.instruments) + (s.past_limit > 0
    ? ` (the limit): ${count(s.past_limit)} records of further ones not shown` : '');
  instruments.title = `the server holds at most ${count(s.instrument_limit)} instruments`;
  instruments.classList.toggle('warn', s.past_limit > 0);
  $('st-clients').textContent = count(s.clients);
  showState();
}

// ---- Events ---------------------------------------------------------------

function received(list) {
  for (const r of list) {
    rows.set(r.key, r);
    showRow(r.key);
    if (r.key === selected) {
      showInstrument();
      chartStale = true;
    }
  }
  if (orderStale) scheduleOrder();
  showCount();
}

function connect() {
  const events = new EventSource('/events');
  events.addEventListener('snapshot', (e) => {
    const snapshot = JSON.parse(e.data);
    divisor = snapshot.price_divisor;
    connected = true;
    // A reconnection starts over: the server may have restarted.
    rows.clear();
    shown.clear();
    $('watch-body').replaceChildren();
    const keep = selected;
    select(null);
    received(snapshot.rows);
    if (keep !== null && rows.has(keep)) select(keep);
    showStatus(snapshot.status);
  });
  events.addEventListener('rows', (e) => received(JSON.parse(e.data)));
  events.addEventListener('status', (e) => showStatus(JSON.parse(e.data)));
  events.addEventListener('error', () => {
    connected = false;
    showState();
    // Refused (too many clients) or gone: the browser gives up on a
    // refusal, so try again a little later.
    if (events.readyState === EventSource.CLOSED) setTimeout(connect, 5000);
  });
}

function start() {
  buildHead();
  $('filter').addEventListener('input', (e) => {
    filterText = e.target.value.trim().toLowerCase();
    for (const key of shown.keys()) applyFilter(key);
    showCount();
  });
  $('close').addEventListener('click', () => select(null));
  $('range').addEventListener('change', drawChart);
  window.addEventListener('resize', () => selected !== null && drawChart());
  setInterval(() => selected !== null && chartStale && fetchChart(), 1000);
  connect();
}

start();
