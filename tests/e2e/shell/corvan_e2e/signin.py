"""Sign-in callbacks as a page sees them: a script that records every callback event of its document,
the "ready" message that releases held callbacks, and the deep link that carries one."""

from __future__ import annotations

# Records every sign-in callback event of this document, in the page (window.__authEvents) and as an
# "auth" report to the fixture server; installing it twice in one document changes nothing.
LISTEN = """(function () {
  if (!window.__authEvents) {
    window.__authEvents = [];
    window.addEventListener('corvanhost:auth-callback', function (event) {
      window.__authEvents.push(event.detail);
      fetch('/report', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                         body: JSON.stringify({ event: 'auth', detail: event.detail }) });
    });
  }
  return true;
})()"""
# Tells the shell the page is ready for held sign-in callbacks.
READY = "CorvanHost.send('ready'); true"
# The events recorded in the page so far.
EVENTS = "window.__authEvents"


def auth_url(code: str, state: str = "state-value-0123456789") -> str:
    """The sign-in callback deep link with the given code and state."""
    return f"corvan://auth/callback?code={code}&state={state}"
