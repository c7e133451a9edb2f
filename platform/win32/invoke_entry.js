// The page's command entry point, window.__CORVAN_INVOKE__, in the main frame, on WebView2. A call goes
// to the host as the JSON text {id, command, args} through window.chrome.webview.postMessage; the host
// answers it with a message {id, ok, value} or {id, ok, error}. Everything used is taken before the
// page's own scripts run, so a page that later replaces JSON, Promise, Error or the message port's
// methods cannot break calls it did not break for itself. Pending calls live in an object without a
// prototype: page code cannot reach into it.
(() => {
  'use strict';
  const port = window.chrome && window.chrome.webview;
  const apply = Reflect.apply;
  const stringify = JSON.stringify;
  const PromiseType = Promise;
  const ErrorType = Error;
  const toText = String;
  const pending = Object.create(null);
  let lastId = 0;
  const post = port ? port.postMessage : undefined;

  if (port) {
    apply(port.addEventListener, port, ['message', (event) => {
      const reply = event.data;
      if (reply === null || typeof reply !== 'object' || typeof reply.id !== 'number') return;
      const call = pending[reply.id];
      if (call === undefined) return;
      delete pending[reply.id];
      if (reply.ok === true) {
        call.resolve(reply.value === undefined ? null : reply.value);
      } else {
        call.reject(new ErrorType(toText(reply.error)));
      }
    }]);
  }

  const invoke = function (command, args) {
    return new PromiseType((resolve, reject) => {
      if (!port) {
        reject(new ErrorType('the host cannot be reached'));
        return;
      }
      const id = ++lastId;
      const request = stringify({ id, command: toText(command), args: args === undefined ? null : args });
      pending[id] = { resolve, reject };
      apply(post, port, [request]);
    });
  };
  Object.defineProperty(window, '__CORVAN_INVOKE__', {
    value: Object.freeze(invoke),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
