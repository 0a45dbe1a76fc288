// The page's cache of collection rows: one entry per collection and query (the list key),
// fetched with "data.list", subscribed once per key with "data.subscribe", fetched again when
// the core reports that a subscription was invalidated. A paged list or a growing window keeps
// its rows under a window key of its own, with its offset, page size and window limit, so a
// chart or a table over the same query reads every row, never that list's window.
import { isObject, sortedJson } from './json.js';

export function listKey(collection, query) {
  let q = '';
  if (isObject(query) && Object.keys(query).length > 0) {
    try { q = sortedJson(query); } catch (e) { q = ''; }
  }
  return collection + '\u0001' + q;
}

// The key of the page window or growing window over a collection and query.
export function windowKey(collection, query) {
  return listKey(collection, query) + '\u0002';
}

const keyOf = (collection, query, paged) => (paged ? windowKey(collection, query) : listKey(collection, query));

// The pager's label from a page state (or none): the page, and the pages seen so far, with "+"
// while the core has more. A reply's total counts the rows it carried, so the rows before the
// page count as well.
export function pageLabel(state) {
  if (!state) return '\u2014';
  const ps = state.pageSize;
  if (!(ps >= 1)) return '1 / 1';
  const off = Math.max(0, state.offset || 0);
  const page = Math.floor(off / ps) + 1;
  let pages = Math.max(Math.ceil((off + Math.max(0, state.total || 0)) / ps), page);
  if (state.hasMore) pages += 1;
  return page + ' / ' + pages + (state.hasMore ? '+' : '');
}

export function stripEmptyWhere(query) {
  const out = Object.assign({}, query);
  if (isObject(out.where)) {
    const w = {};
    for (const k of Object.keys(out.where)) {
      const v = out.where[k];
      if (v !== null && v !== '') w[k] = v;
    }
    if (Object.keys(w).length > 0) out.where = w;
    else delete out.where;
  }
  return out;
}

export function flatten(row) {
  if (!isObject(row) || !isObject(row.data)) return row;
  const out = Object.assign({}, row);
  for (const k of Object.keys(row.data)) if (!Object.prototype.hasOwnProperty.call(out, k)) out[k] = row.data[k];
  return out;
}

// The data object of a reply envelope, or null.
export function parsePayload(text) {
  if (typeof text !== 'string') return null;
  let v;
  try { v = JSON.parse(text); } catch (e) { return null; }
  if (isObject(v) && v.ok === true && isObject(v.data)) return v.data;
  return null;
}

// Paging of a list from its "paginate" prop: [pageSize or null, infinite].
export function paginateConfig(p) {
  if (p === true) return [20, false];
  if (isObject(p)) {
    const inf = p.infinite === true || (typeof p.infinite === 'number' && p.infinite !== 0);
    if (typeof p.pageSize === 'number') return [Math.trunc(p.pageSize), inf];
    return inf ? [10, true] : [null, false];
  }
  return [null, false];
}

export class DataController {
  // send(action, params) => Promise of the reply envelope text (or undefined).
  constructor(send) {
    this.send = send;
    this.collections = new Map();
    this.pages = new Map();
    this.subscriptions = new Map();
    this.listSubs = new Map();
    this.baseQueries = new Map();
    this.keysByCollection = new Map();
    this.listeners = new Set(); // (key) => void
    this.loading = new Map();   // key -> number of fetches in flight
  }

  // The rows of a query, or of the page window over it when paged.
  items(collection, query, paged = false) {
    return this.collections.get(keyOf(collection, query, paged)) || [];
  }

  has(collection, query) { return this.collections.has(listKey(collection, query)); }

  keyFor(collection, query, pageSize = null) { return keyOf(collection, query, pageSize !== null); }

  changed(key) { for (const l of this.listeners) l(key); }

  async subscribe(collection, query, pageSize = null, infinite = false) {
    if (!collection) return;
    const key = keyOf(collection, query, pageSize !== null);
    this.baseQueries.set(key, isObject(query) ? query : {});
    const keys = this.keysByCollection.get(collection) || [];
    if (!keys.includes(key)) keys.push(key);
    this.keysByCollection.set(collection, keys);
    if (pageSize !== null) {
      const old = this.pages.get(key);
      if (old) Object.assign(old, { pageSize, infinite, windowLimit: Math.max(old.windowLimit, pageSize) });
      else this.pages.set(key, { offset: 0, pageSize, hasMore: false, total: 0, infinite, windowLimit: pageSize });
    }
    const fetching = this.refresh(key, collection);
    if (!this.listSubs.has(key)) {
      this.listSubs.set(key, null); // asked once; a reply without an id lets the next registration try again
      const params = { collection };
      if (query !== undefined && query !== null) params.query = query;
      const data = parsePayload(await this.send('data.subscribe', params));
      let id = data ? data.subscription_id : undefined;
      if (typeof id === 'number') id = String(id);
      if (typeof id === 'string') {
        this.subscriptions.set(id, { key, collection, query });
        this.listSubs.set(key, id);
      } else this.listSubs.delete(key);
    }
    await fetching;
  }

  async refresh(key, collection) {
    let query = stripEmptyWhere(this.baseQueries.get(key) || {});
    const page = this.pages.get(key);
    if (page) {
      if (page.infinite) { query.limit = page.windowLimit; delete query.offset; }
      else { query.limit = page.pageSize; query.offset = page.offset; }
    }
    const params = { collection };
    if (Object.keys(query).length > 0) params.query = query;
    this.loading.set(key, (this.loading.get(key) || 0) + 1);
    let data;
    try {
      data = parsePayload(await this.send('data.list', params));
    } finally {
      this.loading.set(key, this.loading.get(key) - 1);
    }
    if (!data) return;
    const rows = Array.isArray(data.items) ? data.items : Array.isArray(data.records) ? data.records : null;
    if (rows) this.collections.set(key, rows.map(flatten));
    const p = this.pages.get(key);
    if (p) {
      p.hasMore = data.has_more === true;
      if (typeof data.total === 'number' && Number.isFinite(data.total)) p.total = Math.trunc(data.total);
    }
    this.changed(key);
  }

  // The window a pager moves: the last one subscribed over the collection.
  lastKey(collection) {
    const keys = this.keysByCollection.get(collection) || [];
    for (let i = keys.length - 1; i >= 0; i--) if (this.pages.has(keys[i])) return keys[i];
    return null;
  }

  page(collection) {
    const key = this.lastKey(collection);
    return key ? this.pages.get(key) || null : null;
  }

  setPage(collection, offset) {
    const key = this.lastKey(collection);
    const p = key && this.pages.get(key);
    if (!p) return Promise.resolve();
    p.offset = offset < 0 ? 0 : offset;
    return this.refresh(key, collection);
  }

  loadMore(collection, query) {
    const key = windowKey(collection, query);
    const p = this.pages.get(key);
    if (!p || !p.infinite || !p.hasMore || (this.loading.get(key) || 0) > 0) return Promise.resolve();
    p.windowLimit += p.pageSize;
    return this.refresh(key, collection);
  }

  // At most one fetch of a key in flight for its invalidations: notices that arrive meanwhile
  // ask for one more fetch after it, however many they are, so a burst of writes costs a
  // fetch or two. The promise settles once the rows are as new as the last notice.
  invalidated(subscriptionId) {
    const sub = typeof subscriptionId === 'string' ? this.subscriptions.get(subscriptionId) : undefined;
    if (!sub) return Promise.resolve();
    if (!this.refetching) this.refetching = new Map();
    const running = this.refetching.get(sub.key);
    if (running) {
      running.again = true;
      return running.done;
    }
    const state = { again: false, done: null };
    this.refetching.set(sub.key, state);
    state.done = (async () => {
      try {
        do {
          state.again = false;
          await this.refresh(sub.key, sub.collection);
        } while (state.again);
      } finally {
        this.refetching.delete(sub.key);
      }
    })();
    return state.done;
  }
}
