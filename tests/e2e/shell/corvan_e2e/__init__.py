"""Helpers for end-to-end tests of the real shell under Xvfb.

Every test starts what it needs and stops it again by process id:

    with ExitStack() as stack:
        display = stack.enter_context(VirtualDisplay(window_manager=True))
        desktop = stack.enter_context(PrivateDesktop())
        app = stack.enter_context(FixtureWebApp(port=APP_PORT))
        shell = stack.enter_context(ShellProcess(SHELL, display, desktop))
        app.wait_for_report(lambda r: r["event"] == "loaded", timeout=60)

Modules: processes (start, stop and wait for processes), waiting (waiting on conditions with a limit),
xserver (Xvfb, openbox, windows, screenshots, closing a window), images (reading screenshots),
desktop (private HOME and XDG folders, a recording URL opener), webapp (a local web application
that reports what its pages see and runs the test's commands), shell (the shell process), session (the
settings CTest passes and a test case that sets up all of the above per test), signin (sign-in callback
scripts and links).
"""
