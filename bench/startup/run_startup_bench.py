#!/usr/bin/env python3
"""Start-up benchmark: Corvan against a bare WebKitGTK program showing the same pages, in one run.

For each start, on a private X server and in a fresh private home folder:
  launcher time  from starting the process to the launcher page's reachability probe reaching the web
                 application; the launcher's script sends it as soon as the page has been parsed, so it
                 marks the launcher page as loaded, seen from outside and identically for both programs
  start time     from starting the process to the start page reporting that it has loaded and painted
  memory         total resident set size (and proportional set size) of the program's processes (the
                 UI process and WebKit's web and network processes) once the start page has loaded
The programs alternate; the report gives medians and Corvan's ratio to the peer (goals: start page at
most 1.05, PSS at most 1.03; the launcher time is reported). It also prints the machine's load average,
since a busy machine makes single starts vary far more than the programs differ.

    bench/startup/run_startup_bench.py --corvan build/bench/.../corvan --bare build/bench/.../peer \\
        --launcher app --port PORT [--runs 10]

Corvan must be built with CORVAN_WEB_BASE and CORVAN_DEFAULT_ORIGIN set to http://127.0.0.1:PORT (the
build target bench_startup does all of this).
"""

from __future__ import annotations

import argparse
import os
import statistics
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "tests" / "e2e" / "shell"))

from corvan_e2e.desktop import PrivateDesktop  # noqa: E402
from corvan_e2e.processes import Process, processes_in_group  # noqa: E402
from corvan_e2e.webapp import FixtureWebApp  # noqa: E402
from corvan_e2e.xserver import VirtualDisplay  # noqa: E402

LIMIT = 120


def memory_kib(pid: int) -> tuple[int, int]:
    """Resident and proportional set size of one process, in KiB."""
    rss = pss = 0
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Rss:"):
                rss = int(line.split()[1])
            elif line.startswith("Pss:"):
                pss = int(line.split()[1])
    except OSError:
        pass
    return rss, pss


def one_start(argv_for, display: VirtualDisplay, app: FixtureWebApp) -> dict:
    with PrivateDesktop() as desktop:
        argv = argv_for(desktop)
        env = desktop.env()
        env.update(display.env())
        requests_before = len(app.requests.records())
        reports_before = len(app.reports.records())
        started = time.monotonic()
        process = Process(argv, env=env, log_dir=desktop.logs, name=Path(argv[0]).name)
        try:
            probe = app.wait_for_request("/version.json", LIMIT, requests_before)
            loaded = app.wait_for_report("loaded", LIMIT, reports_before, href=f"{app.origin}/home")
            members = processes_in_group(process.pid)
            sizes = [memory_kib(pid) for pid in members]
            return {
                "launcher_s": probe.received - started,
                "start_page_s": loaded["received"] - started,
                "rss_kib": sum(rss for rss, _ in sizes),
                "pss_kib": sum(pss for _, pss in sizes),
                "processes": len(members),
            }
        finally:
            process.stop()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--corvan", type=Path, required=True, help="Corvan built for http://127.0.0.1:PORT")
    parser.add_argument("--bare", type=Path, required=True, help="the bare WebKitGTK peer")
    parser.add_argument("--launcher", type=Path, required=True, help="the launcher page's folder (app/)")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--runs", type=int, default=10, help="starts of each program (default 10)")
    args = parser.parse_args()

    programs = {
        "corvan": lambda desktop: [str(args.corvan)],
        "bare": lambda desktop: [str(args.bare), str(args.launcher.resolve()), f"http://127.0.0.1:{args.port}",
                                 str(desktop.root / "profile")],
    }
    results: dict[str, list[dict]] = {name: [] for name in programs}
    with VirtualDisplay() as display, FixtureWebApp(port=args.port) as app:
        # One start of each first, not counted: file-system caches and WebKit's first run.
        for name, argv_for in programs.items():
            one_start(argv_for, display, app)
        for run in range(args.runs):
            order = list(programs) if run % 2 == 0 else list(reversed(programs))
            for name in order:
                result = one_start(programs[name], display, app)
                results[name].append(result)
                print(f"run {run + 1:2d} {name:6s} launcher {result['launcher_s'] * 1000:7.1f} ms  "
                      f"start page {result['start_page_s'] * 1000:7.1f} ms  RSS {result['rss_kib'] / 1024:7.1f} MiB  "
                      f"PSS {result['pss_kib'] / 1024:7.1f} MiB  ({result['processes']} processes)", flush=True)

    print()
    print(f"load average (1, 5, 15 min): {' '.join(f'{load:.2f}' for load in os.getloadavg())}")
    print(f"medians over {args.runs} starts each        corvan        bare   ratio  goal")
    for key, label, scale, unit, goal in (("launcher_s", "launcher page loaded", 1000, "ms", ""),
                                          ("start_page_s", "start page loaded", 1000, "ms", "<= 1.05"),
                                          ("rss_kib", "RSS after start page", 1 / 1024, "MiB", ""),
                                          ("pss_kib", "PSS after start page", 1 / 1024, "MiB", "<= 1.03")):
        corvan = statistics.median(r[key] for r in results["corvan"])
        bare = statistics.median(r[key] for r in results["bare"])
        ratio = corvan / bare if bare else float("nan")
        print(f"{label:32s} {corvan * scale:9.1f} {unit:3s} {bare * scale:9.1f} {unit:3s} {ratio:6.3f}  {goal}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
