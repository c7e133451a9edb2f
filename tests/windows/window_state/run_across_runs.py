#!/usr/bin/env python3
"""Window placement across runs under Wine: placement_probe places its window in one run and reports
the placement it opened with in the next, both in one Wine prefix on a private X display.

    run_across_runs.py <wine-run.sh> <placement_probe.exe>
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from wine_session import Failure, expect, start_display, stop_prefix  # noqa: E402

LIMIT = 180


def main():
    wine_run, probe = (os.path.abspath(path) for path in sys.argv[1:3])
    folder = tempfile.mkdtemp(prefix="corvan-window-state-")
    prefix = os.path.join(folder, "prefix")
    server = None
    try:
        server, display = start_display()
        environment = dict(os.environ, CORVAN_WINEPREFIX=prefix, DISPLAY=display)

        def run(*arguments):
            done = subprocess.run([wine_run, probe, *arguments], env=environment, capture_output=True, text=True,
                                  timeout=LIMIT, check=False)
            if done.returncode != 0:
                raise Failure("placement_probe %s ended with %d: %s" % (" ".join(arguments), done.returncode,
                                                                       done.stderr.strip()[-500:]))
            return done.stdout.splitlines()

        # The first run has no saved state: it opens centred at its default size, then is moved and sized.
        first = run("report")
        expect(len(first) == 2 and first[1].endswith("\\test.window-state.corvan.windows\\.window-state.json"),
               "the state file lives in the user's roaming application data: %r" % first[1:])
        run("place", "130", "90", "700", "520")
        expect(run("report")[0] == "130 90 700 520 0",
               "the next run opens where the last one left its window (outer position, inner size)")

        run("place", "60", "70", "640", "480", "maximized")
        reported = run("report")
        expect(reported[0].endswith(" 1"), "a maximised window opens maximised: %r" % reported[0])
        expect(reported[2:] == ["normal 60 70 640 480"],
               "and restoring it gives back its normal placement: %r" % reported[2:])
        print("windows.window_state: all checks passed")
        return 0
    except (Failure, subprocess.TimeoutExpired) as failure:
        print("FAILED:", failure, file=sys.stderr)
        return 1
    finally:
        stop_prefix(prefix)
        if server is not None:
            server.kill()
            server.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
