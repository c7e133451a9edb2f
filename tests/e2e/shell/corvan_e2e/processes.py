"""Starting processes and stopping exactly those again, by process id."""

from __future__ import annotations

import os
import signal
import subprocess
from pathlib import Path
from typing import Mapping, Sequence


class Process:
    """A child process in its own process group, with its output in files.

    stop() ends the process's group (the process and whatever it started, e.g. WebKit's helper
    processes) by its id: SIGTERM first, SIGKILL after `grace` seconds.
    """

    def __init__(self, argv: Sequence[str], env: Mapping[str, str] | None = None, log_dir: Path | None = None,
                 name: str | None = None, cwd: Path | None = None, pass_fds: Sequence[int] = ()) -> None:
        self.name = name or Path(argv[0]).name
        self.argv = list(argv)
        self.stdout_path = self.stderr_path = None
        stdout = stderr = subprocess.DEVNULL
        if log_dir is not None:
            log_dir.mkdir(parents=True, exist_ok=True)
            self.stdout_path = log_dir / f"{self.name}.out"
            self.stderr_path = log_dir / f"{self.name}.err"
            stdout = open(self.stdout_path, "wb")
            stderr = open(self.stderr_path, "wb")
        try:
            self.popen = subprocess.Popen(self.argv, env=dict(env) if env is not None else None, cwd=cwd,
                                          stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                                          start_new_session=True, pass_fds=tuple(pass_fds))
        finally:
            if log_dir is not None:
                stdout.close()
                stderr.close()
        self.pid = self.popen.pid

    def running(self) -> bool:
        return self.popen.poll() is None

    def wait(self, timeout: float) -> int:
        """The exit status, waiting up to `timeout` seconds; subprocess.TimeoutExpired otherwise."""
        return self.popen.wait(timeout=timeout)

    def stop(self, grace: float = 10.0) -> int | None:
        """Ends the process group if the process still runs; returns the exit status."""
        if self.popen.poll() is None:
            self._signal_group(signal.SIGTERM)
            try:
                self.popen.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                self._signal_group(signal.SIGKILL)
                self.popen.wait(timeout=grace)
        else:
            # The leader is gone; helpers it left in its group still go.
            self._signal_group(signal.SIGKILL)
        return self.popen.returncode

    def _signal_group(self, sig: int) -> None:
        try:
            os.killpg(self.pid, sig)
        except (ProcessLookupError, PermissionError):
            pass

    def stderr_text(self) -> str:
        return self.stderr_path.read_text(errors="replace") if self.stderr_path and self.stderr_path.exists() else ""

    def stdout_text(self) -> str:
        return self.stdout_path.read_text(errors="replace") if self.stdout_path and self.stdout_path.exists() else ""

    def __enter__(self) -> "Process":
        return self

    def __exit__(self, *exc) -> None:
        self.stop()


def processes_in_group(group: int) -> list[int]:
    """The live (not zombie) processes of a process group, read from /proc."""
    members = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # After the command: state, parent, process group.
        if int(fields[2]) == group and fields[0] != "Z":
            members.append(int(entry.name))
    return members


def web_content_processes(group: int) -> list[int]:
    """The processes of a process group that are WebKit's web content processes."""
    found = []
    for pid in processes_in_group(group):
        try:
            command = (Path("/proc") / str(pid) / "cmdline").read_bytes().split(b"\0", 1)[0]
        except OSError:
            continue
        if command.endswith(b"WebKitWebProcess"):
            found.append(pid)
    return found
