import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fakeDocument } from './fakedom.js';
import { Runtime } from '../core/page.js';
import '../components/layout.js';
import '../components/controls.js';
import '../components/collections.js';
import { safeImage } from '../components/display.js';
import '../components/overlays.js';
import { paint } from '../components/charts.js';

// A page over a core stand-in that answers every request and records it.
function page(ui, manifest = {}, answer = () => ({ ok: true, data: {} })) {
  const win = fakeDocument();
  const sent = [];
  win.__tovra_bridge = async (req) => {
    const r = JSON.parse(req);
    sent.push([r.action, r.params]);
    return JSON.stringify(answer(r.action, r.params));
  };
  const rt = new Runtime(win, { manifest, ui });
  const root = win.document.createElement('div');
  win.document.body.appendChild(root);
  rt.start(ui, root);
  return { rt, win, sent, root, find: (key) => win.document.querySelector('[data-tovra-key="' + key + '"]') };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

test('a state event updates the texts that read it and leaves every other element in place', () => {
  const { rt, find } = page({ type: 'Page', children: [
    { type: 'Text', props: { content: { $state: '/state/a' } } },
    { type: 'Text', props: { content: { op: 'template', tpl: 'b=${/state/b}' } } },
    { type: 'Input', props: { bind: '/state/a', label: 'A' } }] }, { state: { a: 'x', b: 1 } });
  const t0 = find('ui.children[0]'), t1 = find('ui.children[1]'), field = find('ui.children[2]');
  assert.equal(t0.textContent, 'x');
  assert.equal(t1.textContent, 'b=1');
  rt.event(JSON.stringify({ type: 'event', kind: 'state.changed', path: '/state/a', value: 'y' }));
  assert.equal(find('ui.children[0]'), t0, 'the same element');
  assert.equal(t0.textContent, 'y');
  assert.equal(find('ui.children[1]'), t1);
  assert.equal(find('ui.children[2]'), field);
  assert.equal(field.childNodes[1].value, 'y');
  rt.event(JSON.stringify({ type: 'event', kind: 'state.changed', path: '/state', value: { a: 'z', b: 2 } }));
  assert.equal(t1.textContent, 'b=2');
});

test('typing writes once per edit, keeps the field, and the core\'s echo changes nothing', () => {
  const { rt, sent, find } = page({ type: 'Page', children: [{ type: 'Input', props: { name: 'title', placeholder: 'P' } }] });
  const wrap = find('ui.children[0]');
  const input = wrap.childNodes[0];
  input.value = 'ab';
  input.dispatch('input');
  assert.deepEqual(sent.filter(([a]) => a === 'setState'), [['setState', { statePath: '/form/title', value: 'ab' }]]);
  input.value = 'abc';
  input.dispatch('input');
  rt.event(JSON.stringify({ type: 'event', kind: 'state.changed', path: '/form/title', value: 'ab' }));
  assert.equal(input.value, 'abc', 'a late echo of an earlier edit does not undo typing');
  assert.equal(find('ui.children[0]').childNodes[0], input);
  assert.equal(sent.filter(([a]) => a === 'setState').length, 2);
});

test('a row\'s handler sends its params resolved in the row: $bindItem, $state and ops', async () => {
  const items = [{ id: 'r1', data: { title: 'Milk' } }, { id: 'r2', data: { title: 'Eggs' } }];
  const { sent, find } = page({ type: 'Page', children: [{ type: 'DataList', props: { collection: 'items' }, item: {
    type: 'Button', props: { label: { $bindItem: 'title' }, onClick: { action: 'data.delete', params: {
      collection: 'items', id: { $bindItem: 'id' }, who: { $state: '/state/me' }, n: { op: 'math', math: 'add', a: { op: 'state', path: '/index' }, b: 1 } } } } } }] },
  { state: { me: 'ada' } }, (action) => (action === 'data.list' ? { ok: true, data: { items } } : action === 'data.subscribe' ? { ok: true, data: { subscription_id: 's1' } } : { ok: true, data: {} }));
  await tick(); await tick();
  const second = find('ui.children[0].item[1]');
  assert.equal(second.textContent, 'Eggs');
  second.click();
  await tick();
  assert.deepEqual(sent.at(-1), ['data.delete', { collection: 'items', id: 'r2', who: 'ada', n: 2 }]);
});

test('rows keep their elements when a record is added before them, and an invalidation refetches', async () => {
  let items = [{ id: 'b', data: { t: 'B' } }];
  const { rt, find, sent } = page({ type: 'Page', children: [{ type: 'DataList', props: { collection: 'c' }, item: { type: 'Text', props: { content: { $bindItem: 't' } } } }] },
    {}, (action) => (action === 'data.list' ? { ok: true, data: { items } } : action === 'data.subscribe' ? { ok: true, data: { subscription_id: 7 } } : { ok: true, data: {} }));
  await tick(); await tick();
  const b = rt.root.kids[0].kids[0].el;
  assert.equal(b.textContent, 'B');
  items = [{ id: 'a', data: { t: 'A' } }, { id: 'b', data: { t: 'B' } }];
  rt.event(JSON.stringify({ type: 'event', kind: 'invalidate', subscription_id: '7' }));
  await tick(); await tick();
  const texts = rt.root.kids[0].kids.map((k) => k.el.textContent);
  assert.deepEqual(texts.sort(), ['A', 'B']);
  assert.equal(sent.filter(([a]) => a === 'data.subscribe').length, 1);
  assert.ok(find('ui.children[0].item[0]'));
});

test('labels, titles, tab headers and placeholders are drawn; the census reports them', () => {
  const { rt } = page({ type: 'Page', children: [
    { type: 'Card', props: { title: 'T', description: 'D' }, children: [{ type: 'Input', props: { bind: '/state/pw', label: 'L', type: 'password' } }] },
    { type: 'Tabs', props: { id: 't', defaultValue: 'a' }, children: [
      { type: 'Tab', props: { value: 'a', label: 'First', badge: 3 }, children: [{ type: 'Text', props: { content: 'one' } }] },
      { type: 'Tab', props: { value: 'b' }, children: [{ type: 'Text', props: { content: 'two' } }] }] },
    { type: 'Nope' }] }, { state: { pw: 'secret' } });
  const c = rt.census();
  const texts = Object.fromEntries(c.map((n) => [n.key, [n.type, n.text]]));
  assert.deepEqual(texts['ui.children[0]'], ['Card', 'T D']);
  assert.deepEqual(texts['ui.children[0].children[0]'], ['Input', 'L [hidden]']);
  assert.deepEqual(texts['ui.children[1].children[0]'], ['Tab', 'First 3']);
  assert.deepEqual(texts['ui.children[1].children[1]'], ['Tab', 'b']);
  assert.ok(!JSON.stringify(c).includes('secret'));
  assert.equal(c[c.length - 1].type, 'Nope');
});

test('the census reads what the native views show: meters without a percentage, numbers and dates shown, cells and separators', () => {
  const two = (n) => String(n).padStart(2, '0');
  const now = new Date();
  const today = now.getFullYear() + '-' + two(now.getMonth() + 1) + '-' + two(now.getDate());
  const { rt } = page({ type: 'Page', children: [
    { type: 'Meter', props: { value: 3, max: 10, label: 'M' } },
    { type: 'Progress', props: { value: 1, max: 3, label: 'P' } },
    { type: 'NumberField', props: { bind: '/state/none', label: 'N' } },
    { type: 'NumberField', props: { bind: '/state/n', label: 'N' } },
    { type: 'NumberField', props: { bind: '/state/word', label: 'N', placeholder: 'How many' } },
    { type: 'DatePicker', props: { bind: '/state/day', label: 'D' } },
    { type: 'DatePicker', props: { bind: '/state/set', label: 'D' } },
    { type: 'DatePicker', props: { bind: '/state/at', label: 'D', mode: 'time' } },
    { type: 'Breadcrumb', children: [{ type: 'BreadcrumbItem', props: { label: 'A' } }, { type: 'BreadcrumbItem', props: { label: 'B' } }] },
    { type: 'Breadcrumb', children: [{ type: 'BreadcrumbItem', props: { label: 'A' } }] },
    { type: 'Image', props: { src: 'https://example.invalid/x.png', alt: 'Alt' } }] },
  { state: { n: 7, word: 'many', set: '2024-02-03' } });
  const want = [['Meter', 'M'], ['Progress', 'P 33%'], ['NumberField', 'N 0'], ['NumberField', 'N 7'], ['NumberField', 'N 0'],
    ['DatePicker', 'D ' + today], ['DatePicker', 'D 2024-02-03'], ['DatePicker', 'D ' + two(now.getHours()) + ':' + two(now.getMinutes())],
    ['Breadcrumb', '/'], ['Breadcrumb', ''], ['Image', '']];
  const c = rt.census();
  want.forEach(([type, text], i) => {
    const n = c.find((x) => x.key === 'ui.children[' + i + ']');
    assert.equal(n.type, type);
    if (type === 'DatePicker' && text.includes(':')) assert.ok(n.text.startsWith('D '), n.text);
    else assert.equal(n.text, text, type + ' ' + i);
  });
  // A plain date field starts its value at the day it shows; a time field waits for a pick.
  assert.equal(rt.root.scope.root().ns.state.day, today);
  assert.equal(rt.root.scope.root().ns.state.at, undefined);
  assert.equal(rt.root.scope.root().ns.state.set, '2024-02-03');
});

test('text from props is set as text: markup never becomes elements', () => {
  const { root } = page({ type: 'Page', children: [
    { type: 'Text', props: { content: '<i>x</i>' } },
    { type: 'Markdown', props: { source: '<script>x</script> [a](javascript:alert(1))' } },
    { type: 'Image', props: { src: 'javascript:alert(1)' } }] });
  const tags = [];
  const walk = (n) => { for (const c of n.childNodes) { if (c.tagName) tags.push(c.tagName); walk(c); } };
  walk(root);
  assert.ok(!tags.includes('SCRIPT') && !tags.includes('A') && !tags.includes('I'), tags.join(' '));
  const img = root.querySelector('[data-tovra-type="Image"]');
  assert.ok(img.classList.contains('tv-placeholder'));
  assert.equal(img.childNodes.filter((c) => c.tagName === 'IMG').length, 0);
});

test('app.confirm shows the overlay from state and its confirm runs the handler in the caller\'s scope', async () => {
  const { rt, win, sent } = page({ type: 'Page', children: [{ type: 'Button', props: { label: 'Del', onClick: [{ action: 'app.confirm', params: {
    title: 'Sure?', confirmLabel: 'Yes', onConfirm: { action: 'data.delete', params: { id: { $state: '/state/sel' } } } } }] } }] }, { state: { sel: 'r9' } });
  rt.root.kids[0].el.click();
  await tick();
  assert.equal(rt.scope.ns.state._ui._confirm.title, 'Sure?');
  const ok = win.document.querySelector('[data-tovra-key="confirm.confirm"]');
  assert.equal(ok.textContent, 'Yes');
  ok.click();
  await tick(); await tick();
  assert.deepEqual(sent.at(-1), ['data.delete', { id: 'r9' }]);
  assert.equal(rt.scope.ns.state._ui._confirm.show, false);
  assert.equal(win.document.querySelector('[data-tovra-key="confirm"]'), null);
});

test('the confirm card\'s buttons answer to the paths of the template the core puts behind the root\'s children', async () => {
  const ask = { type: 'Button', props: { label: 'Ask', onClick: { action: 'app.confirm', params: { title: 'Sure?' } } } };
  const template = { type: 'Show', id: '__tv_confirm', children: [{ type: 'Modal', id: '__confirm', children: [] }] };
  // (the root's children, the dialog's path)
  const cases = [
    [[ask], 'ui.children[1].children[0]'],
    [[ask, { type: 'Text', props: { content: 'x' } }], 'ui.children[2].children[0]'],
    [[ask, template, { type: 'Text', props: { content: 'x' } }], 'ui.children[1].children[0]'],
  ];
  for (const [children, modal] of cases) {
    const { rt, win } = page({ type: 'Page', children });
    rt.root.kids[0].el.click();
    await tick();
    const at = (key) => win.document.querySelector('[data-tovra-key="' + key + '"]').getAttribute('data-tovra-path');
    assert.equal(at('confirm.cancel'), modal + '.children[0]');
    assert.equal(at('confirm.confirm'), modal + '.children[1]');
    const card = rt.census().filter((r) => r.type === 'Confirm');
    assert.equal(card.length, 1);
    assert.equal(card[0].key, 'confirm');
    assert.match(card[0].text, /^Sure\? Cancel Confirm$/);
  }
});

test('a tray draws its popover alone: its label and menu are the icon\'s', () => {
  const { rt } = page({ type: 'Tray', label: { type: 'TrayLabel', children: [{ type: 'Text', props: { content: '42' } }] },
    menu: { type: 'TrayMenu', children: [{ type: 'TrayMenuItem', props: { label: 'Quit' } }] },
    popover: { type: 'TrayPopover', children: [{ type: 'Text', props: { content: 'Tray audit' } }] } });
  assert.deepEqual(rt.census().map((r) => r.key), ['ui', 'ui.popover', 'ui.popover.children[0]']);
});

test('markdown shows its own reading and reports its source; a plugin\'s nodes take its place', async () => {
  const ui = { type: 'Page', children: [{ type: 'Markdown', props: { source: '# Hi *there*' } }] };
  const none = page(ui, {}, () => ({ ok: false, error: { code: 'UNKNOWN_ACTION', message: 'x' } }));
  await tick();
  const md = none.rt.census().find((n) => n.type === 'Markdown');
  assert.equal(md.text, '# Hi *there*');
  assert.equal(none.find('ui.children[0]').childNodes[0].tagName, 'H1');
  const plugin = page(ui, {}, (action, params) => (action === 'markdown.render'
    ? { ok: true, data: { nodes: [{ type: 'Heading', props: { content: params.text.slice(2), level: 1 } }, 7] } } : { ok: true, data: {} }));
  await tick(); await tick();
  const c = plugin.rt.census();
  assert.deepEqual(c.filter((n) => n.type === 'Heading').map((n) => n.text), ['Hi *there*']);
  assert.equal(c.find((n) => n.type === 'Markdown').text, '');
});

test('pictures load only from addresses the native views load, colours only as paints', () => {
  const pictures = [['https://e.x/a.png', true], ['http://e.x/a b.png', false], ['HTTPS://E.X/A', true],
    ['data:image/png;base64,iVBORw0KGgo=', true], ['data:text/html;base64,PGI+', false], ['javascript:alert(1)', false],
    ['file:///etc/passwd', false], ['a.png', false], ['//e.x/a.png', false], ['', false]];
  for (const [src, want] of pictures) assert.equal(safeImage(src), want, src);
  const paints = [['danger', 'var(--tv-danger)'], ['#0af', '#0af'], ['red', 'red'], ['url(https://e.x/a.svg#p)', 'F'],
    ['red;stroke:blue', 'F'], [7, 'F']];
  for (const [v, want] of paints) assert.equal(paint(v, 'F'), want, String(v));
});

test('text runs carry their marks and links; their text stays text', () => {
  const { find, rt } = page({ type: 'Page', children: [{ type: 'Text', props: { runs: [
    { text: 'bold', marks: ['strong', 'x'] }, { text: '<i>', marks: ['em', 'code'] }, { text: 'go', href: 'https://e.x' }, { marks: [1] }] } }] });
  const p = find('ui.children[0]');
  const [b, i, a, empty] = p.childNodes;
  assert.equal(b.style.fontWeight, '700');
  assert.equal(i.style.fontStyle, 'italic');
  assert.ok(i.classList.contains('tv-code-inline'));
  assert.equal(i.textContent, '<i>');
  assert.equal(a.tagName, 'A');
  assert.equal(empty.textContent, '');
  assert.equal(rt.census()[1].text, 'bold<i>go');
});

test('show draws its children or its fallback by "when", else by "unless"', () => {
  const show = (props) => ({ type: 'Show', props, children: [{ type: 'Text', props: { content: 'kids' } }], fallback: { type: 'Text', props: { content: 'fallback' } } });
  const cases = [
    [{ when: true }, 'kids'], [{ when: false }, 'fallback'], [{ when: { $state: '/state/s' } }, 'kids'],
    [{ when: { $state: '/state/none' } }, 'fallback'], [{ unless: true }, 'fallback'], [{ unless: 0 }, 'kids'], [{}, 'kids'],
    [{ when: false, unless: false }, 'fallback'],
  ];
  for (const [props, want] of cases) {
    const { find } = page({ type: 'Page', children: [show(props)] }, { state: { s: 'text' } });
    assert.equal(find('ui.children[0]').textContent, want, JSON.stringify(props));
  }
});

test('live clocks and countdowns read the moment as the native live texts do', async () => {
  const { liveValue } = await import('../components/display.js');
  const at = Date.UTC(2024, 0, 2, 3, 4, 5, 678);
  const cases = [
    [{ op: 'now', interval: 1 }, String(at)], [{ op: 'now', format: 'epoch_seconds' }, String(Math.trunc(at / 1000))],
    [{ op: 'now', format: 'iso' }, '2024-01-02T03:04:05.678Z'], [{ op: 'now', format: 'other' }, String(at)],
    [{ op: 'countdown', period: 30 }, String(30 - (Math.floor(at / 1000) % 30))], [{ op: 'countdown', period: 0 }, '1'],
    [{ op: 'countdown', period: 7.9 }, String(7 - (Math.floor(at / 1000) % 7))], [{ op: 'countdown' }, String(30 - (Math.floor(at / 1000) % 30))],
  ];
  for (const [expr, want] of cases) assert.equal(liveValue(expr, at), want, JSON.stringify(expr));
});

test('loop rows write no row path: their nodes keep the template paths, and no holder is reported', () => {
  const { rt } = page({ type: 'Page', children: [{ type: 'For', props: { each: { $state: '/state/xs' } }, children: [
    { type: 'Text', props: { content: { $bindItem: 'n' } } }] }] }, { state: { xs: [{ n: 'a' }, { n: 'b' }] } });
  const c = rt.census();
  assert.deepEqual(c.map((n) => [n.key, n.type, n.text]), [
    ['ui', 'Page', ''], ['ui.children[0]', 'For', ''],
    ['ui.children[0].children[0]', 'Text', 'a'], ['ui.children[0].children[0]', 'Text', 'b']]);
  rt.event(JSON.stringify({ type: 'event', kind: 'state.changed', path: '/state/xs/1/n', value: 'c' }));
  assert.deepEqual(rt.census().filter((n) => n.type === 'Text').map((n) => n.text), ['a', 'c']);
});

test('a loop row\'s nodes are pressed by the paths the core\'s snapshot gives them, its row\'s position in them, nested loops too', () => {
  const { win } = page({ type: 'Page', children: [{ type: 'For', props: { each: [{ xs: [1] }, { xs: [2, 3] }] }, children: [
    { type: 'HStack', children: [{ type: 'For', props: { each: { $bindItem: 'xs' } }, children: [{ type: 'Button', props: { label: 'x' } }] }] }] }] });
  const paths = win.document.querySelectorAll('[data-tovra-type="Button"]').map((e) => [e.getAttribute('data-tovra-key'), e.getAttribute('data-tovra-path')]);
  const key = 'ui.children[0].children[0].children[0].children[0]';
  assert.deepEqual(paths, [
    [key, 'ui.children[0].item[0].children[0].children[0].item[0].children[0]'],
    [key, 'ui.children[0].item[1].children[0].children[0].item[0].children[0]'],
    [key, 'ui.children[0].item[1].children[0].children[0].item[1].children[0]']]);
});

test('a record changed in place redraws its row\'s texts and keeps the row\'s elements', async () => {
  let items = [{ id: 'a', data: { t: 'one' } }];
  const { rt } = page({ type: 'Page', children: [{ type: 'DataList', props: { collection: 'c' }, item: {
    type: 'HStack', children: [{ type: 'Text', props: { content: { $bindItem: 't' } } }, { type: 'Text', props: { content: 'fixed' } }] } }] },
  {}, (action) => (action === 'data.list' ? { ok: true, data: { items } } : action === 'data.subscribe' ? { ok: true, data: { subscription_id: 's' } } : { ok: true, data: {} }));
  await tick(); await tick();
  const row = rt.root.kids[0].kids[0];
  const [t0, t1] = row.kids.map((k) => k.el);
  assert.equal(t0.textContent, 'one');
  items = [{ id: 'a', data: { t: 'two' } }];
  rt.event(JSON.stringify({ type: 'event', kind: 'invalidate', subscription_id: 's' }));
  await tick(); await tick();
  assert.equal(rt.root.kids[0].kids[0], row);
  assert.deepEqual(row.kids.map((k) => k.el), [t0, t1]);
  assert.equal(t0.textContent, 'two');
});
