// Rows of collections and arrays: DataList (pages and growing windows), Pagination, For,
// DataScope and Table. Rows are keyed by their record's "id": a row whose record is unchanged
// keeps its elements; a row whose record changed is refreshed in place.
import { register, Mounted } from '../core/render.js';
import { paginateConfig, pageLabel } from '../core/data.js';
import { sortedJson } from '../core/json.js';
import { el, txt, isObject, icon } from './common.js';

// Rows drawn at first and added per step while the end of the list scrolls into view.
const WINDOW_STEP = 100;

export function rowId(record, i) {
  return isObject(record) && typeof record.id === 'string' ? record.id : 'row#' + i;
}

function noData(locale) {
  const l = String(locale || '').slice(0, 2);
  return l === 'zh' ? '暂无数据' : l === 'ja' ? 'データなし' : 'No data';
}

// Keeps rows drawn in a container: draw(item, index, path, scope) returns a Mounted.
class Rows {
  constructor(m, container, drawRow) {
    this.m = m;
    this.container = container;
    this.drawRow = drawRow;
    this.rows = new Map(); // id -> {mounted, text, index}
    this.limit = WINDOW_STEP;
    this.sentinel = null;
  }

  set(items, more) {
    const keep = new Map();
    const order = [];
    const n = Math.min(items.length, this.limit);
    for (let i = 0; i < n; i++) {
      const item = items[i];
      const id = rowId(item, i);
      if (keep.has(id)) continue;
      const text = sortedJson(item);
      let r = this.rows.get(id);
      if (r && r.index === i) {
        if (r.text !== text) {
          r.scope.item = item;
          r.text = text;
          refreshTree(r.mounted);
        }
      } else {
        if (r) this.m.removeKid(r.mounted);
        const scope = this.m.scope.child({ item, index: i });
        const mounted = this.drawRow(item, i, scope);
        r = { mounted, text, index: i, scope };
      }
      keep.set(id, r);
      order.push(r);
    }
    for (const [id, r] of this.rows) if (!keep.has(id)) this.m.removeKid(r.mounted);
    this.rows = keep;
    let before = this.container.firstChild;
    for (const r of order) {
      const e = r.mounted.el;
      if (e !== before) this.container.insertBefore(e, before);
      before = e.nextSibling;
    }
    this.moreNeeded(items.length > n || more);
  }

  moreNeeded(on) {
    const d = this.m.rt.doc;
    if (!on) { if (this.sentinel) { this.sentinel.remove(); this.sentinel = null; } return; }
    if (!this.sentinel) {
      this.sentinel = el(d, 'div', 'tv-loading-row');
      this.sentinel.appendChild(el(d, 'span', 'tv-spinner'));
      const win = d.defaultView;
      if (win && typeof win.IntersectionObserver === 'function') {
        const io = new win.IntersectionObserver((entries) => { if (entries.some((e) => e.isIntersecting) && this.onMore) this.onMore(); });
        io.observe(this.sentinel);
        this.m.cleanup.push(() => io.disconnect());
      }
    }
    this.container.appendChild(this.sentinel);
  }

  clear() {
    for (const r of this.rows.values()) this.m.removeKid(r.mounted);
    this.rows = new Map();
    this.moreNeeded(false);
  }
}

function refreshTree(m) {
  m.refresh();
  for (const k of m.kids.slice()) refreshTree(k);
  if (m.onState) m.onState(null);
}

function rowPath(m, i, slot) { return m.path + slot + '[' + i + ']'; }

function mountIn(m, node, scope, path) {
  const k = new Mounted(m.rt, node, scope, path, m);
  m.kids.push(k);
  k.mount();
  return k;
}

function dataList(m, p) {
  const d = m.rt.doc;
  const e = el(d, 'div', 'tv-datalist');
  const collection = typeof p.collection === 'string' ? p.collection : '';
  if (!collection) {
    e.appendChild(el(d, 'div', 'tv-error-text', '[DataList: collection missing]'));
    m.texts = () => ['[DataList: collection missing]'];
    return e;
  }
  const query = isObject(p.query) ? p.query : undefined;
  const [pageSize, infinite] = paginateConfig(p.paginate);
  const paged = pageSize !== null;
  const key = m.rt.data.keyFor(collection, query, pageSize);
  const list = el(d, 'div', 'tv-rows');
  const emptyBox = el(d, 'div', 'tv-empty-box');
  e.appendChild(list);
  e.appendChild(emptyBox);
  const template = isObject(m.node.item) ? m.node.item : null;
  const rows = new Rows(m, list, (item, i, scope) => mountIn(m, template, scope, rowPath(m, i, '.item')));
  let emptyShown = null, message = '';
  const draw = () => {
    const items = m.rt.data.items(collection, query, paged);
    const page = m.rt.data.pages.get(key);
    if (items.length > 0 && !template) {
      rows.clear();
      message = '[DataList: no item template]';
      emptyBox.textContent = message;
      emptyBox.className = 'tv-error-text';
      return;
    }
    if (items.length > 0) {
      if (emptyShown) { m.removeKid(emptyShown); emptyShown = null; }
      emptyBox.textContent = '';
      message = '';
      rows.set(items, !!(infinite && page && page.hasMore));
      return;
    }
    rows.clear();
    if (isObject(p.empty) && typeof p.empty.type === 'string') {
      if (!emptyShown) { emptyBox.textContent = ''; emptyShown = m.child(p.empty, emptyBox, '.empty'); }
      message = '';
    } else {
      emptyBox.className = 'tv-empty-text';
      emptyBox.textContent = message = 'No items';
    }
  };
  rows.onMore = () => {
    const page = m.rt.data.pages.get(key);
    if (rows.limit < m.rt.data.items(collection, query, paged).length) { rows.limit += WINDOW_STEP; draw(); }
    else if (infinite && page && page.hasMore) m.rt.data.loadMore(collection, query);
  };
  m.texts = () => [message];
  m.followRows(collection, query, draw, pageSize, infinite);
  return e;
}

function pagination(m, p) {
  const d = m.rt.doc;
  const e = el(d, 'div', 'tv-pagination');
  const collection = typeof p.collection === 'string' ? p.collection : '';
  const prev = el(d, 'button', 'tv-button tv-variant-outline tv-sm');
  const next = el(d, 'button', 'tv-button tv-variant-outline tv-sm');
  prev.type = next.type = 'button';
  prev.appendChild(icon(m, 'chevron-left', 14));
  next.appendChild(icon(m, 'chevron-right', 14));
  prev.setAttribute('data-tovra-key', m.path + '.previous');
  next.setAttribute('data-tovra-key', m.path + '.next');
  const label = el(d, 'span', 'tv-page-label');
  e.appendChild(prev); e.appendChild(label); e.appendChild(next);
  let state = null;
  const draw = () => {
    state = collection ? m.rt.data.page(collection) : null;
    label.textContent = pageLabel(state);
    prev.disabled = !state || state.offset <= 0;
    next.disabled = !state || !state.hasMore;
  };
  prev.addEventListener('click', () => { if (state) m.rt.data.setPage(collection, state.offset - state.pageSize); });
  next.addEventListener('click', () => { if (state) m.rt.data.setPage(collection, state.offset + state.pageSize); });
  // The page state lives in the controller: any of its fetches may move it.
  m.onData = draw;
  const all = () => { for (const k of m.rt.data.keysByCollection.get(collection) || []) m.watchData(k); draw(); };
  m.rt.data.listeners.add(all);
  m.cleanup.push(() => m.rt.data.listeners.delete(all));
  m.texts = () => [label.textContent];
  draw();
  return e;
}

function forLoop(m, p) {
  const d = m.rt.doc;
  // No box of its own: the rows' nodes stand in the enclosing container, side by side in a
  // horizontal stack, and the loop's classes style each of them.
  const e = el(d, 'div', 'tv-for');
  m.noClasses = true;
  const classes = typeof p.className === 'string' ? p.className : '';
  const arrayMode = Array.isArray(p.each);
  const collection = typeof p.collection === 'string' ? p.collection : '';
  const query = isObject(p.query) ? p.query : undefined;
  const templates = Array.isArray(m.node.children) ? m.node.children : [];
  const rows = new Rows(m, e, (item, i, scope) => {
    // One row holds every template, each drawn with the row's scope.
    // A loop row writes no row path: its nodes have the paths of the templates, in every row.
    const holder = new Mounted(m.rt, { type: 'VStack' }, scope, m.path, m);
    holder.synthetic = true;
    holder.rowPath = { from: m.path, to: m.path + '.item[' + i + ']' };
    m.kids.push(holder);
    holder.mount();
    holder.el.style.display = 'contents';
    holder.loopClasses = classes;
    templates.forEach((t, j) => holder.child(t, holder.el, '.children[' + j + ']'));
    return holder;
  });
  const draw = () => rows.set(arrayMode ? p.each : collection ? m.rt.data.items(collection, query) : [], false);
  rows.onMore = () => { rows.limit += WINDOW_STEP; draw(); };
  if (!arrayMode && collection) m.followRows(collection, query, draw);
  else draw();
  m.onUpdate = (np) => {
    if (!Array.isArray(np.each) || !arrayMode) return false;
    p = np;
    draw();
    return true;
  };
  return e;
}

export function withLatestDefaults(query, latest) {
  if (!latest) return query;
  const q = Object.assign({}, isObject(query) ? query : {});
  if (!('orderBy' in q)) q.orderBy = [{ field: 'ts', direction: 'desc' }];
  if (!('limit' in q)) q.limit = 1;
  return q;
}

function dataScope(m, p) {
  const d = m.rt.doc;
  // No box and no classes of its own: its children stand in the enclosing container.
  const e = el(d, 'div', 'tv-datascope');
  m.noClasses = true;
  const alias = typeof p.alias === 'string' ? p.alias : '';
  const collection = typeof p.collection === 'string' ? p.collection : '';
  const latest = p.latest === true;
  const query = withLatestDefaults(isObject(p.query) ? p.query : undefined, latest);
  const scope = m.scope.child({ data: {} });
  const publish = () => {
    const items = collection ? m.rt.data.items(collection, query) : [];
    scope.data = alias ? { [alias]: latest ? (items[0] !== undefined ? items[0] : {}) : { items } } : {};
  };
  publish();
  const kids = m.children(m.node.children, e, scope);
  if (collection) m.followRows(collection, query, () => { publish(); for (const k of kids) refreshTree(k); });
  return e;
}

function table(m, p) {
  const d = m.rt.doc;
  const e = el(d, 'div', 'tv-table-wrap');
  const collection = typeof p.collection === 'string' ? p.collection : '';
  const query = isObject(p.query) ? p.query : undefined;
  const t = el(d, 'table', 'tv-table');
  const head = el(d, 'thead');
  const hr = el(d, 'tr');
  const body = el(d, 'tbody');
  const cols = [];
  (m.node.children || []).forEach((c, i) => {
    if (!isObject(c) || c.type !== 'Column') return;
    const cp = isObject(c.props) ? c.props : {};
    const key = typeof cp.key === 'string' ? cp.key : '';
    const label = cp.label !== undefined ? txt(cp.label) : key;
    const th = el(d, 'th', null, label);
    const align = cp.align === 'right' || cp.align === 'end' ? 'right' : cp.align === 'center' ? 'center' : 'left';
    th.style.textAlign = align;
    if (typeof cp.width === 'number') th.style.width = cp.width + 'px';
    hr.appendChild(th);
    cols.push({ node: c, index: i, key, label, align });
  });
  head.appendChild(hr);
  t.appendChild(head);
  t.appendChild(body);
  e.appendChild(t);
  const empty = el(d, 'div', 'tv-empty-text');
  e.appendChild(empty);
  const rows = new Rows(m, body, (item, i, scope) => {
    // Nor does a table row: a cell's nodes have the paths of their column's templates.
    const row = new Mounted(m.rt, { type: 'TableRow' }, scope, m.path, m);
    row.synthetic = true;
    m.kids.push(row);
    row.mount();
    for (const c of cols) {
      const td = el(d, 'td');
      td.style.textAlign = c.align;
      if (Array.isArray(c.node.children) && c.node.children.length > 0) {
        c.node.children.forEach((n, j) => row.child(n, td, '.children[' + c.index + '].children[' + j + ']'));
      } else {
        td.textContent = txt(isObject(item) ? item[c.key] : undefined);
        td.className = 'tv-plain-cell';
      }
      row.el.appendChild(td);
    }
    return row;
  });
  let emptyShown = null;
  const draw = () => {
    const items = collection ? m.rt.data.items(collection, query) : [];
    rows.set(items, false);
    const none = items.length === 0;
    if (none && isObject(p.empty) && typeof p.empty.type === 'string') {
      if (!emptyShown) emptyShown = m.child(p.empty, empty, '.empty');
      empty.hidden = false;
    } else {
      if (emptyShown) { m.removeKid(emptyShown); emptyShown = null; }
      empty.textContent = none ? noData(m.rt.locale) : '';
      empty.hidden = !none;
    }
  };
  rows.onMore = () => { rows.limit += WINDOW_STEP; draw(); };
  // A cell drawn from the row's field is the table's own text; a column's template cells are nodes.
  m.texts = () => [...cols.map((c) => c.label), ...Array.from(body.querySelectorAll('td.tv-plain-cell'), (td) => td.textContent),
    empty.hidden ? '' : empty.textContent];
  // A table loads every row of its query, "paginate" or not, as the native table does: a
  // window of its own would leave the rows after it out of reach.
  if (collection) m.followRows(collection, query, draw);
  else draw();
  return e;
}

register({
  DataList: dataList,
  Pagination: pagination,
  For: forLoop,
  DataScope: dataScope,
  Table: table,
  TableRow: (m) => el(m.rt.doc, 'tr', 'tv-tr'),
  Column: (m) => el(m.rt.doc, 'span'),
});
