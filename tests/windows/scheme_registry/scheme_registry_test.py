#!/usr/bin/env python3
"""The scheme registration in the registry of a real (Wine) Windows: runs the registering program in a
private Wine prefix, reads the values back with Wine's own "reg query", changes one value and checks that
the next run writes it again, and that a second scheme does not disturb the first.

    scheme_registry_test.py <wine-run.sh> <register_schemes.exe>
"""

import os
import shutil
import subprocess
import sys
import tempfile

IDENTIFIER = "example.corvan.windows"


def windows_path(path):
    # Wine maps the Linux root to drive Z:.
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(wine_run, environment, *arguments):
    return subprocess.run([wine_run, *arguments], env=environment, capture_output=True, text=True,
                          errors="replace", timeout=300)


def query(wine_run, environment, key):
    """The values of one key as {name: (type, data)}; the default value is named ""."""
    result = run(wine_run, environment, "reg", "query", key)
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.replace("\r", "").split("\n"):
        if not line.startswith("    "):
            continue
        parts = line.strip().split("    ")
        name, kind = parts[0], parts[1] if len(parts) > 1 else ""
        data = parts[2] if len(parts) > 2 else ""
        values["" if name == "(Default)" else name] = (kind, data)
    return values


def registration(wine_run, environment, scheme):
    base = "HKCU\\Software\\Classes\\" + scheme
    return {
        "scheme": query(wine_run, environment, base),
        "icon": query(wine_run, environment, base + "\\DefaultIcon"),
        "command": query(wine_run, environment, base + "\\shell\\open\\command"),
    }


def expected_registration(program):
    path = windows_path(program)
    return {
        "scheme": {"": ("REG_SZ", "URL:" + IDENTIFIER + " protocol"), "URL Protocol": ("REG_SZ", "")},
        "icon": {"": ("REG_SZ", path + ",0")},
        "command": {"": ("REG_SZ", '"' + path + '" "%1"')},
    }


def main():
    wine_run, program = sys.argv[1:3]
    prefix = tempfile.mkdtemp(prefix="corvan-registry-")
    environment = dict(os.environ, CORVAN_WINEPREFIX=prefix, WINEPREFIX=prefix)
    failures = []

    def check(what, actual, expected):
        if actual != expected:
            failures.append(f"{what}:\n  expected {expected}\n  found    {actual}")

    def register(*schemes):
        result = run(wine_run, environment, program, IDENTIFIER, *schemes)
        if result.returncode != 0:
            failures.append(f"registering {schemes} exited {result.returncode}: {result.stderr.strip()}")

    try:
        # The first start writes the four values, naming this program.
        register("corvan")
        check("first start", registration(wine_run, environment, "corvan"), expected_registration(program))

        # A value changed by someone else is written again by the next start.
        changed = run(wine_run, environment, "reg", "add", "HKCU\\Software\\Classes\\corvan\\shell\\open\\command",
                      "/ve", "/d", "elsewhere.exe %1", "/f")
        if changed.returncode != 0:
            failures.append("reg add failed: " + changed.stderr.strip())
        check("after the change", registration(wine_run, environment, "corvan")["command"],
              {"": ("REG_SZ", "elsewhere.exe %1")})
        register("corvan")
        check("second start", registration(wine_run, environment, "corvan"), expected_registration(program))

        # Every scheme gets its own key; the earlier one is left as it was.
        register("corvan", "corvan-dev")
        check("second scheme", registration(wine_run, environment, "corvan-dev"), expected_registration(program))
        check("first scheme kept", registration(wine_run, environment, "corvan"), expected_registration(program))
    finally:
        wineserver = shutil.which("wineserver") or "/usr/lib/wine/wineserver64"
        subprocess.run([wineserver, "-k"], env=environment, capture_output=True)
        subprocess.run([wineserver, "-w"], env=environment, capture_output=True)
        shutil.rmtree(prefix, ignore_errors=True)

    for failure in failures:
        print(failure, file=sys.stderr)
    print("scheme registry: %s" % ("failed" if failures else "all checks passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
