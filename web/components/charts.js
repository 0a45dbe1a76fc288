// Chart (line, bar, grouped, stacked, area), Sparkline and Map, drawn in SVG from the rows of
// their collection. Texts and labels are SVG text nodes.
import { register } from '../core/render.js';
import { el, txt, flag, num, isObject } from './common.js';
import { toNumber } from '../core/json.js';

const NS = 'http://www.w3.org/2000/svg';

// A colour prop as a paint: a colour word of the theme, a hex colour or a plain colour name;
// anything else (a url() that would fetch) gives the fallback.
export function paint(v, fallback) {
  if (typeof v !== 'string') return fallback;
  const t = { primary: 'var(--tv-accent)', accent: 'var(--tv-accent)', success: 'var(--tv-success)', warning: 'var(--tv-warning)',
    danger: 'var(--tv-danger)', error: 'var(--tv-danger)', info: 'var(--tv-info)', neutral: 'var(--tv-neutral)', secondary: 'var(--tv-neutral)' }[v];
  if (t) return t;
  return /^(#[0-9a-fA-F]{3,8}|[a-zA-Z]{3,20})$/.test(v) ? v : fallback;
}
const PALETTE = ['var(--tv-accent)', 'var(--tv-success)', 'var(--tv-warning)', 'var(--tv-danger)', '#8e51ff', '#00b8db'];

function svg(d, tag, attrs) {
  const e = d.createElementNS(NS, tag);
  for (const k of Object.keys(attrs || {})) e.setAttribute(k, String(attrs[k]));
  return e;
}

const rowsOf = (m, collection, query) => m.rt.data.items(collection, query);

// Series of a chart: [{name, values}] over x labels.
export function chartSeries(p, rows) {
  const x = typeof p.xField === 'string' ? p.xField : 'x';
  const labels = rows.map((r) => txt(isObject(r) ? r[x] : ''));
  let series = [];
  if (isObject(p.series)) {
    for (const name of Object.keys(p.series)) {
      const field = typeof p.series[name] === 'string' ? p.series[name] : isObject(p.series[name]) && typeof p.series[name].field === 'string' ? p.series[name].field : name;
      series.push({ name, values: rows.map((r) => toNumber(isObject(r) ? r[field] : 0)) });
    }
  } else {
    const y = typeof p.yField === 'string' ? p.yField : 'y';
    series = [{ name: y, values: rows.map((r) => toNumber(isObject(r) ? r[y] : 0)) }];
  }
  return { labels, series };
}

function drawChart(m, box, p, rows) {
  const d = m.rt.doc;
  box.textContent = '';
  const kind = typeof p.kind === 'string' ? p.kind : 'line';
  const { labels, series } = chartSeries(p, rows);
  const W = 480, H = typeof p.height === 'number' ? Math.max(60, p.height) : 200, L = 36, B = 20, T = 8, R = 8;
  const stacked = flag(p.stacked) || kind === 'stacked';
  const n = labels.length;
  const totals = labels.map((_, i) => series.reduce((s, se) => s + (se.values[i] || 0), 0));
  const all = stacked ? totals : series.flatMap((s) => s.values);
  let lo = typeof p.yMin === 'number' ? p.yMin : Math.min(0, ...all);
  let hi = typeof p.yMax === 'number' ? p.yMax : Math.max(1, ...all);
  if (hi <= lo) hi = lo + 1;
  const sx = (i) => L + (n <= 1 ? (W - L - R) / 2 : (i * (W - L - R)) / (n - 1));
  const sy = (v) => T + (H - T - B) * (1 - (v - lo) / (hi - lo));
  const root = svg(d, 'svg', { viewBox: '0 0 ' + W + ' ' + H, class: 'tv-chart-svg', role: 'img' });
  for (let k = 0; k <= 4; k++) {
    const v = lo + ((hi - lo) * k) / 4;
    root.appendChild(svg(d, 'line', { x1: L, x2: W - R, y1: sy(v), y2: sy(v), class: 'tv-grid-line' }));
    const t = svg(d, 'text', { x: L - 4, y: sy(v) + 4, 'text-anchor': 'end', class: 'tv-axis' });
    t.textContent = String(Math.round(v * 100) / 100) + (typeof p.yUnit === 'string' ? p.yUnit : '');
    root.appendChild(t);
  }
  const step = Math.max(1, Math.ceil(n / 8));
  const bandW = (W - L - R) / Math.max(1, n);
  const bx = (i) => L + i * bandW;
  labels.forEach((lab, i) => {
    if (i % step) return;
    const t = svg(d, 'text', { x: kind.includes('bar') || kind === 'grouped' || kind === 'stacked' ? bx(i) + bandW / 2 : sx(i), y: H - 4, 'text-anchor': 'middle', class: 'tv-axis' });
    t.textContent = lab;
    root.appendChild(t);
  });
  const isBar = kind === 'bar' || kind === 'grouped' || kind === 'stacked';
  if (isBar) {
    const base = new Array(n).fill(0);
    series.forEach((s, si) => {
      s.values.forEach((v, i) => {
        let x, w, y0, y1;
        if (stacked) { x = bx(i) + bandW * 0.15; w = bandW * 0.7; y0 = base[i]; y1 = base[i] + v; base[i] = y1; }
        else { const gw = (bandW * 0.7) / series.length; x = bx(i) + bandW * 0.15 + si * gw; w = gw; y0 = 0; y1 = v; }
        root.appendChild(svg(d, 'rect', { x, width: Math.max(1, w - 1), y: Math.min(sy(y0), sy(y1)), height: Math.abs(sy(y1) - sy(y0)), fill: si === 0 ? paint(p.color, PALETTE[0]) : PALETTE[si % PALETTE.length], class: 'tv-bar' }));
      });
    });
  } else {
    series.forEach((s, si) => {
      const pts = s.values.map((v, i) => sx(i) + ',' + sy(v)).join(' ');
      const color = si === 0 ? paint(p.color, PALETTE[0]) : PALETTE[si % PALETTE.length];
      if (kind === 'area' && n > 0) root.appendChild(svg(d, 'polygon', { points: sx(0) + ',' + sy(lo) + ' ' + pts + ' ' + sx(n - 1) + ',' + sy(lo), fill: color, opacity: 0.2 }));
      root.appendChild(svg(d, 'polyline', { points: pts, fill: 'none', stroke: color, 'stroke-width': 2 }));
    });
  }
  if (typeof p.threshold === 'number') root.appendChild(svg(d, 'line', { x1: L, x2: W - R, y1: sy(p.threshold), y2: sy(p.threshold), stroke: paint(p.thresholdColor, 'var(--tv-danger)'), 'stroke-dasharray': '4 3' }));
  box.appendChild(root);
  if (series.length > 1) {
    const legend = el(d, 'div', 'tv-legend');
    series.forEach((s, si) => {
      const item = el(d, 'span', 'tv-legend-item');
      const sw = el(d, 'span', 'tv-swatch');
      sw.style.background = PALETTE[si % PALETTE.length];
      item.appendChild(sw);
      item.appendChild(d.createTextNode(s.name));
      legend.appendChild(item);
    });
    box.appendChild(legend);
  }
  return series.map((s) => s.name);
}

function chart(m, p) {
  const d = m.rt.doc;
  const e = el(d, 'div', 'tv-chart');
  const collection = typeof p.collection === 'string' ? p.collection : '';
  const query = isObject(p.query) ? p.query : undefined;
  let texts = [];
  if (!collection) {
    const msg = isObject(p.series) ? '[Chart: series/collection missing]' : '[Chart: collection missing]';
    e.appendChild(el(d, 'div', 'tv-error-text', msg));
    m.texts = () => [msg];
    return e;
  }
  const draw = () => {
    const rows = rowsOf(m, collection, query);
    if (rows.length === 0) { e.textContent = ''; e.appendChild(el(d, 'div', 'tv-empty-text', 'No data')); texts = ['No data']; return; }
    texts = drawChart(m, e, p, rows);
  };
  m.texts = () => texts;
  m.followRows(collection, query, draw);
  return e;
}

function sparkline(m, p) {
  const d = m.rt.doc;
  const e = el(d, 'span', 'tv-sparkline');
  const collection = typeof p.collection === 'string' ? p.collection : '';
  const query = Object.assign({}, isObject(p.query) ? p.query : {});
  if (typeof p.limit === 'number') query.limit = Math.trunc(p.limit);
  const q = Object.keys(query).length ? query : undefined;
  const draw = () => {
    e.textContent = '';
    const field = typeof p.field === 'string' ? p.field : 'value';
    const vals = (collection ? rowsOf(m, collection, q) : []).map((r) => toNumber(isObject(r) ? r[field] : 0));
    const W = 80, H = 24;
    const root = svg(d, 'svg', { viewBox: '0 0 ' + W + ' ' + H, width: W, height: H });
    if (vals.length > 0) {
      const lo = Math.min(...vals), hi = Math.max(...vals);
      const pts = vals.map((v, i) => (vals.length === 1 ? W / 2 : (i * W) / (vals.length - 1)) + ',' + (H - 2 - ((v - lo) / (hi - lo || 1)) * (H - 4))).join(' ');
      root.appendChild(svg(d, 'polyline', { points: pts, fill: 'none', stroke: paint(p.color, 'var(--tv-accent)'), 'stroke-width': 1.5 }));
    }
    e.appendChild(root);
  };
  if (collection) m.followRows(collection, q, draw);
  else draw();
  return e;
}

function map(m, p) {
  const d = m.rt.doc;
  const e = el(d, 'div', 'tv-map');
  const collection = typeof p.collection === 'string' ? p.collection : '';
  const query = isObject(p.query) ? p.query : undefined;
  const H = typeof p.height === 'number' ? p.height : 240;
  let texts = [];
  if (!collection) { e.appendChild(el(d, 'div', 'tv-error-text', '[Map: collection missing]')); m.texts = () => ['[Map: collection missing]']; return e; }
  const draw = () => {
    e.textContent = '';
    const lat = p.latField || 'lat', lng = p.lngField || 'lng';
    const pts = rowsOf(m, collection, query).filter(isObject).map((r) => ({ lat: toNumber(r[lat]), lng: toNumber(r[lng]), label: p.labelField ? txt(r[p.labelField]) : '' }))
      .filter((x) => Math.abs(x.lat) <= 90 && Math.abs(x.lng) <= 180 && !(x.lat === 0 && x.lng === 0));
    if (pts.length === 0) { e.appendChild(el(d, 'div', 'tv-empty-text', 'No locations')); texts = ['No locations']; return; }
    const W = 480;
    const lats = pts.map((x) => x.lat), lngs = pts.map((x) => x.lng);
    const pad = 0.01;
    const la0 = Math.min(...lats) - pad, la1 = Math.max(...lats) + pad, ln0 = Math.min(...lngs) - pad, ln1 = Math.max(...lngs) + pad;
    const px = (x) => 16 + ((x.lng - ln0) / (ln1 - ln0)) * (W - 32);
    const py = (x) => 16 + (1 - (x.lat - la0) / (la1 - la0)) * (H - 32);
    const root = svg(d, 'svg', { viewBox: '0 0 ' + W + ' ' + H, class: 'tv-map-svg' });
    root.appendChild(svg(d, 'rect', { x: 0, y: 0, width: W, height: H, class: 'tv-map-bg' }));
    if (flag(p.polyline)) root.appendChild(svg(d, 'polyline', { points: pts.map((x) => px(x) + ',' + py(x)).join(' '), fill: 'none', stroke: 'var(--tv-accent)', 'stroke-width': 2 }));
    for (const x of pts) {
      root.appendChild(svg(d, 'circle', { cx: px(x), cy: py(x), r: 5, fill: 'var(--tv-danger)' }));
      if (x.label) { const t = svg(d, 'text', { x: px(x) + 8, y: py(x) + 4, class: 'tv-axis' }); t.textContent = x.label; root.appendChild(t); }
    }
    e.appendChild(root);
    texts = pts.map((x) => x.label);
  };
  m.texts = () => texts;
  m.followRows(collection, query, draw);
  return e;
}

register({ Chart: chart, Sparkline: sparkline, Map: map });
