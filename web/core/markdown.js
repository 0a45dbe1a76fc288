// A small Markdown reader of the page's own. It gives a tree of plain records ({tag, children}
// or {text}); the drawing side turns it into elements with text nodes, so nothing of the source
// ever reaches the document as markup. Links keep only the addresses the page may open.

export const SAFE_LINK = /^(https?:|mailto:)/i;

// Nesting past this depth (quotes in quotes, emphasis in links ...) is read as plain text, so no
// source can drive the reader into deep recursion.
const MAX_NESTING = 16;

function inline(src, depth = 0) {
  const out = [];
  if (depth >= MAX_NESTING) return [{ text: src }];
  let buf = '';
  const flush = () => { if (buf) { out.push({ text: buf }); buf = ''; } };
  let i = 0;
  while (i < src.length) {
    const c = src[i];
    if (c === '\\' && i + 1 < src.length && /[\\`*_\[\]()#+\-.!~]/.test(src[i + 1])) { buf += src[i + 1]; i += 2; continue; }
    if (c === '`') {
      const end = src.indexOf('`', i + 1);
      if (end > i) { flush(); out.push({ tag: 'code', children: [{ text: src.slice(i + 1, end) }] }); i = end + 1; continue; }
    }
    if ((c === '*' || c === '_') && src[i + 1] === c) {
      const end = src.indexOf(c + c, i + 2);
      if (end > i + 2) { flush(); out.push({ tag: 'strong', children: inline(src.slice(i + 2, end), depth + 1) }); i = end + 2; continue; }
    }
    if (c === '~' && src[i + 1] === '~') {
      const end = src.indexOf('~~', i + 2);
      if (end > i + 2) { flush(); out.push({ tag: 'del', children: inline(src.slice(i + 2, end), depth + 1) }); i = end + 2; continue; }
    }
    if (c === '*' || c === '_') {
      const end = src.indexOf(c, i + 1);
      if (end > i + 1 && src[i + 1] !== ' ') { flush(); out.push({ tag: 'em', children: inline(src.slice(i + 1, end), depth + 1) }); i = end + 1; continue; }
    }
    if (c === '[') {
      const close = src.indexOf('](', i + 1);
      const end = close > 0 ? src.indexOf(')', close + 2) : -1;
      if (close > 0 && end > 0) {
        flush();
        const href = src.slice(close + 2, end).trim();
        const children = inline(src.slice(i + 1, close), depth + 1);
        out.push(SAFE_LINK.test(href) ? { tag: 'a', href, children } : { tag: 'span', children });
        i = end + 1;
        continue;
      }
    }
    buf += c;
    i++;
  }
  flush();
  return out;
}

export function parseMarkdown(source, depth = 0) {
  const lines = String(source).replace(/\r\n?/g, '\n').split('\n');
  const blocks = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (/^\s*$/.test(line)) { i++; continue; }
    const fence = /^```\s*([\w+-]*)/.exec(line);
    if (fence) {
      const body = [];
      i++;
      while (i < lines.length && !/^```/.test(lines[i])) body.push(lines[i++]);
      i++;
      blocks.push({ tag: 'pre', lang: fence[1] || null, children: [{ tag: 'code', children: [{ text: body.join('\n') }] }] });
      continue;
    }
    const h = /^(#{1,6})\s+(.*)$/.exec(line);
    if (h) { blocks.push({ tag: 'h' + h[1].length, children: inline(h[2].replace(/\s+#+\s*$/, '')) }); i++; continue; }
    if (/^\s*([-*_])(\s*\1){2,}\s*$/.test(line)) { blocks.push({ tag: 'hr', children: [] }); i++; continue; }
    if (/^>\s?/.test(line)) {
      const body = [];
      while (i < lines.length && /^>\s?/.test(lines[i])) body.push(lines[i++].replace(/^>\s?/, ''));
      blocks.push({ tag: 'blockquote', children: depth + 1 >= MAX_NESTING ? [{ tag: 'p', children: [{ text: body.join(' ') }] }] : parseMarkdown(body.join('\n'), depth + 1) });
      continue;
    }
    const listRe = /^\s*([-*+]|\d+[.)])\s+(.*)$/;
    if (listRe.test(line)) {
      const ordered = /^\s*\d/.test(line);
      const items = [];
      while (i < lines.length && listRe.test(lines[i])) {
        const text = listRe.exec(lines[i])[2];
        const task = /^\[([ xX])\]\s+(.*)$/.exec(text);
        if (task) items.push({ tag: 'li', checked: task[1] !== ' ', children: inline(task[2]) });
        else items.push({ tag: 'li', children: inline(text) });
        i++;
      }
      blocks.push({ tag: ordered ? 'ol' : 'ul', children: items });
      continue;
    }
    if (/^\|.*\|\s*$/.test(line) && i + 1 < lines.length && /^\|?\s*:?-{2,}/.test(lines[i + 1])) {
      const cells = (l) => l.trim().replace(/^\||\|$/g, '').split('|').map((c) => inline(c.trim()));
      const head = cells(line);
      i += 2;
      const rows = [];
      while (i < lines.length && /^\|.*\|\s*$/.test(lines[i])) rows.push(cells(lines[i++]));
      blocks.push({ tag: 'table', children: [
        { tag: 'thead', children: [{ tag: 'tr', children: head.map((c) => ({ tag: 'th', children: c })) }] },
        { tag: 'tbody', children: rows.map((r) => ({ tag: 'tr', children: r.map((c) => ({ tag: 'td', children: c })) })) },
      ] });
      continue;
    }
    const para = [];
    while (i < lines.length && !/^\s*$/.test(lines[i]) && !/^(#{1,6}\s|```|>|\s*([-*+]|\d+[.)])\s)/.test(lines[i])) para.push(lines[i++].trim());
    if (para.length === 0) { para.push(line.trim()); i++; }
    blocks.push({ tag: 'p', children: inline(para.join(' ')) });
  }
  return blocks;
}

// The tree's text, for what the page reports of a node.
export function markdownText(blocks) {
  const parts = [];
  const walk = (n) => {
    if (n.text !== undefined) parts.push(n.text);
    else (n.children || []).forEach(walk);
  };
  blocks.forEach((b) => { const before = parts.length; walk(b); if (parts.length > before) parts.push('\n'); });
  return parts.join('').trim();
}

// Elements for the tree, built with createElement and text nodes only.
export function drawMarkdown(doc, blocks) {
  const frag = doc.createDocumentFragment();
  const build = (n) => {
    if (n.text !== undefined) return doc.createTextNode(n.text);
    const el = doc.createElement(n.tag);
    if (n.tag === 'a') {
      el.setAttribute('href', n.href);
      el.setAttribute('rel', 'noopener noreferrer');
      el.setAttribute('target', '_blank');
    }
    if (n.tag === 'li' && n.checked !== undefined) {
      const box = doc.createElement('input');
      box.type = 'checkbox';
      box.checked = n.checked;
      box.disabled = true;
      el.appendChild(box);
    }
    if (n.lang) el.setAttribute('data-lang', n.lang);
    for (const c of n.children || []) el.appendChild(build(c));
    return el;
  };
  for (const b of blocks) frag.appendChild(build(b));
  return frag;
}
