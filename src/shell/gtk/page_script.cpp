/*
 * Produces JavaScript source strings for WebKit pages. page_interface_script builds a self-running
 * function that defines a frozen window.__shell. Its invoke posts JSON messages to the "shell"
 * script message handler and turns the flagged reply into a resolved or rejected promise, and its
 * hidden __dispatch delivers native events to listeners registered through listen.
 * opener_click_script sends qualifying link clicks to __shell.openUrl.
 */
#include "shell/gtk/page_script.h"

#include <nlohmann/json.hpp>

namespace shell::gtk {

std::string page_interface_script(std::string_view window_label, std::string_view token) {
  // JSON text is a valid script literal for both values.
  const std::string label = nlohmann::json(std::string(window_label)).dump();
  const std::string secret = nlohmann::json(std::string(token)).dump();
  // The script does nothing if __shell already exists. A message carries the token as t, the
  // command as c, and either JSON args as a (an empty object when absent) or bytes as base64 in b;
  // a missing handler or args that cannot be serialized reject at once. Bytes are encoded in
  // 0x8000-byte chunks to keep fromCharCode.apply within argument limits, so 100000 bytes take
  // four calls. The reply's first character is a status flag and the rest is JSON, which is thrown
  // as the rejection unless the flag means success.
  return R"JS((function () {
  'use strict';
  if (window.__shell) return;
  var LABEL = )JS" + label + R"JS(;
  var TOKEN = )JS" + secret + R"JS(;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.shell;
  function toBase64(bytes) {
    var s = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(s);
  }
  function invoke(cmd, args) {
    if (!handler) return Promise.reject('shell bridge unavailable');
    var msg = { t: TOKEN, c: String(cmd) };
    if (args instanceof ArrayBuffer) args = new Uint8Array(args);
    if (args instanceof Uint8Array) msg.b = toBase64(args);
    else msg.a = args === undefined ? {} : args;
    var text;
    try { text = JSON.stringify(msg); } catch (e) { return Promise.reject(String(e)); }
    return handler.postMessage(text).then(function (reply) {
      var value = JSON.parse(reply.slice(1));
      if (reply.charCodeAt(0) === 49) return value;
      throw value;
    });
  }
  var listeners = new Map();
  var nextId = 1;
  function listen(event, fn) {
    var id = nextId++;
    var set = listeners.get(event);
    if (!set) { set = new Map(); listeners.set(event, set); }
    set.set(id, fn);
    return Promise.resolve(function unlisten() {
      var s = listeners.get(event);
      if (s) s.delete(id);
    });
  }
  function dispatch(event, payloadText) {
    var set = listeners.get(event);
    if (!set || set.size === 0) return;
    var payload = null;
    try { payload = JSON.parse(payloadText); } catch (e) { return; }
    Array.from(set.values()).forEach(function (fn) {
      try { fn({ event: event, payload: payload, windowLabel: LABEL }); }
      catch (e) { console.error('[shell] listener for ' + event + ' failed:', e); }
    });
  }
  function windowHandle(label) {
    return {
      label: label,
      show: function () { return invoke('plugin:window|show', { label: label }); },
      hide: function () { return invoke('plugin:window|hide', { label: label }); },
      isVisible: function () { return invoke('plugin:window|is_visible', { label: label }); }
    };
  }
  var api = {
    invoke: invoke,
    listen: listen,
    emit: function (event, payload) {
      return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
    },
    emitTo: function (target, event, payload) {
      return invoke('plugin:event|emit_to', { target: target, event: event, payload: payload === undefined ? null : payload });
    },
    getAllWindows: function () {
      return invoke('plugin:window|get_all_windows', {}).then(function (labels) { return labels.map(windowHandle); });
    },
    getCurrentWindow: function () { return windowHandle(LABEL); },
    getVersion: function () { return invoke('plugin:app|version', {}); },
    openUrl: function (url) { return invoke('plugin:opener|open_url', { url: String(url) }); },
    updater: {
      check: function () { return invoke('plugin:updater|check', {}); },
      downloadAndInstall: function () { return invoke('plugin:updater|download_and_install', {}); }
    },
    relaunch: function () { return invoke('plugin:process|restart', {}); },
    label: LABEL
  };
  Object.defineProperty(api, '__dispatch', { value: dispatch });
  Object.freeze(api.updater);
  Object.freeze(api);
  Object.defineProperty(window, '__shell', { value: api, writable: false, configurable: false });
})();
)JS";
}

// Only unprevented primary-button clicks without alt or meta on an a[href] count, and only when
// the link has target _blank or ctrl or shift is held. The URL, resolved against the page, must
// also be http, https, mailto or tel. A ctrl-click on an https link therefore goes to openUrl,
// while a plain click on a relative link navigates normally.
std::string opener_click_script() {
  return R"JS((function () {
  'use strict';
  document.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
    var a = e.target && e.target.closest ? e.target.closest('a[href]') : null;
    if (!a) return;
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(a.href, location.href); } catch (err) { return; }
    if (!/^(https?|mailto|tel):$/.test(url.protocol)) return;
    e.preventDefault();
    window.__shell && window.__shell.openUrl(url.href).catch(function (err) {
      console.error('[shell] open failed:', err);
    });
  }, false);
})();
)JS";
}

}  // namespace shell::gtk
