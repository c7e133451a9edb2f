// Launcher: checks that the web application's server answers, then replaces this page with the
// application's start page. While the server cannot be reached it shows the offline notice and
// tries again every 5 seconds, when the network comes back, and on the retry button.
(() => {
  "use strict";

  // Used only when the shell published no launch record (the page was opened some other way). The
  // build writes the default web origin, as a string, in place of the placeholder.
  const DEFAULT_WEB_BASE = __CORVAN_DEFAULT_ORIGIN__;
  const PROBE_TIMEOUT_MS = 8000;
  const RETRY_DELAY_MS = 5000;
  const TEXT_CONNECTING = "正在连接 Corvan…";
  const TEXT_OFFLINE = "暂时连不上 Corvan";

  const launch = window.__CORVAN_LAUNCH__ || {
    webBase: DEFAULT_WEB_BASE,
    start: DEFAULT_WEB_BASE + "/home",
  };

  // The shell shows this page in place of a page of the application that failed to load, naming that
  // page in "return": once the server answers, the page goes back there instead of to the start page.
  // Only a page of the web origin is returned to. With "wait=1" the page starts in the offline notice
  // and tries again only when asked (the retry button or the network coming back).
  const query = new URLSearchParams(location.search);
  const destination = pageToReturnTo(query.get("return")) || launch.start;
  const waitForUser = query.get("wait") === "1";

  function pageToReturnTo(text) {
    if (!text) return null;
    try {
      const page = new URL(text);
      return page.origin === launch.webBase ? page.href : null;
    } catch {
      return null;
    }
  }

  const main = document.querySelector(".launcher");
  const status = document.querySelector(".launcher__status");

  // At most one probe in flight; triggers during an attempt do nothing.
  let running = false;
  let retryTimer = null;

  function show(state, text) {
    main.dataset.state = state;
    status.textContent = text;
  }

  async function attempt() {
    if (running) return;
    running = true;
    clearTimeout(retryTimer);
    retryTimer = null;
    show("connecting", TEXT_CONNECTING);

    const controller = new AbortController();
    const abortTimer = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
    try {
      // The answer is opaque and never read: any response means the server is reachable. The
      // changing query and no-store keep every probe off caches.
      await fetch(launch.webBase + "/version.json?ts=" + Date.now(), {
        mode: "no-cors",
        cache: "no-store",
        signal: controller.signal,
      });
      // A replacement, so going back from the start page does not return here.
      location.replace(destination);
    } catch {
      show("offline", TEXT_OFFLINE);
      retryTimer = setTimeout(attempt, RETRY_DELAY_MS);
    } finally {
      clearTimeout(abortTimer);
      running = false;
    }
  }

  document.querySelector(".launcher__retry").addEventListener("click", attempt);
  window.addEventListener("online", attempt);
  if (waitForUser) {
    show("offline", TEXT_OFFLINE);
  } else {
    attempt();
  }
})();
