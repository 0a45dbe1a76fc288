// What the component families share: texts of props, icons, tones and the field shell.
import { stringify, isObject } from '../core/json.js';
import { iconSymbol } from '../core/icons.js';
import { el } from '../core/render.js';

export { el, stringify, isObject };

export const txt = (v) => stringify(v);
export const opt = (v) => (typeof v === 'string' ? v : v === undefined || v === null ? null : stringify(v));

export function flag(v, dflt = false) {
  if (typeof v === 'boolean') return v;
  if (v === 0 || v === 1) return v === 1;
  return dflt;
}

export function num(v, dflt = 0) {
  if (typeof v === 'number' && Number.isFinite(v)) return v;
  if (typeof v === 'boolean') return v ? 1 : 0;
  return dflt;
}

export const TONES = ['primary', 'secondary', 'success', 'warning', 'danger', 'info', 'neutral', 'default'];
export function tone(color, dflt = 'primary') {
  const c = typeof color === 'string' ? color.toLowerCase() : '';
  if (c === 'error' || c === 'red') return 'danger';
  if (c === 'green') return 'success';
  if (c === 'yellow' || c === 'orange' || c === 'amber') return 'warning';
  if (c === 'blue' || c === 'accent') return 'primary';
  if (c === 'gray' || c === 'grey') return 'neutral';
  return TONES.includes(c) ? c : dflt;
}

// An icon element drawing the symbol of a UI icon name from the build's icon set.
export function icon(m, name, size = 16, cls = '') {
  return symbolIcon(m, iconSymbol(name), size, cls);
}

// A symbol of the build's set drawn by its own name, for the host's own marks (a link's
// outward arrow) that no icon name of the language stands for.
export function symbolIcon(m, symbol, size = 16, cls = '') {
  const e = el(m.rt.doc, 'span', 'tv-icon ' + cls);
  const url = 'url("icons/' + encodeURIComponent(symbol).replace(/%2E/g, '.') + '.svg")';
  e.style.width = e.style.height = size + 'px';
  e.style.setProperty('-webkit-mask-image', url);
  e.style.setProperty('mask-image', url);
  e.setAttribute('aria-hidden', 'true');
  e.setAttribute('data-symbol', symbol);
  if (!m.icon) m.icon = symbol;
  return e;
}

// The label above a control and the error below it.
export function shell(m, label, error, control) {
  const d = m.rt.doc;
  const wrap = el(d, 'div', 'tv-field');
  let lab = null;
  if (label) { lab = el(d, 'label', 'tv-field-label', label); wrap.appendChild(lab); }
  wrap.appendChild(control);
  let err = el(d, 'div', 'tv-field-error', error || '');
  if (!error) err.hidden = true;
  wrap.appendChild(err);
  wrap.setError = (e) => { err.textContent = e || ''; err.hidden = !e; control.classList.toggle('tv-error', !!e); };
  if (error) control.classList.add('tv-error');
  wrap.setLabel = (t) => { if (lab) lab.textContent = t; };
  return wrap;
}

export function sizeClass(size) {
  return size === 'sm' ? 'tv-sm' : size === 'lg' ? 'tv-lg' : 'tv-md';
}
