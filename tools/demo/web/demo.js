// Demo start page: talks to the Corvan shell through window.CorvanHost when it runs inside it, and
// shows every message it sends and every event it receives.
(function () {
  'use strict';

  const host = window.CorvanHost;
  const SKIN_COLORS = { dark: '#0b0c18', light: '#f5ead8' };
  const SKIN_KEY = 'corvan-demo-skin';
  const EXTERNAL_URL = 'https://example.org/';
  const LOG_LIMIT = 200;

  const byId = (id) => document.getElementById(id);

  // ---- log ----------------------------------------------------------------------------------------

  function clock() {
    return new Date().toTimeString().slice(0, 8);
  }

  function log(direction, text) {
    const list = byId('log');
    const item = document.createElement('li');
    const time = document.createElement('span');
    time.className = 'log__time';
    time.textContent = clock();
    const arrow = document.createElement('span');
    arrow.className = 'log__arrow';
    arrow.dataset.direction = direction;
    arrow.textContent = direction === 'out' ? '→' : '←';
    const body = document.createElement('span');
    body.className = 'log__text';
    body.textContent = text;
    item.append(time, arrow, body);
    list.append(item);
    while (list.children.length > LOG_LIMIT) {
      list.firstElementChild.remove();
    }
    list.scrollTop = list.scrollHeight;
  }

  // ---- messages to the shell ----------------------------------------------------------------------

  function send(kind, payload) {
    const shown = payload === undefined ? '' : ` ${JSON.stringify(payload)}`;
    if (!host) {
      log('out', `${kind}${shown} (not sent: not inside Corvan)`);
      return;
    }
    host.send(kind, payload);
    log('out', `${kind}${shown}`);
  }

  // ---- skin ---------------------------------------------------------------------------------------

  function storedSkin() {
    try {
      const value = localStorage.getItem(SKIN_KEY);
      return Object.hasOwn(SKIN_COLORS, value) ? value : 'dark';
    } catch (error) {
      return 'dark';
    }
  }

  // The bridge watches <meta name="theme-color"> and reports each new value to the shell, which
  // matches the title bar to it.
  function applySkin(skin) {
    document.documentElement.dataset.skin = skin;
    document.querySelector('meta[name="theme-color"]').setAttribute('content', SKIN_COLORS[skin]);
    for (const button of document.querySelectorAll('.skin-switch button')) {
      button.setAttribute('aria-pressed', String(button.dataset.skin === skin));
    }
    try {
      localStorage.setItem(SKIN_KEY, skin);
    } catch (error) {
      // Storage may be unavailable; the skin then lasts for this page only.
    }
  }

  // ---- update status ------------------------------------------------------------------------------

  function percent(progress) {
    return `${Math.round(Math.min(Math.max(progress, 0), 1) * 100)}%`;
  }

  function describeUpdate(detail) {
    switch (detail.state) {
      case 'checking':
        return 'Checking for updates…';
      case 'downloading':
        return `Downloading version ${detail.version} … ${percent(detail.progress)}`;
      case 'ready':
        return `Version ${detail.version} is ready to install.`;
      case 'up-to-date':
        return `Up to date (version ${detail.currentVersion}).`;
      case 'failed':
        return detail.message;
      default:
        return `Unknown update state ${JSON.stringify(detail.state)}`;
    }
  }

  function showUpdate(detail) {
    const status = byId('update-status');
    status.dataset.state = String(detail.state);
    status.textContent = describeUpdate(detail);

    const progress = byId('update-progress');
    progress.hidden = detail.state !== 'downloading';
    progress.value = detail.state === 'downloading' ? Math.min(Number(detail.progress) || 0, 1) : 0;

    const notes = byId('update-notes');
    notes.replaceChildren();
    const lines = detail.state === 'ready' && Array.isArray(detail.notes) ? detail.notes : [];
    for (const line of lines) {
      const item = document.createElement('li');
      item.textContent = String(line);
      notes.append(item);
    }
    notes.hidden = lines.length === 0;

    byId('install-update').classList.toggle('is-primary', detail.state === 'ready');
  }

  // ---- wiring -------------------------------------------------------------------------------------

  function describeHost() {
    const status = byId('host-status');
    if (!host) {
      status.textContent = 'not inside Corvan';
      for (const button of document.querySelectorAll('.host-action')) {
        button.disabled = true;
      }
      return;
    }
    status.textContent =
      `inside Corvan · ${host.platform} · version ${host.appVersion} (build ${host.appBuild})` +
      ` · bridge ${host.bridgeVersion}`;
  }

  function wire() {
    for (const button of document.querySelectorAll('.skin-switch button')) {
      button.addEventListener('click', () => applySkin(button.dataset.skin));
    }
    for (const button of document.querySelectorAll('#badge-buttons button')) {
      button.addEventListener('click', () => send('badge', { count: Number(button.dataset.count) }));
    }
    byId('open-external').addEventListener('click', () => send('openExternal', { url: EXTERNAL_URL }));
    byId('restart').addEventListener('click', () => send('restart'));
    byId('check-updates').addEventListener('click', () => send('checkForUpdates'));
    byId('install-update').addEventListener('click', () => send('installAppUpdate'));
    byId('clear-log').addEventListener('click', () => byId('log').replaceChildren());

    // Listeners first: "ready" tells the shell that the page now listens for its events.
    window.addEventListener('corvanhost:auth-callback', (event) => {
      log('in', `corvanhost:auth-callback ${JSON.stringify(event.detail)}`);
    });
    window.addEventListener('corvanhost:app-update', (event) => {
      log('in', `corvanhost:app-update ${JSON.stringify(event.detail)}`);
      if (event.detail && typeof event.detail === 'object') {
        showUpdate(event.detail);
      }
    });
  }

  applySkin(storedSkin());
  describeHost();
  wire();
  send('ready');
})();
