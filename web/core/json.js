// Values as the UI language sees them: JSON pointers, display texts, truthiness, numbers and
// the sorted-keys JSON text used as a cache key.

export function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function decodeSegment(seg) {
  if (seg.indexOf('~') < 0) return seg;
  let out = '';
  for (let i = 0; i < seg.length; i++) {
    const c = seg[i];
    if (c === '~' && i + 1 < seg.length) {
      const n = seg[++i];
      if (n === '0') out += '~';
      else if (n === '1') out += '/';
      else return null;
    } else out += c;
  }
  return out;
}

export function escapeToken(t) {
  return String(t).replace(/~/g, '~0').replace(/\//g, '~1');
}

// The segments of a pointer, or null when it is no pointer ("" gives []).
export function segments(p) {
  if (p === '') return [];
  if (typeof p !== 'string' || p[0] !== '/') return null;
  const parts = p.slice(1).split('/');
  for (let i = 0; i < parts.length; i++) {
    const d = decodeSegment(parts[i]);
    if (d === null) return null;
    parts[i] = d;
  }
  return parts;
}

// The value at a pointer, or undefined.
export function pointerGet(root, p) {
  const segs = segments(p);
  if (segs === null) return undefined;
  let cur = root;
  for (const seg of segs) {
    if (Array.isArray(cur)) {
      if (!/^[0-9]+$/.test(seg)) return undefined;
      const i = Number(seg);
      if (i >= cur.length) return undefined;
      cur = cur[i];
    } else if (isObject(cur)) {
      if (!Object.prototype.hasOwnProperty.call(cur, seg)) return undefined;
      cur = cur[seg];
    } else return undefined;
  }
  return cur;
}

// Sets value at the pointer inside root, in place; values in the way that are no containers
// become objects. Returns the (possibly new) root.
export function pointerSet(root, segs, value) {
  if (segs.length === 0) return value === undefined ? null : value;
  const top = isObject(root) || Array.isArray(root) ? root : {};
  let cur = top;
  for (let i = 0; i < segs.length; i++) {
    const seg = segs[i];
    const last = i === segs.length - 1;
    let key = seg;
    if (Array.isArray(cur)) {
      if (seg === '-') key = cur.length;
      else if (/^[0-9]+$/.test(seg) && Number(seg) <= cur.length) key = Number(seg);
      else return top;
    }
    if (last) { cur[key] = value === undefined ? null : value; break; }
    const next = cur[key];
    if (!isObject(next) && !Array.isArray(next)) cur[key] = {};
    cur = cur[key];
  }
  return top;
}

export function plainNumber(n) {
  if (!Number.isFinite(n)) return Number.isNaN(n) ? 'nan' : n > 0 ? 'inf' : '-inf';
  if (Number.isInteger(n) && Math.abs(n) < 1e16) return n.toFixed(0);
  return String(n);
}

// The display text of a value: "" for none and null, numbers without a needless fraction,
// containers as compact JSON.
export function stringify(v) {
  if (v === undefined || v === null) return '';
  if (typeof v === 'string') return v;
  if (typeof v === 'boolean') return v ? 'true' : 'false';
  if (typeof v === 'number') return plainNumber(v);
  try { return JSON.stringify(v); } catch (e) { return ''; }
}

export function truthy(v) {
  if (v === undefined || v === null || v === false) return false;
  if (typeof v === 'number') return v !== 0;
  if (typeof v === 'string') return v.length > 0;
  if (Array.isArray(v)) return v.length > 0;
  if (typeof v === 'object') return Object.keys(v).length > 0;
  return true;
}

const NUMBER_TEXT = /^[ \t\n\r]*[+-]?(\d+\.?\d*([eE][+-]?\d+)?|\.\d+([eE][+-]?\d+)?|inf|infinity|nan)[ \t\n\r]*$/i;

// A number read from text as the core reads it, or NaN.
export function parseNumberText(s) {
  if (typeof s !== 'string' || !NUMBER_TEXT.test(s)) return NaN;
  const t = s.trim().toLowerCase().replace(/^\+/, '');
  if (t === 'inf' || t === 'infinity') return Infinity;
  if (t === '-inf' || t === '-infinity') return -Infinity;
  if (t === 'nan' || t === '-nan') return NaN;
  return Number(t);
}

// A number for display bindings: unreadable values give 0.
export function toNumber(v) {
  if (typeof v === 'number') return v;
  if (typeof v === 'boolean') return v ? 1 : 0;
  if (typeof v === 'string') {
    const n = parseNumberText(v);
    return Number.isNaN(n) ? 0 : n;
  }
  return 0;
}

export function sortedJson(v) {
  if (Array.isArray(v)) return '[' + v.map(sortedJson).join(',') + ']';
  if (isObject(v)) {
    return '{' + Object.keys(v).sort().map((k) => JSON.stringify(k) + ':' + sortedJson(v[k])).join(',') + '}';
  }
  if (v === undefined) return 'null';
  return JSON.stringify(v);
}

export function sameValue(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  return sortedJson(a) === sortedJson(b);
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();
export function utf8(s) { return encoder.encode(s); }
export function fromUtf8(bytes) { return decoder.decode(bytes); }
