// The demo web application's start page with the page bridge in headless Chromium: the messages its
// controls send through CorvanHost, the theme colour the bridge reports when the skin changes, and the
// page events it shows. The demo server runs as its own process on a system-chosen port.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { after, before, describe, test } from 'node:test';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

import { launchBrowser } from './lib/browser.mjs';
import { eventually } from './lib/wait.mjs';

const BRIDGE_SOURCE = fileURLToPath(new URL('../../src/bridge/bridge.js', import.meta.url));
const DEMO_SERVER = fileURLToPath(new URL('../../tools/demo/server.py', import.meta.url));
const PLACEHOLDER = '__CORVAN_HOST_INFO__';
const START_LIMIT_MS = 30000;

// ---- fixtures -------------------------------------------------------------------------------------

// Starts the demo server and resolves with its origin once it has printed its first line.
function startDemoServer() {
  const child = spawn('python3', [DEMO_SERVER, '--host', '127.0.0.1', '--port', '0', '--quiet'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const origin = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('demo server did not start')), START_LIMIT_MS);
    createInterface({ input: child.stdout }).once('line', (line) => {
      clearTimeout(timer);
      const match = /^listening (http:\/\/127\.0\.0\.1:\d+)$/.exec(line);
      if (match) resolve(match[1]);
      else reject(new Error(`unexpected first line ${JSON.stringify(line)}`));
    });
    child.once('error', reject);
  });
  return {
    origin,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      return exited;
    },
  };
}

function installInvokeStub() {
  window.__invokeCalls = [];
  window.__CORVAN_INVOKE__ = function (command, args) {
    window.__invokeCalls.push({ command, kind: args.kind, payload: args.payload });
    return Promise.resolve(null);
  };
}

function readMessages() {
  return window.__invokeCalls.map(({ command, kind, payload }) => ({ command, kind, payload }));
}

let chromium;
let demo;
let origin;
let bridge;

before(async () => {
  demo = startDemoServer();
  origin = await demo.origin;
  chromium = await launchBrowser();
  const info = { appBuild: 10203, appVersion: '1.2.3', bridgeVersion: 1, origin, start: `${origin}/home` };
  bridge = (await readFile(BRIDGE_SOURCE, 'utf8')).split(PLACEHOLDER).join(JSON.stringify(info));
});

after(async () => {
  await chromium?.close();
  if (demo) {
    const { code } = await demo.stop();
    assert.equal(code, 0);
  }
});

async function openHome({ bridged = true } = {}) {
  const context = await chromium.browser.newContext();
  await context.addInitScript(installInvokeStub);
  if (bridged) await context.addInitScript({ content: bridge });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${origin}/home`);
  return { page, errors, close: () => context.close() };
}

const message = (kind, payload) => ({ command: 'host_message', kind, payload });

// The script text the shell evaluates to raise a page event.
function raiseEvent(page, name, detail) {
  return page.evaluate(
    (source) => (0, eval)(source),
    `window.dispatchEvent(new CustomEvent(${JSON.stringify(name)}, { detail: ${JSON.stringify(detail)} }));`,
  );
}

// ---- inside the shell -----------------------------------------------------------------------------

describe('demo start page inside the shell', () => {
  test('says ready and reports its dark theme colour on load', async () => {
    const { page, errors, close } = await openHome();
    try {
      assert.deepEqual(await page.evaluate(readMessages), [
        message('ready', {}),
        message('theme', { color: '#0b0c18' }),
      ]);
      assert.equal(
        await page.textContent('#host-status'),
        'inside Corvan · windows · version 1.2.3 (build 10203) · bridge 1',
      );
      assert.equal(await page.getAttribute('html', 'data-host'), 'windows');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('each control sends its message', async (t) => {
    const { page, close } = await openHome();
    try {
      const controls = [
        ['#badge-buttons [data-count="0"]', message('badge', { count: 0 })],
        ['#badge-buttons [data-count="3"]', message('badge', { count: 3 })],
        ['#badge-buttons [data-count="12"]', message('badge', { count: 12 })],
        ['#badge-buttons [data-count="250"]', message('badge', { count: 250 })],
        ['#open-external', message('openExternal', { url: 'https://example.org/' })],
        ['#check-updates', message('checkForUpdates', {})],
        ['#install-update', message('installAppUpdate', {})],
      ];
      for (const [selector, expected] of controls) {
        await t.test(selector, async () => {
          const before = (await page.evaluate(readMessages)).length;
          await page.click(selector);
          assert.deepEqual((await page.evaluate(readMessages)).slice(before), [expected]);
        });
      }
    } finally {
      await close();
    }
  });

  test('the reload control sends restart', async () => {
    const { page, close } = await openHome();
    try {
      await page.click('#restart');
      assert.deepEqual((await page.evaluate(readMessages)).at(-1), message('restart', {}));
    } finally {
      await close();
    }
  });

  test('switching the skin changes the theme colour the bridge reports, and the skin is kept', async () => {
    const { page, close } = await openHome();
    try {
      const themes = () =>
        page.evaluate(() =>
          window.__invokeCalls.filter((c) => c.kind === 'theme').map((c) => c.payload.color),
        );
      await page.click('#skin-light');
      await eventually(async () => (await themes()).length === 2, { what: 'the light theme report' });
      await page.click('#skin-light');
      await page.click('#skin-dark');
      await eventually(async () => (await themes()).length === 3, { what: 'the dark theme report' });
      assert.deepEqual(await themes(), ['#0b0c18', '#f5ead8', '#0b0c18']);

      await page.click('#skin-light');
      await page.reload();
      assert.deepEqual(await themes(), ['#f5ead8']);
      assert.equal(await page.getAttribute('html', 'data-skin'), 'light');
    } finally {
      await close();
    }
  });

  const updates = [
    {
      label: 'checking',
      detail: { currentBuild: 10000, currentVersion: '1.0.0', state: 'checking', userInitiated: true },
      status: 'Checking for updates…',
      progressHidden: true,
      notes: [],
    },
    {
      label: 'downloading',
      detail: {
        build: 10203,
        currentBuild: 10000,
        currentVersion: '1.0.0',
        notes: ['First'],
        progress: 0.5,
        state: 'downloading',
        userInitiated: false,
        version: '1.2.3',
      },
      status: 'Downloading version 1.2.3 … 50%',
      progressHidden: false,
      notes: [],
    },
    {
      label: 'ready',
      detail: {
        build: 10203,
        currentBuild: 10000,
        currentVersion: '1.0.0',
        notes: ['First', 'Second'],
        state: 'ready',
        userInitiated: false,
        version: '1.2.3',
      },
      status: 'Version 1.2.3 is ready to install.',
      progressHidden: true,
      notes: ['First', 'Second'],
    },
    {
      label: 'up-to-date',
      detail: { currentBuild: 10000, currentVersion: '1.0.0', state: 'up-to-date', userInitiated: true },
      status: 'Up to date (version 1.0.0).',
      progressHidden: true,
      notes: [],
    },
    {
      label: 'failed',
      detail: {
        currentBuild: 10000,
        currentVersion: '1.0.0',
        message: '暂时无法检查 App 更新，请稍后再试',
        state: 'failed',
        userInitiated: true,
      },
      status: '暂时无法检查 App 更新，请稍后再试',
      progressHidden: true,
      notes: [],
    },
  ];

  for (const { label, detail, status, progressHidden, notes } of updates) {
    test(`an app-update event with state ${label} is shown and logged`, async () => {
      const { page, close } = await openHome();
      try {
        await raiseEvent(page, 'corvanhost:app-update', detail);
        const seen = await page.evaluate(() => ({
          status: document.getElementById('update-status').textContent,
          state: document.getElementById('update-status').dataset.state,
          progressHidden: document.getElementById('update-progress').hidden,
          notes: [...document.querySelectorAll('#update-notes li')].map((item) => item.textContent),
          lastLog: document.querySelector('#log li:last-child .log__text').textContent,
        }));
        assert.deepEqual(seen, {
          status,
          state: detail.state,
          progressHidden,
          notes,
          lastLog: `corvanhost:app-update ${JSON.stringify(detail)}`,
        });
      } finally {
        await close();
      }
    });
  }

  test('an auth-callback event is logged with its detail', async () => {
    const { page, close } = await openHome();
    try {
      const detail = { code: 'abcdefghijklmnop0123', state: 'state_value-0123456' };
      await raiseEvent(page, 'corvanhost:auth-callback', detail);
      assert.equal(
        await page.textContent('#log li:last-child .log__text'),
        `corvanhost:auth-callback ${JSON.stringify(detail)}`,
      );
    } finally {
      await close();
    }
  });
});

// ---- outside the shell ----------------------------------------------------------------------------

describe('demo start page outside the shell', () => {
  test('says it is not inside Corvan, disables the host controls and sends nothing', async () => {
    const { page, errors, close } = await openHome({ bridged: false });
    try {
      await page.click('#skin-light');
      const seen = await page.evaluate(() => ({
        status: document.getElementById('host-status').textContent,
        enabled: [...document.querySelectorAll('.host-action')].filter((button) => !button.disabled).length,
        calls: window.__invokeCalls.length,
        themeColor: document.querySelector('meta[name="theme-color"]').content,
      }));
      assert.deepEqual(seen, { status: 'not inside Corvan', enabled: 0, calls: 0, themeColor: '#f5ead8' });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
