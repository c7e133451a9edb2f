// The launcher page in headless Chromium, served under its content-security policy, against a local
// server that answers, fails, refuses or stalls. The page clock is paused, so timer deadlines are
// exact: tests move it on explicitly and wait (with generous limits) only for real network events.
import { after, afterEach, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { readFile } from 'node:fs/promises';
import { join } from 'node:path';

import { launchBrowser } from './lib/browser.mjs';
import { eventually } from './lib/wait.mjs';
import {
  APP_DIR,
  CLOCK_START,
  DEFAULT_WEB_BASE,
  fetchCalls,
  launcherState,
  openLauncher,
  ORIGIN_PLACEHOLDER,
  startProbeServer,
  unreachableOrigin,
} from './lib/launcher-fixture.mjs';

const CONNECTING = '正在连接 Corvan…';
const OFFLINE = '暂时连不上 Corvan';
const HINT = '请检查网络连接，恢复后会自动重新连接。';
const RETRY = '重新连接';

const CONNECTING_LOOK = { state: 'connecting', status: CONNECTING, hint: false, button: false };
const OFFLINE_LOOK = { state: 'offline', status: OFFLINE, hint: true, button: true };

let chromium;
const cleanups = [];

before(async () => {
  chromium = await launchBrowser();
});

after(async () => {
  await chromium?.close();
});

// Closes what the test opened, then fails the test if the page broke its policy or threw.
afterEach(async () => {
  const problems = [];
  while (cleanups.length > 0) {
    const cleanup = cleanups.pop();
    problems.push(...((await cleanup()) ?? []));
  }
  assert.deepEqual(problems, [], 'policy violations or page errors');
});

async function probeServer(reply) {
  const server = await startProbeServer(reply);
  cleanups.push(() => server.close());
  return server;
}

async function launcher(options) {
  const opened = await openLauncher(chromium.browser, options);
  cleanups.push(async () => {
    const problems = [...opened.problems];
    await opened.close();
    return problems;
  });
  return opened;
}

function stateIs(page, expected) {
  return eventually(
    async () => {
      const state = await launcherState(page);
      return state !== null && state.state === expected.state && isDeepEqual(state, expected);
    },
    { what: `launcher state ${JSON.stringify(expected)}` },
  );
}

function isDeepEqual(actual, expected) {
  try {
    assert.deepEqual(actual, expected);
    return true;
  } catch {
    return false;
  }
}

function probeCount(server, count) {
  return eventually(() => server.probes.length === count, {
    what: `${count} probe request(s) at the server`,
  });
}

async function offlineAfterRefusal() {
  const opened = await launcher({ webBase: await unreachableOrigin() });
  await stateIs(opened.page, OFFLINE_LOOK);
  return opened;
}

// Opens the launcher against a server that never answers and lets the 8000 ms abort fire.
async function offlineAfterStall() {
  const server = await probeServer('stall');
  const opened = await launcher({ webBase: server.origin });
  await probeCount(server, 1);
  await opened.page.clock.runFor(8000);
  await stateIs(opened.page, OFFLINE_LOOK);
  return { server, ...opened };
}

function computedStyle(page, selector, properties) {
  return page.evaluate(
    ([target, names]) => {
      const style = getComputedStyle(document.querySelector(target));
      return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name)]));
    },
    [selector, properties],
  );
}

async function assertStyles(page, table) {
  for (const [selector, expected] of table) {
    const actual = await computedStyle(page, selector, Object.keys(expected));
    assert.deepEqual(actual, expected, `computed style of ${selector}`);
  }
}

describe('launcher markup', () => {
  it('has the head, the five parts of the main element and the exact texts, in order', async () => {
    const server = await probeServer('stall');
    const { page } = await launcher({ webBase: server.origin });
    await page.waitForLoadState('load');
    const markup = await page.evaluate(() => {
      const attributes = (element) =>
        Object.fromEntries([...element.attributes].map((attribute) => [attribute.name, attribute.value]));
      const describe = (element) => ({
        tag: element.localName,
        attributes: attributes(element),
        text: element.textContent,
      });
      return {
        doctype: document.doctype?.name,
        root: attributes(document.documentElement),
        head: [...document.head.children].map(describe),
        body: [...document.body.children].map((element) => ({
          tag: element.localName,
          attributes: attributes(element),
          children: [...element.children].map(describe),
        })),
      };
    });
    assert.deepEqual(markup, {
      doctype: 'html',
      root: { lang: 'zh-CN' },
      head: [
        { tag: 'meta', attributes: { charset: 'UTF-8' }, text: '' },
        {
          tag: 'meta',
          attributes: { name: 'viewport', content: 'width=device-width, initial-scale=1' },
          text: '',
        },
        { tag: 'title', attributes: {}, text: 'Corvan' },
        { tag: 'link', attributes: { rel: 'stylesheet', href: 'launcher.css' }, text: '' },
        { tag: 'script', attributes: { src: 'launcher.js', defer: '' }, text: '' },
      ],
      body: [
        {
          tag: 'main',
          attributes: { class: 'launcher', 'data-state': 'connecting' },
          children: [
            {
              tag: 'img',
              attributes: { class: 'launcher__logo', src: 'logo.png', alt: '', width: '128', height: '128' },
              text: '',
            },
            { tag: 'h1', attributes: { class: 'launcher__title' }, text: 'Corvan' },
            {
              tag: 'p',
              attributes: { class: 'launcher__status', role: 'status', 'aria-live': 'polite' },
              text: CONNECTING,
            },
            { tag: 'p', attributes: { class: 'launcher__hint' }, text: HINT },
            { tag: 'button', attributes: { class: 'launcher__retry', type: 'button' }, text: RETRY },
          ],
        },
      ],
    });
  });

  it('writes the single-character ellipsis and full-width punctuation in its files', async () => {
    const html = await readFile(join(APP_DIR, 'index.html'), 'utf8');
    const script = await readFile(join(APP_DIR, 'launcher.js'), 'utf8');
    const ellipsisStatus = '\u6b63\u5728\u8fde\u63a5 Corvan\u2026';
    const hint =
      '\u8bf7\u68c0\u67e5\u7f51\u7edc\u8fde\u63a5\uff0c' +
      '\u6062\u590d\u540e\u4f1a\u81ea\u52a8\u91cd\u65b0\u8fde\u63a5\u3002';
    assert.equal(CONNECTING, ellipsisStatus);
    assert.equal(HINT, hint);
    assert.ok(html.includes(`>${ellipsisStatus}</p>`), 'status line in index.html');
    assert.ok(html.includes(`>${hint}</p>`), 'hint in index.html');
    assert.ok(script.includes(`"${ellipsisStatus}"`), 'connecting text in launcher.js');
    assert.ok(script.includes(`"${OFFLINE}"`), 'offline text in launcher.js');
    assert.ok(!html.includes('...') && !script.includes('Corvan...'), 'no three-dot ellipsis');
  });

  it('loads its style sheet, script and logo under the page policy, with nothing inline', async () => {
    const server = await probeServer('stall');
    const { page, app } = await launcher({ webBase: server.origin });
    await page.waitForLoadState('load');
    const loaded = await page.evaluate(() => {
      const logo = document.querySelector('.launcher__logo');
      return {
        logo: [logo.complete, logo.naturalWidth, logo.naturalHeight],
        styled: getComputedStyle(document.body).display,
        inline: document.querySelectorAll('style, [style], script:not([src])').length,
        handlers: [...document.querySelectorAll('*')].flatMap((element) =>
          [...element.attributes].filter((attribute) => attribute.name.startsWith('on')).map((a) => a.name),
        ),
      };
    });
    assert.deepEqual(loaded, { logo: [true, 256, 256], styled: 'grid', inline: 0, handlers: [] });
    // The browser's own favicon request is not the page's.
    const requested = new Set(app.served.filter((path) => path !== '/favicon.ico'));
    assert.deepEqual([...requested].sort(), ['/index.html', '/launcher.css', '/launcher.js', '/logo.png']);
    await probeCount(server, 1);
  });
});

describe('launcher look', () => {
  it('styles the connecting state', async () => {
    const server = await probeServer('stall');
    const { page } = await launcher({ webBase: server.origin });
    await page.waitForLoadState('load');
    await assertStyles(page, [
      ['html', { 'color-scheme': 'dark', height: '600px', 'margin-top': '0px', 'box-sizing': 'border-box' }],
      [
        'body',
        {
          display: 'grid',
          'align-items': 'center',
          'justify-items': 'center',
          height: '600px',
          'margin-top': '0px',
          'margin-left': '0px',
          'background-color': 'rgb(11, 12, 24)',
          'background-image':
            'radial-gradient(900px 600px at 10% -10%, rgba(83, 74, 170, 0.45), rgba(0, 0, 0, 0) 62%), ' +
            'radial-gradient(700px 520px at 105% 40%, rgba(170, 96, 52, 0.22), rgba(0, 0, 0, 0) 62%), none',
          color: 'rgb(241, 241, 245)',
          'font-family': '"Segoe UI Variable", "Segoe UI", "Microsoft YaHei UI", "PingFang SC", sans-serif',
          'user-select': 'none',
          '-webkit-user-select': 'none',
        },
      ],
      [
        'main',
        {
          display: 'grid',
          'justify-items': 'center',
          'row-gap': '10px',
          'column-gap': '10px',
          padding: '32px',
          'text-align': 'center',
          'box-sizing': 'border-box',
        },
      ],
      [
        '.launcher__logo',
        {
          width: '128px',
          height: '128px',
          filter: 'drop-shadow(rgba(140, 156, 255, 0.45) 0px 0px 28px)',
          'animation-name': 'breathe',
          'animation-duration': '2.4s',
          'animation-timing-function': 'ease-in-out',
          'animation-iteration-count': 'infinite',
        },
      ],
      [
        '.launcher__title',
        { margin: '6px 0px 0px', 'font-size': '28px', 'font-weight': '600', 'letter-spacing': '0.56px' },
      ],
      ['.launcher__status', { margin: '0px', color: 'rgb(150, 151, 162)', 'font-size': '14px' }],
      ['.launcher__hint', { display: 'none' }],
      ['.launcher__retry', { display: 'none' }],
    ]);
    const running = await page.evaluate(() =>
      document.getAnimations().map((animation) => animation.animationName),
    );
    assert.deepEqual(running, ['breathe']);
  });

  it('styles the offline state', async () => {
    const { page } = await offlineAfterRefusal();
    const bodyFont = await computedStyle(page, 'body', ['font-family', 'font-size']);
    await assertStyles(page, [
      ['.launcher__logo', { 'animation-name': 'none', opacity: '0.8' }],
      [
        '.launcher__hint',
        { display: 'block', margin: '0px', color: 'rgb(150, 151, 162)', 'font-size': '13px' },
      ],
      [
        '.launcher__retry',
        {
          // inline-flex, blockified to flex because the button is a grid item
          display: 'flex',
          'margin-top': '14px',
          padding: '11px 28px',
          'border-top-width': '0px',
          'border-top-style': 'none',
          'border-radius': '999px',
          'background-image': 'linear-gradient(rgb(247, 192, 138), rgb(229, 154, 90))',
          color: 'rgb(50, 23, 9)',
          'font-weight': '600',
          cursor: 'pointer',
          ...bodyFont,
        },
      ],
    ]);
    const running = await page.evaluate(() => document.getAnimations().length);
    assert.equal(running, 0);
  });

  it('outlines the retry button when it has keyboard focus', async () => {
    const { page } = await offlineAfterRefusal();
    await assertStyles(page, [['.launcher__retry', { 'outline-style': 'none' }]]);
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.className), 'launcher__retry');
    await assertStyles(page, [
      [
        '.launcher__retry',
        {
          'outline-style': 'solid',
          'outline-width': '2px',
          'outline-color': 'rgb(245, 161, 94)',
          'outline-offset': '3px',
        },
      ],
    ]);
  });

  it('breathes with one keyframe at 50%', async () => {
    const server = await probeServer('stall');
    const { page } = await launcher({ webBase: server.origin });
    await page.waitForLoadState('load');
    const keyframes = await page.evaluate(() =>
      [...document.styleSheets]
        .flatMap((sheet) => [...sheet.cssRules])
        .filter((rule) => rule instanceof CSSKeyframesRule)
        .map((rule) => ({
          name: rule.name,
          frames: [...rule.cssRules].map((frame) => [
            frame.keyText,
            frame.style.transform,
            frame.style.opacity,
          ]),
        })),
    );
    assert.deepEqual(keyframes, [{ name: 'breathe', frames: [['50%', 'scale(1.04)', '0.85']] }]);
  });

  for (const [label, open] of [
    [
      'connecting',
      async () =>
        (
          await launcher({
            webBase: (await probeServer('stall')).origin,
            contextOptions: { reducedMotion: 'reduce' },
          })
        ).page,
    ],
    [
      'offline',
      async () => {
        const opened = await launcher({
          webBase: await unreachableOrigin(),
          contextOptions: { reducedMotion: 'reduce' },
        });
        await stateIs(opened.page, OFFLINE_LOOK);
        return opened.page;
      },
    ],
  ]) {
    it(`does not animate the logo when reduced motion is preferred (${label})`, async () => {
      const page = await open();
      await page.waitForLoadState('load');
      const opacity = label === 'offline' ? '0.8' : '1';
      await assertStyles(page, [['.launcher__logo', { 'animation-name': 'none', opacity }]]);
      assert.equal(await page.evaluate(() => document.getAnimations().length), 0);
    });
  }
});

describe('probe and hand-over', () => {
  for (const status of [200, 404, 500]) {
    it(`moves on to the start page when the probe is answered with ${status}`, async () => {
      const server = await probeServer({ status });
      const { page } = await launcher({ webBase: server.origin });
      await page.waitForURL(`${server.origin}/home`);
      assert.equal(server.probes.length, 1);
      const [probe] = server.probes;
      assert.equal(probe.method, 'GET');
      assert.equal(probe.url.pathname, '/version.json');
      assert.equal(probe.url.search, `?ts=${CLOCK_START}`);
      assert.equal(probe.headers['sec-fetch-mode'], 'no-cors');
      assert.equal(probe.headers['cache-control'], 'no-cache');
    });
  }

  it('asks with mode no-cors, cache no-store, an abort signal and the page clock as timestamp', async () => {
    const server = await probeServer('stall');
    const { page } = await launcher({ webBase: server.origin });
    await probeCount(server, 1);
    await page.clock.runFor(8000);
    await stateIs(page, OFFLINE_LOOK);
    await page.clock.runFor(5000);
    await probeCount(server, 2);
    const calls = await fetchCalls(page);
    assert.deepEqual(
      calls,
      [CLOCK_START, CLOCK_START + 13000].map((now) => ({
        url: `${server.origin}/version.json?ts=${now}`,
        mode: 'no-cors',
        cache: 'no-store',
        signal: true,
        now,
      })),
    );
  });

  it('replaces itself in the history with the start page', async () => {
    const server = await probeServer('stall');
    const { page, url } = await launcher({
      webBase: server.origin,
      beforeOpen: (fresh) => fresh.goto(`${server.origin}/before.html`),
    });
    await probeCount(server, 1);
    const entries = await page.evaluate(() => history.length);
    server.reply = { status: 200 };
    await page.clock.runFor(8000);
    await page.clock.runFor(5000);
    await page.waitForURL(`${server.origin}/home`);
    assert.equal(await page.evaluate(() => history.length), entries);
    await page.goBack();
    assert.equal(page.url(), `${server.origin}/before.html`);
    assert.notEqual(page.url(), url);
  });

  // The fallback origin is the build's default web origin, written into the script by the build.
  for (const defaultOrigin of [DEFAULT_WEB_BASE, 'https://other-default.example:8443']) {
    it(`probes the default web origin ${defaultOrigin} and moves to its /home without a launch record`, async () => {
      const seen = [];
      const { page } = await launcher({
        webBase: null,
        defaultOrigin,
        beforeOpen: (fresh) =>
          fresh.route(`${defaultOrigin}/**`, (route) => {
            const request = route.request();
            seen.push(request.url());
            const home = request.url() === `${defaultOrigin}/home`;
            return route.fulfill({
              status: home ? 200 : 404,
              contentType: home ? 'text/html' : 'application/json',
              body: home ? '<!DOCTYPE html><title>home</title>' : '{}',
            });
          }),
      });
      await page.waitForURL(`${defaultOrigin}/home`);
      assert.deepEqual(seen, [`${defaultOrigin}/version.json?ts=${CLOCK_START}`, `${defaultOrigin}/home`]);
      await page.goBack();
      assert.equal(page.url(), 'about:blank');
    });
  }

  it('keeps no origin of its own in its source: the build writes the default origin', async () => {
    const source = await readFile(join(APP_DIR, 'launcher.js'), 'utf8');
    assert.ok(source.includes(`const DEFAULT_WEB_BASE = ${ORIGIN_PLACEHOLDER};`));
    assert.ok(!/https?:\/\//.test(source.replace(/^\s*\/\/.*$/gm, '')), 'a URL literal in launcher.js');
  });
});

describe('in place of a page that failed', () => {
  // The shell names the failed page of the application in "return"; other origins are not returned to.
  const cases = [
    { what: 'returns to a failed page of the web origin', page: (origin) => `${origin}/page/two?x=1#part`,
      expected: (origin) => `${origin}/page/two?x=1#part` },
    { what: 'goes to the start page instead of another origin', page: () => 'https://elsewhere.example/page',
      expected: (origin) => `${origin}/home` },
    { what: 'goes to the start page for a return value that is no URL', page: () => 'not a url',
      expected: (origin) => `${origin}/home` },
  ];
  for (const { what, page: failed, expected } of cases) {
    it(what, async () => {
      const server = await probeServer('stall');
      const { page } = await launcher({
        webBase: server.origin,
        query: `?return=${encodeURIComponent(failed(server.origin))}`,
      });
      await probeCount(server, 1);
      await page.clock.runFor(8000);
      await stateIs(page, OFFLINE_LOOK);
      server.reply = { status: 200 };
      await page.clock.runFor(5000);
      await page.waitForURL(expected(server.origin));
      assert.equal(server.probes.length, 2);
    });
  }

  it('waits in the offline notice for the retry button when asked to wait', async () => {
    const server = await probeServer({ status: 200 });
    const target = `${server.origin}/page/after-crash`;
    const { page } = await launcher({
      webBase: server.origin,
      query: `?return=${encodeURIComponent(target)}&wait=1`,
    });
    await page.waitForLoadState('load');
    await stateIs(page, OFFLINE_LOOK);
    // No attempt by itself, not even after the retry delay.
    await page.clock.runFor(60000);
    assert.equal((await fetchCalls(page)).length, 0);
    await stateIs(page, OFFLINE_LOOK);
    await page.click('.launcher__retry');
    await page.waitForURL(target);
    assert.equal(server.probes.length, 1);
  });
});

describe('offline and retry', () => {
  it('goes offline when the connection is refused', async () => {
    const { page } = await offlineAfterRefusal();
    assert.equal((await fetchCalls(page)).length, 1);
  });

  it('goes offline when the server drops the connection', async () => {
    const server = await probeServer('reset');
    const { page } = await launcher({ webBase: server.origin });
    await stateIs(page, OFFLINE_LOOK);
    assert.equal((await fetchCalls(page)).length, 1);
  });

  it('gives up on a server that does not answer after exactly 8000 ms', async () => {
    const server = await probeServer('stall');
    const { page } = await launcher({ webBase: server.origin });
    await probeCount(server, 1);
    await page.clock.runFor(7999);
    assert.deepEqual(await launcherState(page), CONNECTING_LOOK);
    await page.clock.runFor(1);
    await stateIs(page, OFFLINE_LOOK);
  });

  it('retries 5000 ms after a failure, showing the connecting state again', async () => {
    const { page, server } = await offlineAfterStall();
    await page.clock.runFor(4999);
    assert.deepEqual(await launcherState(page), OFFLINE_LOOK);
    assert.equal((await fetchCalls(page)).length, 1);
    await page.clock.runFor(1);
    assert.deepEqual(await launcherState(page), CONNECTING_LOOK);
    await probeCount(server, 2);
    await page.clock.runFor(8000);
    await stateIs(page, OFFLINE_LOOK);
    assert.equal((await fetchCalls(page)).length, 2);
  });

  it('keeps retrying while offline and moves on once the server answers', async () => {
    const { page, server } = await offlineAfterStall();
    for (let attempt = 2; attempt <= 4; attempt += 1) {
      await page.clock.runFor(5000);
      await probeCount(server, attempt);
      await page.clock.runFor(8000);
      await stateIs(page, OFFLINE_LOOK);
    }
    server.reply = { status: 200 };
    await page.clock.runFor(5000);
    await page.waitForURL(`${server.origin}/home`);
    assert.equal(server.probes.length, 5);
  });

  it('starts at once on an "online" event and drops the armed retry timer', async () => {
    const { page } = await offlineAfterRefusal();
    await page.clock.runFor(2000);
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    assert.equal((await fetchCalls(page)).length, 2);
    await stateIs(page, OFFLINE_LOOK);
    // The first failure's timer was due at +5000; only the new one, due at +7000, may fire.
    await page.clock.runFor(4999);
    assert.equal((await fetchCalls(page)).length, 2);
    await page.clock.runFor(1);
    const calls = await fetchCalls(page);
    assert.deepEqual(
      calls.map((call) => call.now - CLOCK_START),
      [0, 2000, 7000],
    );
  });

  it('ignores "online" events and button clicks while an attempt runs', async () => {
    const server = await probeServer('stall');
    const { page } = await launcher({ webBase: server.origin });
    await probeCount(server, 1);
    await page.evaluate(() => {
      window.dispatchEvent(new Event('online'));
      document.querySelector('.launcher__retry').click();
    });
    assert.equal((await fetchCalls(page)).length, 1);
    assert.deepEqual(await launcherState(page), CONNECTING_LOOK);
  });

  it('starts one attempt for two quick clicks of the retry button', async () => {
    const { page, server } = await offlineAfterStall();
    await page.evaluate(() => {
      const button = document.querySelector('.launcher__retry');
      button.click();
      button.click();
    });
    assert.equal((await fetchCalls(page)).length, 2);
    await probeCount(server, 2);
    assert.deepEqual(await launcherState(page), CONNECTING_LOOK);
  });

  it('starts one attempt for a double-click of the retry button', async () => {
    const { page, server } = await offlineAfterStall();
    const box = await page.locator('.launcher__retry').boundingBox();
    await page.mouse.dblclick(box.x + box.width / 2, box.y + box.height / 2);
    assert.equal((await fetchCalls(page)).length, 2);
    await probeCount(server, 2);
    assert.deepEqual(await launcherState(page), CONNECTING_LOOK);
    // The armed retry timer was cancelled: nothing more happens until this attempt's abort.
    await page.clock.runFor(7999);
    assert.equal((await fetchCalls(page)).length, 2);
  });
});

describe('content-security policy', () => {
  it('is in force: a request to another origin is blocked and reported', async () => {
    const server = await probeServer('stall');
    const other = await probeServer({ status: 200 });
    const opened = await launcher({ webBase: server.origin });
    await opened.page.waitForLoadState('load');
    const outcome = await opened.page.evaluate(
      (url) =>
        fetch(url).then(
          () => 'fetched',
          () => 'blocked',
        ),
      `${other.origin}/version.json`,
    );
    assert.equal(outcome, 'blocked');
    await eventually(() => opened.problems.some((problem) => problem.includes('connect-src')), {
      what: 'the connect-src violation report',
    });
    assert.equal(other.probes.length, 0);
    opened.problems.length = 0;
  });
});
