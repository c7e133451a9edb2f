// The link-click script in headless Chromium: installed as a document-start script beside a stub of
// the host's invocation entry point that records every call. Clicks are real mouse clicks unless a row
// says otherwise; the page's own window listener, registered after the script's, records whether the
// click arrived cancelled and then cancels it itself so that no test navigates away.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { launchBrowser } from './lib/browser.mjs';
import { startServer } from './lib/http.mjs';

const LINK_CLICK_SOURCE = fileURLToPath(new URL('../../src/bridge/link_click.js', import.meta.url));
const OPEN_URL_COMMAND = 'plugin:opener|open_url';

// ---- fixtures -------------------------------------------------------------------------------------

async function servePages(pages) {
  const requested = [];
  const server = await startServer((request, response) => {
    const path = new URL(request.url, 'http://127.0.0.1').pathname;
    requested.push(path);
    const body = pages[path];
    if (body === undefined) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
    response.end(body);
  });
  return { ...server, requested };
}

function installInvokeStub() {
  window.__invokeCalls = [];
  window.__CORVAN_INVOKE__ = function (command, args) {
    window.__invokeCalls.push({
      command,
      members: Object.keys(args),
      url: args.url,
      urlType: typeof args.url,
    });
    // The shell's access table refuses this command for every page.
    return Promise.reject(new Error('command not allowed'));
  };
}

const LINKS_PAGE = `<!doctype html>
<html><head><title>links</title></head><body>
<a id="blank" href="/target?x=1#frag" target="_blank">blank</a>
<a id="plain" href="/target">plain</a>
<a id="blank-upper-case" href="/target" target="_BLANK">upper case target</a>
<a id="self" href="/target" target="_self">self</a>
<a id="https" href="https://example.org/path?q=1#f" target="_blank">https</a>
<a id="mailto" href="mailto:someone@example.org?subject=Hi" target="_blank">mail</a>
<a id="tel" href="tel:+49301234567" target="_blank">tel</a>
<a id="javascript" href="javascript:void(0)" target="_blank">javascript</a>
<a id="blob" target="_blank">blob</a>
<a id="data" href="data:text/plain,x" target="_blank">data</a>
<a id="ftp" href="ftp://example.org/file" target="_blank">ftp</a>
<a id="no-href" target="_blank">no href</a>
<a id="prevented" href="/target" target="_blank" onclick="event.preventDefault()">prevented</a>
<a id="wrapped" href="/wrapped" target="_blank"><span id="inner-span">inner <b id="inner-bold">bold</b></span>
  <img id="inner-img" alt="" width="24" height="24"
       src="data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7"></a>
<span id="not-a-link">not a link</span>
<shadow-link id="shadow-host"></shadow-link>
<script>
  customElements.define('shadow-link', class extends HTMLElement {
    constructor() {
      super();
      this.attachShadow({ mode: 'open' }).innerHTML =
        '<a id="in-shadow" href="/shadowed" target="_blank"><span id="in-shadow-span">shadow</span></a>';
    }
  });
  document.getElementById('blob').href = URL.createObjectURL(new Blob(['x'], { type: 'text/plain' }));
  window.__clicks = [];
  window.addEventListener('click', (event) => {
    window.__clicks.push({ cancelled: event.defaultPrevented });
    event.preventDefault();
  });
  window.addEventListener('auxclick', (event) => event.preventDefault());
</script>
</body></html>`;

const BARE_PAGE = `<!doctype html><html><head><title>bare</title></head><body>
<a id="bare" href="/elsewhere" target="_blank">opens a window</a>
<a id="next" href="/next">next</a>
</body></html>`;

const PAGES = {
  '/links': LINKS_PAGE,
  '/bare': BARE_PAGE,
  '/next': '<!doctype html><title>next</title><p>next</p>',
  '/elsewhere': '<!doctype html><title>elsewhere</title><p>elsewhere</p>',
};

let chromium;
let app;
let foreign;
let linkClickScript;

before(async () => {
  chromium = await launchBrowser();
  app = await servePages(PAGES);
  foreign = await servePages(PAGES);
  linkClickScript = await readFile(LINK_CLICK_SOURCE, 'utf8');
});

after(async () => {
  await chromium?.close();
  await app?.close();
  await foreign?.close();
});

// Contexts are slow to create and documents are not: one page per entry-point stub, and every test
// loads a fresh document in it.
const sharedPages = new Map();

async function openLinksPage({ origin = app.origin, path = '/links', stub = installInvokeStub } = {}) {
  const key = String(stub);
  let page = sharedPages.get(key);
  if (!page) {
    const context = await chromium.browser.newContext();
    await context.addInitScript(stub);
    await context.addInitScript({ content: linkClickScript });
    page = await context.newPage();
    sharedPages.set(key, page);
  }
  const errors = [];
  const collect = (error) => errors.push(error.message);
  page.on('pageerror', collect);
  await page.goto(`${origin}${path}`);
  return { page, context: page.context(), errors, close: async () => page.off('pageerror', collect) };
}

function readOutcome() {
  return { clicks: window.__clicks, calls: window.__invokeCalls };
}

function cancelledAndOpened(url) {
  return {
    clicks: [{ cancelled: true }],
    calls: [{ command: OPEN_URL_COMMAND, members: ['url'], url, urlType: 'string' }],
  };
}

const IGNORED = { clicks: [{ cancelled: false }], calls: [] };

// Expectations of the table rows, given the origin the page is served from.
const ignored = () => IGNORED;
const opens = (urlOf) => (origin) => cancelledAndOpened(urlOf(origin));

// ---- rules ----------------------------------------------------------------------------------------

describe('link clicks', () => {
  const rows = [
    ['target _blank, primary button', '#blank', {}, opens((origin) => `${origin}/target?x=1#frag`)],
    ['target _blank to https', '#https', {}, opens(() => 'https://example.org/path?q=1#f')],
    ['target _blank to mailto', '#mailto', {}, opens(() => 'mailto:someone@example.org?subject=Hi')],
    ['target _blank to tel', '#tel', {}, opens(() => 'tel:+49301234567')],
    ['plain link, plain click', '#plain', {}, ignored],
    ['target _self, plain click', '#self', {}, ignored],
    ['target _BLANK in other case, plain click', '#blank-upper-case', {}, ignored],
    ['plain link with Ctrl', '#plain', { modifiers: ['Control'] }, opens((origin) => `${origin}/target`)],
    ['plain link with Shift', '#plain', { modifiers: ['Shift'] }, opens((origin) => `${origin}/target`)],
    ['target _blank with Alt', '#blank', { modifiers: ['Alt'] }, ignored],
    ['target _blank with Meta', '#blank', { modifiers: ['Meta'] }, ignored],
    ['plain link with Ctrl and Alt', '#plain', { modifiers: ['Control', 'Alt'] }, ignored],
    // A middle click raises no "click" event at all in Chromium, only "auxclick".
    ['target _blank, middle button', '#blank', { button: 'middle' }, () => ({ clicks: [], calls: [] })],
    [
      'target _blank, already cancelled by the page',
      '#prevented',
      {},
      () => ({ clicks: [{ cancelled: true }], calls: [] }),
    ],
    ['target _blank to javascript:', '#javascript', {}, ignored],
    ['target _blank to blob:', '#blob', {}, ignored],
    ['target _blank to data:', '#data', {}, ignored],
    ['target _blank to ftp:', '#ftp', {}, ignored],
    ['javascript: with Ctrl', '#javascript', { modifiers: ['Control'] }, ignored],
    ['anchor without href', '#no-href', {}, ignored],
    ['not a link', '#not-a-link', { modifiers: ['Control'] }, ignored],
    ['span inside the link', '#inner-span', {}, opens((origin) => `${origin}/wrapped`)],
    ['bold text nested deeper inside the link', '#inner-bold', {}, opens((origin) => `${origin}/wrapped`)],
    ['image inside the link', '#inner-img', {}, opens((origin) => `${origin}/wrapped`)],
    ['link inside an open shadow tree', '#in-shadow-span', {}, opens((origin) => `${origin}/shadowed`)],
  ];

  for (const [label, selector, options, expected] of rows) {
    test(label, async () => {
      const { page, errors, close } = await openLinksPage();
      try {
        await page.click(selector, options);
        assert.deepEqual(await page.evaluate(readOutcome), expected(app.origin));
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  test('the same rules hold on a foreign origin', async () => {
    const { page, close } = await openLinksPage({ origin: foreign.origin });
    try {
      await page.click('#blank');
      assert.deepEqual(
        await page.evaluate(readOutcome),
        cancelledAndOpened(`${foreign.origin}/target?x=1#frag`),
      );
    } finally {
      await close();
    }
  });

  // Dispatched events test the button and modifier rules directly, independent of how the browser turns
  // mouse input into events.
  const dispatched = [
    ['primary button', { button: 0 }, true],
    ['middle button', { button: 1 }, false],
    ['secondary button', { button: 2 }, false],
    ['primary button with Ctrl', { button: 0, ctrlKey: true }, true],
    ['primary button with Meta', { button: 0, metaKey: true }, false],
    ['primary button with Alt', { button: 0, altKey: true }, false],
  ];

  for (const [label, init, cancels] of dispatched) {
    test(`a dispatched click with the ${label} on a _blank link`, async () => {
      const { page, close } = await openLinksPage();
      try {
        await page.evaluate((eventInit) => {
          const event = new MouseEvent('click', {
            bubbles: true,
            cancelable: true,
            composed: true,
            ...eventInit,
          });
          document.getElementById('blank').dispatchEvent(event);
        }, init);
        assert.deepEqual(
          await page.evaluate(readOutcome),
          cancels ? cancelledAndOpened(`${app.origin}/target?x=1#frag`) : IGNORED,
        );
      } finally {
        await close();
      }
    });
  }

  test('a qualifying real click opens no new window and loads nothing', async () => {
    // No page listener here: the script alone must stop the new window.
    const { page, context, close } = await openLinksPage({ path: '/bare' });
    try {
      const popups = [];
      const recordPopup = (opened) => popups.push(opened.url());
      context.on('page', recordPopup);
      await page.click('#bare');
      // A plain link navigates normally; once that navigation is done, a window opened by the first
      // click would have shown up too.
      await Promise.all([page.waitForURL(`${app.origin}/next`), page.click('#next')]);
      assert.deepEqual(popups, []);
      assert.equal(app.requested.includes('/elsewhere'), false);
      assert.equal(app.requested.includes('/next'), true);
      context.off('page', recordPopup);
    } finally {
      await close();
    }
  });
});

// ---- refused or missing command -------------------------------------------------------------------

describe('the open-URL request', () => {
  const entries = [
    ['the entry point is missing', () => {}, 0],
    [
      'the command is refused',
      () => {
        window.__attempts = 0;
        window.__CORVAN_INVOKE__ = () => {
          window.__attempts += 1;
          return Promise.reject(new Error('command not allowed'));
        };
      },
      1,
    ],
    [
      'the invocation throws',
      () => {
        window.__attempts = 0;
        window.__CORVAN_INVOKE__ = () => {
          window.__attempts += 1;
          throw new Error('window closing');
        };
      },
      1,
    ],
  ];

  for (const [label, stub, attempts] of entries) {
    test(`${label}: the click is still cancelled and the page sees nothing`, async () => {
      const { page, errors, close } = await openLinksPage({ stub });
      try {
        await page.evaluate(() => {
          window.__rejections = [];
          window.addEventListener('unhandledrejection', (event) => {
            window.__rejections.push(event.reason && event.reason.message);
            event.preventDefault();
          });
        });
        await page.click('#blank');
        const seen = await page.evaluate(async () => {
          // A rejection left unhandled by the script would be reported no later than this control one.
          await new Promise((resolve) => {
            window.addEventListener('unhandledrejection', (event) => {
              if (event.reason && event.reason.message === 'control') resolve();
            });
            Promise.reject(new Error('control'));
          });
          return {
            clicks: window.__clicks,
            rejections: window.__rejections,
            attempts: window.__attempts ?? 0,
          };
        });
        assert.deepEqual(seen, { clicks: [{ cancelled: true }], rejections: ['control'], attempts });
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  test('uses the entry point present at the time of the click', async () => {
    const { page, close } = await openLinksPage({ stub: () => {} });
    try {
      await page.evaluate(() => {
        window.__late = [];
        window.__CORVAN_INVOKE__ = (command, args) => {
          window.__late.push([command, args.url]);
          return Promise.resolve(null);
        };
      });
      await page.click('#https');
      assert.deepEqual(await page.evaluate(() => window.__late), [
        [OPEN_URL_COMMAND, 'https://example.org/path?q=1#f'],
      ]);
    } finally {
      await close();
    }
  });
});
