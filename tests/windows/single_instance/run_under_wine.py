#!/usr/bin/env python3
"""Runs the single-instance facility's Windows form between real processes under Wine.

    run_under_wine.py <wine-run.sh> <single_instance_probe.exe>

Every process runs in one private Wine prefix, so they share one wineserver and with it the session's
mutex and window namespace. The test program (single_instance_probe.cpp) takes each role; this driver
starts them, waits for their markers and exit statuses (with generous limits, never fixed pauses) and
reads what the first instance received. Every process is stopped by its id at the end, then the
prefix's wineserver.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from wine_session import Failure, expect, stop_prefix, stop_processes, windows_path  # noqa: E402

LIMIT = 180  # seconds for any one wait; Wine on a loaded machine can be slow to start a process
IDENTIFIER = "test.single-instance.corvan.windows"
BECAME_FIRST = 10
RAN_STANDALONE = 11


class Driver:
    def __init__(self, wine_run, program, folder):
        self.wine_run = wine_run
        self.program = program
        self.folder = folder
        self.processes = []
        self.environment = dict(os.environ, CORVAN_WINEPREFIX=os.path.join(folder, "prefix"),
                                # Wine turns the Linux arguments into the Windows command line by the
                                # locale's character set.
                                LC_ALL="C.UTF-8")
        # Without a display the prefix uses Wine's null graphics driver: the windows still exist in the
        # wineserver, which is all that finding and messaging them needs.
        self.environment.pop("DISPLAY", None)
        self.environment.pop("WAYLAND_DISPLAY", None)

    def start(self, *arguments, cwd=None, program=None):
        process = subprocess.Popen([self.wine_run, program or self.program, *arguments], env=self.environment,
                                   cwd=cwd, start_new_session=True)
        self.processes.append(process)
        return process

    def run(self, *arguments, cwd=None):
        process = self.start(*arguments, cwd=cwd)
        try:
            return process.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            raise Failure("probe %s did not end within %d s" % (" ".join(arguments), LIMIT))

    def wait_for_file(self, path, process):
        give_up = time.monotonic() + LIMIT
        while not os.path.exists(path):
            if process.poll() is not None:
                raise Failure("%s ended with %d before writing %s" % (process.args[2:], process.returncode, path))
            if time.monotonic() > give_up:
                raise Failure("no %s within %d s" % (path, LIMIT))
            time.sleep(0.05)

    def wait_for_lines(self, log, count, process):
        give_up = time.monotonic() + LIMIT
        while len(read_log(log)) < count:
            if process.poll() is not None or time.monotonic() > give_up:
                raise Failure("%s has %d lines, %d expected" % (log, len(read_log(log)), count))
            time.sleep(0.05)

    def stop_all(self):
        stop_processes(self.processes)
        stop_prefix(self.environment["CORVAN_WINEPREFIX"])


def read_log(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as log:
        return [line.rstrip("\n").split("\t") for line in log]


def forwarded_arguments(line):
    """The arguments after the program path, "second" and the identifier of a forwarded start."""
    if not line[1].lower().endswith("single_instance_probe.exe"):
        raise Failure("the program path does not come first: %r" % line)
    return line[2:]


def start_impostor(driver, folder, name):
    """Another program (a copy of the probe in a folder of its own) that takes the instance names."""
    copy_folder = os.path.join(folder, "elsewhere")
    os.makedirs(copy_folder, exist_ok=True)
    impostor = os.path.join(copy_folder, "impostor.exe")
    if not os.path.exists(impostor):
        shutil.copy(driver.program, impostor)
    log = os.path.join(folder, name + ".log")
    marker = os.path.join(folder, name + ".ready")
    process = driver.start("impostor", IDENTIFIER, windows_path(log), windows_path(marker), program=impostor)
    driver.wait_for_file(marker, process)
    return process, log


def stop_impostor(driver, process):
    expect(driver.run("signal", IDENTIFIER) == 0 and process.wait(timeout=LIMIT) == 0, "the impostor ended")


def check(driver, folder):
    # No instance runs: a start is the first.
    expect(driver.run("second", IDENTIFIER) == BECAME_FIRST, "a start with no instance running is the first")

    # Another program holds the mutex and a window of the instance names: a start hands nothing to it
    # and runs on its own, so the squatter cannot keep the program from starting.
    impostor, impostor_log = start_impostor(driver, folder, "squatter")
    expect(driver.run("second", IDENTIFIER, "corvan://auth/callback?code=squatted&state=s") == RAN_STANDALONE,
           "names held by another program: the start runs on its own")
    expect(read_log(impostor_log) == [], "the squatter received nothing")
    stop_impostor(driver, impostor)

    # The mutex without a window: a later start runs on its own.
    marker = os.path.join(folder, "mutex.ready")
    holder = driver.start("hold-mutex", IDENTIFIER, windows_path(marker))
    driver.wait_for_file(marker, holder)
    expect(driver.run("second", IDENTIFIER) == RAN_STANDALONE,
           "the mutex without a window: the start runs on its own")
    expect(driver.run("signal", IDENTIFIER) == 0 and holder.wait(timeout=LIMIT) == 0, "the mutex holder ended")

    # The first instance.
    log = os.path.join(folder, "first.log")
    marker = os.path.join(folder, "first.ready")
    first = driver.start("first", IDENTIFIER, windows_path(log), windows_path(marker))
    driver.wait_for_file(marker, first)

    # (a) A start with "|" inside an argument and non-ASCII text, from a working directory of its own.
    directory = os.path.join(folder, "wd-ü家")
    os.mkdir(directory)
    status = driver.run("second", IDENTIFIER, "a|b", "日本語 é", "plain", cwd=directory)
    expect(status == 0, "the second start handed over and ended with 0")
    lines = read_log(log)
    expect(len(lines) == 1, "the running instance had the start before the sender ended")
    expect(lines[0][0] == windows_path(directory), "the working directory arrived: %r" % lines[0][0])
    expect(forwarded_arguments(lines[0]) == ["second", IDENTIFIER, "a", "b", "日本語 é", "plain"],
           "the arguments arrived in order, split at every '|': %r" % lines[0][2:])

    # (c) A record with another tag is answered (1) without acting.
    expect(driver.run("send-tag", IDENTIFIER, "7", "|corvan|other-tag") == 0, "another tag is answered with 1")
    expect(len(read_log(log)) == 1, "another tag reaches no callback")

    # (b) Twenty starts at once: each handed over, each received once, the first instance still runs.
    starts = [driver.start("second", IDENTIFIER, "many-%d" % index) for index in range(20)]
    statuses = [start.wait(timeout=LIMIT) for start in starts]
    expect(statuses == [0] * 20, "twenty concurrent starts each ended with 0: %r" % statuses)
    received = [forwarded_arguments(line)[2:] for line in read_log(log)[1:]]
    expect(sorted(received) == sorted([["many-%d" % index] for index in range(20)]),
           "each of the twenty starts was received exactly once")
    expect(first.poll() is None, "the first instance still runs")

    # (f) Another program opens a window of the same class and name while the first instance runs (on
    # top of it in the window order): a start with a sign-in link reaches only the real instance.
    impostor, impostor_log = start_impostor(driver, folder, "impostor")
    link = "corvan://auth/callback?code=for-the-real-one&state=s"
    expect(driver.run("second", IDENTIFIER, link) == 0, "the start with a link handed over")
    expect(forwarded_arguments(read_log(log)[-1])[2:] == [link], "the real instance received the link")
    expect(read_log(impostor_log) == [], "the impostor received nothing: %r" % read_log(impostor_log))
    stop_impostor(driver, impostor)

    # The first instance ends; its exit handling releases the mutex and destroys the window.
    expect(driver.run("second", IDENTIFIER, "quit") == 0, "the quit start handed over")
    expect(first.wait(timeout=LIMIT) == 0, "the first instance ended with 0 and its window was gone")
    expect(len(read_log(log)) == 23, "nothing else arrived")

    # (d) After the first instance ended, a new start becomes the first (here one that holds back its
    # callback). (e) A start it receives before it has the callback is delivered once it has.
    log = os.path.join(folder, "held.log")
    marker = os.path.join(folder, "held.ready")
    held = driver.start("first", IDENTIFIER, windows_path(log), windows_path(marker), "hold")
    # The probe ends at once with a status of its own when it is not the first instance.
    driver.wait_for_file(marker, held)
    print("ok: after the first instance ended, a new start became the first")
    expect(driver.run("second", IDENTIFIER, "early") == 0, "a start before the callback was handed over")
    expect(read_log(log) == [], "nothing was delivered before the callback was given")
    expect(driver.run("signal", IDENTIFIER) == 0, "the held instance was told to give its callback")
    driver.wait_for_lines(log, 1, held)
    expect(driver.run("second", IDENTIFIER, "quit") == 0, "the quit start handed over")
    expect(held.wait(timeout=LIMIT) == 0, "the held instance ended with 0")
    received = [forwarded_arguments(line)[2:] for line in read_log(log)]
    expect(received == [["early"], ["quit"]], "the early start was delivered once, before later ones: %r"
           % received)


def main():
    wine_run, program = (os.path.abspath(path) for path in sys.argv[1:3])
    folder = tempfile.mkdtemp(prefix="corvan-single-instance-")
    driver = Driver(wine_run, program, folder)
    try:
        check(driver, folder)
        print("windows.single_instance: all checks passed")
        return 0
    except (Failure, subprocess.TimeoutExpired) as failure:
        print("FAILED:", failure, file=sys.stderr)
        return 1
    finally:
        driver.stop_all()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
