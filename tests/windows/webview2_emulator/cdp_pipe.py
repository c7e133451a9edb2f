"""Chromium driven through the DevTools protocol over --remote-debugging-pipe: the browser reads
commands from its fd 3 and writes answers and events to its fd 4, one JSON text per message, each
ended by a NUL byte. No WebSocket and no port: only this process can talk to the browser.

Commands are sent from any thread and their answers waited for; events go, in the order the browser
sent them, to the callback given at start (called on the reader thread, which must not block on a
command's answer: hand the event to another thread first)."""

import fcntl
import itertools
import json
import os
import shutil
import signal
import subprocess
import sys
import threading


class ProtocolError(Exception):
    pass


class BrowserGone(ProtocolError):
    pass


def chromium_program():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        found = shutil.which(name)
        if found:
            return found
    raise ProtocolError("no chromium on PATH (tools/setup.sh installs it)")


def above_four(fd):
    """The same pipe end under a number above 4 (the original is closed)."""
    moved = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
    os.close(fd)
    return moved


class Browser:
    def __init__(self, arguments, on_event, on_exit=None, stderr=None):
        """Starts chromium with the given arguments (the pipe switch is added)."""
        self.on_event = on_event
        self.on_exit = on_exit
        self._ids = itertools.count(1)
        self._waiting = {}
        self._lock = threading.Lock()
        self._write_lock = threading.Lock()
        self._gone = False
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()
        # The child's ends above fd 4, so that putting one on fd 3 never overwrites the other.
        to_browser_read, from_browser_write = (above_four(fd) for fd in (to_browser_read, from_browser_write))

        # A small launcher puts them on fds 3 and 4 and becomes the browser (a shell reads only one-digit fds).
        launcher = ("import os, sys; os.dup2(int(sys.argv[1]), 3); os.dup2(int(sys.argv[2]), 4);"
                    " os.close(int(sys.argv[1])); os.close(int(sys.argv[2])); os.execv(sys.argv[3], sys.argv[3:])")
        self.process = subprocess.Popen([sys.executable, "-c", launcher, str(to_browser_read), str(from_browser_write),
                                         chromium_program(), "--remote-debugging-pipe", *arguments],
                                        pass_fds=(to_browser_read, from_browser_write), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=stderr or subprocess.DEVNULL,
                                        start_new_session=True)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self._reader = threading.Thread(target=self._read, name="cdp-reader", daemon=True)
        self._reader.start()

    @property
    def gone(self):
        return self._gone

    def send(self, method, params=None, session=None, timeout=30):
        """Sends one command and returns its result; raises ProtocolError with the browser's error."""
        answer = self.send_async(method, params, session)
        if not answer["event"].wait(timeout):
            raise ProtocolError("%s: no answer within %d s" % (method, timeout))
        if "error" in answer:
            raise ProtocolError("%s: %s" % (method, answer["error"].get("message", answer["error"])))
        return answer.get("result", {})

    def send_async(self, method, params=None, session=None):
        """Sends one command without waiting; the returned record's "event" is set when it is answered."""
        command_id = next(self._ids)
        message = {"id": command_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        record = {"event": threading.Event()}
        with self._lock:
            if self._gone:
                record["error"] = {"message": "the browser has ended"}
                record["event"].set()
                return record
            self._waiting[command_id] = record
        data = json.dumps(message).encode("utf-8") + b"\0"
        try:
            with self._write_lock:
                view = memoryview(data)
                while view:
                    written = os.write(self._to_browser, view)
                    view = view[written:]
        except OSError:
            self._end()
        return record

    def _read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self._from_browser, 1 << 16)
            except OSError:
                chunk = b""
            if not chunk:
                break
            pending += chunk
            while b"\0" in pending:
                text, pending = pending.split(b"\0", 1)
                message = json.loads(text.decode("utf-8"))
                if "id" in message:
                    with self._lock:
                        record = self._waiting.pop(message["id"], None)
                    if record is not None:
                        record.update(message)
                        record["event"].set()
                else:
                    self.on_event(message.get("method"), message.get("params", {}), message.get("sessionId"))
        self._end()

    def _end(self):
        with self._lock:
            if self._gone:
                return
            self._gone = True
            waiting, self._waiting = self._waiting, {}
        for record in waiting.values():
            record["error"] = {"message": "the browser has ended"}
            record["event"].set()
        if self.on_exit:
            self.on_exit()

    def kill(self):
        """Ends the browser's process group (it was started in a session of its own) and waits for it."""
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.process.wait()
        for end in (self._to_browser, self._from_browser):
            try:
                os.close(end)
            except OSError:
                pass
