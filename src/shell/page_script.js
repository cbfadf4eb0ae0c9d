// Placed at document start in the app's top frame: the command bridge, dialogs, notifications and
// links. The shell puts the launch's call token in place of the TOKEN placeholder.
(function () {
  'use strict';
  if (window.top !== window || location.protocol !== 'quellmir:' || location.host !== 'localhost') return;
  if (Object.prototype.hasOwnProperty.call(window, '__QUELLMIR_INTERNALS__')) return;
  var TOKEN = '@TOKEN@';
  var nativeFetch = window.fetch.bind(window);
  var listeners = new Map();

  function toError(e) { return typeof e === 'string' ? e : String((e && e.message) || e); }

  // A byte answer read into `copies` buffers as it arrives: copying it afterwards would hold the page's
  // thread, while the pieces arrive slowly enough for the copies to keep up.
  function readCopies(r, copies) {
    var length = Number(r.headers.get('Content-Length'));
    if (!r.body || !Number.isSafeInteger(length) || length < 0) {
      return r.arrayBuffer().then(function (b) {
        var out = [b];
        while (out.length < copies) out.push(b.slice(0));
        return out;
      });
    }
    var views = [];
    for (var i = 0; i < copies; i++) views.push(new Uint8Array(length));
    var reader = r.body.getReader();
    var at = 0;
    function pump() {
      return reader.read().then(function (chunk) {
        if (chunk.done) {
          if (at !== length) throw 'the answer ended after ' + at + ' of ' + length + ' bytes';
          return views.map(function (v) { return v.buffer; });
        }
        var piece = chunk.value;
        if (at + piece.length > length) {
          reader.cancel().catch(function () {});
          throw 'the answer is longer than its ' + length + ' bytes';
        }
        for (var k = 0; k < views.length; k++) views[k].set(piece, at);
        at += piece.length;
        return pump();
      });
    }
    return pump();
  }

  function invoke(cmd, args, body, options) {
    var headers = { 'X-Quellmir-Token': TOKEN };
    var payload;
    var argText;
    try { argText = JSON.stringify(args === undefined ? {} : args); } catch (e) { return Promise.reject(toError(e)); }
    if (body !== undefined && body !== null) {
      if (!(body instanceof ArrayBuffer) && !ArrayBuffer.isView(body)) return Promise.reject('body must be a Uint8Array or ArrayBuffer');
      headers['Content-Type'] = 'application/octet-stream';
      headers['X-Quellmir-Args'] = encodeURIComponent(argText);
      payload = body;
    } else {
      headers['Content-Type'] = 'application/json';
      payload = argText;
    }
    return nativeFetch('/__ipc/' + encodeURIComponent(String(cmd)), {
      method: 'POST', headers: headers, body: payload, cache: 'no-store', credentials: 'omit'
    }).then(function (r) {
      if (!r.ok) return r.text().then(function (m) { throw m; });
      var type = r.headers.get('Content-Type') || '';
      if (type.indexOf('application/json') === 0) return r.json();
      var copies = options && options.copies;
      if (!(Number.isInteger(copies) && copies > 1 && copies <= 4)) return r.arrayBuffer();
      return readCopies(r, copies).catch(function (e) { throw toError(e); });
    }, function (e) { throw toError(e); });
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('handler must be a function');
    var name = String(event);
    var set = listeners.get(name);
    if (!set) { set = new Set(); listeners.set(name, set); }
    var entry = { handler: handler };
    set.add(entry);
    return Promise.resolve(function () { set.delete(entry); });
  }

  function dispatch(name, payload) {
    var set = listeners.get(name);
    if (!set) return;
    Array.from(set).forEach(function (entry) {
      try { entry.handler({ event: name, payload: payload }); }
      catch (e) { setTimeout(function () { throw e; }); }
    });
  }

  var internals = { invoke: invoke, listen: listen };
  Object.defineProperty(internals, '__event', { value: dispatch });
  Object.defineProperty(window, '__QUELLMIR_INTERNALS__', { value: Object.freeze(internals) });

  // Dialogs: alert and confirm go through the dialog plugin and answer asynchronously.
  window.alert = function (message) {
    invoke('plugin:dialog|message', { message: String(message) }).catch(function () {});
  };
  window.confirm = function (message) {
    return invoke('plugin:dialog|confirm', { message: String(message) });
  };

  // Notifications: the page's Notification shows a desktop notice through the plugin.
  var permission = 'default';
  invoke('plugin:notification|is_permission_granted').then(function (g) { if (g === true) permission = 'granted'; }, function () {});
  function ShellNotification(title, options) {
    var o = options || {};
    var opts = { title: String(title) };
    if (o.body !== undefined && o.body !== null) opts.body = String(o.body);
    invoke('plugin:notification|notify', { options: opts }).catch(function () {});
  }
  Object.defineProperty(ShellNotification, 'permission', { get: function () { return permission; } });
  ShellNotification.requestPermission = function () {
    return invoke('plugin:notification|request_permission').then(function (p) { permission = p; return p; });
  };
  window.Notification = ShellNotification;

  // Links: a plain primary click on a new-tab link (or with Ctrl/Shift) opens in the desktop's handler.
  var OPENABLE = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var target = e.target;
    var a = target && target.closest ? target.closest('a[href]') : null;
    if (!a) return;
    var url;
    try { url = new URL(a.href, location.href); } catch (_) { return; }
    if (OPENABLE.indexOf(url.protocol) < 0) return;
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    e.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch(function (err) { console.error(err); });
  });
})();
