"""The shell as a process of a private desktop session on a virtual display."""

from __future__ import annotations

from pathlib import Path
from typing import Sequence

from .desktop import PrivateDesktop
from .processes import Process
from .xserver import VirtualDisplay


class ShellProcess:
    """Starts the shell binary with the session's environment; stop() ends it (and its WebKit helper
    processes) by process id if it still runs."""

    def __init__(self, binary: Path, display: VirtualDisplay, desktop: PrivateDesktop,
                 args: Sequence[str] = (), name: str = "corvan") -> None:
        self.binary = Path(binary)
        self.display = display
        self.desktop = desktop
        self.args = list(args)
        self.name = name
        self.process: Process | None = None

    def start(self) -> "ShellProcess":
        env = self.desktop.env()
        env.update(self.display.env())
        self.process = Process([str(self.binary), *self.args], env=env, log_dir=self.desktop.logs, name=self.name)
        return self

    @property
    def pid(self) -> int:
        return self.process.pid

    def wait_for_main_window(self, timeout: float = 60) -> int:
        """The X window id of the shell's main window once it is mapped."""
        return self.display.wait_for_window(pid=self.pid, timeout=timeout)

    def wait_for_exit(self, timeout: float) -> int:
        return self.process.wait(timeout)

    def stderr_text(self) -> str:
        return self.process.stderr_text() if self.process else ""

    def stop(self) -> None:
        if self.process is not None:
            self.process.stop()

    def __enter__(self) -> "ShellProcess":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()
