// A small stand-in for the document, enough for the page's drawing code to run under Node:
// elements with children, attributes, classes, styles, listeners and text.
class Node_ {
  constructor(doc) { this.ownerDocument = doc; this.parentNode = null; this.childNodes = []; }
  get firstChild() { return this.childNodes[0] || null; }
  get nextSibling() {
    if (!this.parentNode) return null;
    const s = this.parentNode.childNodes;
    return s[s.indexOf(this) + 1] || null;
  }
  get isConnected() { let n = this; while (n.parentNode) n = n.parentNode; return n === this.ownerDocument; }
  appendChild(c) {
    if (c.isFragment) { for (const k of c.childNodes.slice()) this.appendChild(k); return c; }
    if (c.parentNode) c.parentNode.removeChild(c);
    c.parentNode = this;
    this.childNodes.push(c);
    return c;
  }
  insertBefore(c, ref) {
    if (!ref) return this.appendChild(c);
    if (c.parentNode) c.parentNode.removeChild(c);
    c.parentNode = this;
    this.childNodes.splice(this.childNodes.indexOf(ref), 0, c);
    return c;
  }
  removeChild(c) {
    const i = this.childNodes.indexOf(c);
    if (i >= 0) this.childNodes.splice(i, 1);
    c.parentNode = null;
    return c;
  }
  replaceChild(n, old) { this.insertBefore(n, old); this.removeChild(old); return old; }
  remove() { if (this.parentNode) this.parentNode.removeChild(this); }
  get textContent() { return this.childNodes.map((c) => c.textContent).join(''); }
  set textContent(t) { for (const c of this.childNodes) c.parentNode = null; this.childNodes = []; if (t !== '') this.appendChild(this.ownerDocument.createTextNode(String(t))); }
}

class Text_ extends Node_ {
  constructor(doc, t) { super(doc); this.data = t; }
  get textContent() { return this.data; }
  set textContent(t) { this.data = String(t); }
}

class Element_ extends Node_ {
  constructor(doc, tag) {
    super(doc);
    this.tagName = tag.toUpperCase();
    this.attributes = new Map();
    this.listeners = {};
    const cls = new Set();
    this.classList = {
      add: (...c) => c.forEach((x) => cls.add(x)), remove: (...c) => c.forEach((x) => cls.delete(x)),
      toggle: (c, on) => { if (on === undefined ? !cls.has(c) : on) cls.add(c); else cls.delete(c); },
      contains: (c) => cls.has(c),
    };
    this._cls = cls;
    const style = {};
    style.setProperty = (k, v) => { style[k] = v; };
    this.style = style;
    this.hidden = false;
    this.value = '';
    this.disabled = false;
  }
  get className() { return [...this._cls].join(' '); }
  set className(v) { this._cls.clear(); String(v).split(/\s+/).filter(Boolean).forEach((c) => this._cls.add(c)); }
  get children() { return this.childNodes.filter((c) => c instanceof Element_); }
  setAttribute(k, v) { this.attributes.set(k, String(v)); }
  getAttribute(k) { return this.attributes.has(k) ? this.attributes.get(k) : null; }
  removeAttribute(k) { this.attributes.delete(k); }
  addEventListener(t, f) { (this.listeners[t] = this.listeners[t] || []).push(f); }
  dispatch(t, ev = {}) { for (const f of this.listeners[t] || []) f(Object.assign({ target: this, preventDefault() {}, stopPropagation() {} }, ev)); }
  click() { if (!this.disabled) this.dispatch('click'); }
  focus() { this.ownerDocument.activeElement = this; }
  closest() { return null; }
  getBoundingClientRect() { return { left: 0, top: 0, width: 10, height: 10 }; }
  getClientRects() { return this.isConnected ? [1] : []; }
  querySelectorAll(sel) {
    const m = /^\[([\w-]+)="(.*)"\]$/.exec(sel);
    const out = [];
    const walk = (n) => { for (const c of n.childNodes) if (c instanceof Element_) { if (!m || c.getAttribute(m[1]) === m[2]) out.push(c); walk(c); } };
    walk(this);
    return out;
  }
  querySelector(sel) { return this.querySelectorAll(sel)[0] || null; }
}

export function fakeDocument() {
  const doc = new Node_(null);
  doc.ownerDocument = doc;
  doc.createElement = (t) => new Element_(doc, t);
  doc.createElementNS = (ns, t) => new Element_(doc, t);
  doc.createTextNode = (t) => new Text_(doc, t);
  doc.createDocumentFragment = () => { const f = new Element_(doc, '#fragment'); f.isFragment = true; return f; };
  doc.body = doc.createElement('body');
  doc.appendChild(doc.body);
  doc.activeElement = null;
  doc.querySelectorAll = (s) => doc.body.querySelectorAll(s);
  doc.querySelector = (s) => doc.body.querySelector(s);
  const win = { document: doc, getComputedStyle: () => ({ visibility: 'visible', opacity: '1' }), setTimeout: () => 0, setInterval: () => 0, clearInterval() {}, posts: 0 };
  win.__tovra_post = () => { win.posts += 1; };
  doc.defaultView = win;
  return win;
}
