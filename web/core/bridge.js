// Requests to the core through the host's bridge, and the page's share of what it mirrors.
let counter = 0;

export function makeSend(win) {
  return function send(action, params) {
    counter += 1;
    const req = JSON.stringify({ id: 'web-' + counter, action, params: params || {} });
    if (typeof win.__tovra_bridge !== 'function') return Promise.resolve(undefined);
    return Promise.resolve(win.__tovra_bridge(req));
  };
}

export function replyOf(text) {
  try {
    const v = JSON.parse(text);
    return v && typeof v === 'object' ? v : null;
  } catch (e) {
    return null;
  }
}
