#!/usr/bin/env python3
"""The WebView2 test double on its own, driven through its channel while a minimal host (double_probe)
uses it under Wine: the loader's entry points, the environment with the given data folder, the
controller, a document served by the host's WebResourceRequested handler, a cancelled foreign navigation,
a web message and its echo, and a process failure that ends the host.

    check_double.py <wine-run.sh> <double_probe.exe> <WebView2Loader.dll>
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
sys.path.insert(0, here)
from double_channel import ChannelFailure, DoubleChannel  # noqa: E402
from wine_session import Failure, expect, stop_prefix, windows_path  # noqa: E402

LIMIT = 180  # seconds for any one wait; Wine on a loaded machine can be slow to start a program


def check(channel, probe, data_folder):
    channel.accept()
    query = channel.wait_for_call("GetAvailableCoreWebView2BrowserVersionString")
    expect(query["args"] == [None], "the host found the double's version query through GetProcAddress and asked "
           "for the installed runtime (no browser folder)")
    created = channel.wait_for_call("CreateCoreWebView2EnvironmentWithOptions")
    expect(created["args"][1] == windows_path(data_folder), "the environment gets the data folder: %r" % created["args"])

    navigation = channel.wait_for(lambda line: line.get("event") == "navigation", "the first navigation")
    expect(navigation["url"] == "http://probe.localhost/index.html" and not navigation["cancelled"],
           "the host's Navigate runs a navigation that proceeds")
    response = navigation["response"]
    expect(response["status"] == 200 and bytes.fromhex(response["body_hex"]) == b"<p>probe</p>"
           and ["Content-Type", "text/html"] in response["headers"],
           "the document is requested from the host's handler and answered: %r" % response)

    mark = channel.mark()
    outcome = channel.command("navigate", url="https://elsewhere.example/", user=True)["outcome"]
    expect(outcome["cancelled"] and channel.calls("ICoreWebView2NavigationStartingEventArgs::put_Cancel", mark),
           "a navigation the host cancels is reported cancelled")

    mark = channel.mark()
    channel.command("message", source="http://probe.localhost/index.html", json='{"kind":"ping"}')
    echoed = channel.calls("ICoreWebView2::PostWebMessageAsJson", mark)
    expect([call["args"] for call in echoed] == [['{"kind":"ping"}']], "a posted web message reaches the host")

    expect(channel.unimplemented() == [], "the host called nothing the double leaves unimplemented")
    channel.command("process_failed", kind=0)
    try:
        status = probe.wait(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        raise Failure("the host did not end after the process failure")
    expect(status == 0 and channel.calls("ICoreWebView2Controller::Close"),
           "a process failure reaches the host, which closes the controller and ends")


def main():
    wine_run, probe_program, double = (os.path.abspath(path) for path in sys.argv[1:4])
    folder = tempfile.mkdtemp(prefix="corvan-webview2-double-")
    # The probe and the double side by side in a private folder, as the shell and its loader would be.
    program_folder = os.path.join(folder, "program")
    os.makedirs(program_folder)
    shutil.copy(probe_program, program_folder)
    shutil.copy(double, os.path.join(program_folder, "WebView2Loader.dll"))
    data_folder = os.path.join(folder, "data")
    prefix = os.path.join(folder, "prefix")
    channel = DoubleChannel(LIMIT)
    environment = dict(os.environ, CORVAN_WINEPREFIX=prefix, **channel.environment())
    environment.pop("DISPLAY", None)
    probe = subprocess.Popen([wine_run, os.path.join(program_folder, os.path.basename(probe_program)),
                              windows_path(data_folder)], env=environment, start_new_session=True)
    try:
        check(channel, probe, data_folder)
        print("webview2 double: all checks passed")
        return 0
    except (Failure, ChannelFailure) as failure:
        print("FAILED:", failure, file=sys.stderr)
        return 1
    finally:
        channel.close()
        if probe.poll() is None:
            os.killpg(probe.pid, signal.SIGKILL)
            probe.wait()
        stop_prefix(prefix)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
