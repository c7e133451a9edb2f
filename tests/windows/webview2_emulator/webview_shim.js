// window.chrome.webview in every frame, as the WebView2 runtime gives it to page script: postMessage
// sends a JSON-serialisable value to the host (the emulator learns the sending frame from the binding
// call, never from the page), and the object is an event target whose 'message' listeners receive
// the host's PostWebMessageAsJson/AsString as a MessageEvent (data: the parsed JSON, or the string;
// source: null here, as a MessageEvent cannot name a plain object). Everything used is taken before page
// script runs.
// The emulator substitutes the two names (a binding and a delivery function, random per run).
(() => {
  'use strict';
  const post = window['__BINDING__'];
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const MessageEventType = MessageEvent;
  const target = new EventTarget();
  const add = EventTarget.prototype.addEventListener;
  const remove = EventTarget.prototype.removeEventListener;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const apply = Reflect.apply;
  if (typeof post !== 'function') return;
  const webview = Object.freeze({
    postMessage(message) {
      // The runtime converts the value to JSON; a string also stays available as itself.
      const json = stringify(message);
      apply(post, window, [stringify({ json: json === undefined ? 'null' : json, isString: typeof message === 'string' })]);
    },
    addEventListener(type, listener, options) {
      apply(add, target, [type, listener, options]);
    },
    removeEventListener(type, listener, options) {
      apply(remove, target, [type, listener, options]);
    },
  });
  const chromeObject = window.chrome || {};
  Object.defineProperty(chromeObject, 'webview', { value: webview, enumerable: true });
  if (!window.chrome) Object.defineProperty(window, 'chrome', { value: chromeObject, configurable: true });
  Object.defineProperty(window, '__DELIVER__', {
    value: (text, isString) => {
      const data = isString ? text : parse(text);
      apply(dispatch, target, [new MessageEventType('message', { data, source: null })]);
    },
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
