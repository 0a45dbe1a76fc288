import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { ICONS, iconSymbol } from '../core/icons.js';

// The native renderer's table of icon names: the page must draw the same symbol for each.
const native = readFileSync(new URL('../../TovraNativeRuntime/components/display/display_rules.cpp', import.meta.url), 'utf8');
const symbols = readFileSync(new URL('../../TovraNativeRuntime/resources/icons/symbols.tsv', import.meta.url), 'utf8');

test('every icon name draws the symbol the native renderer draws, from the build\'s symbol set', () => {
  const table = native.slice(native.indexOf('kIcons[] = {'));
  const rows = [...table.slice(0, table.indexOf('};')).matchAll(/\{"([^"]+)", "([^"]+)"\}/g)].map((m) => [m[1], m[2]]);
  assert.ok(rows.length > 100);
  assert.deepEqual(Object.entries(ICONS), rows);
  const drawn = new Set(symbols.split('\n').filter((l) => l && !l.startsWith('#')).map((l) => l.split('\t')[0]));
  for (const [, symbol] of rows) assert.ok(drawn.has(symbol), symbol + ' is drawn by the build');
  assert.equal(iconSymbol('no-such-name'), 'circle');
  assert.equal(iconSymbol(''), 'circle');
  assert.equal(iconSymbol('constructor'), 'circle');
});
