// Corvan page bridge. Runs at document start in the main frame of every document the main window loads,
// before any script of the page. On the web application's origin it marks the root element, installs
// the read-only host object and reports the page's theme colour; on any other origin it only tells the
// launcher page where the web application starts.
(function () {
  'use strict';

  // The host info record, substituted as JSON text by the shell when the window is created.
  const info = __CORVAN_HOST_INFO__;

  // Kept at script start so that later page code replacing these globals cannot change how a
  // finished or failed invocation is swallowed.
  const NativePromise = Promise;
  const promiseThen = Promise.prototype.then;
  const apply = Reflect.apply;
  const ignore = function () {};

  // Origins are compared as their serialised text: an alias host name counts as a foreign origin.
  if (location.origin !== info.origin) {
    const path = location.pathname;
    if (path === '/' || path.endsWith('/index.html')) {
      window.__CORVAN_LAUNCH__ = Object.freeze({ webBase: info.origin, start: info.start });
    }
    return;
  }

  // A second run in the same document adds nothing.
  if (window.CorvanHost) {
    return;
  }

  // Page styles select html[data-host="windows"]. At document start the parser may not have created the
  // root element yet; then wait for it among the document's direct children.
  function markRoot() {
    const root = document.documentElement;
    if (!root) {
      return false;
    }
    root.setAttribute('data-host', 'windows');
    return true;
  }
  if (!markRoot()) {
    const rootObserver = new MutationObserver(function () {
      if (markRoot()) {
        rootObserver.disconnect();
      }
    });
    rootObserver.observe(document, { childList: true });
  }

  // Fire and forget: never throws, never returns a result. The host's invocation entry point is looked
  // up on every call, because the host may provide it after this script has run.
  function send(type, payload) {
    try {
      const invoke = window.__CORVAN_INVOKE__;
      if (typeof invoke !== 'function') {
        return undefined;
      }
      const args = { kind: type, payload: payload === null || payload === undefined ? {} : payload };
      const pending = invoke('host_message', args);
      // Whatever the host returns is turned into a promise whose rejection nobody ever sees.
      apply(promiseThen, NativePromise.resolve(pending), [undefined, ignore]);
    } catch (error) {
      // The window may be closing or the host may refuse the call; the page is never told.
    }
    return undefined;
  }

  Object.defineProperty(window, 'CorvanHost', {
    value: Object.freeze({
      platform: 'windows',
      appVersion: info.appVersion,
      appBuild: info.appBuild,
      bridgeVersion: info.bridgeVersion,
      send: send,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  // The title bar follows the page's theme colour. Each distinct non-empty value is reported once; an
  // element removed or emptied keeps the remembered colour, so restoring it reports nothing.
  let lastColorSent = null;
  function reportTheme() {
    const meta = document.querySelector('meta[name="theme-color"]');
    if (!meta) {
      return;
    }
    const color = meta.getAttribute('content');
    if (typeof color === 'string' && color !== '' && color !== lastColorSent) {
      lastColorSent = color;
      send('theme', { color: color });
    }
  }
  function watchTheme() {
    reportTheme();
    const head = document.head;
    if (!head) {
      return;
    }
    new MutationObserver(reportTheme).observe(head, {
      subtree: true,
      childList: true,
      attributes: true,
      attributeFilter: ['content'],
    });
  }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', watchTheme, { once: true });
  } else {
    watchTheme();
  }
})();
