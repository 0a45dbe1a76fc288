// Which drawn nodes read which state paths, as a tree of path segments, so a change finds the
// nodes that read at, above or below its path without visiting the others.
import { segments } from './json.js';

function node() { return { subs: null, kids: null }; }

export class DepIndex {
  constructor() { this.root = node(); }

  add(path, m) {
    const segs = segments(path);
    if (!segs) return;
    let n = this.root;
    for (const s of segs) {
      if (!n.kids) n.kids = new Map();
      let k = n.kids.get(s);
      if (!k) { k = node(); n.kids.set(s, k); }
      n = k;
    }
    if (!n.subs) n.subs = new Set();
    n.subs.add(m);
  }

  remove(path, m) {
    const segs = segments(path);
    if (!segs) return;
    let n = this.root;
    for (const s of segs) {
      n = n.kids && n.kids.get(s);
      if (!n) return;
    }
    if (n.subs) n.subs.delete(m);
  }

  // The subscribers of a change at path: those at each ancestor and at any depth below it.
  find(path, out = new Set()) {
    const segs = segments(path);
    if (!segs) return out;
    let n = this.root;
    const take = (x) => { if (x.subs) for (const m of x.subs) out.add(m); };
    take(n);
    for (const s of segs) {
      n = n.kids && n.kids.get(s);
      if (!n) return out;
      if (n !== this.root) take(n);
    }
    const below = (x) => { if (x.kids) for (const k of x.kids.values()) { take(k); below(k); } };
    below(n);
    return out;
  }
}
