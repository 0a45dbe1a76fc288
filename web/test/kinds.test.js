import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { PROP_KINDS } from '../core/kinds.js';
import { resolveProps, kindOf } from '../core/render.js';

const table = readFileSync(new URL('../../core/vocabulary/components.cpp', import.meta.url), 'utf8');

test('the kinds of props are the core\'s component table', () => {
  const arrays = {};
  for (const m of table.matchAll(/constexpr PropRow (k\w+)\[\] = \{([\s\S]*?)\};/g)) {
    arrays[m[1]] = [...m[2].matchAll(/\{"(\w+)", (?:true|false), K::(\w+)\}/g)].map((r) => [r[1], r[2]]);
  }
  const rows = table.slice(table.indexOf('kRows[] = {'));
  const want = {};
  for (const m of rows.matchAll(/\{"(\w+)", (k\w+|\{\}), (?:true|false)/g)) {
    want[m[1]] = Object.fromEntries((arrays[m[2]] || []).filter(([n, k]) => k !== 'Text' || /^on[A-Z]/.test(n)));
  }
  assert.equal(Object.keys(want).length, 66);
  assert.deepEqual(PROP_KINDS, want);
});

test('resolved props take the kind of their prop, as the core\'s resolution gives them', () => {
  const tree = { state: { n: 3, s: 'yes', o: { a: 1 }, z: 0, t: '2.5' } };
  const cases = [
    ['Button', { disabled: { $state: '/state/s' } }, { disabled: true }],
    ['Button', { disabled: { $state: '/state/z' } }, { disabled: false }],
    ['Button', { label: { $state: '/state/n' } }, { label: '3' }],
    ['Button', { label: { $state: '/state/o' } }, { label: '{"a":1}' }],
    ['Button', { label: { $state: '/state/none' } }, { label: null }],
    ['Progress', { value: { $state: '/state/t' } }, { value: 2.5 }],
    ['Progress', { value: { $state: '/state/s' } }, { value: 0 }],
    ['Tab', { value: 'a', badge: 4 }, { value: 'a', badge: '4' }],
    ['Text', { content: { op: 'now', interval: 1 } }, { content: { op: 'now', interval: 1 } }],
    ['Button', { onClick: { action: 'x', params: { id: { $state: '/state/n' } } } }, { onClick: { action: 'x', params: { id: { $state: '/state/n' } } } }],
    ['DataList', { paginate: { pageSize: 5 } }, { paginate: { pageSize: 5 } }],
  ];
  for (const [type, raw, want] of cases) assert.deepEqual(resolveProps(raw, tree, new Set(), { type }), want, type + ' ' + JSON.stringify(raw));
  assert.equal(kindOf('Tray', 'onClick'), 'Text');
  assert.equal(kindOf('Nope', 'onPress'), 'Handler');
});
