// Live expressions the core leaves to the renderer: a "now" with an interval of at least 1 and
// a "countdown". Their text depends on the moment they are drawn.
import { isObject } from './json.js';

export const isLive = (v) => isObject(v) && ((v.op === 'now' && typeof v.interval === 'number' && v.interval >= 1) || v.op === 'countdown');

// The text of a live clock or countdown at a moment (ms since the epoch).
export function liveValue(expr, ms) {
  if (expr.op === 'countdown') {
    let period = typeof expr.period === 'number' && Number.isFinite(expr.period) ? Math.trunc(expr.period) : 30;
    if (period < 1) period = 1;
    const s = Math.floor(ms / 1000);
    return String(period - (((s % period) + period) % period));
  }
  if (expr.format === 'epoch_seconds') return String(Math.trunc(ms / 1000));
  if (expr.format === 'iso') return new Date(ms).toISOString();
  return String(Math.trunc(ms));
}

// How often a live text is drawn again: every "interval" milliseconds (at most ten times a
// second), else every second.
export function liveInterval(expr) {
  return typeof expr.interval === 'number' && Number.isFinite(expr.interval) ? Math.max(100, expr.interval) : 1000;
}
