// Texts and display components: heading, text (with live clocks), markdown, code block, icon,
// badge, tag, alert, progress, meter, avatar, image, skeleton, empty state.
import { register } from '../core/render.js';
import { parseMarkdown, drawMarkdown } from '../core/markdown.js';
import { parsePayload } from '../core/data.js';
import { el, txt, opt, flag, num, icon, tone, isObject } from './common.js';
import { isLive, liveValue, liveInterval } from '../core/live.js';

export { liveValue };

// Redrawn every "interval" milliseconds (at most ten times a second), else every second.
function liveText(m, e, expr) {
  const tick = () => { e.textContent = liveValue(expr, Date.now()); };
  tick();
  const timer = m.rt.win.setInterval(tick, liveInterval(expr));
  m.cleanup.push(() => m.rt.win.clearInterval(timer));
}

function text(m, p) {
  const d = m.rt.doc;
  const muted = p.muted === true;
  const e = el(d, 'p', 'tv-text' + (muted ? ' tv-muted tv-size-sm' : ' tv-size-' + (p.size === 'sm' || p.size === 'lg' ? p.size : 'md')));
  if (typeof p.color === 'string' && p.color) e.classList.add('tv-fg-' + tone(p.color, 'default'));
  if (Array.isArray(p.runs) && p.runs.length > 0 && p.runs.every(isObject)) {
    for (const r of p.runs) {
      const marks = Array.isArray(r.marks) && r.marks.every((x) => typeof x === 'string') ? r.marks : [];
      const href = typeof r.href === 'string' ? r.href : null;
      const s = el(d, href ? 'a' : 'span', null, typeof r.text === 'string' ? r.text : '');
      if (marks.includes('strong')) s.style.fontWeight = '700';
      if (marks.includes('em')) s.style.fontStyle = 'italic';
      if (marks.includes('strike')) s.style.textDecoration = 'line-through';
      if (marks.includes('code')) s.classList.add('tv-code-inline');
      if (typeof r.hl === 'string' && r.hl) s.classList.add('tv-hl-' + r.hl.split('.')[0].replace(/[^a-z0-9-]/gi, ''));
      if (href) {
        s.className += ' tv-link';
        s.href = '#';
        s.addEventListener('click', (ev) => { ev.preventDefault(); m.rt.openLink(href); });
      }
      e.appendChild(s);
    }
  } else if (isLive(p.content)) liveText(m, e, p.content);
  else e.textContent = txt(p.content);
  m.texts = () => [e.textContent];
  m.onUpdate = (np) => {
    if (isLive(np.content) || Array.isArray(np.runs) || Array.isArray(p.runs) || isLive(p.content) || np.muted !== p.muted || np.size !== p.size || np.color !== p.color || np.className !== p.className) return false;
    e.textContent = txt(np.content);
    return true;
  };
  return e;
}

function heading(m, p) {
  const level = Math.min(6, Math.max(1, Math.trunc(num(p.level, 2)) || 2));
  const e = el(m.rt.doc, 'h' + level, 'tv-heading');
  if (isLive(p.content)) liveText(m, e, p.content); else e.textContent = txt(p.content);
  if (typeof p.color === 'string' && p.color) e.classList.add('tv-fg-' + tone(p.color, 'default'));
  m.texts = () => [e.textContent];
  return e;
}

// Drawn at once by the page's own reader; when a markdown plugin answers "markdown.render"
// with UI nodes, as the native renderer asks, those nodes take its place. Until then the node
// reports its source, as the native view shows it.
function markdown(m, p) {
  const d = m.rt.doc;
  const e = el(d, 'div', 'tv-markdown');
  const source = txt(p.source);
  e.appendChild(drawMarkdown(d, parseMarkdown(source)));
  e.addEventListener('click', (ev) => {
    const a = ev.target.closest && ev.target.closest('a');
    if (a) { ev.preventDefault(); m.rt.openLink(a.getAttribute('href')); }
  });
  m.texts = () => [source];
  if (source !== '') {
    m.rt.send('markdown.render', { text: source }).then((reply) => {
      const data = parsePayload(reply);
      if (m.dead || !data || !Array.isArray(data.nodes)) return;
      e.textContent = '';
      data.nodes.forEach((n, i) => { if (isObject(n) && typeof n.type === 'string') m.child(n, e, '.nodes[' + i + ']'); });
      m.texts = () => [];
      m.rt.painted();
    });
  }
  return e;
}

function codeBlock(m, p) {
  const d = m.rt.doc;
  const e = el(d, 'div', 'tv-codeblock');
  if (typeof p.lang === 'string' && p.lang) e.appendChild(el(d, 'div', 'tv-code-lang', p.lang));
  const pre = el(d, 'pre');
  const code = el(d, 'code', null, txt(p.code));
  pre.appendChild(code);
  e.appendChild(pre);
  m.texts = () => [txt(p.code)];
  return e;
}

const ICON_SIZES = { xs: 12, sm: 16, md: 20, lg: 24 };
function iconNode(m, p) {
  const size = ICON_SIZES[String(p.symbol ? p.size || 'md' : 'md').toLowerCase()] || 20;
  const e = icon(m, p.symbol, size, 'tv-icon-node');
  if (typeof p.color === 'string') e.classList.add('tv-fg-' + tone(p.color, 'default'));
  return e;
}

function badge(m, p) {
  const d = m.rt.doc;
  const e = el(d, 'span', 'tv-badge tv-tone-' + tone(p.color, 'neutral') + (flag(p.dot) ? ' tv-dot' : ''));
  if (typeof p.icon === 'string' && p.icon !== '') e.appendChild(icon(m, p.icon, 12));
  const content = flag(p.dot) ? '' : txt(p.content);
  if (content) e.appendChild(d.createTextNode(content));
  m.texts = () => [content];
  return e;
}

function tag(m, p) {
  const d = m.rt.doc;
  const e = el(d, 'span', 'tv-tag tv-tone-' + tone(p.color, 'neutral'));
  if (typeof p.icon === 'string' && p.icon !== '') e.appendChild(icon(m, p.icon, 12));
  const label = txt(p.label);
  e.appendChild(d.createTextNode(label));
  if (flag(p.removable)) {
    const x = el(d, 'button', 'tv-tag-remove');
    x.type = 'button';
    x.appendChild(icon(m, 'x', 10));
    x.setAttribute('data-tovra-key', m.path + '.remove');
    x.addEventListener('click', () => m.run(p.onRemove));
    e.appendChild(x);
  }
  m.texts = () => [label];
  return e;
}

const ALERT_ICONS = { success: 'check-circle', warning: 'warning', danger: 'x-circle', info: 'info', primary: 'info', neutral: 'info' };
function alert(m, p) {
  const d = m.rt.doc;
  const t = tone(p.color, 'info');
  const e = el(d, 'div', 'tv-alert tv-tone-' + t);
  e.setAttribute('role', 'alert');
  // An icon given as the empty name draws no image; only an absent one takes the colour's.
  const name = typeof p.icon === 'string' ? p.icon : ALERT_ICONS[t] || 'info';
  if (name !== '') e.appendChild(icon(m, name, 16));
  const body = el(d, 'div', 'tv-grow');
  const title = opt(p.title), desc = opt(p.description);
  if (title) body.appendChild(el(d, 'div', 'tv-alert-title', title));
  if (desc) body.appendChild(el(d, 'div', 'tv-alert-desc', desc));
  e.appendChild(body);
  if (flag(p.dismissable)) {
    const x = el(d, 'button', 'tv-icon-button');
    x.type = 'button';
    x.appendChild(icon(m, 'x', 12));
    x.setAttribute('data-tovra-key', m.path + '.dismiss');
    x.addEventListener('click', () => { e.hidden = true; if (p.onDismiss !== undefined) m.run(p.onDismiss); });
    e.appendChild(x);
  }
  m.texts = () => [title, desc];
  return e;
}

// The colour of a value in its bands ([{upTo|from, color}]), or the prop's colour.
function bandTone(p, v) {
  if (Array.isArray(p.bands)) {
    for (const b of p.bands) {
      if (!isObject(b)) continue;
      const lim = typeof b.upTo === 'number' ? b.upTo : typeof b.max === 'number' ? b.max : typeof b.to === 'number' ? b.to : null;
      if (lim !== null && v <= lim) return tone(b.color, 'primary');
    }
  }
  return tone(p.color, 'primary');
}

function bar(kind) {
  return (m, p) => {
    const d = m.rt.doc;
    const e = el(d, 'div', 'tv-' + kind + ' tv-' + (p.size === 'sm' ? 'sm' : p.size === 'lg' ? 'lg' : 'md'));
    const min = kind === 'meter' ? num(p.min, 0) : 0;
    const max = p.max === undefined ? 100 : num(p.max, 100);
    const v = num(p.value, 0);
    const frac = max > min ? Math.min(1, Math.max(0, (v - min) / (max - min))) : 0;
    const label = opt(p.label);
    const head = el(d, 'div', 'tv-bar-head');
    if (label) head.appendChild(el(d, 'span', 'tv-grow', label));
    // A meter is a gauge with its label; only a progress bar's caption shows the percentage.
    const pct = flag(p.indeterminate) || kind === 'meter' ? '' : Math.round(frac * 100) + '%';
    if (pct) head.appendChild(el(d, 'span', 'tv-bar-value', pct));
    e.appendChild(head);
    const track = el(d, 'div', 'tv-track');
    const fill = el(d, 'div', 'tv-fill tv-tone-' + bandTone(p, v) + (flag(p.indeterminate) ? ' tv-indeterminate' : ''));
    fill.style.width = flag(p.indeterminate) ? '30%' : frac * 100 + '%';
    track.appendChild(fill);
    e.appendChild(track);
    if (typeof p.width === 'number') e.style.width = p.width + 'px';
    e.setAttribute('role', kind === 'meter' ? 'meter' : 'progressbar');
    e.setAttribute('aria-valuenow', String(v));
    m.texts = () => [label, pct];
    return e;
  };
}

const AVATAR_SIZES = { xs: 20, sm: 28, md: 36, lg: 48, xl: 64 };
function initials(name) {
  const parts = String(name).trim().split(/\s+/).filter(Boolean);
  return parts.slice(0, 2).map((w) => Array.from(w)[0].toUpperCase()).join('');
}
function avatar(m, p) {
  const d = m.rt.doc;
  const size = AVATAR_SIZES[p.size] || 36;
  const e = el(d, 'span', 'tv-avatar tv-tone-' + tone(p.color, 'neutral') + (p.shape === 'square' ? ' tv-square' : ''));
  e.style.width = e.style.height = size + 'px';
  e.style.fontSize = Math.round(size * 0.4) + 'px';
  const name = opt(p.name) || '';
  const text = initials(name);
  if (typeof p.src === 'string' && safeImage(p.src)) {
    const img = el(d, 'img');
    img.alt = opt(p.alt) || name;
    img.src = p.src;
    img.addEventListener('error', () => { img.remove(); e.textContent = text; });
    e.appendChild(img);
  } else e.textContent = text;
  m.texts = () => [text];
  return e;
}

// Pictures load as the native views load them: from an address with a scheme the page can
// reach (the web, or a picture written into the address); anything else is not loaded.
export function safeImage(src) {
  const s = String(src).trim();
  return /^https?:\/\/[^\s]+$/i.test(s) || /^data:image\/(png|jpe?g|gif|webp);base64,[A-Za-z0-9+/=]+$/i.test(s);
}

function image(m, p) {
  const d = m.rt.doc;
  const alt = opt(p.alt) || '';
  const box = el(d, 'span', 'tv-image-box');
  if (typeof p.width === 'number') box.style.width = p.width + 'px';
  if (typeof p.height === 'number') box.style.height = p.height + 'px';
  const placeholder = () => { box.textContent = ''; box.classList.add('tv-placeholder'); box.appendChild(icon(m, 'photo', 20, 'tv-muted')); };
  if (typeof p.src === 'string' && safeImage(p.src)) {
    const e = el(d, 'img', 'tv-image');
    e.alt = alt;
    e.style.objectFit = p.fit === 'contain' ? 'contain' : 'cover';
    e.addEventListener('error', placeholder);
    e.src = p.src.trim();
    box.appendChild(e);
  } else placeholder();
  box.setAttribute('role', 'img');
  box.setAttribute('aria-label', alt);
  m.texts = () => [];
  return box;
}

function skeleton(m, p) {
  const d = m.rt.doc;
  const e = el(d, 'div', 'tv-skeleton-group');
  const lines = Math.max(1, Math.min(20, Math.trunc(num(p.lines, 1)) || 1));
  for (let i = 0; i < lines; i++) {
    const s = el(d, 'div', 'tv-skeleton' + (p.shape === 'circle' ? ' tv-circle' : ''));
    if (typeof p.width === 'number') s.style.width = p.width + 'px';
    if (typeof p.height === 'number') s.style.height = p.height + 'px';
    e.appendChild(s);
  }
  return e;
}

function emptyState(m, p) {
  const d = m.rt.doc;
  const e = el(d, 'div', 'tv-emptystate');
  if (typeof p.icon === 'string') e.appendChild(icon(m, p.icon, 32, 'tv-muted'));
  const title = opt(p.title), desc = opt(p.description);
  if (title) e.appendChild(el(d, 'div', 'tv-title', title));
  if (desc) e.appendChild(el(d, 'div', 'tv-desc', desc));
  const kids = el(d, 'div', 'tv-stack tv-row');
  e.appendChild(kids);
  m.children(m.node.children, kids);
  m.texts = () => [title, desc];
  return e;
}

register({
  Text: text,
  Heading: heading,
  Markdown: markdown,
  CodeBlock: codeBlock,
  Icon: iconNode,
  Badge: badge,
  Tag: tag,
  Alert: alert,
  Progress: bar('progress'),
  Meter: bar('meter'),
  Avatar: avatar,
  Image: image,
  Skeleton: skeleton,
  EmptyState: emptyState,
});
