// Headless Chromium for the browser tests: Debian's own chromium driven by playwright-core, with a
// private HOME/XDG tree per launch so nothing touches the user's profile or caches.
import { mkdtempSync, mkdirSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch (error) {
  throw new Error(`playwright-core is not installed: run "npm ci" in tests/js (${error.message})`);
}

export const CHROMIUM_PATH = '/usr/bin/chromium';

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Starts one browser. Playwright gives it a fresh temporary user-data dir of its own (removed when
// the browser closes); HOME and the XDG dirs point into a private temp tree removed by close().
export async function launchBrowser() {
  if (!existsSync(CHROMIUM_PATH)) throw new Error(`${CHROMIUM_PATH} is missing: run tools/setup.sh`);
  const root = mkdtempSync(join(tmpdir(), 'corvan-js-'));
  const dirs = {
    HOME: join(root, 'home'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_RUNTIME_DIR: join(root, 'runtime'),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { mode: 0o700 });
  const env = { ...process.env, ...dirs };
  for (const name of ['http_proxy', 'https_proxy', 'all_proxy', 'HTTP_PROXY', 'HTTPS_PROXY', 'ALL_PROXY']) {
    delete env[name];
  }
  let browser;
  try {
    browser = await chromium.launch({
      executablePath: CHROMIUM_PATH,
      headless: true,
      args: CHROMIUM_ARGS,
      env,
    });
  } catch (error) {
    rmSync(root, { recursive: true, force: true });
    throw error;
  }
  return {
    browser,
    async close() {
      try {
        await browser.close();
      } finally {
        rmSync(root, { recursive: true, force: true });
      }
    },
  };
}

// Records everything that shows a page broke its content-security policy or threw: the
// "securitypolicyviolation" DOM events, Chromium's own policy console messages and uncaught errors.
// Call before the first page of the context opens.
export async function watchPageProblems(context) {
  const problems = [];
  await context.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      console.error(`securitypolicyviolation: ${event.effectiveDirective} blocked ${event.blockedURI}`);
    });
  });
  const watch = (page) => {
    page.on('console', (message) => {
      const text = message.text();
      if (text.startsWith('securitypolicyviolation:') || text.includes('Content Security Policy')) {
        problems.push(`${page.url()}: ${text}`);
      }
    });
    page.on('pageerror', (error) => problems.push(`${page.url()}: uncaught ${error.message}`));
  };
  context.on('page', watch);
  for (const page of context.pages()) watch(page);
  return problems;
}
