"""Waiting for conditions with a generous limit, never for a fixed time."""

from __future__ import annotations

import threading
import time
from typing import Callable, TypeVar

T = TypeVar("T")


class WaitTimeout(AssertionError):
    """A condition did not come true within its limit."""


def wait_until(condition: Callable[[], T], timeout: float, what: str, poll: float = 0.05) -> T:
    """Returns the first truthy value of condition(), asking again every `poll` seconds.

    For conditions nobody can signal (a window appearing on the X server, a file written by another
    process); conditions of this process wait on a threading.Condition instead (see Signal).
    """
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise WaitTimeout(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(poll)


class Signal:
    """A list of records that other threads append to, and that a test waits on."""

    def __init__(self) -> None:
        self._records: list = []
        self._changed = threading.Condition()

    def append(self, record) -> None:
        with self._changed:
            self._records.append(record)
            self._changed.notify_all()

    def records(self) -> list:
        with self._changed:
            return list(self._records)

    def wait_for(self, match: Callable[[object], bool], timeout: float, what: str, start: int = 0):
        """The first record from index `start` on that matches, waiting for it up to `timeout` seconds."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for record in self._records[start:]:
                    if match(record):
                        return record
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise WaitTimeout(f"timed out after {timeout:g} s waiting for {what}; seen: {self._records[start:]!r}")
                self._changed.wait(remaining)
