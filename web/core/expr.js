// The expression evaluator of the UI language, as the core has it: objects whose "op" names
// one of 44 operators are replaced by their result, everything else is copied through. On top
// of that the template forms {"$state": path}, {"$bindState": path}, {"$bindItem": field} and
// {"$each": list, "do": template} read the tree the same way. The root is the merged state
// tree: {form, settings, state, t, item?, index?, data?}.
import { isObject, pointerGet, plainNumber, parseNumberText, utf8, fromUtf8 } from './json.js';

export class ExprError extends Error {
  constructor(code) { super(code); this.code = code; }
}

const MAX_DEPTH = 128;

export function truthyCore(v) {
  if (v === undefined || v === null) return false;
  if (typeof v === 'boolean') return v;
  if (typeof v === 'number') return v !== 0; // NaN is true
  if (typeof v === 'string') return v.length > 0;
  if (Array.isArray(v)) return v.length > 0;
  return Object.keys(v).length > 0;
}

export function numberOf(v) {
  if (typeof v === 'boolean') return v ? 1 : 0;
  if (typeof v === 'number') return v;
  if (typeof v === 'string') return parseNumberText(v);
  return NaN;
}

export function textOf(v) {
  if (v === undefined || v === null) return '';
  if (typeof v === 'string') return v;
  if (typeof v === 'boolean') return v ? 'true' : 'false';
  if (typeof v === 'number') return plainNumber(v);
  return JSON.stringify(v);
}

// A reference of a template form: "/..." is a pointer into the tree, a bare name a member of
// the state namespace.
export function refPointer(ref) {
  return ref.charAt(0) === '/' ? ref : '/state/' + ref;
}

class Ctx {
  constructor(root, opts) {
    this.root = root;
    this.now = opts.now;           // fixed clock text (iso), or undefined
    this.nowMs = opts.nowMs || (() => Date.now());
    this.rows = opts.rows;         // (collection, query) => items array | undefined
    this.reads = opts.reads;       // Set of pointers read, or undefined
    this.depth = 0;
  }
  get(p) {
    if (this.reads) this.reads.add(p);
    return pointerGet(this.root, p);
  }
  inner(root) {
    const c = new Ctx(root, { now: this.now, nowMs: this.nowMs, reads: this.reads });
    c.depth = this.depth;
    return c;
  }
}

function has(o, k) { return Object.prototype.hasOwnProperty.call(o, k); }

function evalValue(ctx, v) {
  if (v === null || typeof v !== 'object') return v;
  if (ctx.depth >= MAX_DEPTH) throw new ExprError('TooDeep');
  ctx.depth++;
  try {
    if (Array.isArray(v)) return v.map((x) => evalValue(ctx, x));
    if (typeof v.op === 'string') return dispatch(ctx, v.op, v);
    if (typeof v.$state === 'string') return found(ctx.get(refPointer(v.$state)));
    if (typeof v.$bindState === 'string') return found(ctx.get(refPointer(v.$bindState)));
    if (typeof v.$bindItem === 'string') return found(ctx.get('/item/' + v.$bindItem));
    if (has(v, '$each')) return evalEachForm(ctx, v);
    const out = {};
    for (const k of Object.keys(v)) out[k] = evalValue(ctx, v[k]);
    return out;
  } finally {
    ctx.depth--;
  }
}

function found(v) { return v === undefined ? null : v; }

function required(ctx, e, name) {
  if (!has(e, name)) throw new ExprError('BadDirectivePayload');
  return evalValue(ctx, e[name]);
}

function strArg(ctx, e, name) {
  if (!has(e, name)) return '';
  return textOf(evalValue(ctx, e[name]));
}

function evalEachForm(ctx, v) {
  let list = v.$each;
  list = typeof list === 'string' ? ctx.get(refPointer(list)) : evalValue(ctx, list);
  if (!Array.isArray(list)) return [];
  if (!has(v, 'do')) return list;
  return list.map((item, index) => evalValue(ctx.inner(Object.assign({}, ctx.root, { item, index })), v.do));
}

const cmp = {
  eq: (c) => c === 0, ne: (c) => c !== 0, gt: (c) => c > 0, lt: (c) => c < 0, ge: (c) => c >= 0, le: (c) => c <= 0,
};

function compareBytes(a, b) {
  if (a === b) return 0;
  const x = utf8(a), y = utf8(b);
  const n = Math.min(x.length, y.length);
  for (let i = 0; i < n; i++) if (x[i] !== y[i]) return x[i] < y[i] ? -1 : 1;
  return x.length < y.length ? -1 : x.length > y.length ? 1 : 0;
}

function evalCmp(ctx, e, op) {
  const a = required(ctx, e, 'a');
  const b = required(ctx, e, 'b');
  if (typeof a === 'string' && typeof b === 'string') return cmp[op](compareBytes(a, b));
  const x = numberOf(a), y = numberOf(b);
  if (Number.isNaN(x) || Number.isNaN(y)) return op === 'ne';
  return cmp[op](x < y ? -1 : x > y ? 1 : 0);
}

function argsOf(e) {
  if (!Array.isArray(e.args)) throw new ExprError('BadDirectivePayload');
  return e.args;
}

function evalMath(ctx, e) {
  if (typeof e.math !== 'string') throw new ExprError('BadDirectivePayload');
  const a = numberOf(required(ctx, e, 'a'));
  if (e.math === 'negate') return -a;
  const b = numberOf(required(ctx, e, 'b'));
  switch (e.math) {
    case 'add': return a + b;
    case 'subtract': return a - b;
    case 'multiply': return a * b;
    case 'divide': return b === 0 ? null : a / b;
    case 'modulo': {
      if (b === 0) return null;
      const r = a % b;
      return a < 0 ? (r + b) % b : r;
    }
  }
  throw new ExprError('BadDirectivePayload');
}

function aggregateCandidate(v) {
  let d;
  if (typeof v === 'boolean') return v ? 1 : 0;
  if (typeof v === 'number') d = v;
  else if (typeof v === 'string') d = parseNumberText(v);
  else return undefined;
  return Number.isNaN(d) ? undefined : d;
}

function evalAggregate(ctx, e, kind) {
  const arr = required(ctx, e, 'arr');
  if (!Array.isArray(arr)) return kind === 'sum' || kind === 'avg' ? 0 : null;
  const field = typeof e.field === 'string' ? e.field : null;
  let sum = 0, lo = Infinity, hi = -Infinity, count = 0;
  for (const item of arr) {
    let c = item;
    if (field !== null) {
      if (!isObject(item) || !has(item, field)) continue;
      c = item[field];
    }
    const d = aggregateCandidate(c);
    if (d === undefined) continue;
    sum += d; count++;
    lo = Math.min(lo, d); hi = Math.max(hi, d);
  }
  switch (kind) {
    case 'sum': return sum;
    case 'avg': return count === 0 ? 0 : sum / count;
    case 'min': return count === 0 ? null : lo;
    default: return count === 0 ? null : hi;
  }
}

function evalTemplate(ctx, e) {
  if (typeof e.tpl !== 'string') throw new ExprError('BadDirectivePayload');
  const t = e.tpl;
  let out = '';
  for (let i = 0; i < t.length; i++) {
    if (t[i] === '$' && t[i + 1] === '{') {
      const close = t.indexOf('}', i + 2);
      if (close >= 0) {
        const v = ctx.get(t.slice(i + 2, close));
        if (v !== undefined) out += textOf(v);
        i = close;
        continue;
      }
    }
    out += t[i];
  }
  return out;
}

function evalI18n(ctx, e) {
  if (typeof e.key !== 'string') throw new ExprError('BadDirectivePayload');
  const text = ctx.get('/t/' + e.key);
  if (typeof text !== 'string') return e.key;
  if (!isObject(e.params)) return text;
  let out = '';
  for (let i = 0; i < text.length; i++) {
    if (text[i] === '{') {
      const close = text.indexOf('}', i + 1);
      if (close >= 0 && has(e.params, text.slice(i + 1, close))) {
        out += textOf(evalValue(ctx, e.params[text.slice(i + 1, close)]));
        i = close;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

function subject(ctx, e) { return textOf(required(ctx, e, 'value')); }

function offsetArg(ctx, e, name, fallback, len) {
  if (!has(e, name)) return fallback;
  let d;
  try { d = numberOf(evalValue(ctx, e[name])); } catch (err) { return fallback; }
  if (Number.isNaN(d)) return fallback;
  d = Math.trunc(d);
  return d < 0 ? d + len : d;
}

function sliceOf(ctx, e, s) {
  const bytes = utf8(s);
  const len = bytes.length;
  const start = Math.min(Math.max(offsetArg(ctx, e, 'start', 0, len), 0), len);
  const end = Math.min(offsetArg(ctx, e, 'end', len, len), len);
  if (!(end > start)) return '';
  const cont = (i) => i < len && (bytes[i] & 0xc0) === 0x80;
  let b = start, x = end;
  while (cont(b)) b++;
  while (x > b && cont(x)) x--;
  if (x <= b) return '';
  return fromUtf8(bytes.slice(b, x));
}

function readTime(v) {
  if (typeof v === 'boolean' || typeof v === 'number' || typeof v === 'string') {
    const d = numberOf(v);
    return Number.isNaN(d) ? undefined : d;
  }
  return undefined;
}

function unitMs(u) {
  if (u === 'day' || u === 'days') return 86400000;
  if (u === 'hour' || u === 'hours') return 3600000;
  if (u === 'minute' || u === 'minutes') return 60000;
  if (u === 'second' || u === 'seconds') return 1000;
  return 1;
}

function amount(ctx, e, name) {
  if (!has(e, name)) return 0;
  try {
    const t = readTime(evalValue(ctx, e[name]));
    return t === undefined ? 0 : t;
  } catch (err) { return 0; }
}

function evalDate(ctx, e, op) {
  if (op === 'dateDiff') {
    const a = readTime(required(ctx, e, 'a'));
    const b = readTime(required(ctx, e, 'b'));
    if (a === undefined || b === undefined) return null;
    const div = has(e, 'unit') ? unitMs(textOf(evalValue(ctx, e.unit))) : 1;
    return (a - b) / div;
  }
  const t = readTime(required(ctx, e, 'value'));
  if (t === undefined) return null;
  if (op === 'startOf') {
    const u = has(e, 'unit') ? unitMs(textOf(evalValue(ctx, e.unit))) : 1;
    return Math.floor(t / u) * u;
  }
  return t + amount(ctx, e, 'ms') + 1000 * amount(ctx, e, 'seconds') + 60000 * amount(ctx, e, 'minutes') +
    3600000 * amount(ctx, e, 'hours') + 86400000 * amount(ctx, e, 'days');
}

function isoTime(ms) { return new Date(ms).toISOString(); }

function evalNow(ctx, e) {
  if (has(e, 'interval') && typeof e.interval === 'number' && e.interval >= 1) return e;
  let format = ctx.now !== undefined ? 'iso' : 'epoch_ms';
  if (has(e, 'format')) format = typeof e.format === 'string' ? e.format : 'epoch_ms';
  const ms = ctx.nowMs();
  if (format === 'epoch_seconds') return Math.floor(ms / 1000);
  if (format === 'iso') return ctx.now !== undefined ? ctx.now : isoTime(ms);
  return ms;
}

function evalCountdown(ctx, e) {
  const p = required(ctx, e, 'period');
  let period = 30;
  if (typeof p === 'number' && !Number.isNaN(p)) period = Math.trunc(p);
  if (period <= 0) return 0;
  const out = {};
  for (const k of Object.keys(e)) out[k] = k === 'period' ? period : e[k];
  return out;
}

export function humanBytes(v, rate) {
  const units = ['B', 'KB', 'MB', 'GB', 'TB', 'PB'];
  if (!(v >= 0)) v = 0;
  let out;
  let unit = 0;
  if (v < 1024) out = Math.round(v).toFixed(0);
  else {
    while (v >= 1024 && unit < 5) { v /= 1024; unit++; }
    out = (Math.round(v * 10) / 10).toFixed(1);
    if (out.endsWith('.0')) out = out.slice(0, -2);
  }
  return out + ' ' + units[unit] + (rate ? '/s' : '');
}

export function formatCore(kind, v) {
  if (kind === 'bytes') return humanBytes(v, false);
  if (kind === 'rate') return humanBytes(v, true);
  if (kind === 'percent') return (Number.isFinite(v) ? Math.round(v).toFixed(0) : plainNumber(v)) + '%';
  const s = v > 0 ? Math.trunc(Math.min(v, 9.2e18)) : 0;
  const d = Math.floor(s / 86400), h = Math.floor((s % 86400) / 3600), m = Math.floor((s % 3600) / 60), sec = s % 60;
  if (d >= 1) return d + 'd ' + h + 'h';
  if (h > 0) return h + 'h ' + m + 'm';
  if (m > 0) return m + 'm ' + sec + 's';
  return sec + 's';
}

const CORE_FORMATS = new Set(['bytes', 'rate', 'percent', 'duration']);

function evalFormat(ctx, e) {
  const kind = typeof e.kind === 'string' ? e.kind : '';
  if (CORE_FORMATS.has(kind)) {
    const v = numberOf(required(ctx, e, 'value'));
    if (Number.isNaN(v)) return '';
    return formatCore(kind, v);
  }
  const out = {};
  for (const k of Object.keys(e)) out[k] = k === 'value' ? evalValue(ctx, e[k]) : e[k];
  return out;
}

function evalData(ctx, e) {
  if (!ctx.rows) return null;
  if (typeof e.collection !== 'string' || typeof e.field !== 'string') throw new ExprError('BadDirectivePayload');
  const query = {};
  if (isObject(e.where)) query.where = e.where;
  if (has(e, 'orderBy')) query.orderBy = e.orderBy;
  else if (e.latest === true) query.orderBy = [{ field: 'ts', direction: 'desc' }];
  if (has(e, 'limit')) query.limit = e.limit;
  else if (e.latest === true) query.limit = 1;
  const items = ctx.rows(e.collection, query);
  if (!Array.isArray(items) || items.length === 0 || !isObject(items[0])) return null;
  const rec = items[0];
  if (has(rec, 'data')) return isObject(rec.data) ? found(rec.data[e.field]) : null;
  return found(rec[e.field]);
}

function routeParam(ctx, e) {
  if (typeof e.key !== 'string') throw new ExprError('BadDirectivePayload');
  let active = ctx.get('/state/_router/active');
  if (typeof active !== 'string' || active === '') active = 'main';
  const stack = ctx.get('/state/_router/stacks/' + active + '/stack');
  if (!Array.isArray(stack) || stack.length === 0) return null;
  const top = stack[stack.length - 1];
  if (!isObject(top) || !isObject(top.params)) return null;
  return found(top.params[e.key]);
}

function statePath(ctx, e) {
  if (!has(e, 'path')) throw new ExprError('BadDirectivePayload');
  let p = e.path;
  if (typeof p !== 'string') {
    p = evalValue(ctx, p);
    if (typeof p !== 'string') throw new ExprError('BadDirectivePayload');
  }
  return found(ctx.get(p));
}

function logic(ctx, e, isAnd) {
  for (const item of argsOf(e)) {
    const t = truthyCore(evalValue(ctx, item));
    if (isAnd && !t) return false;
    if (!isAnd && t) return true;
  }
  return isAnd;
}

const OPS = {
  state: statePath,
  bind_state: statePath,
  bind_item: (ctx, e) => {
    if (typeof e.field !== 'string') throw new ExprError('BadDirectivePayload');
    return found(ctx.get('/item/' + e.field));
  },
  bind_route_param: routeParam,
  data: evalData,
  now: evalNow,
  countdown: evalCountdown,
  template: evalTemplate,
  if: (ctx, e) => truthyCore(required(ctx, e, 'cond')) ? required(ctx, e, 'then') : has(e, 'else') ? evalValue(ctx, e.else) : null,
  cond: (ctx, e) => {
    if (truthyCore(required(ctx, e, 'cond'))) return required(ctx, e, 'then');
    if (!has(e, 'else')) throw new ExprError('BadDirectivePayload');
    return evalValue(ctx, e.else);
  },
  expr: (ctx, e) => required(ctx, e, 'value'),
  each: (ctx, e) => {
    const arr = required(ctx, e, 'arr');
    if (!Array.isArray(arr)) return [];
    if (!has(e, 'do')) throw new ExprError('BadDirectivePayload');
    return arr.map((item, index) => evalValue(ctx.inner(Object.assign({}, ctx.root, { item, index })), e.do));
  },
  math: evalMath,
  sum: (ctx, e) => evalAggregate(ctx, e, 'sum'),
  avg: (ctx, e) => evalAggregate(ctx, e, 'avg'),
  min: (ctx, e) => evalAggregate(ctx, e, 'min'),
  max: (ctx, e) => evalAggregate(ctx, e, 'max'),
  upper: (ctx, e) => subject(ctx, e).replace(/[a-z]/g, (c) => c.toUpperCase()),
  lower: (ctx, e) => subject(ctx, e).replace(/[A-Z]/g, (c) => c.toLowerCase()),
  trim: (ctx, e) => subject(ctx, e).replace(/^[ \t\n\r]+|[ \t\n\r]+$/g, ''),
  slice: (ctx, e) => sliceOf(ctx, e, subject(ctx, e)),
  replace: (ctx, e) => {
    const s = subject(ctx, e);
    const from = strArg(ctx, e, 'from');
    const to = strArg(ctx, e, 'to');
    return from === '' ? s : s.split(from).join(to);
  },
  split: (ctx, e) => {
    const s = subject(ctx, e);
    const sep = strArg(ctx, e, 'sep');
    return sep === '' ? [s] : s.split(sep);
  },
  dateAdd: (ctx, e) => evalDate(ctx, e, 'dateAdd'),
  dateDiff: (ctx, e) => evalDate(ctx, e, 'dateDiff'),
  startOf: (ctx, e) => evalDate(ctx, e, 'startOf'),
  coalesce: (ctx, e) => {
    for (const item of argsOf(e)) {
      const v = evalValue(ctx, item);
      if (v !== null && v !== undefined && v !== '') return v;
    }
    return null;
  },
  switch: (ctx, e) => {
    const on = required(ctx, e, 'on');
    if (!isObject(e.cases)) throw new ExprError('BadDirectivePayload');
    const name = textOf(on);
    if (has(e.cases, name)) return evalValue(ctx, e.cases[name]);
    if (has(e, 'default')) return evalValue(ctx, e.default);
    return null;
  },
  eq: (ctx, e) => evalCmp(ctx, e, 'eq'),
  ne: (ctx, e) => evalCmp(ctx, e, 'ne'),
  gt: (ctx, e) => evalCmp(ctx, e, 'gt'),
  lt: (ctx, e) => evalCmp(ctx, e, 'lt'),
  ge: (ctx, e) => evalCmp(ctx, e, 'ge'),
  le: (ctx, e) => evalCmp(ctx, e, 'le'),
  not: (ctx, e) => !truthyCore(required(ctx, e, 'value')),
  and: (ctx, e) => logic(ctx, e, true),
  or: (ctx, e) => logic(ctx, e, false),
  concat: (ctx, e) => {
    const results = argsOf(e).map((x) => evalValue(ctx, x));
    if (results.every(Array.isArray)) return [].concat(...results);
    return results.map(textOf).join('');
  },
  i18n: evalI18n,
  merge: (ctx, e) => {
    const out = {};
    for (const item of argsOf(e)) {
      const r = evalValue(ctx, item);
      if (isObject(r)) Object.assign(out, r);
    }
    return out;
  },
  count: (ctx, e) => {
    const v = required(ctx, e, 'value');
    if (typeof v === 'string') return utf8(v).length;
    if (Array.isArray(v)) return v.length;
    if (isObject(v)) return Object.keys(v).length;
    return 0;
  },
  pluralize: (ctx, e) => {
    const n = numberOf(required(ctx, e, 'n'));
    const name = n === 1 ? 'one' : 'other';
    return has(e, name) ? evalValue(ctx, e[name]) : '';
  },
  join: (ctx, e) => {
    const arr = required(ctx, e, 'arr');
    if (!Array.isArray(arr)) return '';
    return arr.map(textOf).join(typeof e.sep === 'string' ? e.sep : ', ');
  },
  format: evalFormat,
};

export const OP_NAMES = Object.keys(OPS);

function dispatch(ctx, op, e) {
  const fn = Object.prototype.hasOwnProperty.call(OPS, op) ? OPS[op] : null;
  if (!fn) throw new ExprError('UnknownDirective');
  return fn(ctx, e);
}

// Evaluates a value against a root. Throws ExprError.
export function evaluate(value, root, opts = {}) {
  return evalValue(new Ctx(root || {}, opts), value);
}

// Whether a value holds anything to evaluate (an op or a template form), at any depth.
export function isDynamic(v) {
  if (v === null || typeof v !== 'object') return false;
  if (Array.isArray(v)) return v.some(isDynamic);
  if (typeof v.op === 'string' || typeof v.$state === 'string' || typeof v.$bindState === 'string' ||
      typeof v.$bindItem === 'string' || has(v, '$each')) return true;
  for (const k of Object.keys(v)) if (isDynamic(v[k])) return true;
  return false;
}
