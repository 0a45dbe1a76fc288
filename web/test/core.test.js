import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Scope, bindPath, touches } from '../core/scope.js';
import { DataController, listKey, paginateConfig, stripEmptyWhere, flatten } from '../core/data.js';
import { classStyle, colorValue } from '../core/classes.js';
import { renderFormat, applyClientFormat, parseDateInput } from '../core/format.js';
import { parseMarkdown, markdownText } from '../core/markdown.js';
import { stringify, pointerGet } from '../core/json.js';

test('writes land in the root, are mirrored once as written, and rows see the whole tree', () => {
  const root = new Scope();
  const mirrored = [];
  root.mirror = (p, v) => mirrored.push([p, v]);
  const row = root.child({ item: { id: 'r1' }, index: 3 });
  row.set('/state/_ui/tabs/main', 'b');
  row.set('no-slash', 1);
  row.set('', 1);
  row.set('/item/done', true);
  assert.deepEqual(mirrored, [['/state/_ui/tabs/main', 'b'], ['/item/done', true]]);
  assert.equal(root.ns.state._ui.tabs.main, 'b');
  const t = row.child({ data: { rows: [1] } }).tree();
  assert.equal(t.state._ui.tabs.main, 'b');
  assert.deepEqual([t.item, t.index, t.data], [{ id: 'r1' }, 3, { rows: [1] }]);
  assert.equal(root.tree().item, undefined);
});

test('a write creates the objects on its way and replaces what is no container', () => {
  const root = new Scope();
  root.apply('/state/a', 5);
  root.apply('/state/a/b/c', 1);
  root.apply('/state/list', [1, 2]);
  root.apply('/state/list/1', 'x');
  root.apply('/state/list/-', 'y');
  root.apply('/state/list/9', 'no');
  assert.deepEqual(root.ns.state, { a: { b: { c: 1 } }, list: [1, 'x', 'y'] });
  root.apply('/form', 'not an object');
  assert.deepEqual(root.ns.form, {});
  assert.equal(root.apply('/other/x', 1), false);
});

test('a control binds to "bind", else to its name in the form', () => {
  const cases = [
    [{ bind: '/state/q', name: 'q' }, '/state/q'],
    [{ bind: '', name: 'q' }, '/form/q'],
    [{ bind: 5, name: 'q' }, '/form/q'],
    [{ name: 'a/b' }, '/form/a/b'],
    [{ name: '' }, null],
    [{ name: 7 }, null],
    [{}, null],
  ];
  for (const [props, want] of cases) assert.equal(bindPath(props), want, JSON.stringify(props));
});

test('a change reaches the reads above and below its path only', () => {
  const cases = [
    ['/state/a', '/state/a', true], ['/state/a', '/state/a/b', true], ['/state/a/b', '/state/a', true],
    ['/state/a', '/state/ab', false], ['/state/ab', '/state/a', false], ['/form/a', '/state/a', false],
  ];
  for (const [c, r, want] of cases) assert.equal(touches(c, r), want, c + ' vs ' + r);
});

// A core stand-in: answers data.list from a list of records and counts the requests.
function fakeCore(records) {
  const sent = [];
  let subs = 0;
  const send = async (action, params) => {
    sent.push([action, params]);
    if (action === 'data.subscribe') return JSON.stringify({ ok: true, data: { subscription_id: 's' + ++subs } });
    if (action === 'data.list') {
      const q = params.query || {};
      const offset = q.offset || 0;
      const limit = q.limit || 100;
      const items = records.slice(offset, offset + limit);
      return JSON.stringify({ ok: true, data: { items, has_more: offset + limit < records.length, total: records.length } });
    }
    return JSON.stringify({ ok: false, error: { code: 'X', message: 'x' } });
  };
  return { send, sent };
}

const records = Array.from({ length: 45 }, (_, i) => ({ id: 'r' + i, data: { title: 'T' + i } }));

test('a list key is the collection and the sorted query; empty and no query are one key', () => {
  assert.equal(listKey('notes'), 'notes\u0001');
  assert.equal(listKey('notes', {}), 'notes\u0001');
  assert.equal(listKey('notes', { where: { done: false }, limit: 5 }), 'notes\u0001{"limit":5,"where":{"done":false}}');
  assert.deepEqual(stripEmptyWhere({ where: { a: '', b: null }, limit: 1 }), { limit: 1 });
  assert.deepEqual(stripEmptyWhere({ where: { a: '', c: 'x' } }), { where: { c: 'x' } });
  assert.deepEqual(flatten({ id: 'A', data: { id: 'X', title: 'Milk' } }), { id: 'A', data: { id: 'X', title: 'Milk' }, title: 'Milk' });
});

test('paging from the "paginate" prop', () => {
  const cases = [[true, [20, false]], [{ pageSize: 5 }, [5, false]], [{ infinite: true }, [10, true]],
    [{ pageSize: 5, infinite: true }, [5, true]], [false, [null, false]], [undefined, [null, false]], ['yes', [null, false]],
    [{ pageSize: 7.9 }, [7, false]]];
  for (const [p, want] of cases) assert.deepEqual(paginateConfig(p), want, JSON.stringify(p));
});

test('a paged key fetches its page, moves, and subscribes once', async () => {
  const core = fakeCore(records);
  const dc = new DataController(core.send);
  await dc.subscribe('notes', undefined, 20, false);
  assert.equal(dc.items('notes', undefined, true).length, 20);
  assert.deepEqual(dc.page('notes'), { offset: 0, pageSize: 20, hasMore: true, total: 45, infinite: false, windowLimit: 20 });
  await dc.setPage('notes', -5);
  assert.deepEqual(core.sent.at(-1), ['data.list', { collection: 'notes', query: { limit: 20, offset: 0 } }]);
  await dc.setPage('notes', 40);
  assert.deepEqual(dc.items('notes', undefined, true).map((r) => r.title), ['T40', 'T41', 'T42', 'T43', 'T44']);
  await dc.subscribe('notes', undefined, 20, false);
  assert.equal(core.sent.filter(([a]) => a === 'data.subscribe').length, 1);
  assert.equal(dc.page('notes').offset, 40, 'registering again keeps the offset');
});

test('a growing window widens by a page while the core has more, then stops', async () => {
  const core = fakeCore(records);
  const dc = new DataController(core.send);
  await dc.subscribe('notes', {}, 20, true);
  assert.deepEqual(core.sent.find(([a]) => a === 'data.list')[1], { collection: 'notes', query: { limit: 20 } });
  await dc.loadMore('notes', {});
  await dc.loadMore('notes', {});
  assert.equal(dc.items('notes', {}, true).length, 45);
  const n = core.sent.length;
  await dc.loadMore('notes', {});
  assert.equal(core.sent.length, n, 'no request once has_more is false');
});

test('an invalidation refetches its own key only; failures keep the rows', async () => {
  const core = fakeCore(records.slice(0, 2));
  const dc = new DataController(core.send);
  await dc.subscribe('notes');
  records[0].data.title = 'changed';
  const n = core.sent.length;
  await dc.invalidated('other');
  assert.equal(core.sent.length, n);
  await dc.invalidated('s1');
  assert.equal(dc.items('notes')[0].title, 'changed');
  const broken = new DataController(async () => 'not json');
  await broken.subscribe('notes');
  assert.deepEqual(broken.items('notes'), []);
  await broken.subscribe('');
  records[0].data.title = 'T0';
});

test('a burst of invalidations costs one fetch in flight and one after it', async () => {
  const rows = records.slice(0, 3).map((r) => ({ id: r.id, data: { title: r.data.title } }));
  const core = fakeCore(rows);
  let release;
  let gate = null;
  const asked = [];
  const send = async (action, params) => {
    asked.push([action, params]);
    if (action === 'data.list' && gate) await gate;
    return core.send(action, params);
  };
  const dc = new DataController(send);
  await dc.subscribe('notes');
  await dc.subscribe('tags');
  const fetches = (c) => asked.filter(([a, p]) => a === 'data.list' && p.collection === c).length;
  gate = new Promise((r) => { release = r; });
  const first = dc.invalidated('s1');
  rows[0].data.title = 'last write';
  const burst = Array.from({ length: 30 }, () => dc.invalidated('s1'));
  const other = dc.invalidated('s2');
  await Promise.resolve();
  assert.equal(fetches('notes'), 2, 'one fetch in flight for the key');
  assert.equal(fetches('tags'), 2, 'another key fetches on its own');
  gate = null;
  release();
  await Promise.all([first, ...burst, other]);
  assert.equal(fetches('notes'), 3, 'the notices meanwhile joined one more fetch');
  assert.equal(dc.items('notes')[0].title, 'last write');
  await dc.invalidated('s1');
  assert.equal(fetches('notes'), 4, 'a later notice fetches again');
});

test('utility classes map to the declarations the native style gives', () => {
  const cases = [
    ['p-4', { padding: '16px' }],
    ['px-2 mt-1', { 'padding-left': '8px', 'padding-right': '8px', 'margin-top': '4px' }],
    ['gap-3', { gap: '12px' }],
    ['w-full h-[120px]', { width: '100%', height: '120px' }],
    ['text-sm', { 'font-size': '14px', 'line-height': '20px' }],
    ['font-semibold', { 'font-weight': '600' }],
    ['rounded-lg', { 'border-radius': '8px' }],
    ['rounded-full', { 'border-radius': '9999px' }],
    ['bg-white text-[#0af]', { 'background-color': '#ffffff', color: '#0af' }],
    ['opacity-50', { opacity: '0.5' }],
    ['justify-between items-center', { 'justify-content': 'space-between', 'align-items': 'center' }],
    ['hidden', { display: 'none' }],
    ['bogus p-x hover:p-4 -p-2', {}],
    ['text-danger', { color: 'var(--tv-danger)' }],
  ];
  for (const [cls, want] of cases) assert.deepEqual(classStyle(cls), want, cls);
});

test('palette colours are the core\'s bytes', () => {
  // sRGB bytes the core's palette gives for these shades.
  const cases = [['blue-500', '#2b7fff'], ['red-500', '#fb2c36'], ['gray-100', '#f3f4f6'], ['green-600', '#00a63e']];
  for (const [name, want] of cases) assert.equal(colorValue(name), want, name);
  assert.equal(colorValue('blue-501'), null);
});

test('client formats: dates, truncation, numbers, unknown kinds', () => {
  const local = new Date(2024, 0, 5, 7, 8, 9).getTime();
  const sec = String(Math.floor(local / 1000));
  const cases = [
    [{ kind: 'date', value: sec }, '2024-01-05'],
    [{ kind: 'date', value: Math.floor(local / 1000) * 1000 }, '2024-01-05'],
    [{ kind: 'date', value: sec, pattern: 'DD.MM.YY HH:mm yyyy' }, '05.01.24 07:08 yyyy'],
    [{ kind: 'date', value: '2024-01-05' }, '2024-01-05'],
    [{ kind: 'date', value: 1700000000.5 }, '1700000000.5'],
    [{ kind: 'date', value: 'soon' }, 'soon'],
    [{ kind: 'relative', value: 'word' }, 'word'],
    [{ kind: 'truncate', value: 'abcdef', length: 3 }, 'abc…'],
    [{ kind: 'truncate', value: 'abc', length: 3 }, 'abc'],
    [{ kind: 'truncate', value: 'abc', length: 0 }, '…'],
    [{ kind: 'truncate', value: 'abc', length: '1' }, 'abc'],
    [{ kind: 'number', value: 1234.5, decimals: 2 }, '1,234.50'],
    [{ kind: 'currency', value: 'x' }, '$0.00'],
    [{ kind: 'other', value: 5 }, '5'],
    [{}, ''],
  ];
  for (const [e, want] of cases) assert.equal(renderFormat(Object.assign({ op: 'format' }, e), { locale: 'en-US' }), want, JSON.stringify(e));
  assert.equal(parseDateInput(' 2024-01-05T10:00:00Z'), Date.UTC(2024, 0, 5, 10));
  const rows = applyClientFormat([{ a: { op: 'format', kind: 'truncate', value: 'xyz', length: 1 }, b: 2 }, { op: 'now', interval: 1 }]);
  assert.deepEqual(rows, [{ a: 'x…', b: 2 }, { op: 'now', interval: 1 }]);
});

test('markdown gives a tree of records; markup in the text stays text and only safe links stay links', () => {
  const doc = parseMarkdown('# Title\n\nSome **bold** and *it* `x<y`\n\n- a\n- [x] b\n\n```js\n<script>alert(1)</script>\n```\n\n[ok](https://e.x) [bad](javascript:alert(1)) <img src=x onerror=alert(1)>');
  assert.equal(doc[0].tag, 'h1');
  assert.deepEqual(doc[1].children.map((c) => c.tag || 'text'), ['text', 'strong', 'text', 'em', 'text', 'code']);
  assert.equal(doc[2].tag, 'ul');
  assert.equal(doc[2].children[1].checked, true);
  assert.equal(doc[3].tag, 'pre');
  assert.equal(doc[3].children[0].children[0].text, '<script>alert(1)</script>');
  const links = doc[4].children.filter((c) => c.tag);
  assert.deepEqual(links.map((l) => [l.tag, l.href]), [['a', 'https://e.x'], ['span', undefined]]);
  assert.ok(doc[4].children.at(-1).text.includes('<img'));
  assert.equal(markdownText(parseMarkdown('a *b*\n\n> c')), 'a b\nc');
});

test('display texts of values', () => {
  const cases = [[undefined, ''], [null, ''], [3, '3'], [2.5, '2.5'], [7.0, '7'], [true, 'true'], [[1], '[1]'], [{ a: 1 }, '{"a":1}']];
  for (const [v, want] of cases) assert.equal(stringify(v), want);
  assert.equal(pointerGet({ a: [1] }, '/a/01x'), undefined);
});
