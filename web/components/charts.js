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

// The width of a text in the page's sans font: measured where a canvas can measure, else a
// generous estimate, so that axis labels and marker titles are laid out inside their box.
let measurer;
export function textWidth(d, text, px = 10) {
  if (measurer === undefined) {
    measurer = null;
    try {
      const c = d.createElement('canvas');
      const g = c && typeof c.getContext === 'function' ? c.getContext('2d') : null;
      if (g && typeof g.measureText === 'function') measurer = g;
    } catch (e) { measurer = null; }
  }
  const t = String(text);
  if (measurer) {
    measurer.font = px + 'px "DejaVu Sans", sans-serif';
    return measurer.measureText(t).width;
  }
  return t.length * px * 0.65;
}

// Draws at the width the element is given and again whenever that width changes; the height
// is the node's own. Before the element is laid out its width is unknown and a fallback serves.
function atWidth(m, e, draw, fallback = 480) {
  let last = -1;
  const run = () => {
    const w = Math.round(e.clientWidth || 0);
    last = w;
    draw(w > 0 ? w : fallback);
  };
  const win = m.rt.win;
  if (win && typeof win.ResizeObserver === 'function') {
    const ro = new win.ResizeObserver(() => { if (Math.round(e.clientWidth || 0) !== last) run(); });
    ro.observe(e);
    m.cleanup.push(() => ro.disconnect());
  }
  return run;
}

// The query a sparkline reads: its own, ordered by time and held to its limit (60 unless given)
// where it says nothing of these.
export function sparklineQuery(query, limit) {
  const q = Object.assign({}, isObject(query) ? query : {});
  if (!('orderBy' in q)) q.orderBy = [{ field: 'ts', direction: 'asc' }];
  if (!('limit' in q)) q.limit = typeof limit === 'number' && Number.isFinite(limit) && Math.abs(limit) < 9.2e18 ? Math.trunc(limit) : 60;
  return q;
}

// The numbers a sparkline plots: the field of each record's data that holds a number.
export function sparklineValues(rows, field) {
  const out = [];
  for (const r of rows) {
    const data = isObject(r) && isObject(r.data) ? r.data : null;
    const v = data ? data[field] : undefined;
    if (typeof v === 'number' && Number.isFinite(v)) out.push(v);
  }
  return out;
}

// The polyline of a sparkline in a w by h box: the largest value on the top edge, the smallest
// on the bottom, the first on the left and the last on the right; nothing for fewer than two.
export function sparklinePoints(values, w, h) {
  if (values.length < 2) return '';
  const lo = Math.min(...values), hi = Math.max(...values);
  const range = Math.max(hi - lo, 0.0001);
  const dx = w / (values.length - 1);
  return values.map((v, i) => i * dx + ',' + (h - ((v - lo) / range) * h)).join(' ');
}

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

// A chart's height: its "height", else 180, as the native chart stands.
export const chartHeight = (p) => (typeof p.height === 'number' && Number.isFinite(p.height) ? Math.max(60, p.height) : 180);

// About five round steps (1, 2 or 5 times a power of ten) over [lo, hi], as the chart
// framework's automatic axis takes them.
export function tickStep(lo, hi) {
  const span = hi - lo;
  if (!(span > 0) || !Number.isFinite(span)) return 1;
  const raw = span / 5, mag = Math.pow(10, Math.floor(Math.log10(raw)));
  const f = raw / mag;
  return (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10) * mag;
}

// The value axis over [lo, hi]: its ends widened to whole steps and its labels, bottom to top,
// as numbers grouped by thousands with no more decimals than the step has (none when there would
// be too many to draw).
export function valueAxis(lo, hi, unit, locale = 'en') {
  const step = tickStep(lo, hi);
  const first = Math.floor(lo / step + 1e-9), last = Math.ceil(hi / step - 1e-9);
  if (!Number.isFinite(first) || !Number.isFinite(last) || last - first > 100) return { lo, hi, ticks: [] };
  const digits = Math.max(0, Math.min(20, -Math.floor(Math.log10(step) + 1e-9)));
  let fmt;
  try { fmt = new Intl.NumberFormat(locale, { maximumFractionDigits: digits }); } catch (e) { fmt = new Intl.NumberFormat('en', { maximumFractionDigits: digits }); }
  const suffix = typeof unit === 'string' ? unit : '';
  // Whole multiples of the step, so 0.1 * 3 reads as 0.3.
  const at = (k) => { const v = Number((k * step).toFixed(digits)); return v === 0 ? 0 : v; };
  const ticks = [];
  for (let k = first; k <= last; k++) ticks.push([at(k), fmt.format(at(k)) + suffix]);
  return { lo: at(first), hi: at(last), ticks };
}

function drawChart(m, box, p, rows, W) {
  const d = m.rt.doc;
  box.textContent = '';
  const kind = typeof p.kind === 'string' ? p.kind.toLowerCase() : 'line';
  const { labels, series } = chartSeries(p, rows);
  const legendH = series.length > 1 ? 22 : 0;
  const H = chartHeight(p) - legendH, B = 20, T = 8;
  const stacked = flag(p.stacked) || kind === 'stacked';
  const n = labels.length;
  const totals = labels.map((_, i) => series.reduce((s, se) => s + (se.values[i] || 0), 0));
  const all = stacked ? totals : series.flatMap((s) => s.values);
  let lo = typeof p.yMin === 'number' ? p.yMin : Math.min(0, ...all);
  let hi = typeof p.yMax === 'number' ? p.yMax : Math.max(1, ...all);
  if (hi <= lo) hi = lo + 1;
  const axis = valueAxis(lo, hi, p.yUnit, m.rt.locale);
  lo = axis.lo;
  hi = axis.hi;
  const ticks = axis.ticks;
  // Room at the left for the widest value label, at the right for half the last x label.
  const L = Math.ceil(Math.max(0, ...ticks.map(([, t]) => textWidth(d, t))) + 10);
  const R = Math.ceil(n > 0 ? textWidth(d, labels[n - 1]) / 2 + 4 : 8);
  const sx = (i) => L + (n <= 1 ? (W - L - R) / 2 : (i * (W - L - R)) / (n - 1));
  const sy = (v) => T + (H - T - B) * (1 - (v - lo) / (hi - lo));
  const root = svg(d, 'svg', { width: W, height: H, class: 'tv-chart-svg', role: 'img' });
  for (const [v, label] of ticks) {
    root.appendChild(svg(d, 'line', { x1: L, x2: W - R, y1: sy(v), y2: sy(v), class: 'tv-grid-line' }));
    const t = svg(d, 'text', { x: L - 4, y: sy(v) + 4, 'text-anchor': 'end', class: 'tv-axis' });
    t.textContent = label;
    root.appendChild(t);
  }
  // Every step-th x label, so that the labels drawn keep clear of one another.
  const widest = n > 0 ? Math.max(...labels.map((t) => textWidth(d, t))) : 0;
  const step = Math.max(1, Math.ceil(n / 8), Math.ceil((n * (widest + 8)) / Math.max(1, W - L - R)));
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
  const draw = atWidth(m, e, (w) => {
    const rows = rowsOf(m, collection, query);
    if (rows.length === 0) {
      e.textContent = '';
      const none = el(d, 'div', 'tv-empty-text', 'No data');
      none.style.minHeight = chartHeight(p) + 'px';
      e.appendChild(none);
      texts = ['No data'];
      return;
    }
    texts = drawChart(m, e, p, rows, w);
  });
  m.texts = () => texts;
  m.followRows(collection, query, draw);
  return e;
}

function sparkline(m, p) {
  const d = m.rt.doc;
  const e = el(d, 'div', 'tv-sparkline');
  const collection = typeof p.collection === 'string' ? p.collection : '';
  const query = sparklineQuery(p.query, p.limit);
  const H = 28;
  const draw = atWidth(m, e, (W) => {
    e.textContent = '';
    const field = typeof p.field === 'string' ? p.field : '';
    const pts = sparklinePoints(collection && field ? sparklineValues(rowsOf(m, collection, query), field) : [], W, H);
    const root = svg(d, 'svg', { width: W, height: H, class: 'tv-sparkline-svg' });
    if (pts) root.appendChild(svg(d, 'polyline', { points: pts, fill: 'none', stroke: paint(p.color, 'var(--tv-accent)'), 'stroke-width': 1.5,
      'stroke-linecap': 'round', 'stroke-linejoin': 'round' }));
    e.appendChild(root);
  }, 240);
  if (collection) m.followRows(collection, query, draw);
  else draw();
  return e;
}

// Where the points of a map fall in a w by h box: the box of the points grown by 40 per cent
// (at least 0.01 degrees each way), centred, one scale for both axes.
export function mapFrame(pts, w, h) {
  const lats = pts.map((x) => x.lat), lngs = pts.map((x) => x.lng);
  const la0 = Math.min(...lats), la1 = Math.max(...lats), ln0 = Math.min(...lngs), ln1 = Math.max(...lngs);
  const cLat = (la0 + la1) / 2, cLng = (ln0 + ln1) / 2;
  const latSpan = Math.max((la1 - la0) * 1.4, 0.01), lngSpan = Math.max((ln1 - ln0) * 1.4, 0.01);
  const s = Math.min(w / lngSpan, h / latSpan);
  return (x) => [w / 2 + (x.lng - cLng) * s, h / 2 - (x.lat - cLat) * s];
}

// Where a marker's title stands: right of the marker, or left of it where the right side has
// no room, and never past the box's edges.
export function titlePlace(x, width, w) {
  if (x + 8 + width <= w - 2) return { x: x + 8, anchor: 'start' };
  if (x - 8 - width >= 2) return { x: x - 8, anchor: 'end' };
  return { x: Math.max(2, Math.min(w - 2 - width, x - width / 2)), anchor: 'start' };
}

function map(m, p) {
  const d = m.rt.doc;
  const e = el(d, 'div', 'tv-map');
  const collection = typeof p.collection === 'string' ? p.collection : '';
  const query = isObject(p.query) ? p.query : undefined;
  const H = typeof p.height === 'number' && Number.isFinite(p.height) ? Math.max(40, p.height) : 360;
  let texts = [];
  if (!collection) { e.appendChild(el(d, 'div', 'tv-error-text', '[Map: collection missing]')); m.texts = () => ['[Map: collection missing]']; return e; }
  const draw = atWidth(m, e, (W) => {
    e.textContent = '';
    const lat = p.latField || 'lat', lng = p.lngField || 'lng';
    const pts = rowsOf(m, collection, query).filter(isObject).map((r) => ({ lat: toNumber(r[lat]), lng: toNumber(r[lng]), label: p.labelField ? txt(r[p.labelField]) : '' }))
      .filter((x) => Math.abs(x.lat) <= 90 && Math.abs(x.lng) <= 180 && !(x.lat === 0 && x.lng === 0));
    if (pts.length === 0) {
      const none = el(d, 'div', 'tv-empty-text', 'No locations');
      none.style.minHeight = H + 'px';
      e.appendChild(none);
      texts = ['No locations'];
      return;
    }
    // Markers stay clear of the edges by their radius and a title's height.
    const inset = 16;
    const place = mapFrame(pts, W - 2 * inset, H - 2 * inset);
    const at = (x) => { const [a, b] = place(x); return [a + inset, b + inset]; };
    const root = svg(d, 'svg', { width: W, height: H, class: 'tv-map-svg' });
    root.appendChild(svg(d, 'rect', { x: 0, y: 0, width: W, height: H, class: 'tv-map-bg' }));
    if (flag(p.polyline) && pts.length > 1) root.appendChild(svg(d, 'polyline', { points: pts.map((x) => at(x).join(',')).join(' '), fill: 'none', stroke: 'var(--tv-accent)', 'stroke-width': 3 }));
    for (const x of pts) {
      const [cx, cy] = at(x);
      root.appendChild(svg(d, 'circle', { cx, cy, r: 5, fill: 'var(--tv-danger)' }));
      if (x.label) {
        const spot = titlePlace(cx, textWidth(d, x.label, 11), W);
        const t = svg(d, 'text', { x: spot.x, y: cy + 4, 'text-anchor': spot.anchor, class: 'tv-map-title' });
        t.textContent = x.label;
        root.appendChild(t);
      }
    }
    e.appendChild(root);
    texts = pts.map((x) => x.label);
  });
  m.texts = () => texts;
  m.followRows(collection, query, draw);
  return e;
}

register({ Chart: chart, Sparkline: sparkline, Map: map });
