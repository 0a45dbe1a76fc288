import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseMarkdown, markdownText } from '../core/markdown.js';
import { evaluate, ExprError } from '../core/expr.js';
import { classStyle } from '../core/classes.js';
import { renderFormat } from '../core/format.js';

// A fixed-seed generator, so a failure repeats.
function rng(seed) {
  let s = seed >>> 0;
  return () => { s = (s * 1664525 + 1013904223) >>> 0; return s / 4294967296; };
}
const PIECES = ['*', '**', '_', '`', '[', ']', '(', ')', '#', '> ', '- ', '1. ', '\n', '```', '|', '~~', 'x', ' ', '<b>', '\\', 'javascript:', 'https://a'];

test('markdown reads any text, hostile nesting included, without deep recursion or markup', () => {
  const r = rng(7);
  for (let n = 0; n < 2000; n++) {
    let s = '';
    const len = Math.floor(r() * 80);
    for (let i = 0; i < len; i++) s += PIECES[Math.floor(r() * PIECES.length)];
    const blocks = parseMarkdown(s);
    const walk = (b) => { assert.ok(b.tag === undefined || /^[a-z0-9]+$/.test(b.tag)); if (b.tag === 'a') assert.match(b.href, /^(https?:|mailto:)/i); (b.children || []).forEach(walk); };
    blocks.forEach(walk);
    markdownText(blocks);
  }
  const deep = ['> '.repeat(5000) + 'x', '['.repeat(20000) + 'a' + '](https://x)'.repeat(3), '**'.repeat(30000), '*a '.repeat(20000)];
  for (const s of deep) assert.ok(Array.isArray(parseMarkdown(s)));
});

test('expressions built by hand at any depth or size end in a value or a clear error', () => {
  const r = rng(11);
  const ops = ['state', 'if', 'concat', 'math', 'each', 'template', 'switch', 'join', 'merge', 'format', 'nope'];
  const gen = (d) => {
    if (d > 6 || r() < 0.3) return [1, 'a', null, true, [], {}, { $state: '/state/x' }, { $bindItem: 'y' }][Math.floor(r() * 8)];
    const op = ops[Math.floor(r() * ops.length)];
    const e = { op, math: 'add', tpl: '${/state/x}', kind: 'bytes' };
    const members = ['path', 'cond', 'then', 'args', 'a', 'b', 'arr', 'do', 'on', 'cases', 'value'];
    for (let k = 0; k < 3; k++) {
      const name = members[Math.floor(r() * members.length)];
      e[name] = name === 'args' ? [gen(d + 1), gen(d + 1)] : name === 'cases' ? { 1: gen(d + 1) } : gen(d + 1);
    }
    return e;
  };
  for (let n = 0; n < 3000; n++) {
    try { evaluate(gen(0), { state: { x: [1, 2] }, item: { y: 3 } }); } catch (e) { assert.ok(e instanceof ExprError, String(e)); }
  }
  let v = 'x';
  for (let i = 0; i < 100000; i++) v = [v];
  assert.throws(() => evaluate(v, {}), (e) => e.code === 'TooDeep');
});

test('class lists and formats take any text', () => {
  const r = rng(3);
  const chars = 'pmx-[]#0123456789abcdefg:/.% ';
  for (let n = 0; n < 2000; n++) {
    let s = '';
    for (let i = 0; i < 30; i++) s += chars[Math.floor(r() * chars.length)];
    const st = classStyle(s);
    for (const v of Object.values(st)) assert.ok(!/[;{}]/.test(v), v);
    assert.equal(typeof renderFormat({ op: 'format', kind: ['date', 'relative', 'truncate', 'number', 'currency'][n % 5], value: s, length: n % 40, currency: s.slice(0, 3) }), 'string');
  }
});
