// The page's command entry point, window.__CORVAN_INVOKE__, in the page's own script world of the main
// frame. Everything it uses is taken before the page's own scripts run, so a page that later replaces
// JSON, Promise, CustomEvent or dispatchEvent cannot break calls it did not break for itself. Pending
// calls live in an object without a prototype: page code cannot reach into it.
(() => {
  'use strict';
  const apply = Reflect.apply;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseType = Promise;
  const ErrorType = Error;
  const CustomEventType = CustomEvent;
  const toText = String;
  const target = document;
  const pending = Object.create(null);
  let lastId = 0;
  // The relay may be installed after this script; calls made before it announces itself wait here.
  let relayReady = false;
  const waiting = [];
  const send = (request) => {
    apply(dispatch, target, [new CustomEventType('corvan-host:invoke', { detail: request })]);
  };

  apply(listen, target, ['corvan-host:relay-ready', () => {
    if (relayReady) return;
    relayReady = true;
    for (let i = 0; i < waiting.length; i += 1) send(waiting[i]);
    waiting.length = 0;
  }]);

  apply(listen, target, ['corvan-host:reply', (event) => {
    let reply;
    try {
      reply = parse(event.detail);
    } catch (_) {
      return;
    }
    if (reply === null || typeof reply !== 'object' || typeof reply.id !== 'number') return;
    const call = pending[reply.id];
    if (call === undefined) return;
    delete pending[reply.id];
    if (reply.ok === true) {
      let value = null;
      try {
        value = parse(reply.value);
      } catch (_) {
        value = null;
      }
      call.resolve(value);
    } else {
      call.reject(new ErrorType(toText(reply.error)));
    }
  }]);

  const invoke = function (command, args) {
    return new PromiseType((resolve, reject) => {
      const id = ++lastId;
      const request = stringify({ id, command: toText(command), args: args === undefined ? null : args });
      pending[id] = { resolve, reject };
      if (relayReady) {
        send(request);
      } else {
        waiting[waiting.length] = request;
      }
    });
  };
  // Asks a relay that is already installed to announce itself.
  apply(dispatch, target, [new CustomEventType('corvan-host:ping')]);
  Object.defineProperty(window, '__CORVAN_INVOKE__', {
    value: Object.freeze(invoke),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
