// Draws a tovra from window.__TOVRA_DATA.ui: one element per node, marked with its node path in
// data-tovra-path. Texts read the page's copy of the state; buttons send their handler's steps
// through window.__tovra_bridge in order; inputs write their bind path with setState. Runtime
// events update the copy and redraw; every paint is reported on "tovraLifecycle".
(function () {
  'use strict';
  var pkg = window.__TOVRA_DATA || {};
  var ui = pkg.ui || null;
  var copy = { state: {}, form: {} };
  var root = document.getElementById('tovra-root');
  var requestNumber = 0;

  var ROLES = {
    Page: 'page', Section: 'section', Card: 'card', Heading: 'heading', Text: 'text', EmptyState: 'emptystate',
    Image: 'image', AccordionItem: 'accordionitem', Badge: 'badge', Tag: 'tag', Alert: 'alert', Avatar: 'avatar',
    Progress: 'progress', Meter: 'meter', Skeleton: 'skeleton', MenuItem: 'menuitem', Button: 'button',
    Link: 'link', Input: 'input', Textarea: 'input', Checkbox: 'checkbox', Switch: 'switch', Select: 'combobox',
    Combobox: 'combobox', Option: 'option', DatePicker: 'datepicker', NumberField: 'input', Slider: 'slider',
    RadioGroup: 'radiogroup', SegmentedControl: 'segmentedcontrol', Tab: 'tab', Tooltip: 'tooltip'
  };
  var SLOTS = ['trigger', 'label', 'popover'];

  // A JSON pointer ("/state/a/0") into the copy.
  function tokens(path) {
    if (typeof path !== 'string' || path.charAt(0) !== '/') return null;
    return path.slice(1).split('/').map(function (t) { return t.replace(/~1/g, '/').replace(/~0/g, '~'); });
  }
  function read(path) {
    var t = tokens(path);
    if (!t) return undefined;
    var v = copy;
    for (var i = 0; i < t.length; i++) {
      if (v === null || typeof v !== 'object') return undefined;
      v = v[t[i]];
    }
    return v;
  }
  function write(path, value) {
    var t = tokens(path);
    if (!t || t.length === 0) return;
    var v = copy;
    for (var i = 0; i < t.length - 1; i++) {
      if (v[t[i]] === null || typeof v[t[i]] !== 'object') v[t[i]] = {};
      v = v[t[i]];
    }
    v[t[t.length - 1]] = value;
  }

  // A prop as text: written texts as they are, state reads from the copy, other expressions nothing.
  function text(value) {
    if (value === undefined || value === null) return '';
    if (typeof value !== 'object') return String(value);
    var path = null;
    if (value.op === 'state') path = value.path;
    else if (typeof value.$state === 'string') path = value.$state.charAt(0) === '/' ? value.$state : '/state/' + value.$state;
    if (path === null) return '';
    var v = read(path);
    if (v === undefined || v === null) return '';
    return typeof v === 'object' ? JSON.stringify(v) : String(v);
  }

  function send(action, params) {
    requestNumber += 1;
    var req = JSON.stringify({ id: 'web-' + requestNumber, action: action, params: params || {} });
    return window.__tovra_bridge(req);
  }

  async function runSteps(handler) {
    var steps = Array.isArray(handler) ? handler : [handler];
    for (var i = 0; i < steps.length; i++) {
      var s = steps[i];
      if (s && typeof s === 'object' && typeof s.action === 'string') await send(s.action, s.params);
    }
  }

  function element(tag, cls) {
    var el = document.createElement(tag);
    if (cls) el.className = cls;
    return el;
  }

  function draw(node, path) {
    if (!node || typeof node !== 'object') return element('div', 'tv-box');
    var p = node.props || {};
    var el;
    switch (node.type) {
      case 'Page': case 'VStack': case 'Section': case 'Form': case 'DataForm':
        el = element('div', 'tv-col'); break;
      case 'Card': el = element('div', 'tv-col tv-card'); break;
      case 'HStack': el = element('div', 'tv-row'); break;
      case 'Spacer': el = element('div', 'tv-spacer'); break;
      case 'Divider': el = element('hr'); break;
      case 'Heading': {
        var level = Math.min(6, Math.max(1, parseInt(p.level, 10) || 2));
        el = element('h' + level);
        el.textContent = text(p.content !== undefined ? p.content : p.text);
        break;
      }
      case 'Text': case 'Badge': case 'Tag':
        el = element(node.type === 'Text' ? 'p' : 'span');
        el.textContent = text(p.content !== undefined ? p.content : (p.text !== undefined ? p.text : p.label));
        break;
      case 'Link':
        el = element('a');
        if (typeof p.href === 'string') el.href = p.href;
        el.textContent = text(p.label !== undefined ? p.label : p.content);
        break;
      case 'Image':
        el = element('img');
        if (typeof p.src === 'string') el.src = p.src;
        el.alt = text(p.alt);
        break;
      case 'Button':
        el = element('button');
        el.type = 'button';
        el.textContent = text(p.label !== undefined ? p.label : p.content);
        if (p.onClick) el.addEventListener('click', function () { runSteps(p.onClick); });
        break;
      case 'Input': case 'Textarea': case 'NumberField': {
        el = element(node.type === 'Textarea' ? 'textarea' : 'input');
        if (node.type === 'NumberField') el.type = 'number';
        else if (node.type === 'Input' && typeof p.type === 'string') el.type = p.type;
        el.placeholder = text(p.placeholder !== undefined ? p.placeholder : p.label);
        var bind = typeof p.bind === 'string' ? p.bind : null;
        if (bind) {
          var v = read(bind);
          el.value = v === undefined || v === null ? '' : String(v);
          el.addEventListener('input', function () {
            write(bind, el.value);
            send('setState', { path: bind, value: el.value });
          });
        }
        break;
      }
      case 'Checkbox': case 'Switch': {
        el = element('label');
        var box = element('input');
        box.type = 'checkbox';
        var cb = typeof p.bind === 'string' ? p.bind : null;
        if (cb) {
          box.checked = read(cb) === true;
          box.addEventListener('change', function () {
            write(cb, box.checked);
            send('setState', { path: cb, value: box.checked });
          });
        }
        el.appendChild(box);
        el.appendChild(document.createTextNode(' ' + text(p.label)));
        break;
      }
      default:
        el = element('div', 'tv-box');
    }
    el.setAttribute('data-tovra-path', path);
    el.setAttribute('data-tovra-type', String(node.type));
    if (Array.isArray(node.children))
      node.children.forEach(function (c, i) { el.appendChild(draw(c, path + '.children[' + i + ']')); });
    SLOTS.forEach(function (slot) {
      if (node[slot] && typeof node[slot] === 'object') el.appendChild(draw(node[slot], path + '.' + slot));
    });
    return el;
  }

  // References numbered in walk order over nodes that have a role, as the core's snapshot does.
  window.__tovra_refs = new Map();
  window.__tovra_snapshot = function () {
    var refs = new Map();
    var n = 0;
    (function walk(node, path) {
      if (!node || typeof node !== 'object') return;
      if (ROLES[node.type]) {
        n += 1;
        var el = document.querySelector('[data-tovra-path="' + path + '"]');
        if (el) refs.set('e' + n, el);
      }
      if (Array.isArray(node.children))
        node.children.forEach(function (c, i) { walk(c, path + '.children[' + i + ']'); });
      SLOTS.forEach(function (slot) { if (node[slot]) walk(node[slot], path + '.' + slot); });
    })(ui, 'ui');
    window.__tovra_refs = refs;
    return refs;
  };

  // What the page has drawn, node by node in drawing order, for the host's test reach: the
  // elements tagged with a node's path and type.
  window.__tovra_census = function () {
    return Array.prototype.map.call(document.querySelectorAll('[data-tovra-path]'), function (el) {
      var r = el.getBoundingClientRect();
      var control = el.matches('input,textarea,select,button') ? el : el.querySelector('input,textarea,select,button');
      var text = el.type === 'password' ? (el.value ? '[hidden]' : el.placeholder || '') :
        (el.value !== undefined && el.tagName !== 'BUTTON' ? el.value || el.placeholder || '' : el.innerText || '');
      var style = getComputedStyle(el);
      return {
        key: el.getAttribute('data-tovra-path'),
        type: el.getAttribute('data-tovra-type'),
        text: String(text).trim(),
        visible: style.display !== 'none' && style.visibility !== 'hidden' && r.width > 0 && r.height > 0,
        enabled: !(control && control.disabled),
        frame: [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)]
      };
    });
  };

  function paint() {
    var focused = document.activeElement && document.activeElement.getAttribute &&
      document.activeElement.getAttribute('data-tovra-path');
    root.textContent = '';
    if (ui) root.appendChild(draw(ui, 'ui'));
    if (focused) {
      var again = document.querySelector('[data-tovra-path="' + focused + '"]');
      if (again) again.focus();
    }
    window.__tovra_snapshot();
    // Reported once a frame with the new content has been drawn, not when the DOM was built.
    requestAnimationFrame(function () {
      setTimeout(function () {
        if (window.__tovra_post) window.__tovra_post('tovraLifecycle', { paint: true });
      }, 0);
    });
  }

  window.__tovra_dispatch_event = function (eventText) {
    var ev;
    try { ev = JSON.parse(eventText); } catch (e) { return; }
    if (ev && ev.kind === 'state.changed' && typeof ev.path === 'string') {
      write(ev.path, ev.value);
      paint();
    }
  };

  paint();
})();
