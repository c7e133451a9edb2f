// The relay between the page's entry point and the host's command handler. It runs in the host's own
// script world of the main frame: the page cannot see or alter anything here. Every message carries
// the document's real address (location.href, which follows same-document changes) and a random token
// that names this document: the relay sends the token alone first, before the page's scripts run, and
// the host then takes calls only from the document it shows. The handler's name, corvanCommand, is
// the one page_scripts.h registers.
(() => {
  'use strict';
  const handler = window.webkit.messageHandlers.corvanCommand;
  const token = Array.from(crypto.getRandomValues(new Uint32Array(4)), (word) => word.toString(16)).join('-');
  const reply = (message) => {
    document.dispatchEvent(new CustomEvent('corvan-host:reply', { detail: JSON.stringify(message) }));
  };
  const introduce = () => {
    handler.postMessage({ document: token, url: location.href }).catch(() => {});
  };
  const announce = () => document.dispatchEvent(new CustomEvent('corvan-host:relay-ready'));
  introduce();
  // A document the engine shows again from its page cache is committed anew without running scripts.
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) introduce();
  });
  document.addEventListener('corvan-host:ping', announce);
  document.addEventListener('corvan-host:invoke', (event) => {
    const request = event.detail;
    if (typeof request !== 'string') return;
    let id;
    try {
      id = JSON.parse(request).id;
    } catch (_) {
      return;
    }
    if (typeof id !== 'number') return;
    handler.postMessage({ request, document: token, url: location.href }).then(
      (value) => reply({ id, ok: true, value: String(value) }),
      (error) => reply({ id, ok: false, error: String(error && error.message !== undefined ? error.message : error) }));
  });
  announce();
})();
