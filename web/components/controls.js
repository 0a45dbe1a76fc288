// Buttons and form controls. A control bound to a path (its "bind", else "/form/<name>") shows
// the value there and writes each edit once; a refresh never replaces the element being typed
// into, so its focus and caret stay.
import { register } from '../core/render.js';
import { bindPath } from '../core/scope.js';
import { pointerGet, truthy, toNumber } from '../core/json.js';
import { el, txt, opt, flag, num, icon, symbolIcon, shell, sizeClass, tone, isObject, stringify } from './common.js';

function bound(m, p) {
  const path = bindPath(p);
  if (path) m.watch(path);
  return path;
}
const readAt = (m, path) => (path ? pointerGet(m.scope.tree(), path) : undefined);

function button(m, p) {
  const d = m.rt.doc;
  const variant = typeof p.variant === 'string' ? p.variant : 'solid';
  const b = el(d, 'button', 'tv-button tv-variant-' + variant + ' tv-tone-' + tone(p.color) + ' ' + sizeClass(p.size));
  b.type = 'button';
  const label = opt(p.label) || '';
  const lead = typeof p.leftIcon === 'string' ? p.leftIcon : typeof p.icon === 'string' ? p.icon : null;
  if (flag(p.loading)) b.appendChild(el(d, 'span', 'tv-spinner'));
  else if (lead) b.appendChild(icon(m, lead, 14));
  if (label) b.appendChild(el(d, 'span', null, label));
  if (typeof p.rightIcon === 'string') b.appendChild(icon(m, p.rightIcon, 14));
  const disabled = flag(p.disabled) || flag(p.loading);
  b.disabled = disabled;
  if (flag(p.pressed)) b.classList.add('tv-pressed');
  b.addEventListener('click', () => { if (!b.disabled && p.onClick !== undefined) m.run(p.onClick); });
  m.texts = () => [label];
  m.enabled = () => !disabled;
  return b;
}

function link(m, p) {
  const d = m.rt.doc;
  const a = el(d, 'a', 'tv-link');
  const label = txt(p.label);
  const external = typeof p.href === 'string' && /^https?:\/\//.test(p.href);
  if (typeof p.icon === 'string' && !external) a.appendChild(icon(m, p.icon, 14));
  a.appendChild(d.createTextNode(label));
  if (external) a.appendChild(symbolIcon(m, 'arrow.up.right', 12, 'tv-link-arrow'));
  a.href = '#';
  a.addEventListener('click', (ev) => {
    ev.preventDefault();
    if (p.onClick !== undefined) m.run(p.onClick);
    else if (typeof p.href === 'string') m.rt.openLink(p.href);
  });
  m.texts = () => [label];
  return a;
}

function textField(multiline) {
  return (m, p) => {
    const d = m.rt.doc;
    const path = bound(m, p);
    const type = typeof p.type === 'string' ? p.type : 'text';
    const f = el(d, multiline ? 'textarea' : 'input', 'tv-input ' + sizeClass(p.size));
    if (!multiline) f.type = ['password', 'email', 'number', 'url', 'tel', 'search'].includes(type) ? (type === 'number' ? 'text' : type) : 'text';
    if (multiline) f.rows = Math.max(1, Math.trunc(num(p.rows, 3)));
    const placeholder = opt(p.placeholder) || '';
    f.placeholder = placeholder;
    f.disabled = !path;
    const label = opt(p.label) || '';
    let control = f;
    if (!multiline && (p.prefix || p.suffix)) {
      control = el(d, 'div', 'tv-affix');
      if (p.prefix) control.appendChild(el(d, 'span', 'tv-affix-part', txt(p.prefix)));
      control.appendChild(f);
      if (p.suffix) control.appendChild(el(d, 'span', 'tv-affix-part', txt(p.suffix)));
    }
    const wrap = shell(m, label, opt(p.error), control);
    if (flag(p.required)) wrap.classList.add('tv-required');
    const show = () => {
      const v = txt(readAt(m, path));
      if (f.value !== v) f.value = v;
    };
    show();
    f.addEventListener('input', () => { if (path) m.scope.set(path, f.value); });
    if (multiline && flag(p.autoResize)) f.addEventListener('input', () => { f.style.height = 'auto'; f.style.height = f.scrollHeight + 'px'; });
    m.onUpdate = (np) => {
      if (bindPath(np) !== path || np.type !== p.type || opt(np.label) !== opt(p.label)) return false;
      f.placeholder = opt(np.placeholder) || '';
      wrap.setError(opt(np.error));
      show();
      return true;
    };
    m.onState = () => show();
    m.texts = () => [label, placeholder, type === 'password' && f.value ? '[hidden]' : f.value, opt(p.error)];
    m.enabled = () => !f.disabled;
    return wrap;
  };
}

function toggle(kind) {
  return (m, p) => {
    const d = m.rt.doc;
    const path = bound(m, p);
    const e = el(d, 'label', 'tv-toggle tv-' + kind);
    const box = el(d, 'input');
    box.type = 'checkbox';
    if (kind === 'switch') box.setAttribute('role', 'switch');
    const disabled = flag(p.disabled) || !path;
    box.disabled = disabled;
    e.appendChild(box);
    if (kind === 'switch') e.appendChild(el(d, 'span', 'tv-switch-track'));
    const label = opt(p.label) || '';
    e.appendChild(el(d, 'span', 'tv-toggle-label', label));
    const show = () => { box.checked = path ? truthy(readAt(m, path)) : flag(p.checked); };
    show();
    box.addEventListener('change', () => { if (path) m.scope.set(path, box.checked); });
    m.onState = () => show();
    m.texts = () => [label];
    m.enabled = () => !disabled;
    return e;
  };
}

// Options of a select: its Option children, or the rows of its collection.
function optionsOf(m, p) {
  if (typeof p.collection === 'string' && p.collection !== '') {
    const rows = m.rt.data.items(p.collection, isObject(p.optionQuery) ? p.optionQuery : undefined);
    const vk = typeof p.optionValue === 'string' && p.optionValue ? p.optionValue : 'id';
    const lk = typeof p.optionLabel === 'string' && p.optionLabel ? p.optionLabel : 'label';
    return rows.map((r) => ({ value: txt(isObject(r) ? r[vk] : r), label: txt(isObject(r) ? r[lk] : r) }));
  }
  const out = [];
  for (const c of m.node.children || []) {
    if (!isObject(c) || c.type !== 'Option') continue;
    const cp = isObject(c.props) ? c.props : {};
    const v = txt(cp.value);
    out.push({ value: v, label: cp.label !== undefined ? txt(cp.label) : v });
  }
  return out;
}

function subscribeOptions(m, p) {
  if (typeof p.collection === 'string' && p.collection !== '') {
    const q = isObject(p.optionQuery) ? p.optionQuery : undefined;
    m.watchData(m.rt.dataKey(p.collection, q));
    m.rt.data.subscribe(p.collection, q);
  }
}

function select(m, p) {
  const d = m.rt.doc;
  const path = bound(m, p);
  subscribeOptions(m, p);
  const multi = flag(p.multi);
  const s = el(d, 'select', 'tv-input tv-select ' + sizeClass(p.size));
  s.multiple = multi;
  s.disabled = !path;
  const placeholder = opt(p.placeholder) || '';
  const label = opt(p.label) || '';
  const fill = () => {
    const opts = optionsOf(m, p);
    s.textContent = '';
    // The placeholder entry stands for an empty value; without one, no entry is selected.
    if (!multi && placeholder) {
      const none = el(d, 'option', 'tv-placeholder-option', placeholder);
      none.value = '';
      s.appendChild(none);
    }
    for (const o of opts) {
      const oe = el(d, 'option', null, o.label);
      oe.value = o.value;
      s.appendChild(oe);
    }
    show();
  };
  const show = () => {
    const v = readAt(m, path);
    if (multi) {
      const vs = Array.isArray(v) ? v.map(txt) : [];
      for (const o of s.options) o.selected = vs.includes(o.value);
    } else {
      const want = txt(v);
      if (Array.from(s.options).some((o) => o.value === want)) { if (s.value !== want) s.value = want; }
      else s.selectedIndex = -1;
    }
  };
  s.addEventListener('change', () => {
    if (!path) return;
    if (multi) m.scope.set(path, Array.from(s.selectedOptions).map((o) => o.value));
    else m.scope.set(path, s.value);
  });
  fill();
  m.onData = fill;
  m.onState = show;
  const wrap = shell(m, label, opt(p.error), s);
  m.texts = () => {
    const sel = Array.from(s.selectedOptions).filter((o) => o.value !== '').map((o) => o.textContent);
    return [label, sel.length ? sel.join(', ') : placeholder];
  };
  m.enabled = () => !s.disabled;
  return wrap;
}

// The choices whose label holds the query, case-insensitively; all of them for an empty query.
export function comboHits(choices, query) {
  const q = String(query || '').toLocaleLowerCase();
  return q ? choices.filter((o) => o.label.toLocaleLowerCase().includes(q)) : choices;
}

// Closed, the field shows the picked choice's label (the query when none is picked); open, it
// shows the query, which only filters the list and is never written.
export function comboFieldText(open, query, selectedLabel) {
  return !open && selectedLabel ? selectedLabel : query;
}

function combobox(m, p) {
  const d = m.rt.doc;
  const path = bound(m, p);
  subscribeOptions(m, p);
  const label = opt(p.label) || '';
  const placeholder = opt(p.placeholder) || '';
  const box = el(d, 'div', 'tv-combobox');
  const f = el(d, 'input', 'tv-input ' + sizeClass(p.size));
  f.placeholder = placeholder;
  f.disabled = !path;
  const list = el(d, 'div', 'tv-combo-list');
  list.hidden = true;
  box.appendChild(f);
  box.appendChild(list);
  let query = '', open = false, active = -1, hits = [];
  const current = () => txt(readAt(m, path));
  const selectedLabel = () => { const v = current(); const o = optionsOf(m, p).find((x) => x.value === v); return o ? o.label : ''; };
  const pick = (o) => {
    if (path) m.scope.set(path, o.value);
    query = '';
    setOpen(false);
  };
  const drawList = () => {
    list.textContent = '';
    hits = comboHits(optionsOf(m, p), query);
    if (active >= hits.length) active = hits.length - 1;
    if (hits.length === 0) list.appendChild(el(d, 'div', 'tv-combo-empty', 'No match'));
    const v = current();
    hits.forEach((o, i) => {
      const it = el(d, 'div', 'tv-combo-option' + (o.value === v ? ' tv-selected' : '') + (i === active ? ' tv-active' : ''), o.label);
      it.addEventListener('mousedown', (ev) => { ev.preventDefault(); ev.stopPropagation(); pick(o); });
      list.appendChild(it);
    });
  };
  const refresh = () => {
    const shown = comboFieldText(open, query, selectedLabel());
    if (f.value !== shown) f.value = shown;
    list.hidden = !open;
    if (open) drawList();
  };
  const setOpen = (on) => {
    if (on !== open) active = -1;
    open = on;
    box.classList.toggle('tv-open', on);
    refresh();
  };
  // A press on the field opens the list, also on a field that cannot be edited.
  box.addEventListener('mousedown', () => setOpen(true));
  f.addEventListener('input', () => { query = f.value; active = -1; setOpen(true); });
  f.addEventListener('blur', () => setOpen(false));
  f.addEventListener('keydown', (ev) => {
    const k = ev.key;
    if (!open) {
      if (k === 'ArrowDown' || k === 'ArrowUp') { ev.preventDefault(); setOpen(true); }
      return;
    }
    if (k === 'Escape') { ev.preventDefault(); setOpen(false); }
    else if (k === 'ArrowDown' || k === 'ArrowUp') {
      ev.preventDefault();
      if (hits.length > 0) active = Math.max(0, Math.min(hits.length - 1, active + (k === 'ArrowDown' ? 1 : -1)));
      drawList();
    } else if (k === 'Enter') {
      ev.preventDefault();
      if (active >= 0 && active < hits.length) pick(hits[active]);
    }
  });
  refresh();
  m.onData = refresh;
  m.onState = refresh;
  m.texts = () => [label, f.value || placeholder, open && hits.length === 0 ? 'No match' : ''];
  m.enabled = () => !f.disabled;
  return shell(m, label, opt(p.error), box);
}

function numberField(m, p) {
  const d = m.rt.doc;
  const path = bound(m, p);
  const f = el(d, 'input', 'tv-input tv-number ' + sizeClass(p.size));
  f.type = 'number';
  if (typeof p.min === 'number') f.min = String(p.min);
  if (typeof p.max === 'number') f.max = String(p.max);
  f.step = String(num(p.step, 1) || 1);
  f.placeholder = opt(p.placeholder) || '0';
  f.disabled = !path;
  // The field shows the stored value as a number: 0 for nothing or for what does not read as one.
  const show = () => { const v = String(path ? toNumber(readAt(m, path)) : 0); if (f.value !== v && d.activeElement !== f) f.value = v; };
  show();
  f.addEventListener('input', () => {
    if (!path) return;
    if (f.value === '') { m.scope.set(path, null); return; }
    let n = Number(f.value);
    if (!Number.isFinite(n)) return;
    if (typeof p.min === 'number' && n < p.min) n = p.min;
    if (typeof p.max === 'number' && n > p.max) n = p.max;
    m.scope.set(path, n);
  });
  m.onState = show;
  const label = opt(p.label) || '';
  m.texts = () => [label, f.value || f.placeholder];
  m.enabled = () => !f.disabled;
  return shell(m, label, opt(p.error), f);
}

function datePicker(m, p) {
  const d = m.rt.doc;
  const path = bound(m, p);
  const f = el(d, 'input', 'tv-input tv-date ' + sizeClass(p.size));
  const mode = p.mode === 'datetime' ? 'datetime-local' : p.mode === 'time' ? 'time' : 'date';
  f.type = mode;
  if (typeof p.min === 'string') f.min = p.min;
  if (typeof p.max === 'string') f.max = p.max;
  f.disabled = !path;
  // A date the stored text does not give shows as today; a plain date field with a path starts
  // its stored value at today, so a form sent untouched carries the date it showed.
  const today = () => {
    const t = new Date();
    const two = (n) => String(n).padStart(2, '0');
    const day = t.getFullYear() + '-' + two(t.getMonth() + 1) + '-' + two(t.getDate());
    return mode === 'date' ? day : mode === 'time' ? two(t.getHours()) + ':' + two(t.getMinutes()) : day + 'T' + two(t.getHours()) + ':' + two(t.getMinutes());
  };
  const show = () => {
    const stored = readAt(m, path);
    const v = typeof stored === 'string' && stored !== '' ? stored : today();
    if (f.value !== v) f.value = v;
    if (f.value === '') f.value = today();
  };
  show();
  if (path && mode === 'date') {
    const stored = readAt(m, path);
    if (typeof stored !== 'string' || stored === '') m.scope.set(path, f.value);
  }
  f.addEventListener('change', () => { if (path) m.scope.set(path, f.value); });
  m.onState = show;
  const label = opt(p.label) || '';
  m.texts = () => [label, f.value || opt(p.placeholder) || ''];
  m.enabled = () => !f.disabled;
  return shell(m, label, opt(p.error), f);
}

function choiceGroup(m, p, options, cls) {
  const d = m.rt.doc;
  const path = bound(m, p);
  const g = el(d, 'div', cls);
  g.setAttribute('role', 'radiogroup');
  const buttons = options.map((o) => {
    // A Radio is a node of its own: drawn as one, reported as one.
    const b = o.node ? m.child(o.node, null, o.suffix).el : el(d, 'button', 'tv-choice', o.label);
    b.type = 'button';
    b.disabled = !path;
    b.addEventListener('click', () => { if (path) m.scope.set(path, o.value); });
    g.appendChild(b);
    return b;
  });
  const show = () => {
    const v = txt(readAt(m, path));
    options.forEach((o, i) => { buttons[i].classList.toggle('tv-active', o.value === v); buttons[i].setAttribute('aria-checked', o.value === v ? 'true' : 'false'); });
  };
  show();
  m.onState = show;
  const label = opt(p.label) || '';
  m.texts = () => [label, ...options.filter((o) => !o.node).map((o) => o.label)];
  m.enabled = () => !!path;
  for (const k of m.kids) k.enabled = () => !!path;
  return shell(m, label, '', g);
}

function radioGroup(m, p) {
  const options = [];
  (m.node.children || []).forEach((c, i) => {
    if (!isObject(c) || c.type !== 'Radio') return;
    const cp = isObject(c.props) ? c.props : {};
    options.push({ value: txt(cp.value), label: cp.label !== undefined ? txt(cp.label) : txt(cp.value), node: c, suffix: '.children[' + i + ']' });
  });
  return choiceGroup(m, p, options, 'tv-radiogroup tv-' + (p.orientation === 'horizontal' ? 'row' : 'col'));
}

function segmented(m, p) {
  const options = (Array.isArray(p.options) ? p.options : []).filter(isObject)
    .map((o) => ({ value: txt(o.value), label: o.label !== undefined ? txt(o.label) : txt(o.value) }));
  return choiceGroup(m, p, options, 'tv-segmented ' + sizeClass(p.size));
}

function slider(m, p) {
  const d = m.rt.doc;
  const path = bound(m, p);
  const min = num(p.min, 0), max = p.max === undefined ? 100 : num(p.max, 100);
  const f = el(d, 'input', 'tv-slider');
  f.type = 'range';
  f.min = String(min);
  f.max = String(max);
  f.step = String(num(p.step, 1) || 1);
  f.disabled = !path;
  const out = el(d, 'span', 'tv-slider-value');
  const row = el(d, 'div', 'tv-row tv-slider-row');
  row.appendChild(f);
  if (flag(p.showValue)) row.appendChild(out);
  // The stored value read as a number, as the native slider reads it: a text of digits (what a
  // fill by name writes) counts, anything else is 0.
  const show = () => { const n = path ? toNumber(readAt(m, path)) : min; f.value = String(n); out.textContent = stringify(n); };
  show();
  f.addEventListener('input', () => { out.textContent = f.value; if (path) m.scope.set(path, Number(f.value)); });
  m.onState = show;
  const label = opt(p.label) || '';
  m.texts = () => [label, flag(p.showValue) ? out.textContent : ''];
  m.enabled = () => !f.disabled;
  return shell(m, label, '', row);
}

function option(m, p) {
  const label = p.label !== undefined ? txt(p.label) : txt(p.value);
  const e = el(m.rt.doc, 'span', 'tv-option', label);
  m.texts = () => [label];
  return e;
}

function radio(m, p) {
  const label = p.label !== undefined ? txt(p.label) : txt(p.value);
  const b = el(m.rt.doc, 'button', 'tv-choice', label);
  b.type = 'button';
  b.setAttribute('role', 'radio');
  m.texts = () => [label];
  return b;
}

register({
  Button: button,
  Link: link,
  Input: textField(false),
  Textarea: textField(true),
  Checkbox: toggle('checkbox'),
  Switch: toggle('switch'),
  Select: select,
  Combobox: combobox,
  NumberField: numberField,
  DatePicker: datePicker,
  RadioGroup: radioGroup,
  Radio: radio,
  Option: option,
  Slider: slider,
  SegmentedControl: segmented,
});
