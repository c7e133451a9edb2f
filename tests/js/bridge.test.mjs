// The page bridge script in headless Chromium: installed as a document-start script beside a stub of
// the host's invocation entry point that records every call, on pages served from two local origins
// (the web application's and a foreign one).
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { launchBrowser } from './lib/browser.mjs';
import { startServer } from './lib/http.mjs';

const BRIDGE_SOURCE = fileURLToPath(new URL('../../src/bridge/bridge.js', import.meta.url));
const PLACEHOLDER = '__CORVAN_HOST_INFO__';

// ---- fixtures -------------------------------------------------------------------------------------

// Serves fixed HTML documents by path.
function servePages(pages) {
  return startServer((request, response) => {
    const body = pages[new URL(request.url, 'http://127.0.0.1').pathname];
    if (body === undefined) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
    response.end(body);
  });
}

function hostInfo(origin, overrides = {}) {
  // The shell writes the record with its keys in ascending order.
  const record = { appBuild: 10203, appVersion: '1.2.3', bridgeVersion: 1, origin, start: `${origin}/home` };
  return { ...record, ...overrides };
}

// The template with every placeholder replaced, as the shell does it.
async function bridgeScript(info) {
  const template = await readFile(BRIDGE_SOURCE, 'utf8');
  return template.split(PLACEHOLDER).join(JSON.stringify(info));
}

// The host's entry point as a recorder. Runs in the page before or after the bridge script.
function installInvokeStub() {
  window.__invokeCalls = [];
  window.__CORVAN_INVOKE__ = function (command, args) {
    window.__invokeCalls.push({ command, args });
    return Promise.resolve(null);
  };
}

function readCalls() {
  return (window.__invokeCalls || []).map(({ command, args }) => ({
    command,
    members: Object.keys(args),
    kind: args.kind === undefined ? '<undefined>' : args.kind,
    kindType: typeof args.kind,
    payload: args.payload,
  }));
}

function readThemeColors() {
  return (window.__invokeCalls || [])
    .filter(({ command, args }) => command === 'host_message' && args.kind === 'theme')
    .map(({ args }) => args.payload.color);
}

// Lets queued mutation-observer callbacks and promise jobs run before the next look at the page.
function nextTask() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

const HEAD_PROBE = `<script>
  window.__atFirstScript = {
    marker: document.documentElement.getAttribute('data-host'),
    host: typeof window.CorvanHost,
  };
</script>`;

const PAGES = {
  '/': '<!doctype html><html><head><title>root</title></head><body>root</body></html>',
  '/index.html': '<!doctype html><html><head><title>index</title></head><body>index</body></html>',
  '/app/index.html': '<!doctype html><html><head><title>app index</title></head><body></body></html>',
  '/about': '<!doctype html><html><head><title>about</title></head><body>about</body></html>',
  '/index.htm': '<!doctype html><html><head><title>htm</title></head><body></body></html>',
  '/home': `<!doctype html><html><head><title>home</title>${HEAD_PROBE}
    <style>html[data-host="windows"] body { color: rgb(1, 2, 3); }</style></head><body>home</body></html>`,
  '/theme': `<!doctype html><html><head><meta name="theme-color" content="#0b0c18"><title>theme</title>
    </head><body>theme</body></html>`,
  '/theme-spaced': `<!doctype html><html><head><meta name="theme-color" content="  not a colour ">
    <title>spaced</title></head><body></body></html>`,
  '/no-theme': '<!doctype html><html><head><title>plain</title></head><body>plain</body></html>',
};

let chromium;
let browser;
let app;
let foreign;

before(async () => {
  chromium = await launchBrowser();
  browser = chromium.browser;
  app = await servePages(PAGES);
  foreign = await servePages(PAGES);
});

after(async () => {
  await chromium?.close();
  await app?.close();
  await foreign?.close();
});

// A page whose documents get the given document-start scripts, in order. Contexts are slow to create
// and documents are not, so each distinct list of scripts gets one page and every test loads a fresh
// document in it. Page errors are collected per test so it can show that nothing leaked out of the
// scripts.
const sharedPages = new Map();

async function openPage(initScripts) {
  const key = JSON.stringify(
    initScripts.map((script) => (typeof script === 'function' ? String(script) : script)),
  );
  let page = sharedPages.get(key);
  if (!page) {
    const context = await browser.newContext();
    for (const script of initScripts) {
      await context.addInitScript(script);
    }
    page = await context.newPage();
    sharedPages.set(key, page);
  }
  const errors = [];
  const collect = (error) => errors.push(error.message);
  page.on('pageerror', collect);
  return { page, errors, close: async () => page.off('pageerror', collect) };
}

async function openBridgedPage(url, { info = hostInfo(app.origin), stubFirst = true } = {}) {
  const bridge = { content: await bridgeScript(info) };
  const scripts = stubFirst ? [installInvokeStub, bridge] : [bridge, installInvokeStub];
  const opened = await openPage(scripts);
  await opened.page.goto(url);
  return opened;
}

// ---- host object ----------------------------------------------------------------------------------

describe('CorvanHost on the web application origin', () => {
  test('has the host fields in order, from the record', async () => {
    const { page, close } = await openBridgedPage(`${app.origin}/home`);
    try {
      const seen = await page.evaluate(() => ({
        keys: Object.keys(window.CorvanHost),
        platform: window.CorvanHost.platform,
        appVersion: window.CorvanHost.appVersion,
        appBuild: window.CorvanHost.appBuild,
        bridgeVersion: window.CorvanHost.bridgeVersion,
        sendType: typeof window.CorvanHost.send,
        launch: typeof window.__CORVAN_LAUNCH__,
      }));
      assert.deepEqual(seen, {
        keys: ['platform', 'appVersion', 'appBuild', 'bridgeVersion', 'send'],
        platform: 'windows',
        appVersion: '1.2.3',
        appBuild: 10203,
        bridgeVersion: 1,
        sendType: 'function',
        launch: 'undefined',
      });
    } finally {
      await close();
    }
  });

  test('is a frozen, non-writable, non-configurable, non-enumerable property of window', async () => {
    const { page, close } = await openBridgedPage(`${app.origin}/home`);
    try {
      const seen = await page.evaluate(() => {
        const descriptor = Object.getOwnPropertyDescriptor(window, 'CorvanHost');
        return {
          writable: descriptor.writable,
          configurable: descriptor.configurable,
          enumerable: descriptor.enumerable,
          frozen: Object.isFrozen(descriptor.value),
          listedInKeys: Object.keys(window).includes('CorvanHost'),
        };
      });
      assert.deepEqual(seen, {
        writable: false,
        configurable: false,
        enumerable: false,
        frozen: true,
        listedInKeys: false,
      });
    } finally {
      await close();
    }
  });

  test('exists, with the root marked, when the first page script runs', async () => {
    const { page, close } = await openBridgedPage(`${app.origin}/home`);
    try {
      const seen = await page.evaluate(() => ({
        atFirstScript: window.__atFirstScript,
        marker: document.documentElement.getAttribute('data-host'),
        styled: getComputedStyle(document.body).color,
      }));
      assert.deepEqual(seen, {
        atFirstScript: { marker: 'windows', host: 'object' },
        marker: 'windows',
        styled: 'rgb(1, 2, 3)',
      });
    } finally {
      await close();
    }
  });

  const mutations = [
    ['assigning the global', 'window.CorvanHost = { platform: "other" };'],
    ['assigning the bare name', 'CorvanHost = null;'],
    ['deleting the global', 'delete window.CorvanHost;'],
    ['changing a field', 'window.CorvanHost.platform = "linux";'],
    ['replacing send', 'window.CorvanHost.send = function () {};'],
    ['adding a field', 'window.CorvanHost.extra = 1;'],
    ['deleting a field', 'delete window.CorvanHost.appVersion;'],
  ];

  for (const [label, code] of mutations) {
    test(`${label} is ignored in sloppy mode and throws a TypeError in strict mode`, async () => {
      const { page, close } = await openBridgedPage(`${app.origin}/home`);
      try {
        const seen = await page.evaluate((source) => {
          const snapshot = () => {
            const host = window.CorvanHost;
            return JSON.stringify([Object.keys(host), Object.values(host).map(String)]);
          };
          const original = window.CorvanHost;
          const before = snapshot();
          let sloppyError = null;
          try {
            new Function(source)();
          } catch (error) {
            sloppyError = error.name;
          }
          let strictError = null;
          try {
            new Function(`'use strict'; ${source}`)();
          } catch (error) {
            strictError = error.name;
          }
          return {
            sloppyError,
            strictError,
            sameObject: window.CorvanHost === original,
            unchanged: snapshot() === before,
          };
        }, code);
        assert.deepEqual(seen, {
          sloppyError: null,
          strictError: 'TypeError',
          sameObject: true,
          unchanged: true,
        });
      } finally {
        await close();
      }
    });
  }

  test('cannot be redefined', async () => {
    const { page, close } = await openBridgedPage(`${app.origin}/home`);
    try {
      const seen = await page.evaluate(() => {
        const original = window.CorvanHost;
        let error = null;
        try {
          Object.defineProperty(window, 'CorvanHost', { value: {} });
        } catch (caught) {
          error = caught.name;
        }
        return { error, sameObject: window.CorvanHost === original };
      });
      assert.deepEqual(seen, { error: 'TypeError', sameObject: true });
    } finally {
      await close();
    }
  });

  test('a second run of the script in the same document adds nothing', async () => {
    const script = await bridgeScript(hostInfo(app.origin, { appVersion: '9.9.9' }));
    const { page, errors, close } = await openBridgedPage(`${app.origin}/theme`);
    try {
      const before = await page.evaluate(() => {
        window.__hostBefore = window.CorvanHost;
        return window.__invokeCalls.length;
      });
      await page.evaluate(script);
      await page.evaluate(nextTask);
      const seen = await page.evaluate(() => ({
        sameObject: window.CorvanHost === window.__hostBefore,
        appVersion: window.CorvanHost.appVersion,
        count: window.__invokeCalls.length,
      }));
      assert.deepEqual(seen, { sameObject: true, appVersion: '1.2.3', count: before });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

// ---- root marker ----------------------------------------------------------------------------------

describe('data-host marker', () => {
  test('waits for the root element when the script runs before it exists, then stops watching', async () => {
    const probe = () => {
      window.__rootAtDocumentStart = document.documentElement !== null;
    };
    const bridge = { content: await bridgeScript(hostInfo(app.origin)) };
    const { page, close } = await openPage([probe, installInvokeStub, bridge]);
    try {
      await page.goto(`${app.origin}/home`);
      const seen = await page.evaluate(async () => {
        const marked = document.documentElement.getAttribute('data-host');
        // A replacement root would be marked too if the observer were still connected.
        const replacement = document.createElement('html');
        document.replaceChild(replacement, document.documentElement);
        await new Promise((resolve) => setTimeout(resolve, 0));
        return {
          rootAtDocumentStart: window.__rootAtDocumentStart,
          marked,
          replacementMarked: replacement.getAttribute('data-host'),
        };
      });
      assert.deepEqual(seen, { rootAtDocumentStart: false, marked: 'windows', replacementMarked: null });
    } finally {
      await close();
    }
  });

  test('marks an existing root at once', async () => {
    const script = await bridgeScript(hostInfo(app.origin));
    const { page, close } = await openPage([installInvokeStub]);
    try {
      await page.goto(`${app.origin}/no-theme`);
      const seen = await page.evaluate((source) => {
        const before = document.documentElement.getAttribute('data-host');
        (0, eval)(source);
        return { before, after: document.documentElement.getAttribute('data-host') };
      }, script);
      assert.deepEqual(seen, { before: null, after: 'windows' });
    } finally {
      await close();
    }
  });
});

// ---- launch record --------------------------------------------------------------------------------

describe('__CORVAN_LAUNCH__', () => {
  const cases = [
    { where: 'foreign', path: '/', launch: true },
    { where: 'foreign', path: '/?from=start', launch: true },
    { where: 'foreign', path: '/index.html', launch: true },
    { where: 'foreign', path: '/app/index.html', launch: true },
    { where: 'foreign', path: '/about', launch: false },
    { where: 'foreign', path: '/index.htm', launch: false },
    { where: 'alias', path: '/index.html', launch: true },
    { where: 'alias', path: '/home', launch: false },
    { where: 'app', path: '/', launch: false },
    { where: 'app', path: '/index.html', launch: false },
  ];

  // The app server reached as "localhost" is the same site under another name: a foreign origin.
  const baseOf = (where) =>
    ({ foreign: foreign.origin, alias: `http://localhost:${app.port}`, app: app.origin })[where];

  for (const { where, path, launch } of cases) {
    test(`${where} origin, ${path}: ${launch ? 'published' : 'absent'}`, async () => {
      const { page, errors, close } = await openBridgedPage(`${baseOf(where)}${path}`);
      try {
        const seen = await page.evaluate(() => {
          const record = window.__CORVAN_LAUNCH__;
          return record === undefined
            ? null
            : { keys: Object.keys(record), frozen: Object.isFrozen(record), ...record };
        });
        assert.deepEqual(
          seen,
          launch
            ? { keys: ['webBase', 'start'], frozen: true, webBase: app.origin, start: `${app.origin}/home` }
            : null,
        );
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  test('is an ordinary property the page can overwrite, holding a frozen record', async () => {
    const { page, close } = await openBridgedPage(`${foreign.origin}/`);
    try {
      const seen = await page.evaluate(() => {
        const record = window.__CORVAN_LAUNCH__;
        record.start = 'changed';
        const startAfterChange = record.start;
        window.__CORVAN_LAUNCH__ = 'replaced';
        return { startAfterChange, replaced: window.__CORVAN_LAUNCH__ };
      });
      assert.deepEqual(seen, { startAfterChange: `${app.origin}/home`, replaced: 'replaced' });
    } finally {
      await close();
    }
  });

  for (const where of ['foreign', 'alias']) {
    test(`a ${where} origin gets no host object, no marker and sends nothing`, async () => {
      const base = where === 'foreign' ? foreign.origin : `http://localhost:${app.port}`;
      const { page, close } = await openBridgedPage(`${base}/theme`);
      try {
        const seen = await page.evaluate(async () => {
          await new Promise((resolve) => setTimeout(resolve, 0));
          return {
            host: typeof window.CorvanHost,
            marker: document.documentElement.getAttribute('data-host'),
            calls: window.__invokeCalls.length,
          };
        });
        assert.deepEqual(seen, { host: 'undefined', marker: null, calls: 0 });
      } finally {
        await close();
      }
    });
  }
});

// ---- send -----------------------------------------------------------------------------------------

describe('CorvanHost.send', () => {
  const calls = [
    ['no payload', "send('badge')", { kind: 'badge', kindType: 'string', payload: {} }],
    ['null payload', "send('badge', null)", { kind: 'badge', kindType: 'string', payload: {} }],
    ['undefined payload', "send('badge', undefined)", { kind: 'badge', kindType: 'string', payload: {} }],
    [
      'object payload',
      "send('badge', { count: 3 })",
      { kind: 'badge', kindType: 'string', payload: { count: 3 } },
    ],
    ['zero payload', "send('badge', 0)", { kind: 'badge', kindType: 'string', payload: 0 }],
    ['false payload', "send('badge', false)", { kind: 'badge', kindType: 'string', payload: false }],
    ['empty string payload', "send('badge', '')", { kind: 'badge', kindType: 'string', payload: '' }],
    ['array payload', "send('badge', [1, 2])", { kind: 'badge', kindType: 'string', payload: [1, 2] }],
    ['kind in other case', "send('Ready')", { kind: 'Ready', kindType: 'string', payload: {} }],
    [
      'unknown kind',
      "send('open-external', { url: 'x' })",
      { kind: 'open-external', kindType: 'string', payload: { url: 'x' } },
    ],
    ['empty kind', "send('')", { kind: '', kindType: 'string', payload: {} }],
    ['number kind', 'send(42)', { kind: 42, kindType: 'number', payload: {} }],
    ['null kind', 'send(null)', { kind: null, kindType: 'object', payload: {} }],
    ['no kind', 'send()', { kind: '<undefined>', kindType: 'undefined', payload: {} }],
  ];

  for (const [label, call, expected] of calls) {
    test(`${label}: ${call}`, async () => {
      const { page, close } = await openBridgedPage(`${app.origin}/no-theme`);
      try {
        const result = await page.evaluate((source) => {
          const send = window.CorvanHost.send;
          return typeof new Function('send', `return ${source};`)(send);
        }, call);
        assert.equal(result, 'undefined');
        assert.deepEqual(await page.evaluate(readCalls), [
          { command: 'host_message', members: ['kind', 'payload'], ...expected },
        ]);
      } finally {
        await close();
      }
    });
  }

  test('passes an object payload through as the same object', async () => {
    const { page, close } = await openBridgedPage(`${app.origin}/no-theme`);
    try {
      const same = await page.evaluate(() => {
        const payload = { count: 12 };
        window.CorvanHost.send('badge', payload);
        return window.__invokeCalls[0].args.payload === payload;
      });
      assert.equal(same, true);
    } finally {
      await close();
    }
  });

  test('works detached from the host object', async () => {
    const { page, close } = await openBridgedPage(`${app.origin}/no-theme`);
    try {
      await page.evaluate(() => {
        const { send } = window.CorvanHost;
        send.call(undefined, 'ready');
      });
      assert.deepEqual(await page.evaluate(readCalls), [
        {
          command: 'host_message',
          members: ['kind', 'payload'],
          kind: 'ready',
          kindType: 'string',
          payload: {},
        },
      ]);
    } finally {
      await close();
    }
  });

  // Each entry replaces the stub after load; the page must see nothing of the failure.
  const failures = [
    ['entry point missing', () => delete window.__CORVAN_INVOKE__, false],
    ['entry point not a function', () => (window.__CORVAN_INVOKE__ = 42), false],
    [
      'invocation rejects',
      () =>
        (window.__CORVAN_INVOKE__ = () => {
          window.__attempts += 1;
          return Promise.reject(new Error('refused'));
        }),
      true,
    ],
    [
      'invocation throws',
      () =>
        (window.__CORVAN_INVOKE__ = () => {
          window.__attempts += 1;
          throw new Error('window closing');
        }),
      true,
    ],
    [
      'invocation returns a thenable that throws',
      () =>
        (window.__CORVAN_INVOKE__ = () => {
          window.__attempts += 1;
          return {
            then() {
              throw new Error('broken thenable');
            },
          };
        }),
      true,
    ],
    [
      'invocation returns a plain value',
      () =>
        (window.__CORVAN_INVOKE__ = () => {
          window.__attempts += 1;
          return 7;
        }),
      true,
    ],
  ];

  for (const [label, install, attempted] of failures) {
    test(`${label}: returns undefined, throws nothing, leaves no unhandled rejection`, async () => {
      const { page, errors, close } = await openBridgedPage(`${app.origin}/no-theme`);
      try {
        await page.evaluate(() => (window.__attempts = 0));
        await page.evaluate(install);
        const seen = await page.evaluate(async () => {
          const rejections = [];
          window.addEventListener('unhandledrejection', (event) => {
            rejections.push(event.reason && event.reason.message);
            event.preventDefault();
          });
          let thrown = null;
          let result;
          try {
            result = window.CorvanHost.send('badge', { count: 3 });
          } catch (error) {
            thrown = error.message;
          }
          // A rejection left unhandled by send would be reported no later than this control one.
          await new Promise((resolve) => {
            window.addEventListener('unhandledrejection', (event) => {
              if (event.reason && event.reason.message === 'control') resolve();
            });
            Promise.reject(new Error('control'));
          });
          return { result: typeof result, thrown, rejections, attempts: window.__attempts };
        });
        assert.deepEqual(seen, {
          result: 'undefined',
          thrown: null,
          rejections: ['control'],
          attempts: attempted ? 1 : 0,
        });
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  test('looks the entry point up at call time', async () => {
    // The stub is installed after the bridge script here, and replaced later by the page.
    const { page, close } = await openBridgedPage(`${app.origin}/no-theme`, { stubFirst: false });
    try {
      const seen = await page.evaluate(() => {
        window.CorvanHost.send('ready');
        const later = [];
        window.__CORVAN_INVOKE__ = (command, args) => {
          later.push([command, args.kind]);
          return Promise.resolve(null);
        };
        window.CorvanHost.send('badge', { count: 1 });
        return { first: window.__invokeCalls.map((call) => call.args.kind), later };
      });
      assert.deepEqual(seen, { first: ['ready'], later: [['host_message', 'badge']] });
    } finally {
      await close();
    }
  });
});

// ---- theme reporting ------------------------------------------------------------------------------

describe('theme reporting', () => {
  // One page, one sequence of changes; after each step the whole list of theme colours sent so far.
  const steps = [
    ['the page loads with a dark colour', null, ['#0b0c18']],
    [
      'the value switches to light',
      () => document.querySelector('meta[name="theme-color"]').setAttribute('content', '#f5ead8'),
      ['#0b0c18', '#f5ead8'],
    ],
    [
      'the same value is set again',
      () => document.querySelector('meta[name="theme-color"]').setAttribute('content', '#f5ead8'),
      ['#0b0c18', '#f5ead8'],
    ],
    [
      'the element is removed',
      () => document.querySelector('meta[name="theme-color"]').remove(),
      ['#0b0c18', '#f5ead8'],
    ],
    [
      'an element with the remembered value returns',
      () => {
        const meta = document.createElement('meta');
        meta.name = 'theme-color';
        meta.content = '#f5ead8';
        document.head.append(meta);
      },
      ['#0b0c18', '#f5ead8'],
    ],
    [
      'the attribute is emptied',
      () => document.querySelector('meta[name="theme-color"]').setAttribute('content', ''),
      ['#0b0c18', '#f5ead8'],
    ],
    [
      'the previous value is restored',
      () => document.querySelector('meta[name="theme-color"]').setAttribute('content', '#f5ead8'),
      ['#0b0c18', '#f5ead8'],
    ],
    [
      'the element is replaced by one with the dark colour',
      () => {
        const meta = document.createElement('meta');
        meta.name = 'theme-color';
        meta.content = '#0b0c18';
        document.querySelector('meta[name="theme-color"]').replaceWith(meta);
      },
      ['#0b0c18', '#f5ead8', '#0b0c18'],
    ],
    [
      'the element moves into a wrapper deeper in the head',
      () => {
        const meta = document.querySelector('meta[name="theme-color"]');
        const wrapper = document.createElement('noscript');
        document.head.append(wrapper);
        wrapper.append(meta);
        meta.setAttribute('content', '#112233');
      },
      ['#0b0c18', '#f5ead8', '#0b0c18', '#112233'],
    ],
  ];

  test('reports each new colour once, through the observer', async (t) => {
    const { page, close } = await openBridgedPage(`${app.origin}/theme`);
    try {
      for (const [label, change, expected] of steps) {
        await t.test(label, async () => {
          if (change) await page.evaluate(change);
          await page.evaluate(nextTask);
          assert.deepEqual(await page.evaluate(readThemeColors), expected);
        });
      }
    } finally {
      await close();
    }
  });

  test('sends the theme message as a host message with exactly the colour', async () => {
    const { page, close } = await openBridgedPage(`${app.origin}/theme`);
    try {
      assert.deepEqual(await page.evaluate(readCalls), [
        {
          command: 'host_message',
          members: ['kind', 'payload'],
          kind: 'theme',
          kindType: 'string',
          payload: { color: '#0b0c18' },
        },
      ]);
    } finally {
      await close();
    }
  });

  test('sends the value as found, without trimming or checking it', async () => {
    const { page, close } = await openBridgedPage(`${app.origin}/theme-spaced`);
    try {
      assert.deepEqual(await page.evaluate(readThemeColors), ['  not a colour ']);
    } finally {
      await close();
    }
  });

  test('reports an element inserted after load on a page that had none', async () => {
    const { page, close } = await openBridgedPage(`${app.origin}/no-theme`);
    try {
      assert.deepEqual(await page.evaluate(readThemeColors), []);
      await page.evaluate(() => {
        const meta = document.createElement('meta');
        meta.setAttribute('name', 'theme-color');
        meta.setAttribute('content', '#f5ead8');
        document.head.append(meta);
      });
      await page.evaluate(nextTask);
      assert.deepEqual(await page.evaluate(readThemeColors), ['#f5ead8']);
    } finally {
      await close();
    }
  });

  test('watches only the content attribute', async () => {
    const { page, close } = await openBridgedPage(`${app.origin}/no-theme`);
    try {
      await page.evaluate(() => {
        const meta = document.createElement('meta');
        meta.setAttribute('name', 'theme-colour');
        meta.setAttribute('content', '#445566');
        document.head.append(meta);
      });
      await page.evaluate(nextTask);
      // Renaming the element makes it match, but a change of "name" is not observed.
      await page.evaluate(() => document.querySelector('meta').setAttribute('name', 'theme-color'));
      await page.evaluate(nextTask);
      const afterRename = await page.evaluate(readThemeColors);
      await page.evaluate(() => document.querySelector('meta').setAttribute('content', '#445566'));
      await page.evaluate(nextTask);
      assert.deepEqual(
        { afterRename, afterContent: await page.evaluate(readThemeColors) },
        {
          afterRename: [],
          afterContent: ['#445566'],
        },
      );
    } finally {
      await close();
    }
  });

  test('reports the colour again after a reload', async () => {
    const { page, close } = await openBridgedPage(`${app.origin}/theme`);
    try {
      await page.evaluate(() =>
        document.querySelector('meta[name="theme-color"]').setAttribute('content', '#f5ead8'),
      );
      await page.evaluate(nextTask);
      assert.deepEqual(await page.evaluate(readThemeColors), ['#0b0c18', '#f5ead8']);
      await page.reload();
      assert.deepEqual(await page.evaluate(readThemeColors), ['#0b0c18']);
    } finally {
      await close();
    }
  });

  test('reports at once when the script runs after the document has loaded', async () => {
    const script = await bridgeScript(hostInfo(app.origin));
    const { page, close } = await openPage([installInvokeStub]);
    try {
      await page.goto(`${app.origin}/theme`);
      const seen = await page.evaluate((source) => {
        (0, eval)(source);
        return window.__invokeCalls.map((call) => call.args.payload.color);
      }, script);
      assert.deepEqual(seen, ['#0b0c18']);
    } finally {
      await close();
    }
  });
});

// ---- record substitution --------------------------------------------------------------------------

describe('host info substitution', () => {
  const awkward = 'x"y\\z\'w\u2028\u2029</script><!--`${1}` $& */';

  test('keeps the script valid for awkward record texts on a foreign page', async () => {
    const info = hostInfo(`https://corvan.example/${awkward}`, {
      start: `https://corvan.example/${awkward}/home`,
    });
    const { page, errors, close } = await openBridgedPage(`${foreign.origin}/`, { info });
    try {
      assert.deepEqual(await page.evaluate(() => ({ ...window.__CORVAN_LAUNCH__ })), {
        webBase: info.origin,
        start: info.start,
      });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('keeps the script valid for awkward record texts on the app origin', async () => {
    const info = hostInfo(app.origin, { appVersion: `1.0.0-${awkward}`, start: `${app.origin}/${awkward}` });
    const { page, errors, close } = await openBridgedPage(`${app.origin}/no-theme`, { info });
    try {
      assert.equal(await page.evaluate(() => window.CorvanHost.appVersion), info.appVersion);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
