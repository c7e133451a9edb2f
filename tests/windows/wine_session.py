"""What the Windows tests' drivers share: Wine's view of Linux paths, a private X display, the end of a
Wine prefix's session, and the checks' reporting. Imported by the drivers in the folders beside it."""

import os
import shutil
import signal
import subprocess


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)
    print("ok:", message)


def windows_path(path):
    # Wine maps the Linux root to drive Z:.
    return "Z:" + path.replace("/", "\\")


def start_display():
    """Starts Xvfb on a free display number (Xvfb picks it and reports it through -displayfd); returns
    the server process, to be stopped by the caller, and the display name."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as reader:
        while not number.endswith(b"\n"):
            chunk = reader.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        server.kill()
        server.wait()
        raise RuntimeError("Xvfb did not report its display")
    return server, ":" + number.decode().strip()


def stop_processes(processes):
    """Kills the process group of each process that still runs (each was started in a session of its own)
    and waits for it."""
    for process in processes:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def stop_prefix(prefix):
    """Ends everything still running in the Wine prefix and waits until its wineserver has gone."""
    if not os.path.isdir(prefix):
        return
    wineserver = shutil.which("wineserver") or "/usr/lib/wine/wineserver64"
    environment = dict(os.environ, WINEPREFIX=prefix)
    for action in ("-k", "-w"):
        subprocess.run([wineserver, action], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def share_of_colour(display, box, colour, tolerance=8):
    """The share (0..1) of the screen's pixels in box (left, top, right, bottom; every fourth pixel in each
    direction) within `tolerance` of the RGB colour, from a screenshot of the X display."""
    data = subprocess.run(["import", "-display", display, "-window", "root", "-depth", "8", "ppm:-"],
                          capture_output=True, check=True, timeout=60).stdout
    fields = data.split(maxsplit=4)  # P6, width, height, maximum, pixels (import writes no comments)
    width, pixels = int(fields[1]), fields[4]
    left, top, right, bottom = box
    samples = hits = 0
    for y in range(top, bottom, 4):
        for x in range(left, right, 4):
            offset = (y * width + x) * 3
            samples += 1
            hits += all(abs(pixels[offset + i] - colour[i]) <= tolerance for i in range(3))
    return hits / samples if samples else 0.0
