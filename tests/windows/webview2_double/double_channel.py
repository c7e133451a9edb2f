"""The test's end of the WebView2 test double's control channel: a listening socket on 127.0.0.1 whose
port goes to the program in CORVAN_WEBVIEW2_DOUBLE_PORT, the double's lines (calls, events, answers,
unimplemented methods) kept in order, and commands sent with an id and waited for."""

import json
import socket
import time


class ChannelFailure(Exception):
    pass


class DoubleChannel:
    def __init__(self, limit):
        self.limit = limit
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.connection = None
        self.pending = b""
        self.lines = []  # every line received, in order
        self.next_id = 1

    def environment(self):
        return {"CORVAN_WEBVIEW2_DOUBLE_PORT": str(self.port)}

    def accept(self):
        """Waits for the double to connect (it does on the program's first call into it)."""
        self.listener.settimeout(self.limit)
        try:
            self.connection, _ = self.listener.accept()
        except socket.timeout:
            raise ChannelFailure("the test double did not connect within %d s" % self.limit)
        self.connection.settimeout(None)

    def close(self):
        for end in (self.connection, self.listener):
            if end is not None:
                end.close()

    def _read_line(self, deadline):
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.connection.settimeout(left)
            try:
                chunk = self.connection.recv(65536)
            except socket.timeout:
                return None
            if not chunk:
                raise ChannelFailure("the test double closed the channel (the program ended?)")
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        message = json.loads(line.decode("utf-8"))
        self.lines.append(message)
        return message

    def wait_for(self, matches, what, start=0):
        """The first line from index `start` on for which matches(line) holds, reading more as needed."""
        deadline = time.monotonic() + self.limit
        index = start
        while True:
            while index < len(self.lines):
                if matches(self.lines[index]):
                    return self.lines[index]
                index += 1
            if self._read_line(deadline) is None:
                raise ChannelFailure("waited %d s for %s" % (self.limit, what))

    def wait_for_call(self, method, what=None, start=0, args=None):
        return self.wait_for(lambda line: line.get("call") == method and (args is None or args(line["args"])),
                             what or "the call " + method, start)

    def calls(self, method, start=0):
        return [line for line in self.lines[start:] if line.get("call") == method]

    def mark(self):
        """The index the next line will have: a start for waits and searches after this point."""
        return len(self.lines)

    def command(self, action, **members):
        """Sends one command and waits for its answer, which it returns (lines before it are kept)."""
        command_id = self.next_id
        self.next_id += 1
        line = json.dumps(dict(members, id=command_id, **{"do": action})) + "\n"
        self.connection.sendall(line.encode("utf-8"))
        answer = self.wait_for(lambda line: line.get("done") == command_id, "the answer to " + action)
        if "error" in answer:
            raise ChannelFailure("the double refused %s: %s" % (action, answer["error"]))
        return answer

    def unimplemented(self):
        return [line["unimplemented"] for line in self.lines if "unimplemented" in line]
