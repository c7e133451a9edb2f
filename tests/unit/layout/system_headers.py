"""System headers stay in the platform code.

The portable code (src/, facilities/, tools/) may include the C++ standard library and the portable
libraries it depends on. The headers of an operating system or a desktop toolkit belong under platform/
or in a posix/ or win32/ folder, so each platform's code is found where the layout says it is.
"""

import pathlib
import re
import sys
import unittest

TOP = pathlib.Path(__file__).resolve().parents[3]
PORTABLE_ROOTS = ("src", "facilities", "tools")
PLATFORM_FOLDERS = {"posix", "win32"}

INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>', re.MULTILINE)
# POSIX and Linux, Windows, and the GTK/WebKit stack.
SYSTEM_HEADER = re.compile(
    r"""^(?:
        sys/.* | unistd\.h | fcntl\.h | poll\.h | pwd\.h | dirent\.h | dlfcn\.h | signal\.h | spawn\.h
      | termios\.h | pthread\.h | sched\.h | netinet/.* | arpa/.* | netdb\.h | linux/.* | syslog\.h
      | windows\.h | win[a-z0-9]*\.h | [a-z0-9]*api\.h | sddl\.h | shlobj\.h | shellapi\.h | shobjidl\.h
      | objbase\.h | combaseapi\.h | commctrl\.h | dwmapi\.h | uxtheme\.h | psapi\.h | tlhelp32\.h
      | userenv\.h | knownfolders\.h | propkey\.h | wrl/.* | wil/.* | webview2\.h | ntstatus\.h | io\.h
      | gtk/.* | gdk/.* | gdk-pixbuf/.* | glib.* | gio/.* | webkit2?/.* | jsc/.* | libsoup/.* | x11/.*
    )$""",
    re.VERBOSE | re.IGNORECASE,
)


def misplaced_includes(top: pathlib.Path) -> list[str]:
    found = []
    for root in PORTABLE_ROOTS:
        for path in sorted((top / root).rglob("*")):
            if path.suffix not in {".h", ".hpp", ".cpp", ".cc", ".c"}:
                continue
            relative = path.relative_to(top)
            if PLATFORM_FOLDERS & set(relative.parts[:-1]):
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for header in INCLUDE.findall(text):
                if SYSTEM_HEADER.match(header.strip()):
                    found.append(f"{relative}: <{header}>")
    return found


class SystemHeaders(unittest.TestCase):
    def test_pattern_tells_system_headers_from_portable_ones(self):
        for header in ("sys/stat.h", "unistd.h", "windows.h", "Windows.h", "winhttp.h", "aclapi.h",
                       "gtk/gtk.h", "webkit2/webkit2.h", "glib.h", "WebView2.h"):
            self.assertTrue(SYSTEM_HEADER.match(header), header)
        for header in ("string", "cstdint", "filesystem", "sodium.h", "curl/curl.h", "nlohmann/json.hpp",
                       "zip.h", "spng.h", "gtest/gtest.h", "asio.hpp"):
            self.assertFalse(SYSTEM_HEADER.match(header), header)

    def test_found_in_a_portable_folder_and_not_in_a_platform_one(self):
        import tempfile
        with tempfile.TemporaryDirectory() as folder:
            top = pathlib.Path(folder)
            for relative, text in {
                "src/support/portable.cpp": "#include <string>\n#include <sys/types.h>\n",
                "facilities/x/posix/form.cpp": "#include <unistd.h>\n",
                "facilities/x/win32/form.cpp": "#include <windows.h>\n",
                "tools/t/main.cpp": "#  include <termios.h>\n",
            }.items():
                (top / relative).parent.mkdir(parents=True, exist_ok=True)
                (top / relative).write_text(text)
            self.assertEqual(misplaced_includes(top),
                             ["src/support/portable.cpp: <sys/types.h>", "tools/t/main.cpp: <termios.h>"])

    def test_portable_code_includes_no_system_header(self):
        misplaced = misplaced_includes(TOP)
        self.assertEqual(misplaced, [], "move these into platform/ or a posix/ or win32/ folder:\n" +
                         "\n".join(misplaced))


if __name__ == "__main__":
    sys.exit(unittest.main())
