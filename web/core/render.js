// Draws nodes of the UI description. Each drawn node is a Mounted: its element, its resolved
// props, the state paths its props read, and its drawn children. A state change refreshes
// only the nodes that read what changed; a node whose resolved props did not change keeps
// its elements (so a field being typed into keeps its focus and caret).
import { evaluate, isDynamic } from './expr.js';
import { applyClientFormat } from './format.js';
import { sortedJson, isObject } from './json.js';
import { touches } from './scope.js';
import { applyClasses } from './classes.js';
import { PROP_KINDS } from './kinds.js';
import { textOf, truthyCore } from './expr.js';
import { parseNumberText } from './json.js';
import { isLive, liveValue, liveInterval } from './live.js';

export const COMPONENTS = Object.create(null);

export function register(table) { Object.assign(COMPONENTS, table); }

const HANDLER = /^on[A-Z]/;

// A resolved value in the kind of its prop, as the core's resolution gives it: texts for text,
// colour and size props, flags, numbers; expressions left to the renderer (a live clock) stay.
export function coerce(v, kind) {
  if (v === null || v === undefined) return v;
  if (typeof v === 'object' && !Array.isArray(v) && typeof v.op === 'string') return v;
  switch (kind) {
    case 'Text': case 'Color': case 'Size':
      return typeof v === 'object' ? JSON.stringify(v) : textOf(v);
    case 'Bool': return truthyCore(v);
    case 'Number': {
      if (typeof v === 'number') return v;
      if (typeof v === 'boolean') return v ? 1 : 0;
      if (typeof v === 'string') { const n = parseNumberText(v); return Number.isNaN(n) ? 0 : n; }
      return 0;
    }
    default: return v;
  }
}

// Text props whose component draws a live value itself, redrawing only its text.
const DRAWS_LIVE = { Text: 'content', Heading: 'content' };

// Replaces the live expressions in a node's text props by their text at the moment ms; the
// shortest redraw period among them (0 when none is live) and the props that were live.
export function liveTexts(type, props, keys, ms) {
  let every = 0;
  const live = [];
  for (const k of keys) {
    const v = props[k];
    if (!isLive(v) || DRAWS_LIVE[type] === k) continue;
    const kind = kindOf(type, k);
    if (kind !== 'Text' && kind !== 'Color' && kind !== 'Size') continue;
    props[k] = liveValue(v, ms);
    live.push(k);
    const p = liveInterval(v);
    every = every === 0 ? p : Math.min(every, p);
  }
  return { every, live };
}

// Changes the texts an element shows of its own (not those of the drawn children in skip) from
// one value to another.
function retext(e, from, to, skip) {
  for (const c of e.childNodes || []) {
    if (skip.has(c)) continue;
    if (typeof c.data === 'string' && !c.tagName) { if (c.data === from) c.data = to; }
    else retext(c, from, to, skip);
  }
}

export function kindOf(type, prop) {
  const row = PROP_KINDS[type];
  if (row && Object.prototype.hasOwnProperty.call(row, prop)) return row[prop];
  // An onX prop the table does not know is taken as a handler.
  return HANDLER.test(prop) ? 'Handler' : 'Text';
}

export function dynamicKeys(raw, type = '') {
  if (!isObject(raw)) return new Set();
  return new Set(Object.keys(raw).filter((k) => kindOf(type, k) !== 'Handler' && isDynamic(raw[k])));
}

// Props resolved against a tree: handlers stay as written (their params are resolved when they
// run); what cannot be evaluated stays raw, as the native renderer keeps the raw props.
export function resolveProps(raw, tree, reads, opts = {}, dynamic = dynamicKeys(raw, opts.type), type = opts.type || '') {
  if (!isObject(raw)) return {};
  const out = {};
  for (const k of Object.keys(raw)) {
    const v = raw[k];
    const kind = kindOf(type, k);
    if (kind === 'Handler') { out[k] = v; continue; }
    if (!dynamic.has(k)) { out[k] = typeof v === 'object' ? v : coerce(v, kind); continue; }
    try {
      out[k] = applyClientFormat(coerce(evaluate(v, tree, { reads, rows: opts.rows }), kind), opts);
    } catch (e) {
      out[k] = v;
    }
  }
  return out;
}

export class Mounted {
  constructor(rt, node, scope, path, parent) {
    this.rt = rt;
    this.node = isObject(node) ? node : { type: '' };
    this.type = typeof this.node.type === 'string' ? this.node.type : '';
    this.scope = scope;
    this.path = path;
    this.parent = parent;
    this.kids = [];
    this.reads = new Set();
    this.watched = new Set(); // paths a component reads itself (a control's bound path)
    this.dataKeys = null;
    this.props = {};
    this.propsText = '';
    this.el = null;
    this.dead = false;
    this.dynKeys = dynamicKeys(this.node.props, this.type);
    this.dynamic = this.dynKeys.size > 0;
    this.onUpdate = null;  // (props) => boolean: true when the component updated itself
    this.onState = null;   // (path) => void: for components that read state themselves
    this.onData = null;    // () => void
    this.texts = null;     // () => [text, ...] for the census
    this.enabled = null;   // () => boolean
    this.icon = null;      // symbol drawn
    this.cleanup = [];
    this.liveTimer = null;
    this.liveEvery = 0;
    this.liveKeys = [];
    this.liveFirst = null; // live prop -> the text first drawn, for nodes changed in place
  }

  get key() { return this.rt.keyOf(this); }

  resolve() {
    const reads = new Set();
    const props = this.dynamic || !this.staticProps
      ? resolveProps(this.node.props, this.dynamic ? this.scope.tree() : {}, reads, this.rt.resolveOpts, this.dynKeys, this.type)
      : this.staticProps;
    if (!this.dynamic) this.staticProps = props;
    else {
      const { every, live } = liveTexts(this.type, props, this.dynKeys, Date.now());
      this.liveKeys = live;
      this.armLive(every);
    }
    this.setReads(reads);
    return props;
  }

  // A node showing a live value in a text prop is resolved again at the value's pace.
  armLive(every) {
    if (every === this.liveEvery) return;
    const win = this.rt.win;
    if (this.liveTimer) win.clearInterval(this.liveTimer);
    this.liveTimer = every > 0 ? win.setInterval(() => this.liveTick(), every) : null;
    this.liveEvery = every;
  }

  // A leaf, or a node that updates itself, is refreshed with the new values. A node with drawn
  // children, or holding the focus, keeps its elements (a field inside stays as it is being
  // typed into): only the texts it shows of its live props change, in the document and in
  // what it reports.
  liveTick() {
    if (this.dead) return;
    const active = this.rt.doc.activeElement;
    const focused = !!(active && this.el && typeof this.el.contains === 'function' && this.el.contains(active));
    if (!focused && (this.onUpdate || this.kids.length === 0)) { this.refresh(); return; }
    const was = this.props;
    const props = this.resolve();
    const skip = new Set(this.kids.map((k) => k.el));
    if (!this.liveFirst) {
      // What the component drew and reports holds the values it was drawn with.
      this.liveFirst = new Map(this.liveKeys.map((k) => [k, was[k]]));
      const base = this.texts;
      if (base) this.texts = () => base().map((t) => { for (const [k, first] of this.liveFirst) if (t === first) return this.props[k]; return t; });
    }
    for (const k of this.liveKeys) {
      if (typeof was[k] === 'string' && was[k] !== props[k] && this.el) retext(this.el, was[k], props[k], skip);
    }
    this.props = Object.assign({}, was, Object.fromEntries(this.liveKeys.map((k) => [k, props[k]])));
    this.propsText = sortedJson(this.props);
  }

  setReads(reads) {
    if (reads.size === this.reads.size) {
      let same = true;
      for (const r of reads) if (!this.reads.has(r)) { same = false; break; }
      if (same) return;
    }
    const idx = this.rt.deps;
    for (const r of this.reads) if (!reads.has(r) && !this.watched.has(r)) idx.remove(r, this);
    for (const r of reads) idx.add(r, this);
    this.reads = reads;
  }

  // A path the component reads itself (a control's bound path, a tab's active value).
  watch(path) {
    this.watched.add(path);
    this.rt.deps.add(path, this);
  }

  unindex() {
    for (const r of this.reads) this.rt.deps.remove(r, this);
    for (const r of this.watched) this.rt.deps.remove(r, this);
  }

  mount() {
    this.props = this.resolve();
    this.propsText = this.dynamic ? sortedJson(this.props) : '';
    this.rt.live.add(this);
    const draw = COMPONENTS[this.type] || COMPONENTS.__unknown;
    let el = draw(this, this.props);
    if (!el) el = this.rt.doc.createElement('div');
    this.decorate(el);
    this.el = el;
    return el;
  }

  // The node's path as the core's snapshot writes it, by which automation presses it: inside a
  // loop's row the row's position follows the loop ("<loop>.item[2].children[0]"), while its
  // key, like the native view's, stays the template's.
  domPath() {
    let p = this.path;
    for (let a = this.parent; a; a = a.parent) {
      const row = a.rowPath;
      if (row && (p === row.from || p.startsWith(row.from + '.'))) p = row.to + p.slice(row.from.length);
    }
    return p;
  }

  decorate(el) {
    if (this.synthetic) return;
    el.setAttribute('data-tovra-key', this.key);
    el.setAttribute('data-tovra-type', this.type);
    el.setAttribute('data-tovra-path', this.domPath());
    // A loop's classes style each node of its rows, drawn again or not.
    if (this.parent && this.parent.loopClasses) applyClasses(el, this.parent.loopClasses);
    if (typeof this.props.className === 'string' && !this.noClasses) applyClasses(el, this.props.className);
  }

  // A state change at path: refresh when this node read something it touches.
  changed(path) {
    if (this.dead) return;
    let hit = false;
    for (const r of this.reads) if (touches(path, r)) { hit = true; break; }
    if (!hit) for (const r of this.watched) if (touches(path, r)) { hit = true; break; }
    if (hit) this.refresh();
    else if (this.onState) this.onState(path);
  }

  refresh() {
    if (this.dead) return;
    // Props without expressions never change.
    if (!this.dynamic) { if (this.onState) this.onState(null); return; }
    const props = this.resolve();
    const text = sortedJson(props);
    if (text === this.propsText) { if (this.onState) this.onState(null); return; }
    this.props = props;
    this.propsText = text;
    if (this.onUpdate && this.onUpdate(props) === true) return;
    this.rebuild();
  }

  rebuild() {
    if (this.dead) return;
    const old = this.el;
    this.destroyKids();
    this.runCleanup();
    this.onUpdate = this.onState = this.onData = this.texts = this.enabled = null;
    this.icon = null;
    this.liveFirst = null;
    this.unindex();
    this.reads = new Set();
    this.watched = new Set();
    this.dataKeys = null;
    this.rt.live.delete(this);
    const el = this.mount();
    if (old && old.parentNode) old.parentNode.replaceChild(el, old);
  }

  // Draws child nodes into a container; returns the Mounted children.
  child(node, container, suffix, scope) {
    const m = new Mounted(this.rt, node, scope || this.scope, this.path + suffix, this);
    this.kids.push(m);
    const el = m.mount();
    if (container) container.appendChild(el);
    return m;
  }

  children(nodes, container, scope) {
    const out = [];
    if (!Array.isArray(nodes)) return out;
    nodes.forEach((n, i) => out.push(this.child(n, container, '.children[' + i + ']', scope)));
    return out;
  }

  removeKid(m) {
    const i = this.kids.indexOf(m);
    if (i >= 0) this.kids.splice(i, 1);
    m.destroy();
    if (m.el && m.el.parentNode) m.el.parentNode.removeChild(m.el);
  }

  destroyKids() {
    for (const k of this.kids) k.destroy();
    this.kids = [];
  }

  runCleanup() {
    for (const f of this.cleanup) { try { f(); } catch (e) { /* a listener already gone */ } }
    this.cleanup = [];
  }

  destroy() {
    if (this.dead) return;
    this.dead = true;
    this.armLive(0);
    this.destroyKids();
    this.runCleanup();
    this.unindex();
    this.rt.live.delete(this);
  }

  // Runs a handler of this node with its scope.
  run(handler, extraScope) {
    if (handler === undefined || handler === null) return Promise.resolve();
    return this.rt.runHandler(handler, extraScope || this.scope, this);
  }

  // Draws from a collection's rows: subscribes, draws now and again at each fetch of them.
  followRows(collection, query, draw, pageSize = null, infinite = false) {
    this.watchData(this.rt.data.keyFor(collection, query, pageSize));
    this.onData = draw;
    this.rt.data.subscribe(collection, query, pageSize, infinite);
    draw();
  }

  watchData(key) {
    if (!this.dataKeys) this.dataKeys = new Set();
    this.dataKeys.add(key);
  }
}

export function el(doc, tag, cls, text) {
  const e = doc.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null && text !== '') e.textContent = text;
  return e;
}
