// The page's runtime: the window's scope and data controller, handlers, toasts, the confirm
// overlay, events from the core and what the host's test reach reads of the page.
import { Scope } from './scope.js';
import { DataController, listKey } from './data.js';
import { Mounted, el } from './render.js';
import { evaluate } from './expr.js';
import { applyClientFormat } from './format.js';
import { isObject, stringify, sortedJson } from './json.js';
import { makeSend, replyOf } from './bridge.js';
import { DepIndex } from './deps.js';

// How long a write of the page waits for the core's event that confirms it; an event with the
// same value after that is someone else's write and is applied.
const ECHO_MS = 3000;

export function localeStrings(manifest, locale) {
  const strings = isObject(manifest) ? manifest.strings : null;
  if (!isObject(strings) || Object.keys(strings).length === 0) return {};
  const def = typeof manifest.default_locale === 'string' ? manifest.default_locale : 'en';
  const lang = String(locale || 'en');
  for (const k of [lang, lang.split('-')[0], def, 'en', 'default']) if (isObject(strings[k])) return strings[k];
  for (const k of Object.keys(strings)) if (isObject(strings[k])) return strings[k];
  return {};
}

export class Runtime {
  constructor(win, pkg) {
    this.win = win;
    this.doc = win.document;
    this.pkg = isObject(pkg) ? pkg : {};
    this.manifest = isObject(this.pkg.manifest) ? this.pkg.manifest : {};
    this.locale = typeof win.__TOVRA_LOCALE === 'string' ? win.__TOVRA_LOCALE : 'en';
    this.send = makeSend(win);
    this.live = new Set();
    this.deps = new DepIndex();
    this.scope = new Scope();
    this.data = new DataController((a, p) => this.send(a, p));
    this.echoes = new Map(); // path -> JSON texts written by the page and not yet echoed
    this.pendingConfirm = null;
    this.resolveOpts = { locale: this.locale, rows: (c, q) => this.rowsFor(c, q) };
    this.paintQueued = false;
    const st = isObject(this.manifest.state) ? this.manifest.state : {};
    this.scope.ns.state = st;
    this.scope.ns.t = localeStrings(this.manifest, this.locale);
    this.scope.listeners.add((path) => this.stateChanged(path));
    this.data.listeners.add((key) => this.dataChanged(key));
    this.scope.mirror = (path, value) => {
      const t = sortedJson(value);
      const list = (this.echoes.get(path) || []).filter((x) => Date.now() - x.at < ECHO_MS);
      list.push({ t, at: Date.now() });
      if (list.length > 64) list.shift();
      this.echoes.set(path, list);
      this.send('setState', { statePath: path, value });
    };
  }

  keyOf(m) { return m.path; }

  dataKey(collection, query) { return listKey(collection, query); }

  // Links open outside, and only for the schemes the host lets out.
  openLink(href) {
    if (typeof href !== 'string' || !/^(https?:|mailto:)/i.test(href.trim())) return;
    const a = this.doc.createElement('a');
    a.href = href.trim();
    a.rel = 'noopener noreferrer';
    a.target = '_blank';
    a.click();
  }

  rowsFor(collection, query) {
    const key = listKey(collection, query);
    if (!this.data.collections.has(key) && !this.data.baseQueries.has(key)) this.data.subscribe(collection, query);
    return this.data.collections.get(key);
  }

  start(ui, container) {
    this.container = container;
    this.overlayLayer = el(this.doc, 'div', 'tv-overlays');
    this.toastLayer = el(this.doc, 'div', 'tv-toasts');
    this.ui = ui;
    this.root = new Mounted(this, ui, this.scope, 'ui', null);
    container.appendChild(this.root.mount());
    container.appendChild(this.overlayLayer);
    this.doc.body.appendChild(this.toastLayer);
    this.drawConfirm();
    this.painted();
  }

  painted() {
    if (this.paintQueued) return;
    this.paintQueued = true;
    const post = () => {
      this.paintQueued = false;
      if (typeof this.win.__tovra_post === 'function') this.win.__tovra_post('tovraLifecycle', { paint: true });
    };
    // Reported once a frame with the new content has been drawn: the animation frame's
    // callback runs before that frame, the task it queues after it.
    if (typeof this.win.requestAnimationFrame === 'function')
      this.win.requestAnimationFrame(() => this.win.setTimeout(post, 0));
    else post();
  }

  stateChanged(path) {
    for (const m of this.deps.find(path)) if (!m.dead) m.changed(path);
    if (path === '/state' || path.startsWith('/state/_ui/_confirm') || '/state/_ui/_confirm'.startsWith(path)) this.drawConfirm();
    this.painted();
  }

  dataChanged(key) {
    for (const m of Array.from(this.live)) {
      if (m.dead || !m.dataKeys || !m.dataKeys.has(key)) continue;
      if (m.onData) m.onData(); else m.refresh();
    }
    this.painted();
  }

  // An event text from the core.
  event(text) {
    const ev = replyOf(text);
    if (!ev) return;
    if (ev.kind === 'state.changed' && typeof ev.path === 'string') {
      const list = this.echoes.get(ev.path);
      const t = sortedJson(ev.value === undefined ? null : ev.value);
      if (list) {
        const now = Date.now();
        const i = list.findIndex((x) => x.t === t && now - x.at < ECHO_MS);
        if (i >= 0) {
          // The core confirming a write of the page: already applied here.
          list.splice(0, i + 1);
          if (list.length === 0) this.echoes.delete(ev.path);
          return;
        }
      }
      this.scope.apply(ev.path, ev.value === undefined ? null : ev.value);
    } else if (ev.kind === 'invalidate') {
      this.data.invalidated(typeof ev.subscription_id === 'number' ? String(ev.subscription_id) : ev.subscription_id);
    }
  }

  // Runs the steps of a handler in order, each with its params resolved in the node's scope.
  async runHandler(handler, scope, origin) {
    const steps = Array.isArray(handler) ? handler : [handler];
    for (const step of steps) {
      if (!isObject(step) || typeof step.action !== 'string') continue;
      let params = {};
      if (step.params !== undefined) {
        try {
          params = applyClientFormat(evaluate(step.params, scope.tree(), { rows: this.resolveOpts.rows }), this.resolveOpts);
        } catch (e) {
          this.toast({ title: 'Action failed', description: e.code || String(e), color: 'danger' });
          return;
        }
      }
      const action = step.action;
      if (action === 'app.toast') { this.toast(isObject(params) ? params : {}); continue; }
      if (action === 'app.confirm') { this.confirm(step.params, params, scope); continue; }
      if (action === 'app.confirm.accept') { await this.acceptConfirm(); continue; }
      if (action === 'app.confirm.dismiss') { this.dismissConfirm(); continue; }
      if (action === 'setState' && isObject(params)) {
        const path = typeof params.statePath === 'string' ? params.statePath : params.path;
        if (typeof path === 'string') { scope.set(path, params.value); continue; }
      }
      const reply = replyOf(await this.send(action, isObject(params) ? params : {}));
      if (reply && reply.ok === false) {
        const err = isObject(reply.error) ? reply.error : {};
        this.toast({ title: stringify(err.message) || 'Action failed', description: stringify(err.code), color: 'danger' });
        return;
      }
    }
  }

  // ---- toasts ----
  toast(params) {
    this.toastCount = (this.toastCount || 0) + 1;
    const p = isObject(params) ? params : {};
    const color = typeof p.color === 'string' ? p.color : 'default';
    const t = el(this.doc, 'div', 'tv-toast tv-tone-' + color);
    t.setAttribute('role', 'status');
    const title = stringify(p.title !== undefined ? p.title : p.message);
    if (title) t.appendChild(el(this.doc, 'div', 'tv-toast-title', title));
    if (p.description !== undefined && stringify(p.description)) t.appendChild(el(this.doc, 'div', 'tv-toast-desc', stringify(p.description)));
    t.setAttribute('data-tovra-key', 'toast');
    t.setAttribute('data-tovra-type', 'Toast');
    this.toastLayer.className = 'tv-toasts tv-toasts-' + (p.position === 'bottom' ? 'bottom' : 'top');
    this.toastLayer.appendChild(t);
    while (this.toastLayer.children.length > 3) this.toastLayer.removeChild(this.toastLayer.firstChild);
    const ms = typeof p.duration === 'number' && p.duration > 0 ? Math.min(p.duration, 60000) : 4000;
    this.win.setTimeout(() => { if (t.parentNode) t.parentNode.removeChild(t); }, ms);
    t.addEventListener('click', () => { if (t.parentNode) t.parentNode.removeChild(t); });
  }

  // ---- confirm overlay, drawn from /state/_ui/_confirm ----
  confirm(raw, params, scope) {
    const p = isObject(params) ? params : {};
    const text = (k, d) => (typeof p[k] === 'string' && p[k] !== '' ? p[k] : d);
    this.pendingConfirm = { onConfirm: isObject(raw) ? raw.onConfirm : undefined, onCancel: isObject(raw) ? raw.onCancel : undefined, scope };
    scope.set('/state/_ui/_confirm', { show: true, title: text('title', ''), description: text('description', ''),
      confirmLabel: text('confirmLabel', 'Confirm'), cancelLabel: text('cancelLabel', 'Cancel'), color: text('color', 'primary') });
  }

  async acceptConfirm() {
    const pending = this.pendingConfirm;
    this.pendingConfirm = null;
    this.scope.set('/state/_ui/_confirm', { show: false });
    if (pending && pending.onConfirm !== undefined && pending.onConfirm !== null) await this.runHandler(pending.onConfirm, pending.scope);
  }

  dismissConfirm() {
    const pending = this.pendingConfirm;
    this.pendingConfirm = null;
    this.scope.set('/state/_ui/_confirm', { show: false });
    if (pending && pending.onCancel) this.runHandler(pending.onCancel, pending.scope);
  }

  // The path of the confirm template's dialog: where the core appends it, as the root's last
  // child (or where the description already holds it); none when the root can hold no children.
  confirmTemplatePath() {
    const ui = this.ui;
    if (!isObject(ui)) return null;
    if (ui.children !== undefined && !Array.isArray(ui.children)) return null;
    const kids = Array.isArray(ui.children) ? ui.children : [];
    let at = kids.findIndex((k) => isObject(k) && k.id === '__tv_confirm');
    if (at < 0) at = kids.length;
    return 'ui.children[' + at + '].children[0]';
  }

  drawConfirm() {
    const st = this.scope.ns.state;
    const c = isObject(st) && isObject(st._ui) && isObject(st._ui._confirm) ? st._ui._confirm : null;
    const shown = c && c.show === true;
    if (!shown) {
      if (this.confirmEl) { this.confirmEl.remove(); this.confirmEl = null; }
      return;
    }
    const sig = sortedJson(c);
    if (this.confirmEl && this.confirmEl.getAttribute('data-sig') === sig) return;
    if (this.confirmEl) this.confirmEl.remove();
    const d = this.doc;
    const back = el(d, 'div', 'tv-backdrop tv-confirm');
    back.setAttribute('data-sig', sig);
    back.setAttribute('data-tovra-key', 'confirm');
    back.setAttribute('data-tovra-type', 'Confirm');
    const box = el(d, 'div', 'tv-dialog');
    box.setAttribute('role', 'alertdialog');
    const title = el(d, 'div', 'tv-dialog-title', stringify(c.title));
    box.appendChild(title);
    const desc = stringify(c.description) ? el(d, 'div', 'tv-dialog-desc', stringify(c.description)) : null;
    if (desc) box.appendChild(desc);
    const row = el(d, 'div', 'tv-dialog-actions');
    const cancel = el(d, 'button', 'tv-button tv-variant-outline', stringify(c.cancelLabel) || 'Cancel');
    const ok = el(d, 'button', 'tv-button tv-variant-solid tv-tone-' + (stringify(c.color) || 'primary'), stringify(c.confirmLabel) || 'Confirm');
    cancel.type = ok.type = 'button';
    cancel.setAttribute('data-tovra-key', 'confirm.cancel');
    ok.setAttribute('data-tovra-key', 'confirm.confirm');
    // The core serves the dialog as a template behind the root's children, whose buttons the
    // snapshot lists: automation finds the card's buttons by those nodes' paths.
    const modal = this.confirmTemplatePath();
    if (modal) {
      cancel.setAttribute('data-tovra-path', modal + '.children[0]');
      ok.setAttribute('data-tovra-path', modal + '.children[1]');
    }
    cancel.addEventListener('click', () => this.dismissConfirm());
    ok.addEventListener('click', () => this.acceptConfirm());
    row.appendChild(cancel);
    row.appendChild(ok);
    box.appendChild(row);
    back.appendChild(box);
    this.doc.body.appendChild(back);
    this.confirmEl = back;
    // What the census reads of the card, in drawing order.
    this.confirmParts = { box, texts: [title, desc, cancel, ok].filter((e) => e) };
    ok.focus();
  }

  // ---- what the test reach reads ----
  census() {
    const out = [];
    const visit = (m) => {
      if (m.dead) return;
      // Rows' own holders are no nodes of the description.
      if (m.synthetic) { for (const k of m.kids) visit(k); return; }
      const e = m.censusEl || m.el;
      let visible = false, frame = [0, 0, 0, 0];
      if (e && e.isConnected) {
        const r = e.getBoundingClientRect();
        frame = [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
        const cs = this.win.getComputedStyle(e);
        visible = e.getClientRects().length > 0 && cs.visibility !== 'hidden' && Number(cs.opacity) > 0 && !e.closest('[hidden],.tv-collapsed');
      }
      const rec = { key: m.key, type: m.type, text: m.texts ? m.texts().filter((t) => t !== '' && t !== undefined && t !== null).join(' ') : '',
        visible, enabled: m.enabled ? m.enabled() : true, frame };
      if (m.icon) rec.icon = m.icon;
      out.push(rec);
      const first = out.length;
      for (const k of m.kids) visit(k);
      // A node that draws no box of its own (a condition) reads as the nodes drawn for it: shown
      // when one of them is, framed by their union.
      if (e && e.isConnected && this.win.getComputedStyle(e).display === 'contents' && !e.closest('[hidden],.tv-collapsed')) {
        const shown = out.slice(first).filter((r) => r.visible);
        if (shown.length > 0) {
          const x0 = Math.min(...shown.map((r) => r.frame[0])), y0 = Math.min(...shown.map((r) => r.frame[1]));
          const x1 = Math.max(...shown.map((r) => r.frame[0] + r.frame[2])), y1 = Math.max(...shown.map((r) => r.frame[1] + r.frame[3]));
          rec.visible = true;
          rec.frame = [x0, y0, x1 - x0, y1 - y0];
        }
      }
    };
    if (this.root) visit(this.root);
    // The host's confirm card, over everything while it asks.
    if (this.confirmEl && this.confirmEl.isConnected && this.confirmParts) {
      const r = this.confirmParts.box.getBoundingClientRect();
      const texts = this.confirmParts.texts.map((e) => e.textContent).filter((t) => t);
      out.push({ key: 'confirm', type: 'Confirm', text: texts.join(' '), visible: true, enabled: true,
        frame: [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)] });
    }
    return out;
  }
}
