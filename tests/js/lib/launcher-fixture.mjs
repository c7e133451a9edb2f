// Launcher page fixture: serves app/ under the page's content-security policy, runs a probe server
// that plays the web application's server, and opens the launcher in a fresh browser context.
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';

import { watchPageProblems } from './browser.mjs';
import { closedPort, serveDirectory, sha256Source, startServer } from './http.mjs';

export const APP_DIR = fileURLToPath(new URL('../../../app/', import.meta.url));
export const DEFAULT_WEB_BASE = 'https://corvan.example';

// Fixed page-clock start, so probe timestamps and timer deadlines are exact.
export const CLOCK_START = Date.UTC(2030, 0, 1, 8, 0, 0);

// launcher.js as a build with the given default web origin serves it: the build writes the origin,
// as a string literal, in place of the placeholder.
export const ORIGIN_PLACEHOLDER = '__CORVAN_DEFAULT_ORIGIN__';
export async function servedLauncherScript(defaultOrigin = DEFAULT_WEB_BASE) {
  const source = await readFile(join(APP_DIR, 'launcher.js'), 'utf8');
  return Buffer.from(source.replaceAll(ORIGIN_PLACEHOLDER, JSON.stringify(defaultOrigin)));
}

// The policy the shell serves the launcher with, with `connectSource` as the web origin.
export async function launcherPolicy(connectSource, defaultOrigin = DEFAULT_WEB_BASE) {
  const script = await servedLauncherScript(defaultOrigin);
  return [
    "default-src 'self'",
    "img-src 'self' data:",
    "style-src 'self'",
    `script-src 'self' ${sha256Source(script)}`,
    `connect-src ${connectSource}`,
  ].join('; ');
}

// The web application's server. `reply` decides how "/version.json" is answered:
// { status: n } answers with that status, 'stall' accepts and never answers, 'reset' drops the
// connection. "/home" is the start page, "/before.html" a page to come from, "/page/*" other pages of
// the application.
export async function startProbeServer(reply = { status: 200 }) {
  const probes = [];
  const server = await startServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    if (url.pathname === '/version.json') {
      probes.push({ method: request.method, url, headers: request.headers });
      const current = probe.reply;
      if (current === 'stall') return;
      if (current === 'reset') {
        request.socket.destroy();
        return;
      }
      response.writeHead(current.status, { 'Content-Type': 'application/json' }).end('{"version":"1.0.0"}');
      return;
    }
    if (url.pathname === '/home' || url.pathname === '/before.html' || url.pathname.startsWith('/page/')) {
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end(`<!DOCTYPE html><title>${url.pathname}</title><p>${url.pathname}</p>`);
      return;
    }
    response.writeHead(404).end();
  });
  const probe = { ...server, probes, reply };
  return probe;
}

// Opens the launcher. `webBase` is where the probe goes (null: no launch record at all), `clock`
// installs the paused page clock at CLOCK_START, `contextOptions` go to the new context,
// `defaultOrigin` is the build's default web origin and `query` the launcher page's query ("?a=b").
export async function openLauncher(
  browser,
  { webBase, clock = true, contextOptions = {}, beforeOpen, defaultOrigin = DEFAULT_WEB_BASE, query = '' } = {},
) {
  const connectSource = webBase ?? defaultOrigin;
  const policy = await launcherPolicy(connectSource, defaultOrigin);
  const script = await servedLauncherScript(defaultOrigin);
  const app = await serveDirectory(APP_DIR, {
    headersFor: (path) => (path.endsWith('.html') ? { 'Content-Security-Policy': policy } : {}),
    bodyFor: (path, body) => (path === '/launcher.js' ? script : body),
  });
  const context = await browser.newContext({ viewport: { width: 800, height: 600 }, ...contextOptions });
  const problems = await watchPageProblems(context);
  if (clock) {
    await context.clock.install({ time: CLOCK_START });
    await context.clock.pauseAt(CLOCK_START);
  }
  // The launch record the page bridge publishes on the launcher page, frozen as the bridge does.
  if (webBase !== null) {
    await context.addInitScript(
      ({ base }) => {
        if (location.pathname === '/' || location.pathname.endsWith('/index.html')) {
          window.__CORVAN_LAUNCH__ = Object.freeze({ webBase: base, start: base + '/home' });
        }
      },
      { base: webBase },
    );
  }
  // Every fetch the page makes, recorded at the call, so attempts are counted without waiting.
  await context.addInitScript(() => {
    const calls = [];
    Object.defineProperty(window, '__fetchCalls', { value: calls });
    const original = window.fetch;
    window.fetch = function (resource, init) {
      calls.push({
        url: String(resource),
        mode: init?.mode,
        cache: init?.cache,
        signal: init?.signal instanceof AbortSignal,
        now: Date.now(),
      });
      return original.call(this, resource, init);
    };
  });
  const page = await context.newPage();
  if (beforeOpen) await beforeOpen(page);
  const url = `${app.origin}/index.html${query}`;
  await page.goto(url, { waitUntil: 'commit' });
  return {
    app,
    context,
    page,
    problems,
    url,
    async close() {
      await context.close();
      await app.close();
    },
  };
}

export async function unreachableOrigin() {
  return `http://127.0.0.1:${await closedPort()}`;
}

// The launcher's visible state: data-state, the status text and whether hint and button show.
export function launcherState(page) {
  return page.evaluate(() => {
    const main = document.querySelector('main.launcher');
    if (!main) return null;
    const shown = (selector) => getComputedStyle(document.querySelector(selector)).display !== 'none';
    return {
      state: main.dataset.state,
      status: document.querySelector('.launcher__status').textContent,
      hint: shown('.launcher__hint'),
      button: shown('.launcher__retry'),
    };
  });
}

export function fetchCalls(page) {
  return page.evaluate(() => window.__fetchCalls.map((call) => ({ ...call })));
}
