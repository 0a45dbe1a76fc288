// Formats the core leaves to the viewer (relative times, dates, truncation, currency, grouped
// numbers), in the viewer's time zone and locale.
import { isObject, stringify, toNumber } from './json.js';

function intMember(e, name, fallback) {
  const v = e[name];
  if (typeof v === 'number' && Number.isFinite(v)) return Math.trunc(v);
  if (typeof v === 'boolean') return v ? 1 : 0;
  return fallback;
}

const LOCAL_PATTERNS = [
  /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2})$/, /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/,
  /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/, /^(\d{4})-(\d{2})-(\d{2})$/,
];
const ISO = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?(Z|[+-]\d{2}:\d{2})$/;

// A moment (ms since the epoch) from text, or null.
export function parseDateInput(text) {
  const t = text.replace(/^[\t \u00a0\u1680\u2000-\u200a\u202f\u205f\u3000]+|[\t \u00a0\u1680\u2000-\u200a\u202f\u205f\u3000]+$/g, '');
  if (/^[+-]?\d+$/.test(t)) {
    const n = Number(t);
    if (!Number.isSafeInteger(Math.trunc(n)) && Math.abs(n) > 9.2e18) return null;
    return Math.abs(n) >= 1e12 ? n : n * 1000;
  }
  if (ISO.test(t)) {
    const ms = Date.parse(t);
    return Number.isNaN(ms) ? null : ms;
  }
  for (const re of LOCAL_PATTERNS) {
    const m = re.exec(t);
    if (!m) continue;
    const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4] || 0), Number(m[5] || 0), Number(m[6] || 0));
    if (d.getFullYear() !== Number(m[1]) || d.getMonth() !== Number(m[2]) - 1 || d.getDate() !== Number(m[3])) return null;
    return d.getTime();
  }
  return null;
}

function two(n) { return String(n).padStart(2, '0'); }

export function formatDate(ms, pattern) {
  const d = new Date(ms);
  return pattern
    .split('YYYY').join(String(d.getFullYear()))
    .split('YY').join(two(d.getFullYear() % 100))
    .split('MM').join(two(d.getMonth() + 1))
    .split('DD').join(two(d.getDate()))
    .split('HH').join(two(d.getHours()))
    .split('mm').join(two(d.getMinutes()))
    .split('ss').join(two(d.getSeconds()));
}

const UNITS = [['year', 31536000], ['month', 2592000], ['week', 604800], ['day', 86400], ['hour', 3600],
  ['minute', 60], ['second', 1]];

export function formatRelative(ms, now, locale) {
  const diff = (ms - now) / 1000;
  const abs = Math.abs(diff);
  let unit = 'second', size = 1;
  for (const [u, s] of UNITS) if (abs >= s) { unit = u; size = s; break; }
  const value = Math.round(diff / size);
  try {
    return new Intl.RelativeTimeFormat(locale, { numeric: 'always', style: 'long' }).format(value, unit);
  } catch (e) {
    return value + ' ' + unit + (Math.abs(value) === 1 ? '' : 's');
  }
}

function graphemes(s) {
  if (typeof Intl.Segmenter === 'function') return [...new Intl.Segmenter().segment(s)].map((x) => x.segment);
  return Array.from(s);
}

export function renderFormat(e, opts = {}) {
  const kind = typeof e.kind === 'string' ? e.kind : '';
  const text = Object.prototype.hasOwnProperty.call(e, 'value') ? stringify(e.value) : '';
  const locale = opts.locale || undefined;
  switch (kind) {
    case 'relative': {
      const ms = parseDateInput(text);
      return ms === null ? text : formatRelative(ms, opts.now ? opts.now() : Date.now(), locale);
    }
    case 'date': {
      const ms = parseDateInput(text);
      return ms === null ? text : formatDate(ms, typeof e.pattern === 'string' ? e.pattern : 'YYYY-MM-DD');
    }
    case 'truncate': {
      const length = intMember(e, 'length', 30);
      const g = graphemes(text);
      return length < g.length ? g.slice(0, Math.max(0, length)).join('') + '…' : text;
    }
    case 'currency':
      try {
        return new Intl.NumberFormat(locale, { style: 'currency', currency: typeof e.currency === 'string' ? e.currency : 'USD' })
          .format(toNumber(e.value));
      } catch (err) { return text; }
    case 'number': {
      const d = Math.min(20, Math.max(0, intMember(e, 'decimals', 0)));
      try {
        return new Intl.NumberFormat(locale, { minimumFractionDigits: d, maximumFractionDigits: d }).format(toNumber(e.value));
      } catch (err) { return text; }
    }
    default:
      return text;
  }
}

// Replaces every format expression left by the evaluator with its text.
export function applyClientFormat(v, opts) {
  if (Array.isArray(v)) return v.map((x) => applyClientFormat(x, opts));
  if (isObject(v)) {
    if (v.op === 'format') return renderFormat(v, opts);
    const out = {};
    for (const k of Object.keys(v)) out[k] = applyClientFormat(v[k], opts);
    return out;
  }
  return v;
}
