// The library every script context starts with, built on the natives. Kept as one text so
// the engine compiles it with the context; it defines only globals a script may use.
#include "core/scripts/prelude.h"

namespace tovra::scripts {

const std::string_view kPrelude = R"JS((function (g) {
  var nativeBridge = g.__tovra_bridge;
  var nativeFetch = g.fetch;
  var nativeFetchAll = g.__fetch_all;
  var nativeSpawn = g.__host_spawn;
  var nativeLog = g.__host_log;

  function bridge(app_id, action, params) {
    var r = nativeBridge(app_id, action, params || {});
    if (!r || r.ok !== true) {
      var e = r && r.error;
      throw new Error('[' + (e ? e.code : 'unknown') + '] ' + (e ? e.message : 'bridge failed'));
    }
    return r.data;
  }

  g.tovra = {
    bridge: bridge,
    data: {
      create: function (app_id, coll, data) { return bridge(app_id, 'data.create', { collection: coll, data: data }); },
      update: function (app_id, coll, id, patch) { return bridge(app_id, 'data.update', { collection: coll, id: id, patch: patch }); },
      get: function (app_id, coll, id) { return bridge(app_id, 'data.get', { collection: coll, id: id }); },
      list: function (app_id, coll, query) { return bridge(app_id, 'data.list', { collection: coll, query: query || {} }); },
      delete: function (app_id, coll, id) { return bridge(app_id, 'data.delete', { collection: coll, id: id }); },
      upsert: function (app_id, coll, by_field, data) { return bridge(app_id, 'data.upsert', { collection: coll, by_field: by_field, data: data }); }
    },
    settings: {
      get: function (app_id, key) { return bridge(app_id, 'settings.get', { key: key }); },
      set: function (app_id, key, value) { return bridge(app_id, 'settings.set', { key: key, value: value }); }
    },
    secrets: {
      get: function (app_id, key) { return bridge(app_id, 'secrets.get', { key: key }); },
      set: function (app_id, key, value) { return bridge(app_id, 'secrets.set', { key: key, value: value }); },
      delete: function (app_id, key) { return bridge(app_id, 'secrets.delete', { key: key }); },
      list: function (app_id) { return bridge(app_id, 'secrets.list', {}); }
    }
  };

  g.host = {
    spawn: function (cmd, args, opts) { return nativeSpawn(cmd, args || [], opts || {}); }
  };

  class Response {
    constructor(init) {
      this.status = init.status;
      this.ok = init.status >= 200 && init.status < 300;
      this.headers = init.headers || {};
      this.body = init.body;
    }
    text() { return this.body; }
    json() { return JSON.parse(this.body); }
  }
  g.Response = Response;

  g.fetch = function fetch(url, opts) { return new Response(nativeFetch(url, opts)); };
  g.fetchAll = function fetchAll(urls) {
    return JSON.parse(nativeFetchAll(JSON.stringify(urls || []))).map(function (r) { return new Response(r); });
  };

  class URL {
    constructor(href, base) {
      href = String(href);
      if (base && !/^\w+:\/\//.test(href)) {
        var b = new URL(base);
        href = b.protocol + '//' + b.host + (href.charAt(0) === '/' ? href : b.pathname.replace(/[^\/]*$/, '') + href);
      }
      var m = /^(\w+):\/\/([^\/?#]+)(\/[^?#]*)?(\?[^#]*)?(#[\s\S]*)?$/.exec(href);
      if (!m) throw new TypeError('Invalid URL: ' + href);
      var hostParts = m[2].split(':');
      this.protocol = m[1] + ':';
      this.host = m[2];
      this.hostname = hostParts[0];
      this.port = hostParts.length > 1 ? hostParts[1] : '';
      this.pathname = m[3] || '/';
      this.search = m[4] || '';
      this.hash = m[5] || '';
      this.href = href;
    }
    get searchParams() { return new URLSearchParams(this.search); }
    toString() { return this.href; }
  }
  g.URL = URL;

  class URLSearchParams {
    constructor(init) {
      var pairs = [];
      Object.defineProperty(this, '_pairs', { value: pairs });
      if (init === null || init === undefined) return;
      if (typeof init === 'string') {
        var s = init.charAt(0) === '?' ? init.slice(1) : init;
        s.split('&').forEach(function (part) {
          if (!part) return;
          var i = part.indexOf('=');
          var k = i < 0 ? part : part.slice(0, i);
          var v = i < 0 ? '' : part.slice(i + 1);
          pairs.push([decodeURIComponent(k), decodeURIComponent(v)]);
        });
      } else if (Array.isArray(init)) {
        init.forEach(function (e) { pairs.push([String(e[0]), String(e[1])]); });
      } else {
        Object.keys(init).forEach(function (k) { pairs.push([k, String(init[k])]); });
      }
    }
    toString() {
      return this._pairs.map(function (p) { return encodeURIComponent(p[0]) + '=' + encodeURIComponent(p[1]); }).join('&');
    }
    get(name) {
      for (var i = 0; i < this._pairs.length; i++) if (this._pairs[i][0] === name) return this._pairs[i][1];
      return null;
    }
    getAll(name) { return this._pairs.filter(function (p) { return p[0] === name; }).map(function (p) { return p[1]; }); }
    has(name) { return this._pairs.some(function (p) { return p[0] === name; }); }
    set(name, value) {
      var v = String(value), found = false, kept = [];
      this._pairs.forEach(function (p) {
        if (p[0] !== name) { kept.push(p); return; }
        if (!found) { found = true; kept.push([p[0], v]); }
      });
      if (!found) kept.push([String(name), v]);
      this._pairs.length = 0;
      Array.prototype.push.apply(this._pairs, kept);
    }
    append(name, value) { this._pairs.push([String(name), String(value)]); }
    delete(name) {
      var kept = this._pairs.filter(function (p) { return p[0] !== name; });
      this._pairs.length = 0;
      Array.prototype.push.apply(this._pairs, kept);
    }
    forEach(fn) {
      var self = this;
      this._pairs.slice().forEach(function (p) { fn(p[1], p[0], self); });
    }
    [Symbol.iterator]() { return this._pairs.map(function (p) { return [p[0], p[1]]; })[Symbol.iterator](); }
  }
  g.URLSearchParams = URLSearchParams;

  g.child_process = {
    spawnSync: function (cmd, args, opts) {
      var r = nativeSpawn(cmd, args || [], opts || {});
      var error = null;
      if (r.code !== 0) {
        error = new Error('spawn ' + cmd + ' exited ' + r.code);
        error.code = r.code;
      }
      return { status: r.code, stdout: r.stdout, stderr: r.stderr, error: error };
    },
    execFileSync: function (cmd, args, opts) {
      var r = nativeSpawn(cmd, args || [], opts || {});
      if (r.code !== 0) {
        var e = new Error('Command failed: ' + cmd + '\n' + r.stderr);
        e.status = r.code;
        e.stdout = r.stdout;
        e.stderr = r.stderr;
        throw e;
      }
      return r.stdout;
    }
  };

  // The second argument of every script function. state, form and settings are snapshots
  // of the scope; the writers and dispatch go through tovra.bridge as the calling tovra.
  g.__tovra_ctx = function (scope, app_id, now_override) {
    var member = function (k) { return (scope && scope[k]) ? scope[k] : {}; };
    var m = member('t');
    var t = function (key, params) {
      var e = m[String(key)];
      var text = (e !== null && e !== undefined) ? String(e) : key;
      if (!params) return text;
      var p = Object(params);
      return String(text).replace(/\{(\w+)\}/g, function (all, name) { return (name in p) ? String(p[name]) : all; });
    };
    for (var k in m) { try { t[k] = m[k]; } catch (e) {} }
    var call = function (action, params) { return g.tovra.bridge(app_id, action, params); };
    var namespace = function (ns) {
      return new Proxy({}, { get: function (_, action) {
        return function (params) { return call(String(ns) + '.' + String(action), params || {}); };
      } });
    };
    return {
      scope: scope, state: member('state'), form: member('form'), settings: member('settings'), t: t,
      now: function () { return now_override !== null ? now_override : Date.now(); },
      setState: function (patch) {
        if (patch === null || typeof patch !== 'object') return;
        var keys = Object.keys(patch);
        for (var i = 0; i < keys.length; i++) call('setState', { statePath: '/state/' + keys[i], value: patch[keys[i]] });
      },
      setStateAt: function (path, value) { return call('setState', { statePath: path, value: value }); },
      dispatch: call,
      plugins: new Proxy({}, { get: function (_, ns) { return namespace(ns); } })
    };
  };

  function format(a) {
    if (a instanceof Error) return a.message || String(a);
    if (a !== null && typeof a === 'object') {
      try { return JSON.stringify(a); } catch (e) { return String(a); }
    }
    return String(a);
  }
  function logWith(prefix) {
    return function () {
      try {
        var parts = [];
        for (var i = 0; i < arguments.length; i++) parts.push(format(arguments[i]));
        nativeLog(prefix + parts.join(' '));
      } catch (e) {}
    };
  }
  // The engine brings a console of its own that writes nowhere; scripts log through ours.
  g.console = {
    log: logWith(''), info: logWith(''), debug: logWith(''), warn: logWith('WARN '), error: logWith('ERR ')
  };
})(globalThis);
)JS";

} // namespace tovra::scripts
