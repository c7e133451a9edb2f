#!/usr/bin/env python3
"""Runs the NSIS installer under Wine, in one private Wine prefix and home folder.

    run_installer_under_wine.py --wine-run wine-run.sh --makensis makensis --script corvan.nsi
        --icon icon.ico --identifier <id> --stand-in stand_in.exe --packaged-stand-in stand_in_packaged.exe
        --installer Corvan_<v>_x64-setup.exe --packaged-program corvan.exe --loader WebView2Loader.dll

1. The build's installer, silent: the files (byte for byte the packaged program and the loader), the
   Start-menu shortcut and the uninstall entry (read with `wine reg query`); then its uninstaller,
   silent: program files, shortcut, uninstall entry and URL-scheme keys gone, the user's data still there.
2. Installers packaged here from the same script around a stand-in program (program_stand_in.cpp),
   because corvan.exe needs a WebView2 runtime: the packaged copy reports the installer record "nsis",
   an unpackaged build none; the installed stand-in hands over to a newer installer exactly as the shell
   does (passive mode, /UPDATE, /R, /ARGS with its start arguments); the installer waits until the
   program has ended before it replaces the file (the program ends only once the installer's window
   says that it waits for it), updates the uninstall entry, does not add back the
   shortcut the user removed, and relaunches the new program with the original start arguments.

Every wait has a generous limit and watches for an event, never a fixed pause. Every process started
here is stopped by its id at the end, then the prefix's wineserver.
"""

import argparse
import glob
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from wine_session import Failure, expect, stop_prefix, stop_processes, windows_path  # noqa: E402

LIMIT = 300  # seconds for any one wait; Wine on a loaded machine can be slow to start a process
# The line the passive installer shows while it waits for the running program (corvan.nsi).
WAITING_TEXT = "Waiting for Corvan to close..."
UNINSTALL_ROOT = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
SCHEME_KEY = r"HKCU\Software\Classes\corvan"

# Start arguments for the relaunch: each kind the shell's quoting treats specially, and ones that NSIS's
# own command-line switches (/S, /D=) must not take for theirs.
HAND_OFF_CASES = [
    ("arguments of every quoting kind", [
        "corvan://callback?code=1/2", "with space", 'quote"inside', "trailing\\", "", 'back\\"slash',
        "spaced trailing\\", "/S", "/D=C:\\elsewhere", "tab\there", "--flag=value", "ünïcode"]),
    ("no arguments", []),
    # NSIS skips quoted text when it looks for its own /D=, but an escaped quote ends that text early.
    ("an argument holding a quote and \" /D=\"", ['quote" /D=C:\\elsewhere', "after"]),
    # Its /S too: a silent installer would show no window, so the program, which waits for the
    # window's text before it ends, would keep the installer waiting.
    ("an argument holding a quote, \" /S\" and \" /D=\"", ['x" /S /D=C:\\y']),
]


# Start arguments through LAUNCHAPPARGS, as the hand-off prepares them. Only arguments the preparation
# leaves as they are: Wine's msiexec drops the doubled quotes that Windows Installer turns into one
# quote inside a quoted property value, so arguments with spaces or quotes are checked on Windows
# (docs/windows-checklist.md).
MSI_ARGUMENTS = ["corvan://callback?code=1/2", "--flag=value", "trailing\\", "plain"]


def fnv1a(path):
    """The stand-in's hash of a file (program_stand_in.cpp)."""
    value = 14695981039346656037
    with open(path, "rb") as f:
        for byte in f.read():
            value = ((value ^ byte) * 1099511628211) % (1 << 64)
    return str(value)


class Session:
    def __init__(self, options, folder):
        self.options = options
        self.folder = folder
        self.processes = []
        home = os.path.join(folder, "home")
        os.makedirs(home)
        cache = os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache")
        self.environment = dict(os.environ, CORVAN_WINEPREFIX=os.path.join(folder, "prefix"),
                                # Wine writes menu entries and icons for shortcuts into the home folder.
                                HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                                XDG_CONFIG_HOME=os.path.join(home, ".config"),
                                # The booted prefix template stays shared between runs.
                                XDG_CACHE_HOME=cache,
                                CORVAN_STAND_IN_LOG=windows_path(os.path.join(folder, "stand_in.log")),
                                LC_ALL="C.UTF-8")
        # Wine's null graphics driver: the installer's window exists only in the wineserver.
        self.environment.pop("DISPLAY", None)
        self.environment.pop("WAYLAND_DISPLAY", None)
        self.log = os.path.join(folder, "stand_in.log")

    def start(self, *arguments):
        process = subprocess.Popen([self.options.wine_run, *arguments], env=self.environment,
                                   start_new_session=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.processes.append(process)
        return process

    def run(self, *arguments):
        process = self.start(*arguments)
        try:
            out, err = process.communicate(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            raise Failure("%s did not end within %d s" % (" ".join(arguments), LIMIT))
        return process.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")

    def stop_all(self):
        stop_processes(self.processes)
        stop_prefix(self.environment["CORVAN_WINEPREFIX"])

    # The prefix's view of the user's folders, as Linux paths.
    def user_folder(self):
        users = [p for p in glob.glob(os.path.join(self.environment["CORVAN_WINEPREFIX"], "drive_c", "users", "*"))
                 if os.path.basename(p) != "Public"]
        if len(users) != 1:
            raise Failure("one user folder in the prefix expected, found %s" % users)
        return users[0]

    def local_app_data(self):
        return os.path.join(self.user_folder(), "AppData", "Local")

    def install_folder(self):
        return os.path.join(self.local_app_data(), "Programs", "Corvan")

    def shortcut(self):
        return os.path.join(self.user_folder(), "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                            "Programs", "Corvan.lnk")

    def windows_install_folder(self):
        return "C:\\users\\%s\\AppData\\Local\\Programs\\Corvan" % os.path.basename(self.user_folder())

    def reg_query(self, key):
        """The values of a registry key as {name: (type, data)}, or None when the key does not exist."""
        status, out, _ = self.run("reg", "query", key)
        if status != 0:
            return None
        values = {}
        for line in out.splitlines():
            match = re.match(r"^    (\S.*?)    (REG_\w+)    ?(.*)$", line)
            if match:
                values[match.group(1)] = (match.group(2), match.group(3))
        return values

    def msi_products(self):
        """{product code: version} of the Windows Installer products named Corvan in the uninstall lists
        (Wine keeps those of per-user packages under HKLM)."""
        products = {}
        for root in ("HKCU", "HKLM"):
            _, out, _ = self.run("reg", "query", root + UNINSTALL_ROOT[len("HKCU"):], "/s")
            for entry in re.split(r"\r?\n(?=HKEY_)", out):
                values = dict(re.findall(r"^    (\S.*?)    REG_\w+    ?(.*?)\r?$", entry, re.M))
                if values.get("DisplayName") == "Corvan" and values.get("WindowsInstaller") == "0x1":
                    products[entry.split("\n", 1)[0].rsplit("\\", 1)[-1].strip()] = values.get("DisplayVersion")
        return products

    def records(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def wait_for(self, what, condition):
        give_up = time.monotonic() + LIMIT
        while True:
            result = condition()
            if result:
                return result
            if time.monotonic() > give_up:
                raise Failure("no %s within %d s; stand-in records: %s" % (what, LIMIT, self.records()))
            time.sleep(0.05)

    def package(self, program, version, out):
        """An installer from the product's script around the given program."""
        subprocess.run([self.options.makensis, "-V2", "-DVERSION=" + version, "-DIDENTIFIER=" + self.options.identifier,
                        "-DPRODUCT=Corvan", "-DPUBLISHER=Corvan", "-DSCHEME=corvan", "-DPROGRAM=" + program,
                        "-DLOADER=" + self.options.loader, "-DICON=" + self.options.icon, "-DOUTFILE=" + out,
                        self.options.script], check=True, stdout=subprocess.DEVNULL)
        return out


def installer_processes(name):
    """The processes running the installer file: Wine shows a program's Windows path as the first word
    of its command line."""
    found = []
    for entry in glob.glob("/proc/[0-9]*/cmdline"):
        try:
            with open(entry, "rb") as f:
                program = f.read().split(b"\0")[0]
        except OSError:
            continue
        if program.endswith(b"\\" + name.encode()):
            found.append(entry)
    return found


def check_build_installer(session):
    """Step 1: the build's own installer and its uninstaller."""
    options = session.options
    version = re.search(r"Corvan_(.+)_x64-setup\.exe$", options.installer).group(1)
    started = time.monotonic()
    status, _, err = session.run(options.installer, "/S")
    print("install time under Wine: %.1f s, installer size: %d bytes" %
          (time.monotonic() - started, os.path.getsize(options.installer)))
    expect(status == 0, "the silent installation ends with 0 (%d: %s)" % (status, err.strip()))

    folder = session.install_folder()
    for name, source in (("corvan.exe", options.packaged_program), ("WebView2Loader.dll", options.loader)):
        path = os.path.join(folder, name)
        expect(os.path.exists(path) and fnv1a(path) == fnv1a(source), "%s is installed as packaged" % name)
    expect(os.path.exists(os.path.join(folder, "uninstall.exe")), "the uninstaller is installed")
    expect(os.path.exists(session.shortcut()), "the Start-menu shortcut exists")

    entry = session.reg_query(UNINSTALL_ROOT + "\\" + options.identifier)
    expect(entry is not None, "the uninstall entry is named after the identifier")
    windows_folder = session.windows_install_folder()
    expected = {
        "DisplayName": "Corvan", "DisplayVersion": version, "Publisher": "Corvan",
        "DisplayIcon": windows_folder + "\\corvan.exe,0", "InstallLocation": windows_folder,
        "UninstallString": '"%s\\uninstall.exe"' % windows_folder,
    }
    for name, value in expected.items():
        expect(entry.get(name) == ("REG_SZ", value), "uninstall entry %s is %s (got %s)" % (name, value, entry.get(name)))
    kib = sum(os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder)) / 1024
    size = entry.get("EstimatedSize", ("", "0"))
    expect(size[0] == "REG_DWORD" and abs(int(size[1], 16) - math.floor(kib)) <= len(os.listdir(folder)),
           "EstimatedSize %s is the folder's size in KiB (%.0f)" % (size[1], kib))

    # What the program and the user leave behind: the URL-scheme keys the program registers when it
    # runs, and the user's data.
    status, _, _ = session.run("reg", "add", SCHEME_KEY + r"\shell\open\command", "/ve", "/d", "corvan.exe", "/f")
    expect(status == 0 and session.reg_query(SCHEME_KEY) is not None, "the URL-scheme key is there before uninstalling")
    data_files = [os.path.join(session.local_app_data(), options.identifier, "settings.json"),
                  os.path.join(session.user_folder(), "AppData", "Roaming", options.identifier, "window.json")]
    for path in data_files:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("{}")

    # The uninstaller copies itself elsewhere and ends at once; its copy does the work.
    status, _, err = session.run(windows_folder + "\\uninstall.exe", "/S")
    expect(status == 0, "the silent uninstaller starts (%d: %s)" % (status, err.strip()))
    session.wait_for("removal of the install folder", lambda: not os.path.exists(folder))
    expect(not os.path.exists(session.shortcut()), "the shortcut is gone")
    session.wait_for("removal of the uninstall entry",
                     lambda: session.reg_query(UNINSTALL_ROOT + "\\" + options.identifier) is None)
    expect(session.reg_query(SCHEME_KEY) is None, "the URL-scheme keys are gone")
    for path in data_files:
        expect(os.path.exists(path), "the user's data stays: %s" % os.path.relpath(path, session.user_folder()))


def check_record_reading(session):
    """The installer record: the packaged build reports "nsis", an unpackaged build none."""
    for program, expected in ((session.options.packaged_stand_in, "nsis"), (session.options.stand_in, None)):
        before = len(session.records())
        status, _, err = session.run(program)
        expect(status == 0, "%s runs (%d: %s)" % (os.path.basename(program), status, err.strip()))
        record = session.records()[before]
        expect(record["bundle_type"] == expected,
               "%s reports the bundle type %s" % (os.path.basename(program), expected))


def check_update_hand_off(session):
    """Step 2: install the stand-in, then update it through the shell's hand-off."""
    options = session.options
    work = os.path.join(session.folder, "packages")
    os.makedirs(work)
    old = session.package(options.packaged_stand_in, "1.0.0", os.path.join(work, "Corvan_1.0.0_x64-setup.exe"))
    # The newer program: the same build with bytes appended, so the file tells the two apart.
    newer_program = os.path.join(work, "corvan-1.2.0.exe")
    shutil.copyfile(options.packaged_stand_in, newer_program)
    with open(newer_program, "ab") as f:
        f.write(b"\0corvan stand-in 1.2.0\0")
    new = session.package(newer_program, "1.2.0", os.path.join(work, "Corvan_1.2.0_x64-setup.exe"))

    status, _, err = session.run(old, "/S")
    expect(status == 0, "the stand-in's installer ends with 0 (%d: %s)" % (status, err.strip()))
    installed = os.path.join(session.install_folder(), "corvan.exe")
    old_hash, new_hash = fnv1a(options.packaged_stand_in), fnv1a(newer_program)
    expect(fnv1a(installed) == old_hash, "the stand-in is installed")
    # The user removes the shortcut; an update must not add it back.
    os.remove(session.shortcut())

    for label, arguments in HAND_OFF_CASES:
        before = len(session.records())
        started = time.monotonic()
        program = session.start(windows_install_folder_file(session, "corvan.exe"),
                                "--stand-in-installer=" + windows_path(new),
                                "--stand-in-exit-on-text=" + WAITING_TEXT, *arguments)
        records = session.wait_for("hand-off (%s)" % label,
                                   lambda: len(session.records()) >= before + 2 and session.records())
        expect(records[before]["event"] == "start" and records[before]["image"] in (old_hash, new_hash),
               "the installed program started (%s)" % label)
        running_image = records[before]["image"]
        expect(records[before + 1] == {"event": "handed-off", "error": ""},
               "the program handed over to the installer (%s)" % label)
        # The program ends only once the installer shows that it waits for it; an installer that does not
        # wait relaunches the program first (or never finishes).
        records = session.wait_for("the relaunched program (%s)" % label,
                                   lambda: len(session.records()) >= before + 4 and session.records())
        expect(records[before + 2] == {"event": "exit", "image": running_image},
               "the installer waited for the program, whose file was unchanged until it ended (%s)" % label)
        relaunch = records[before + 3]
        print("update time under Wine (hand-off to relaunch): %.1f s" % (time.monotonic() - started))
        expect(relaunch["event"] == "start" and relaunch["image"] == new_hash, "the new program was relaunched (%s)" % label)
        expect(relaunch["arguments"] == arguments,
               "the relaunch received the original start arguments (%s): %s" % (label, relaunch["arguments"]))
        expect(relaunch["bundle_type"] == "nsis", "the relaunched program reports the bundle type nsis")
        expect(fnv1a(installed) == new_hash, "the update replaced the program in its installation folder (%s)" % label)
        expect(program.wait(timeout=LIMIT) == 0, "the handing-over program ended with 0 (%s)" % label)
        session.wait_for("the installer's end", lambda: not installer_processes(os.path.basename(new)))

    entry = session.reg_query(UNINSTALL_ROOT + "\\" + options.identifier)
    expect(entry is not None and entry.get("DisplayVersion") == ("REG_SZ", "1.2.0"), "the uninstall entry names 1.2.0")
    expect(not os.path.exists(session.shortcut()), "the update did not add back the removed shortcut")


def check_msi(session):
    """Step 3: the MSI package around the stand-in: installation, the update through the shell's hand-off
    with AUTOLAUNCHAPP and LAUNCHAPPARGS, and the uninstallation."""
    options = session.options
    work = os.path.join(session.folder, "msi")

    def package(program, version):
        stage = os.path.join(work, version)
        os.makedirs(stage)
        shutil.copyfile(program, os.path.join(stage, "corvan.exe"))
        shutil.copyfile(options.loader, os.path.join(stage, "WebView2Loader.dll"))
        shutil.copyfile(options.icon, os.path.join(stage, "icon.ico"))
        out = os.path.join(work, "Corvan_%s_x64_en-US.msi" % version)
        subprocess.run([options.wixl, "-a", "x64", "-D", "Version=" + version, "-D", "Product=Corvan",
                        "-D", "Publisher=Corvan", "-D", "Identifier=" + options.identifier, "-D", "Scheme=corvan",
                        "-D", "UpgradeCode=" + options.upgrade_code,
                        # each version is a product of its own, as the build makes them
                        "-D", "ProductCode=" + str(uuid.uuid4()).upper(), "-o", out, options.wxs],
                       cwd=stage, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return out, os.path.join(stage, "corvan.exe")

    old, old_program = package(options.msi_stand_in, "1.0.0")
    newer = os.path.join(work, "corvan-1.2.0.exe")
    shutil.copyfile(options.msi_stand_in, newer)
    with open(newer, "ab") as f:
        f.write(b"\0corvan stand-in 1.2.0\0")
    new, new_program = package(newer, "1.2.0")

    status, _, err = session.run("msiexec", "/i", windows_path(old), "/qn")
    expect(status == 0, "the MSI package installs (%d: %s)" % (status, err.strip()))
    installed = os.path.join(session.install_folder(), "corvan.exe")
    expect(os.path.exists(installed) and fnv1a(installed) == fnv1a(old_program), "the MSI package installed the program")
    expect(os.path.exists(session.shortcut()), "the MSI package made the Start-menu shortcut")
    command = session.reg_query(SCHEME_KEY + r"\shell\open\command")
    expect(command is not None and command.get("(Default)") == ("REG_SZ", '"%s\\corvan.exe" "%%1"' % session.windows_install_folder()),
           "the MSI package registers the URL scheme: %s" % command)
    check_nsis_refuses_msi_copy(session, fnv1a(old_program))

    before = len(session.records())
    program = session.start(windows_install_folder_file(session, "corvan.exe"), "--stand-in-msi=" + windows_path(new),
                            *MSI_ARGUMENTS)
    records = session.wait_for("the MSI relaunch", lambda: len(session.records()) >= before + 3 and session.records())
    expect(records[before]["bundle_type"] == "msi", "the program installed by the MSI package reports the bundle type msi")
    expect(records[before + 1] == {"event": "handed-off", "error": ""}, "the program handed over to the Windows Installer")
    relaunch = records[before + 2]
    expect(relaunch["event"] == "start" and relaunch["image"] == fnv1a(new_program), "AUTOLAUNCHAPP relaunched the new program")
    expect(relaunch["arguments"] == MSI_ARGUMENTS,
           "LAUNCHAPPARGS carried the start arguments: %s" % relaunch["arguments"])
    expect(program.wait(timeout=LIMIT) == 0, "the handing-over program ended with 0")
    session.wait_for("the Windows Installer's end", lambda: not installer_processes("msiexec.exe"))
    expect(fnv1a(installed) == fnv1a(new_program), "removing the old version left the new program in place")
    entry = session.reg_query(SCHEME_KEY)
    expect(entry is not None, "removing the old version left the URL scheme registered")
    products = session.msi_products()
    expect(list(products.values()) == ["1.2.0"],
           "the update left one MSI product, of version 1.2.0: %s" % products)
    expect(session.reg_query(UNINSTALL_ROOT + "\\" + options.identifier) is None,
           "and no NSIS installation beside it")

    status, _, err = session.run("msiexec", "/x", windows_path(new), "/qn")
    expect(status == 0, "the MSI package uninstalls (%d: %s)" % (status, err.strip()))
    expect(not os.path.exists(installed), "the program file is gone")
    expect(not os.path.exists(session.shortcut()), "the shortcut is gone")
    expect(session.reg_query(SCHEME_KEY) is None, "the URL-scheme keys are gone")


def check_nsis_refuses_msi_copy(session, installed_hash):
    """The NSIS installer, started as an update, refuses the copy the MSI package owns. (Silent: in passive
    mode its message waits for the user.)"""
    installer = os.path.join(session.folder, "packages", "Corvan_1.2.0_x64-setup.exe")
    status, _, err = session.run(installer, "/S", "/UPDATE", "/R", "/ARGS", "x")
    expect(status == 3, "the NSIS installer refuses to update the MSI package's copy (exit %d: %s)" % (status, err.strip()))
    expect(fnv1a(os.path.join(session.install_folder(), "corvan.exe")) == installed_hash,
           "and leaves its program as it was")
    expect(session.reg_query(UNINSTALL_ROOT + "\\" + session.options.identifier) is None,
           "and adds no NSIS installation beside it")


def windows_install_folder_file(session, name):
    return session.windows_install_folder() + "\\" + name


def main():
    parser = argparse.ArgumentParser()
    for name in ("wine-run", "makensis", "script", "icon", "identifier", "stand-in", "packaged-stand-in",
                 "installer", "packaged-program", "loader", "wixl", "wxs", "msi-stand-in", "upgrade-code"):
        parser.add_argument("--" + name, required=True)
    options = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="corvan-installer-")
    session = Session(options, folder)
    try:
        check_build_installer(session)
        check_record_reading(session)
        check_update_hand_off(session)
        uninstall = os.path.join(session.install_folder(), "uninstall.exe")
        status, _, _ = session.run(windows_install_folder_file(session, "uninstall.exe"), "/S")
        expect(status == 0, "the stand-in's uninstaller starts")
        session.wait_for("removal of the stand-in", lambda: not os.path.exists(uninstall))
        check_msi(session)
        print("installer checks passed")
        return 0
    except Failure as failure:
        print("FAILED:", failure)
        return 1
    finally:
        session.stop_all()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
