// Launcher: checks that the web application's server answers, then replaces this page with the
// application's start page. While the server cannot be reached it shows the offline notice and
// tries again every 5 seconds, when the network comes back, and on the retry button.
(() => {
  "use strict";

  // Used only when the shell published no launch record (the page was opened some other way).
  const DEFAULT_WEB_BASE = "https://corvan.example";
  const PROBE_TIMEOUT_MS = 8000;
  const RETRY_DELAY_MS = 5000;
  const TEXT_CONNECTING = "正在连接 Corvan…";
  const TEXT_OFFLINE = "暂时连不上 Corvan";

  const launch = window.__CORVAN_LAUNCH__ || {
    webBase: DEFAULT_WEB_BASE,
    start: DEFAULT_WEB_BASE + "/home",
  };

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
      location.replace(launch.start);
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
  attempt();
})();
