import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fakeDocument } from './fakedom.js';
import { Runtime } from '../core/page.js';
import { pageLabel } from '../core/data.js';
import '../components/layout.js';
import '../components/controls.js';
import '../components/collections.js';
import '../components/display.js';
import '../components/overlays.js';
import { sparklineQuery, sparklinePoints, sparklineValues, titlePlace, valueAxis } from '../components/charts.js';

const tick = () => new Promise((r) => setTimeout(r, 0));
const settle = async () => { for (let i = 0; i < 6; i++) await tick(); };

// A core stand-in that lists as the real one does: ordered, paged by limit and offset, its
// "total" the number of rows the reply carries.
function coreOf(records) {
  const sent = [];
  let subs = 0;
  return {
    sent,
    answer(action, params) {
      sent.push([action, params]);
      if (action === 'data.subscribe') return { ok: true, data: { subscription_id: 's' + ++subs } };
      if (action !== 'data.list') return { ok: true, data: {} };
      const q = params.query || {};
      const offset = q.offset || 0, limit = q.limit || 100;
      const items = records.slice(offset, offset + limit);
      return { ok: true, data: { items, total: items.length, has_more: offset + limit < records.length } };
    },
  };
}

function page(ui, manifest = {}, answer = () => ({ ok: true, data: {} })) {
  const win = fakeDocument();
  const timers = [];
  win.setInterval = (f, ms) => { timers.push({ f, ms }); return timers.length; };
  win.clearInterval = (id) => { if (timers[id - 1]) timers[id - 1].f = null; };
  win.__tovra_bridge = async (req) => {
    const r = JSON.parse(req);
    return JSON.stringify(answer(r.action, r.params));
  };
  const rt = new Runtime(win, { manifest, ui });
  const root = win.document.createElement('div');
  win.document.body.appendChild(root);
  rt.start(ui, root);
  return { rt, win, timers, find: (key) => win.document.querySelector('[data-tovra-key="' + key + '"]') };
}

test('the pager counts the pages seen so far and says when there are more, as the native pager does', () => {
  const cases = [
    [null, '\u2014'],
    [{ offset: 0, pageSize: 3, total: 3, hasMore: true }, '1 / 2+'],
    [{ offset: 3, pageSize: 3, total: 3, hasMore: true }, '2 / 3+'],
    [{ offset: 6, pageSize: 3, total: 2, hasMore: false }, '3 / 3'],
    [{ offset: 0, pageSize: 20, total: 0, hasMore: false }, '1 / 1'],
    [{ offset: 0, pageSize: 20, total: 7, hasMore: false }, '1 / 1'],
    // Past the last row: the page still counts itself.
    [{ offset: 40, pageSize: 20, total: 0, hasMore: false }, '3 / 3'],
    [{ offset: 5, pageSize: 0, total: 5, hasMore: true }, '1 / 1'],
    // The native pager's own cases.
    [{ offset: 0, pageSize: 0, total: 0, hasMore: false }, '1 / 1'],
    [{ offset: 40, pageSize: 20, total: 20, hasMore: true }, '3 / 4+'],
  ];
  for (const [state, want] of cases) assert.equal(pageLabel(state), want, JSON.stringify(state));
});

test('a paged list and its pager move through eight records three at a time', async () => {
  const records = Array.from({ length: 8 }, (_, i) => ({ id: 'r' + i, data: { title: 'Item ' + (i + 1) } }));
  const core = coreOf(records);
  const { rt, find } = page({ type: 'Page', children: [
    { type: 'DataList', props: { collection: 'items', paginate: { pageSize: 3 } }, item: { type: 'Text', props: { content: { $bindItem: 'title' } } } },
    { type: 'Pagination', props: { collection: 'items' } }] }, {}, core.answer);
  await settle();
  const shown = () => rt.census().filter((n) => n.type === 'Text').map((n) => n.text);
  const label = () => rt.census().find((n) => n.type === 'Pagination').text;
  const next = find('ui.children[1].next');
  const steps = [['1 / 2+', ['Item 1', 'Item 2', 'Item 3']], ['2 / 3+', ['Item 4', 'Item 5', 'Item 6']], ['3 / 3', ['Item 7', 'Item 8']]];
  for (const [i, [want, rows]] of steps.entries()) {
    if (i) { next.click(); await settle(); }
    assert.equal(label(), want);
    assert.deepEqual(shown(), rows);
  }
  assert.equal(next.disabled, true);
});

test('charts, a sparkline and a table read every row of their own query, never a paged list\'s window', async () => {
  const records = Array.from({ length: 8 }, (_, i) => ({ id: 'd' + i, data: { day: 'd' + i, sales: i * 10, ts: i } }));
  const core = coreOf(records);
  const { win, rt } = page({ type: 'Page', children: [
    { type: 'DataList', props: { collection: 'days', paginate: { pageSize: 3 } }, item: { type: 'Text', props: { content: { $bindItem: 'day' } } } },
    { type: 'Chart', props: { collection: 'days', kind: 'bar', xField: 'day', yField: 'sales' } },
    { type: 'Sparkline', props: { collection: 'days', field: 'sales' } },
    { type: 'Table', props: { collection: 'days', paginate: { pageSize: 5 } }, children: [{ type: 'Column', props: { key: 'day', label: 'Day' } }] },
    { type: 'Pagination', props: { collection: 'days' } }] }, {}, core.answer);
  await settle();
  const count = (tag, cls) => { let n = 0; const walk = (e) => { for (const c of e.childNodes || []) { if (String(c.tagName).toLowerCase() === tag && (!cls || String(c.getAttribute('class') || c.className).split(' ').includes(cls))) n++; walk(c); } }; walk(win.document.body); return n; };
  assert.equal(rt.census().filter((n) => n.type === 'Text').length, 3, 'the list shows its page');
  assert.equal(count('rect', 'tv-bar'), 8, 'the chart plots every row');
  assert.equal(count('tr', 'tv-tr'), 8, 'the table draws every row');
  const line = win.document.body.querySelectorAll('[data-tovra-type="Sparkline"]')[0];
  const pts = (function find(e) { for (const c of e.childNodes || []) { if (String(c.tagName).toLowerCase() === 'polyline') return c; const f = find(c); if (f) return f; } return null; })(line);
  assert.equal(pts.getAttribute('points').split(' ').length, 8, 'the sparkline plots every row');
  assert.equal(rt.census().find((n) => n.type === 'Pagination').text, '1 / 2+', 'the pager still moves the list');
  // The table asked for no page, and the sparkline for its own order and limit.
  const lists = core.sent.filter(([a]) => a === 'data.list').map(([, p]) => JSON.stringify(p.query || null));
  assert.ok(lists.includes('null') && lists.includes(JSON.stringify({ limit: 3, offset: 0 })), lists.join(' '));
  assert.ok(lists.includes(JSON.stringify({ orderBy: [{ field: 'ts', direction: 'asc' }], limit: 60 })), lists.join(' '));
});

test('a sparkline\'s query, values and line', () => {
  assert.deepEqual(sparklineQuery(undefined, undefined), { orderBy: [{ field: 'ts', direction: 'asc' }], limit: 60 });
  assert.deepEqual(sparklineQuery(undefined, 12.7).limit, 12);
  assert.deepEqual(sparklineQuery({ limit: 5 }, 9), { limit: 5, orderBy: [{ field: 'ts', direction: 'asc' }] });
  assert.deepEqual(sparklineValues([{ data: { v: 1 } }, { data: { v: '2' } }, 3, { v: 4 }, { data: { v: 5 } }], 'v'), [1, 5]);
  assert.equal(sparklinePoints([0, 10, 5], 100, 28), '0,28 50,0 100,14');
  assert.equal(sparklinePoints([5, 5], 100, 28), '0,28 100,28');
  assert.equal(sparklinePoints([5], 100, 28), '');
});

test('axis labels and map titles are laid out inside their box', () => {
  // The value axis at round steps from a whole step at or below the least value to one at or
  // above the largest, as the chart framework labels it.
  const axes = [
    [[0, 157.5, '€'], 0, 200, ['0€', '50€', '100€', '150€', '200€']],
    [[0, 107464.5], 0, 120000, ['0', '20,000', '40,000', '60,000', '80,000', '100,000', '120,000']],
    [[-3, 7], -4, 8, ['-4', '-2', '0', '2', '4', '6', '8']],
    [[0, 0.3], 0, 0.3, ['0', '0.05', '0.1', '0.15', '0.2', '0.25', '0.3']],
    [[0, 1], 0, 1, ['0', '0.2', '0.4', '0.6', '0.8', '1']],
    // No drawable span: no labels rather than a runaway loop.
    [[-1e308, 1e308], -1e308, 1e308, []],
  ];
  for (const [args, lo, hi, labels] of axes) {
    const a = valueAxis(...args);
    assert.deepEqual([a.lo, a.hi, a.ticks.map(([, t]) => t)], [lo, hi, labels], JSON.stringify(args));
  }
  const cases = [
    [100, 40, 400, { x: 108, anchor: 'start' }],   // room on the right
    [380, 40, 400, { x: 372, anchor: 'end' }],     // none on the right: on the left
    [20, 380, 400, { x: 2, anchor: 'start' }],     // wider than either side: held inside
  ];
  for (const [x, w, box, want] of cases) assert.deepEqual(titlePlace(x, w, box), want, JSON.stringify([x, w, box]));
});

test('every text prop that holds a live value shows its text and follows the clock', () => {
  const live = { op: 'countdown', period: 30 };
  const cases = [['Badge', 'content'], ['Tag', 'label'], ['Button', 'label'], ['Alert', 'title'], ['Card', 'title'],
    ['Heading', 'content'], ['Text', 'content'], ['EmptyState', 'title'], ['Link', 'label'], ['Input', 'label'],
    ['Section', 'title'], ['Avatar', 'name'], ['Alert', 'description']];
  const { rt, timers } = page({ type: 'Page', children: cases.map(([type, prop]) => ({ type, props: { [prop]: live } })) });
  const count = /^([1-9]|[12][0-9]|30)$/;
  const texts = () => rt.census().slice(1).map((n) => n.text.replace(/[A-Z]/g, '').trim());
  for (const [i, t] of texts().entries()) {
    assert.ok(count.test(t) || (cases[i][0] === 'Avatar' && /^\d+$/.test(t)), cases[i][0] + ' reads ' + JSON.stringify(t));
  }
  assert.ok(!JSON.stringify(rt.census()).includes('countdown'));
  // Each node is drawn again every second; a node gone stops its clock.
  const before = texts();
  const now = Date.now;
  Date.now = () => now() + 1000;
  try {
    for (const t of timers.slice()) if (t.f && t.ms === 1000) t.f();
  } finally { Date.now = now; }
  assert.notDeepEqual(texts(), before);
  const badge = rt.root.kids[0];
  const running = timers.filter((t) => t.f).length;
  badge.destroy();
  assert.equal(timers.filter((t) => t.f).length, running - 1);
});

test('a slider reads its stored value as the native slider does: a number, or the number a text spells', () => {
  const cases = [['7', '7'], [7, '7'], [4.5, '4.5'], ['4.5', '4.5'], ['seven', '0'], [true, '1'], [null, '0']];
  for (const [stored, want] of cases) {
    const { rt, find } = page({ type: 'DataForm', props: { collection: 'c' }, children: [
      { type: 'Slider', props: { name: 'level', label: 'Level', min: 0, max: 10, showValue: true } }] });
    rt.event(JSON.stringify({ type: 'event', kind: 'state.changed', path: '/form/level', value: stored }));
    const slider = find('ui.children[0]');
    const range = (function f(e) { for (const c of e.childNodes || []) { if (String(c.tagName).toLowerCase() === 'input') return c; const r = f(c); if (r) return r; } return null; })(slider);
    assert.equal(range.value, want, JSON.stringify(stored));
    assert.equal(rt.census()[1].text, 'Level ' + want, JSON.stringify(stored));
  }
});

test('a disabled accordion item neither opens nor reports itself enabled', () => {
  const { rt, find } = page({ type: 'Accordion', props: { id: 'acc' }, children: [
    { type: 'AccordionItem', props: { header: 'Locked', value: 'b', disabled: true }, children: [{ type: 'Text', props: { content: 'body' } }] }] });
  const item = find('ui.children[0]');
  item.childNodes[0].click();
  assert.equal(item.childNodes[1].hidden, true);
  assert.equal(rt.scope.ns.state._ui, undefined);
  assert.equal(rt.census()[1].enabled, false);
});

test('a live title on a node with children changes in place: the field inside keeps its element and focus', () => {
  const { rt, timers, find } = page({ type: 'Card', props: { title: { op: 'countdown', period: 30 } }, children: [
    { type: 'Input', props: { bind: '/state/q', label: 'Query' } }] });
  const card = find('ui'), field = find('ui.children[0]');
  field.childNodes[1].focus();
  const title = () => rt.census()[0].text;
  const first = title();
  assert.match(first, /^([1-9]|[12][0-9]|30)$/);
  const now = Date.now;
  Date.now = () => now() + 1000;
  try { for (const t of timers.slice()) if (t.f) t.f(); } finally { Date.now = now; }
  assert.notEqual(title(), first);
  assert.equal(card.textContent.includes(title()), true, 'the card shows the new value');
  assert.equal(find('ui'), card);
  assert.equal(find('ui.children[0]'), field);
});

test('a tab\'s live label and badge tick on its button', () => {
  const live = { op: 'countdown', period: 30 };
  const { rt, timers, find } = page({ type: 'Tabs', props: { id: 't', defaultValue: 'a' }, children: [
    { type: 'Tab', props: { value: 'a', label: live, badge: live }, children: [{ type: 'Text', props: { content: 'panel' } }] }] });
  const button = find('ui.children[0].button');
  const first = button.textContent;
  assert.match(first, /^(\d+)\1$/);
  const now = Date.now;
  Date.now = () => now() + 1000;
  try { for (const t of timers.slice()) if (t.f) t.f(); } finally { Date.now = now; }
  assert.notEqual(button.textContent, first);
  assert.equal(find('ui.children[0].button'), button);
  assert.equal(rt.census().find((n) => n.type === 'Tab').text, button.textContent.slice(0, button.textContent.length / 2) + ' ' + button.textContent.slice(button.textContent.length / 2));
});

test('a combobox with a choice picked shows its query while open, filters by it, and picks by Down, Up and Return', () => {
  const { rt, find } = page({ type: 'Combobox', props: { bind: '/state/cat', label: 'Category' }, children: [
    { type: 'Option', props: { value: 'all', label: 'All categories' } },
    { type: 'Option', props: { value: 'dining', label: 'Dining' } },
    { type: 'Option', props: { value: 'travel', label: 'Travel' } }] }, { state: { cat: 'all' } });
  const box = find('ui').childNodes.find((c) => c.className === 'tv-combobox');
  const [field, list] = box.childNodes;
  const options = () => list.childNodes.map((o) => o.textContent);
  const key = (k) => field.dispatch('keydown', { key: k });
  const type = (t) => { field.value = t; field.dispatch('input'); };
  const census = () => rt.census()[0].text;
  assert.equal(field.value, 'All categories');
  assert.equal(list.hidden, true);
  box.dispatch('mousedown');
  assert.deepEqual([field.value, list.hidden, options()], ['', false, ['All categories', 'Dining', 'Travel']]);
  type('din');
  assert.deepEqual([field.value, options()], ['din', ['Dining']]);
  assert.equal(rt.scope.ns.state.cat, 'all', 'typing writes nothing');
  key('Enter');
  assert.equal(list.hidden, false, 'Return with no row chosen picks nothing');
  key('ArrowDown');
  key('Enter');
  assert.deepEqual([rt.scope.ns.state.cat, field.value, list.hidden], ['dining', 'Dining', true]);
  // Reopened: the query was cleared by the pick; Down, Down, Up lands on the first row.
  box.dispatch('mousedown');
  assert.deepEqual([field.value, options()], ['', ['All categories', 'Dining', 'Travel']]);
  for (const k of ['ArrowDown', 'ArrowDown', 'ArrowUp', 'ArrowUp', 'ArrowUp']) key(k);
  key('Enter');
  assert.equal(rt.scope.ns.state.cat, 'all');
  // No match: the list says so; Escape closes, shows the picked label and keeps the query.
  type('zz');
  assert.deepEqual([options(), census()], [['No match'], 'Category zz No match']);
  key('Escape');
  assert.deepEqual([field.value, list.hidden, rt.scope.ns.state.cat], ['All categories', true, 'all']);
  box.dispatch('mousedown');
  assert.deepEqual([field.value, options()], ['zz', ['No match']]);
  field.dispatch('blur');
  assert.deepEqual([field.value, list.hidden], ['All categories', true]);
  // Closed, Down opens the list; a click on a row picks it.
  key('ArrowDown');
  assert.equal(list.hidden, false);
  type('');
  list.childNodes[2].dispatch('mousedown');
  assert.deepEqual([rt.scope.ns.state.cat, field.value, list.hidden], ['travel', 'Travel', true]);
});

test('a loop and a data scope draw no box of their own: their nodes stand in the enclosing stack, the loop\'s classes on each', () => {
  const { rt, find } = page({ type: 'HStack', children: [
    { type: 'Text', props: { content: 'Team:' } },
    { type: 'For', props: { each: ['Ann', 'Bo'], className: 'p-2' }, children: [{ type: 'Tag', props: { label: { $bindItem: '' } } }] },
    { type: 'DataScope', props: { className: 'p-2' }, children: [{ type: 'Badge', props: { content: 'x' } }] }] });
  const row = find('ui');
  const loop = find('ui.children[1]'), scope = find('ui.children[2]');
  assert.equal(loop.className, 'tv-for');
  assert.equal(scope.className, 'tv-datascope');
  assert.equal(loop.style.padding, undefined, 'the loop itself takes no classes');
  assert.equal(scope.style.padding, undefined, 'nor does the data scope');
  const tags = loop.querySelectorAll('[data-tovra-type="Tag"]');
  assert.equal(tags.length, 2);
  assert.ok(tags.every((t) => t.style.padding === '8px'), 'each drawn member takes them');
  // A row's node drawn again keeps them.
  const tag = loop.querySelector('[data-tovra-type="Tag"]');
  const mounted = [...rt.live].find((m) => m.el === tag);
  mounted.rebuild();
  assert.equal(mounted.el.style.padding, '8px');
  assert.ok(row.className.includes('tv-row'));
});

test('an icon given as the empty name draws no image; an absent one takes the colour\'s', () => {
  const { rt } = page({ type: 'VStack', children: [
    { type: 'Alert', props: { title: 'Bare', icon: '' } },
    { type: 'Alert', props: { title: 'Warned', color: 'warning' } },
    { type: 'Alert', props: { title: 'Own', icon: 'star' } },
    { type: 'Badge', props: { content: 'b', icon: '' } },
    { type: 'Tag', props: { label: 't', icon: '' } }] });
  const icons = rt.census().slice(1).map((r) => r.icon);
  assert.deepEqual(icons, [undefined, 'exclamationmark.triangle', 'star', undefined, undefined]);
});
