import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { evaluate, ExprError, OP_NAMES } from '../core/expr.js';

const table = JSON.parse(readFileSync(new URL('../../core/ui/testdata/expression_cases.json', import.meta.url)));

test('every case of the table shared with the core evaluates as the core evaluates it', () => {
  for (const c of table.cases) {
    const label = JSON.stringify(c.expr);
    if (c.error) {
      assert.throws(() => evaluate(c.expr, c.root), (e) => e instanceof ExprError && e.code === c.error, label);
    } else {
      assert.deepEqual(evaluate(c.expr, c.root), c.want, label);
    }
  }
});

test('the table reaches every operator but the clock and the rows', () => {
  const used = new Set(table.cases.map((c) => c.expr.op));
  const left = OP_NAMES.filter((n) => !used.has(n) && n !== 'data');
  assert.deepEqual(left, []);
});

const root = {
  state: { q: 'milk', items: [{ id: 'a', n: 1 }, { id: 'b', n: 2 }], 'a/b': 1 },
  form: { title: 'Bread' },
  item: { id: 'r1', title: 'Eggs', nested: { x: 5 } },
  index: 2,
};

test('template forms read the tree: $state, $bindState, $bindItem and $each', () => {
  const cases = [
    [{ $state: '/state/q' }, 'milk'],
    [{ $state: 'q' }, 'milk'],
    [{ $state: '/form/title' }, 'Bread'],
    [{ $state: '/state/none' }, null],
    [{ $bindState: '/form/title' }, 'Bread'],
    [{ $bindItem: 'id' }, 'r1'],
    [{ $bindItem: 'nested/x' }, 5],
    [{ $bindItem: 'missing' }, null],
    [{ id: { $bindItem: 'id' }, title: { $state: '/form/title' }, n: 3 }, { id: 'r1', title: 'Bread', n: 3 }],
    [{ $each: '/state/items', do: { $bindItem: 'id' } }, ['a', 'b']],
    [{ $each: { $state: '/state/items' }, do: { k: { op: 'state', path: '/index' } } }, [{ k: 0 }, { k: 1 }]],
    [{ $each: '/state/q', do: 1 }, []],
    [{ op: 'concat', args: ['#', { $bindItem: 'title' }] }, '#Eggs'],
    [[{ $state: 'q' }, 'lit'], ['milk', 'lit']],
  ];
  for (const [expr, want] of cases) assert.deepEqual(evaluate(expr, root), want, JSON.stringify(expr));
});

test('reads are recorded so a change can find what depends on it', () => {
  const reads = new Set();
  evaluate({ a: { $state: 'q' }, b: { op: 'template', tpl: '${/form/title}' } }, root, { reads });
  assert.deepEqual([...reads].sort(), ['/form/title', '/state/q']);
});

test('nesting beyond the bound is refused rather than followed', () => {
  let v = 1;
  for (let i = 0; i < 500; i++) v = { op: 'expr', value: v };
  assert.throws(() => evaluate(v, {}), (e) => e.code === 'TooDeep');
});
