// Corvan link clicks. Runs at document start in the main frame of every document of the shell's webview.
// A click that would open a link in a new window (target "_blank", or Ctrl/Shift held) is cancelled and
// handed to the link-opening command instead. That command is granted to no page, so the request is
// refused and nothing opens; pages open external links with the "openExternal" host message.
(function () {
  'use strict';

  const OPEN_URL_COMMAND = 'plugin:opener|open_url';
  const OPENABLE_PROTOCOLS = ['http:', 'https:', 'mailto:', 'tel:'];

  // Kept at script start so that page code replacing these globals cannot change how a refused request
  // is swallowed.
  const NativePromise = Promise;
  const NativeURL = URL;
  const promiseThen = Promise.prototype.then;
  const apply = Reflect.apply;
  const ignore = function () {};

  // The first anchor on the composed path, so that links inside shadow trees and clicks on elements
  // inside a link count.
  function linkOf(event) {
    const path = event.composedPath();
    for (let i = 0; i < path.length; i += 1) {
      const name = path[i].nodeName;
      if (typeof name === 'string' && name.toUpperCase() === 'A') {
        return path[i];
      }
    }
    return null;
  }

  // Fire and forget: the refusal is swallowed so the page sees nothing.
  function requestOpen(url) {
    try {
      const invoke = window.__CORVAN_INVOKE__;
      if (typeof invoke !== 'function') {
        return;
      }
      apply(promiseThen, NativePromise.resolve(invoke(OPEN_URL_COMMAND, { url: url })), [undefined, ignore]);
    } catch (error) {
      // Nothing to tell the page.
    }
  }

  function onClick(event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) {
      return;
    }
    const link = linkOf(event);
    if (!link || !link.href) {
      return;
    }
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) {
      return;
    }
    let url;
    try {
      url = new NativeURL(link.href);
    } catch (error) {
      return;
    }
    if (!OPENABLE_PROTOCOLS.includes(url.protocol)) {
      return;
    }
    event.preventDefault();
    requestOpen(url.href);
  }

  window.addEventListener('click', onClick, false);
})();
