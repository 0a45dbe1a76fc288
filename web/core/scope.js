// The state a window's page reads and writes. The root holds the four namespaces (form,
// settings, state, t) as the core has them for this window; rows and data scopes are child
// scopes that add item, index and aliased data. Writes go to the root, change the local copy
// at once, and are mirrored to the core (once per edit) through the mirror callback.
import { isObject, segments, pointerSet } from './json.js';

const NAMESPACES = ['form', 'settings', 'state', 't'];

export class Scope {
  constructor(parent = null, extra = {}) {
    this.parent = parent;
    this.item = extra.item;
    this.index = extra.index;
    this.data = extra.data || null; // alias -> rows
    if (!parent) {
      this.ns = { form: {}, settings: {}, state: {}, t: {} };
      this.mirror = null;        // (path, value) => void
      this.listeners = new Set(); // (path) => void
    }
  }

  root() {
    let s = this;
    while (s.parent) s = s.parent;
    return s;
  }

  child(extra) { return new Scope(this, extra); }

  // The merged tree expressions see.
  tree() {
    let t;
    if (this.parent) t = Object.assign({}, this.parent.tree());
    else t = { form: this.ns.form, settings: this.ns.settings, state: this.ns.state, t: this.ns.t };
    if (this.item !== undefined) t.item = this.item;
    if (this.index !== undefined) t.index = this.index;
    if (this.data) t.data = Object.assign({}, isObject(t.data) ? t.data : {}, this.data);
    return t;
  }

  // A local write without the mirror (events from the core, snapshots).
  apply(path, value) {
    const r = this.root();
    const segs = segments(path);
    if (!segs || segs.length === 0) return false;
    const [name, ...rest] = segs;
    if (!NAMESPACES.includes(name)) return false;
    r.ns[name] = rest.length === 0 ? (isObject(value) ? value : r.ns[name]) : pointerSet(r.ns[name], rest, value);
    for (const l of r.listeners) l(path);
    return true;
  }

  // A write of the page: local, then mirrored as written.
  set(path, value) {
    if (typeof path !== 'string' || path === '' || path[0] !== '/') return;
    const v = value === undefined ? null : value;
    this.apply(path, v);
    const r = this.root();
    if (r.mirror) r.mirror(path, v);
  }

  replace(name, value) {
    const r = this.root();
    if (!NAMESPACES.includes(name) || !isObject(value)) return;
    r.ns[name] = value;
    for (const l of r.listeners) l('/' + name);
  }
}

// The state path a form control is bound to: "bind" when a non-empty text, else "/form/<name>".
export function bindPath(props) {
  if (typeof props.bind === 'string' && props.bind !== '') return props.bind;
  if (typeof props.name === 'string' && props.name !== '') return '/form/' + props.name;
  return null;
}

// Whether a change at one path can change a value read at another.
export function touches(changed, read) {
  if (changed === read) return true;
  if (read.startsWith(changed) && read[changed.length] === '/') return true;
  if (changed.startsWith(read) && changed[read.length] === '/') return true;
  return false;
}
