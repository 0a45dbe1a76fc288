// Draws the tovra of window.__TOVRA_DATA and speaks the host's bridge: requests through
// window.__tovra_bridge, events into window.__tovra_dispatch_event, a post on
// "tovraLifecycle" after each paint, and what the host's test reach reads of the page.
import { Runtime } from './core/page.js';
import './components/layout.js';
import './components/controls.js';
import './components/collections.js';
import './components/display.js';
import './components/overlays.js';
import './components/charts.js';

const pkg = window.__TOVRA_DATA || {};
const rt = new Runtime(window, pkg);
window.__tovra_runtime = rt;
window.__tovra_dispatch_event = (text) => rt.event(text);
window.__tovra_census = () => rt.census();

// References numbered in drawing order over the drawn nodes that have a role of their own.
const ROLES = new Set(['Page', 'Section', 'Card', 'Heading', 'Text', 'EmptyState', 'Image', 'AccordionItem', 'Badge', 'Tag',
  'Alert', 'Avatar', 'Progress', 'Meter', 'Skeleton', 'MenuItem', 'Button', 'Link', 'Input', 'Textarea', 'Checkbox', 'Switch',
  'Select', 'Combobox', 'Option', 'DatePicker', 'NumberField', 'Slider', 'RadioGroup', 'SegmentedControl', 'Tab', 'Tooltip']);
window.__tovra_refs = new Map();
window.__tovra_snapshot = () => {
  const refs = new Map();
  let n = 0;
  for (const r of rt.census()) {
    if (!ROLES.has(r.type)) continue;
    n += 1;
    const e = document.querySelector('[data-tovra-key="' + CSS.escape(r.key) + '"]');
    if (e) refs.set('e' + n, e);
  }
  window.__tovra_refs = refs;
  return refs;
};

const mq = window.matchMedia ? window.matchMedia('(prefers-color-scheme: dark)') : null;
const theme = () => document.documentElement.setAttribute('data-theme', mq && mq.matches ? 'dark' : 'light');
theme();
if (mq && mq.addEventListener) mq.addEventListener('change', theme);

const root = document.getElementById('tovra-root');
if (pkg && typeof pkg.ui === 'object' && pkg.ui) rt.start(pkg.ui, root);
else if (window.__tovra_post) window.__tovra_post('tovraLifecycle', { paint: true });
