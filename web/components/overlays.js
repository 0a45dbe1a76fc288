// Modal, Drawer, Menu, Popover and Tooltip: a trigger drawn in place, the overlay drawn on
// demand over the page. Drawers keep their open state at /state/_ui/drawers/<id>.
import { register } from '../core/render.js';
import { el, txt, opt, flag, icon, tone, isObject } from './common.js';

// Without a trigger node a symbol button stands in its place (fallback: its symbol name), as
// natively: a menu's ellipsis, a popover's info symbol.
function trigger(m, onOpen, fallback) {
  const d = m.rt.doc;
  const wrap = el(d, 'span', 'tv-trigger');
  if (isObject(m.node.trigger)) {
    m.child(m.node.trigger, wrap, '.trigger');
    wrap.addEventListener('click', (ev) => { ev.stopPropagation(); onOpen(wrap); }, true);
  } else if (fallback) {
    const b = el(d, 'button', 'tv-button tv-variant-light tv-icon-button');
    b.type = 'button';
    b.appendChild(icon(m, fallback, 16));
    b.addEventListener('click', (ev) => { ev.stopPropagation(); onOpen(wrap); });
    wrap.appendChild(b);
  }
  return wrap;
}

function layer(m, cls, onDismiss) {
  const d = m.rt.doc;
  const back = el(d, 'div', 'tv-backdrop ' + cls);
  back.addEventListener('click', (ev) => { if (ev.target === back && onDismiss) onDismiss(); });
  (m.rt.overlayLayer || d.body).appendChild(back);
  return back;
}

function modal(m, p) {
  const d = m.rt.doc;
  let open = null, kids = [];
  const close = () => { if (!open) return; for (const k of kids) m.removeKid(k); kids = []; open.remove(); open = null; };
  const show = () => {
    if (open) return;
    const dismissable = p.dismissable !== false;
    open = layer(m, 'tv-modal', dismissable ? () => { close(); if (p.onCancel !== undefined) m.run(p.onCancel); } : null);
    const box = el(d, 'div', 'tv-dialog');
    box.setAttribute('role', 'dialog');
    box.setAttribute('data-tovra-key', m.path + '.dialog');
    box.appendChild(el(d, 'div', 'tv-dialog-title', txt(p.title)));
    if (opt(p.description)) box.appendChild(el(d, 'div', 'tv-dialog-desc', opt(p.description)));
    const body = el(d, 'div', 'tv-stack tv-col');
    box.appendChild(body);
    kids = m.children(m.node.children, body);
    if (flag(p.confirm) || p.onConfirm !== undefined) {
      const row = el(d, 'div', 'tv-dialog-actions');
      const cancel = el(d, 'button', 'tv-button tv-variant-outline', txt(p.cancelLabel) || 'Cancel');
      const ok = el(d, 'button', 'tv-button tv-variant-solid tv-tone-' + tone(p.color), txt(p.confirmLabel) || 'Confirm');
      cancel.type = ok.type = 'button';
      // Addressable as the dialog's own buttons under the modal's path, as a tap names them.
      for (const [b, name] of [[cancel, '.cancel'], [ok, '.confirm']]) {
        b.setAttribute('data-tovra-key', m.path + name);
        b.setAttribute('data-tovra-path', m.domPath() + name);
      }
      cancel.addEventListener('click', () => { close(); if (p.onCancel !== undefined) m.run(p.onCancel); });
      ok.addEventListener('click', () => { close(); if (p.onConfirm !== undefined) m.run(p.onConfirm); });
      row.appendChild(cancel);
      row.appendChild(ok);
      box.appendChild(row);
    }
    open.appendChild(box);
  };
  m.cleanup.push(close);
  m.texts = () => (open ? [txt(p.title), opt(p.description)] : []);
  return trigger(m, show);
}

function drawer(m, p) {
  const d = m.rt.doc;
  const id = typeof p.id === 'string' ? p.id : '';
  const path = '/state/_ui/drawers/' + id;
  let open = null, kids = [];
  const isOpen = () => {
    const st = m.scope.root().ns.state;
    return isObject(st) && isObject(st._ui) && isObject(st._ui.drawers) && st._ui.drawers[id] === true;
  };
  const draw = () => {
    if (isOpen() && !open) {
      open = layer(m, 'tv-drawer-layer', p.dismissable !== false ? () => m.scope.set(path, false) : null);
      const panel = el(d, 'div', 'tv-drawer tv-side-' + (['left', 'right', 'top', 'bottom'].includes(p.side) ? p.side : 'right'));
      if (opt(p.title)) panel.appendChild(el(d, 'div', 'tv-dialog-title', opt(p.title)));
      if (opt(p.description)) panel.appendChild(el(d, 'div', 'tv-dialog-desc', opt(p.description)));
      const body = el(d, 'div', 'tv-stack tv-col');
      panel.appendChild(body);
      kids = m.children(m.node.children, body);
      open.appendChild(panel);
    } else if (!isOpen() && open) {
      for (const k of kids) m.removeKid(k);
      kids = [];
      open.remove();
      open = null;
    }
  };
  m.watch(path);
  m.onState = () => draw();
  m.cleanup.push(() => { if (open) open.remove(); });
  const t = trigger(m, () => m.scope.set(path, true));
  draw();
  m.texts = () => (open ? [opt(p.title), opt(p.description)] : []);
  return t;
}

function place(pop, anchor, placement) {
  const r = anchor.getBoundingClientRect();
  pop.style.position = 'fixed';
  const pl = typeof placement === 'string' ? placement : 'bottom';
  if (pl.startsWith('top')) { pop.style.left = r.left + 'px'; pop.style.bottom = (window.innerHeight - r.top + 4) + 'px'; }
  else if (pl.startsWith('right')) { pop.style.left = r.right + 4 + 'px'; pop.style.top = r.top + 'px'; }
  else if (pl.startsWith('left')) { pop.style.right = (window.innerWidth - r.left + 4) + 'px'; pop.style.top = r.top + 'px'; }
  else { pop.style.left = r.left + 'px'; pop.style.top = r.bottom + 4 + 'px'; }
}

function popup(cls, fallback) {
  return (m, p) => {
    const d = m.rt.doc;
    let open = null, kids = [];
    const close = () => { if (!open) return; for (const k of kids) m.removeKid(k); kids = []; open.remove(); open = null; };
    const show = (anchor) => {
      if (open) { close(); return; }
      open = layer(m, 'tv-clear', close);
      const pop = el(d, 'div', cls);
      pop.setAttribute('data-tovra-key', m.path + '.content');
      kids = m.children(m.node.children, pop);
      if (cls === 'tv-menu') pop.addEventListener('click', (ev) => { if (ev.target.closest('.tv-menuitem')) close(); });
      open.appendChild(pop);
      place(pop, anchor, p.placement);
    };
    m.cleanup.push(close);
    return trigger(m, show, p.on === 'context' ? null : fallback);
  };
}

function menuItem(m, p) {
  const d = m.rt.doc;
  if (flag(p.separator)) return el(d, 'hr', 'tv-divider');
  const b = el(d, 'button', 'tv-menuitem' + (flag(p.danger) ? ' tv-fg-danger' : ''));
  b.type = 'button';
  if (typeof p.icon === 'string') b.appendChild(icon(m, p.icon, 14));
  const label = opt(p.label) || '';
  b.appendChild(el(d, 'span', null, label));
  b.disabled = flag(p.disabled);
  b.addEventListener('click', () => { if (!b.disabled && p.onClick !== undefined) m.run(p.onClick); });
  m.texts = () => [label];
  m.enabled = () => !b.disabled;
  return b;
}

function tooltip(m, p) {
  const d = m.rt.doc;
  const e = el(d, 'span', 'tv-tooltip-host');
  m.children(m.node.children, e);
  const tip = el(d, 'span', 'tv-tooltip tv-tip-' + (typeof p.placement === 'string' ? p.placement : 'top'), txt(p.content));
  tip.setAttribute('role', 'tooltip');
  e.appendChild(tip);
  e.setAttribute('title', txt(p.content));
  m.texts = () => [txt(p.content)];
  return e;
}

register({
  Modal: modal,
  Drawer: drawer,
  Menu: popup('tv-menu', 'dots-three'),
  MenuItem: menuItem,
  Popover: popup('tv-popover', 'info'),
  Tooltip: tooltip,
});
