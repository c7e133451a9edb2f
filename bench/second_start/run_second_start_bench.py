"""Second-start benchmark: the wall time of a start that hands a deep link to the running instance and
ends, against the spawn of a static program that does nothing, measured by hyperfine in one run. Also
reports how long a full first start takes until its main window is on the screen.

Everything runs in a private session: a private Xvfb display, HOME and XDG folders in a temporary
folder. The second starts get a display that does not exist, so a start that reached for the window
system would fail instead of being measured.
"""

from __future__ import annotations

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

NO_DISPLAY = ":9999"
CALLBACK = "corvan://auth/callback?code=benchmark-code-0001&state=benchmark-state-0001"


def session_env(root: Path, display: str) -> dict[str, str]:
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_", "WAYLAND_"))}
    env.update({
        "HOME": str(root / "home"),
        "XDG_CONFIG_HOME": str(root / "home/.config"),
        "XDG_DATA_HOME": str(root / "home/.local/share"),
        "XDG_CACHE_HOME": str(root / "home/.cache"),
        "XDG_RUNTIME_DIR": str(root / "runtime"),
        "DBUS_SESSION_BUS_ADDRESS": f"unix:path={root / 'runtime/no-bus'}",
        "NO_AT_BRIDGE": "1",
        "GDK_BACKEND": "x11",
        "DISPLAY": display,
    })
    return env


def start_xvfb(log: Path) -> tuple[subprocess.Popen, str]:
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=open(log, "wb"),
                            start_new_session=True)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise RuntimeError("Xvfb ended before it was ready")
        number += chunk
    os.close(read_end)
    return xvfb, f":{number.decode().strip()}"


def stop(process: subprocess.Popen) -> None:
    """Ends the process's group (WebKit's helpers with it) by its id."""
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait(timeout=20)


def wait_for(condition, timeout: float, what: str):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise RuntimeError(f"timed out waiting for {what}")
        time.sleep(0.01)


def visible_window(display: str, pid: int) -> bool:
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                            env=dict(os.environ, DISPLAY=display), check=False)
    return bool(result.stdout.split())


def full_start_seconds(corvan: str, display: str, runs: int, work: Path) -> list[float]:
    """Wall time from the spawn of a first instance until its main window is mapped."""
    times = []
    for run in range(runs):
        root = work / f"full-{run}"
        (root / "runtime").mkdir(parents=True, mode=0o700)
        env = session_env(root, display)
        errors = root / "corvan.err"
        began = time.monotonic()
        process = subprocess.Popen([corvan], env=env, stdout=subprocess.DEVNULL, stderr=open(errors, "wb"),
                                   start_new_session=True)
        try:
            wait_for(lambda: visible_window(display, process.pid) or process.poll() is not None, 120,
                     "the main window")
            if process.poll() is not None and not visible_window(display, process.pid):
                raise RuntimeError(f"a first start ended with status {process.returncode} before its window "
                                   f"was mapped: {errors.read_text(errors='replace')[-2000:]}")
            times.append(time.monotonic() - began)
        finally:
            stop(process)
    return times


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--corvan", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--full-runs", type=int, default=5)
    parser.add_argument("--json", default="")
    args = parser.parse_args()
    for tool in ("hyperfine", "Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            print(f"{tool} is not installed (tools/setup.sh installs it)", file=sys.stderr)
            return 1

    work = Path(tempfile.mkdtemp(prefix="corvan-second-start-"))
    xvfb, display = start_xvfb(work / "xvfb.log")
    running = None
    try:
        root = work / "session"
        (root / "runtime").mkdir(parents=True, mode=0o700)
        env = session_env(root, display)
        running = subprocess.Popen([args.corvan], env=env, stdout=subprocess.DEVNULL,
                                   stderr=open(work / "running.err", "wb"), start_new_session=True)
        # The instance socket is named after the identifier: "<identifier>-siw".
        wait_for(lambda: visible_window(display, running.pid) and list((root / "runtime").glob("*-siw")), 120,
                 "the running instance's window and socket")

        second_env = dict(env, DISPLAY=NO_DISPLAY)
        results = work / "hyperfine.json"
        subprocess.run(["hyperfine", "--shell=none", "--warmup", "10", "--runs", str(args.runs),
                        "--export-json", str(results),
                        "--command-name", "bare static program", args.bare,
                        "--command-name", "second start handing over a deep link", f"{args.corvan} {CALLBACK}"],
                       env=second_env, check=True)
        if running.poll() is not None:
            raise RuntimeError("the running instance ended during the benchmark")
        measured = {r["command"]: r for r in json.loads(results.read_text())["results"]}
        bare = measured["bare static program"]
        second = measured["second start handing over a deep link"]
        if any(code != 0 for code in second.get("exit_codes", [])):
            raise RuntimeError("a second start did not end with status 0")
        stop(running)
        running = None

        full = full_start_seconds(args.corvan, display, args.full_runs, work)
        ratio = second["median"] / bare["median"]
        summary = {
            "bare_spawn_median_ms": bare["median"] * 1000,
            "second_start_median_ms": second["median"] * 1000,
            "second_start_mean_ms": second["mean"] * 1000,
            "second_start_over_bare_spawn": ratio,
            "full_start_to_window_median_ms": statistics.median(full) * 1000,
            "full_start_runs_ms": [t * 1000 for t in full],
        }
        print(json.dumps(summary, indent=2))
        print(f"second start: {ratio:.1f}x the bare spawn (goal: at most 3x); "
              f"full start to a mapped window: {summary['full_start_to_window_median_ms']:.0f} ms")
        if args.json:
            Path(args.json).write_text(json.dumps(summary, indent=2))
        return 0
    finally:
        if running is not None:
            stop(running)
        stop(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
