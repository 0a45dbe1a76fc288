// Containers and navigation: stacks, grid, page, section, card, router with pushes and sheets,
// tabs in their three forms, accordion, show and breadcrumb.
import { register } from '../core/render.js';
import { el, txt, opt, flag, num, icon, isObject } from './common.js';
import { truthy } from '../core/json.js';

function stack(dir) {
  return (m, p) => {
    const e = el(m.rt.doc, 'div', 'tv-stack tv-' + dir);
    if (typeof p.gap === 'number') e.style.gap = p.gap + 'px';
    const align = { start: 'flex-start', end: 'flex-end', center: 'center', stretch: 'stretch', baseline: 'baseline' }[p.align];
    if (align) e.style.alignItems = align;
    const justify = { start: 'flex-start', end: 'flex-end', center: 'center', between: 'space-between', around: 'space-around', evenly: 'space-evenly' }[p.justify];
    if (justify) e.style.justifyContent = justify;
    m.children(m.node.children, e);
    return e;
  };
}

function titled(cls) {
  return (m, p) => {
    const d = m.rt.doc;
    const e = el(d, 'section', cls);
    const title = opt(p.title), desc = opt(p.description);
    if (title) e.appendChild(el(d, 'div', 'tv-title', title));
    if (desc) e.appendChild(el(d, 'div', 'tv-desc', desc));
    const body = el(d, 'div', 'tv-stack tv-col tv-body');
    e.appendChild(body);
    m.children(m.node.children, body);
    m.texts = () => [title, desc];
    return e;
  };
}

function page(m, p) {
  const d = m.rt.doc;
  const e = el(d, 'div', 'tv-page');
  const title = opt(p.title);
  // Inside a router the title goes to the router's bar.
  const inRouter = m.parent && m.parent.type === 'Router' && !m.parent.mountingSheet;
  if (title && !inRouter) e.appendChild(el(d, 'h1', 'tv-page-title', title));
  const body = el(d, 'div', 'tv-stack tv-col tv-page-body');
  e.appendChild(body);
  m.children(m.node.children, body);
  m.texts = () => [title];
  if (p.onEnter) m.run(p.onEnter);
  m.cleanup.push(() => { if (p.onLeave) m.run(p.onLeave); });
  return e;
}

function routerStack(state) {
  const r = isObject(state) && isObject(state._router) ? state._router : {};
  const active = typeof r.active === 'string' && r.active !== '' ? r.active : 'main';
  const s = isObject(r.stacks) && isObject(r.stacks[active]) ? r.stacks[active].stack : null;
  if (!Array.isArray(s) || !s.every(isObject)) return [];
  return s.filter((x) => typeof x.path === 'string').map((x) => ({ path: x.path, id: typeof x.id === 'string' ? x.id : x.path }));
}

function router(m, p) {
  const d = m.rt.doc;
  const e = el(d, 'div', 'tv-router');
  const pages = new Map();
  (m.node.children || []).forEach((c, i) => {
    const path = isObject(c) && isObject(c.props) ? c.props.path : undefined;
    if (typeof path === 'string' && path !== '' && !pages.has(path)) pages.set(path, [c, i]);
  });
  const initial = typeof p.initial === 'string' ? p.initial : '/';
  let shownSig = null;
  const draw = () => {
    const entries = routerStack(m.scope.root().ns.state).filter((x) => pages.has(x.path));
    const push = [], sheets = [];
    for (const x of entries) {
      const pr = pages.get(x.path)[0].props || {};
      const pres = typeof pr.presentation === 'string' ? pr.presentation : 'push';
      if (pres === 'sheet' || pres === 'fullScreen' || pres === 'fullscreen') sheets.push(x); else if (sheets.length === 0) push.push(x); else sheets.push(x);
    }
    const base = push.length ? push[push.length - 1] : null;
    const basePath = base ? base.path : initial;
    const top = sheets.length ? sheets[sheets.length - 1] : null;
    const sig = (base ? base.id : '#' + basePath) + '|' + (top ? top.id : '') + '|' + entries.length;
    if (sig === shownSig) return;
    shownSig = sig;
    m.destroyKids();
    e.textContent = '';
    const baseNode = pages.has(basePath) ? pages.get(basePath)[0] : null;
    const baseTitle = baseNode && isObject(baseNode.props) && typeof baseNode.props.title === 'string' ? baseNode.props.title : '';
    if (push.length > 0 || baseTitle) {
      const bar = el(d, 'div', 'tv-router-bar');
      const back = el(d, 'button', 'tv-button tv-variant-ghost tv-back');
      back.type = 'button';
      back.appendChild(icon(m, 'chevron-left', 16));
      back.appendChild(d.createTextNode(' Back'));
      back.setAttribute('data-tovra-key', m.path + '.back');
      back.addEventListener('click', () => m.run({ action: 'router.pop' }));
      if (push.length > 0) bar.appendChild(back);
      if (baseTitle) bar.appendChild(el(d, 'span', 'tv-router-title', baseTitle));
      e.appendChild(bar);
    }
    if (!pages.has(basePath)) {
      e.appendChild(el(d, 'div', 'tv-error-text', "Router: no root page (initial='" + initial + "')"));
    } else {
      const [node, i] = pages.get(basePath);
      m.child(node, e, '.children[' + i + ']');
    }
    if (top) {
      const [node, i] = pages.get(top.path);
      const back = el(d, 'div', 'tv-backdrop tv-sheet-backdrop');
      const sheet = el(d, 'div', 'tv-sheet');
      const pr = node.props || {};
      if (pr.dismissable !== false) back.addEventListener('click', (ev) => { if (ev.target === back) m.run({ action: 'router.pop' }); });
      back.appendChild(sheet);
      m.mountingSheet = true;
      m.child(node, sheet, '.children[' + i + ']');
      m.mountingSheet = false;
      e.appendChild(back);
    }
  };
  m.watch('/state/_router');
  m.onState = () => draw();
  m.onUpdate = () => { draw(); return true; };
  draw();
  return e;
}

function tabs(m, p) {
  const d = m.rt.doc;
  const id = typeof p.id === 'string' ? p.id : '';
  const position = p.position === 'bottom' ? 'bottom' : p.position === 'toolbar' ? 'toolbar' : 'top';
  const e = el(d, 'div', 'tv-tabs tv-tabs-' + position);
  const bar = el(d, 'div', position === 'bottom' ? 'tv-tabbar' : 'tv-segmented tv-tablist');
  bar.setAttribute('role', 'tablist');
  const panels = el(d, 'div', 'tv-tabpanels');
  const tabs = [];
  (m.node.children || []).forEach((c, i) => {
    if (!isObject(c) || c.type !== 'Tab') return;
    const tm = m.child(c, null, '.children[' + i + ']');
    const tp = tm.props;
    if (typeof tp.value !== 'string') { m.removeKid(tm); return; }
    tabs.push({ m: tm, value: tp.value });
  });
  const active = () => {
    const st = m.scope.root().ns.state;
    const v = isObject(st) && isObject(st._ui) && isObject(st._ui.tabs) ? st._ui.tabs[id] : undefined;
    return typeof v === 'string' && v !== '' ? v : (typeof p.defaultValue === 'string' ? p.defaultValue : '');
  };
  for (const t of tabs) {
    const tp = t.m.props;
    const b = el(d, 'button', 'tv-tab');
    b.type = 'button';
    b.setAttribute('role', 'tab');
    if (typeof tp.icon === 'string') b.appendChild(icon(t.m, tp.icon, position === 'bottom' ? 20 : 14));
    const label = typeof tp.label === 'string' ? tp.label : tp.value;
    const labelEl = el(d, 'span', 'tv-tab-label', label);
    const badgeEl = el(d, 'span', 'tv-tab-badge');
    b.appendChild(labelEl);
    b.appendChild(badgeEl);
    const setBadge = (v) => { const t = v === undefined ? '' : txt(v); badgeEl.textContent = t; badgeEl.hidden = !t; return t; };
    let badge = setBadge(tp.badge);
    b.setAttribute('data-tovra-key', t.m.path + '.button');
    b.addEventListener('click', () => m.scope.set('/state/_ui/tabs/' + id, t.value));
    bar.appendChild(b);
    t.button = b;
    // A tab is seen as its header, and pressed there; its panel shows only while it is active.
    t.m.censusEl = b;
    b.setAttribute('data-tovra-path', t.m.domPath());
    if (t.m.el) t.m.el.removeAttribute('data-tovra-path');
    let shownLabel = label;
    t.m.texts = () => [shownLabel, badge];
    // A tab whose label or badge follows the state updates its button; its panel's nodes
    // refresh themselves.
    t.m.onUpdate = (np) => {
      if (np.value !== t.value) return false;
      shownLabel = typeof np.label === 'string' ? np.label : np.value;
      labelEl.textContent = shownLabel;
      badge = setBadge(np.badge);
      return true;
    };
    panels.appendChild(t.m.el);
  }
  const show = () => {
    const a = active();
    for (const t of tabs) {
      const on = t.value === a;
      t.button.classList.toggle('tv-active', on);
      t.button.setAttribute('aria-selected', on ? 'true' : 'false');
      t.m.el.hidden = !on;
    }
  };
  if (position === 'bottom') { e.appendChild(panels); e.appendChild(bar); } else { e.appendChild(bar); e.appendChild(panels); }
  m.watch('/state/_ui/tabs/' + id);
  m.onState = () => show();
  show();
  return e;
}

function tab(m) {
  const e = el(m.rt.doc, 'div', 'tv-stack tv-col tv-tabpanel');
  e.setAttribute('role', 'tabpanel');
  m.children(m.node.children, e);
  return e;
}

function accordion(m, p) {
  const d = m.rt.doc;
  const id = typeof p.id === 'string' ? p.id : '';
  const e = el(d, 'div', 'tv-accordion');
  const items = [];
  (m.node.children || []).forEach((c, i) => {
    if (!isObject(c) || c.type !== 'AccordionItem') return;
    const im = m.child(c, e, '.children[' + i + ']');
    items.push(im);
  });
  const valueOf = (im, i) => (typeof im.props.value === 'string' ? im.props.value : 'item-' + i);
  const openSet = () => {
    const st = m.scope.root().ns.state;
    const v = isObject(st) && isObject(st._ui) && isObject(st._ui.accordion) ? st._ui.accordion[id] : undefined;
    if (Array.isArray(v)) return v.filter((x) => typeof x === 'string');
    if (typeof v === 'string') return [v];
    return Array.isArray(p.defaultOpen) && p.defaultOpen.every((x) => typeof x === 'string') ? p.defaultOpen : [];
  };
  const show = () => {
    const open = openSet();
    items.forEach((im, i) => im.setOpen && im.setOpen(open.includes(valueOf(im, i))));
  };
  items.forEach((im, i) => {
    im.toggle = () => {
      const v = valueOf(im, i);
      let open = openSet();
      if (open.includes(v)) open = open.filter((x) => x !== v);
      else open = flag(p.openMultiple) ? open.concat([v]) : [v];
      m.scope.set('/state/_ui/accordion/' + id, open);
    };
  });
  m.watch('/state/_ui/accordion/' + id);
  m.onState = () => show();
  show();
  return e;
}

function accordionItem(m, p) {
  const d = m.rt.doc;
  const e = el(d, 'div', 'tv-accordion-item');
  const head = el(d, 'button', 'tv-accordion-header');
  head.type = 'button';
  if (typeof p.icon === 'string') head.appendChild(icon(m, p.icon, 16));
  const header = txt(p.header);
  head.appendChild(el(d, 'span', 'tv-grow', header));
  const chevron = icon(m, 'chevron-down', 14, 'tv-chevron');
  head.appendChild(chevron);
  const disabled = flag(p.disabled);
  head.disabled = disabled;
  const body = el(d, 'div', 'tv-stack tv-col tv-accordion-body');
  body.hidden = true;
  e.appendChild(head);
  e.appendChild(body);
  m.children(m.node.children, body);
  head.addEventListener('click', () => { if (!disabled && m.toggle) m.toggle(); });
  m.setOpen = (on) => { body.hidden = !on; e.classList.toggle('tv-open', on); head.setAttribute('aria-expanded', on ? 'true' : 'false'); };
  m.texts = () => [header];
  m.enabled = () => !disabled;
  return e;
}

function show(m, p) {
  const d = m.rt.doc;
  const e = el(d, 'div', 'tv-show');
  // The core's resolution makes both flags booleans; "when" decides when present.
  const raw = isObject(m.node.props) ? m.node.props : {};
  const has = (k) => Object.prototype.hasOwnProperty.call(raw, k) && raw[k] !== null;
  const on = has('when') ? truthy(p.when) : has('unless') ? !truthy(p.unless) : true;
  if (on) m.children(m.node.children, e);
  else if (isObject(m.node.fallback)) m.child(m.node.fallback, e, '.fallback');
  e.style.display = 'contents';
  return e;
}

function breadcrumb(m, p) {
  const d = m.rt.doc;
  const e = el(d, 'nav', 'tv-breadcrumb');
  const sep = typeof p.separator === 'string' ? p.separator : '/';
  (m.node.children || []).forEach((c, i) => {
    if (i > 0) e.appendChild(el(d, 'span', 'tv-breadcrumb-sep', sep));
    m.child(c, e, '.children[' + i + ']');
  });
  m.texts = () => ((m.node.children || []).length > 1 ? [sep] : []);
  return e;
}

function breadcrumbItem(m, p) {
  const d = m.rt.doc;
  const label = txt(p.label);
  const clickable = p.onClick !== undefined || typeof p.href === 'string';
  const e = el(d, clickable ? 'button' : 'span', 'tv-breadcrumb-item' + (clickable ? ' tv-linklike' : ''));
  if (clickable) e.type = 'button';
  if (typeof p.icon === 'string') e.appendChild(icon(m, p.icon, 14));
  e.appendChild(d.createTextNode(label));
  if (clickable) e.addEventListener('click', () => { if (p.onClick !== undefined) m.run(p.onClick); else m.rt.openLink(p.href); });
  m.texts = () => [label];
  return e;
}

function grid(m, p) {
  const e = el(m.rt.doc, 'div', 'tv-grid');
  const cols = Math.max(1, Math.trunc(num(p.cols, 2)) || 2);
  e.style.gridTemplateColumns = 'repeat(' + cols + ', minmax(0, 1fr))';
  if (typeof p.gap === 'number') e.style.gap = p.gap + 'px';
  m.children(m.node.children, e);
  return e;
}

function spacer(m, p) {
  const e = el(m.rt.doc, 'div', 'tv-spacer');
  const sizes = { xs: 4, sm: 8, md: 16, lg: 24, xl: 32 };
  if (typeof p.size === 'string' && sizes[p.size]) { e.style.flex = '0 0 ' + sizes[p.size] + 'px'; }
  return e;
}

// A tray's label and menu belong to its menu-bar icon, which the host draws; the page is the
// tray's popover and draws that slot alone.
function trayContainer(cls, slots = ['label', 'menu', 'popover']) {
  return (m) => {
    const e = el(m.rt.doc, 'div', 'tv-stack tv-col ' + cls);
    m.children(m.node.children, e);
    for (const slot of slots) if (isObject(m.node[slot])) m.child(m.node[slot], e, '.' + slot);
    return e;
  };
}

function trayMenuItem(m, p) {
  const label = txt(p.label);
  const e = el(m.rt.doc, 'div', 'tv-menuitem', label);
  m.texts = () => [label];
  return e;
}

register({
  Page: page,
  Router: router,
  Section: titled('tv-section'),
  Card: titled('tv-card'),
  DataForm: stack('col'),
  HStack: stack('row'),
  VStack: stack('col'),
  Grid: grid,
  Spacer: spacer,
  Divider: (m) => el(m.rt.doc, 'hr', 'tv-divider'),
  Tabs: tabs,
  Tab: tab,
  Accordion: accordion,
  AccordionItem: accordionItem,
  Show: show,
  Breadcrumb: breadcrumb,
  BreadcrumbItem: breadcrumbItem,
  Tray: trayContainer('tv-tray', ['popover']),
  TrayLabel: trayContainer('tv-tray-label'),
  TrayPopover: trayContainer('tv-tray-popover'),
  TrayMenu: trayContainer('tv-tray-menu'),
  TrayMenuItem: trayMenuItem,
  __unknown: (m) => el(m.rt.doc, 'div', 'tv-unknown'),
});
