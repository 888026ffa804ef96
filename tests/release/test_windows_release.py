"""Checks the Windows release as a user receives it: posebridge.exe of the
windows preset and the zip beside it.

- The executable imports only DLLs that every Windows 10 and 11 ships.
- Its manifest asks for no elevation, names Windows 10/11 and makes the
  file dialog per-monitor DPI aware; the values are checked in their XML
  namespaces, since Windows silently ignores an element in the wrong one.
- It carries version information from the build's one version and the
  icon that web/draw_images.py draws.
- The zip holds exactly this executable, the README for Windows users, the
  license and the notices of the libraries linked into the executable; the
  notices name every library that the link map shows was linked.
- The checklist zip holds the checklist and the tools its steps run, each a
  program that starts on a plain Windows; every step says what shows its
  result, and the steps cover every behaviour that only Windows shows.
- The changelog's newest entry is the build's version.
"""

import os
import re
import struct
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile

from pe_file import (IMAGE_FILE_MACHINE_AMD64, RT_GROUP_ICON, RT_ICON, RT_MANIFEST, RT_VERSION,
                     PeFile, version_info)

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.join(HERE, "..", "..")
WIN_DIR = os.environ.get("POSEBRIDGE_WIN_DIR") or os.path.join(SOURCE_DIR, "build", "windows")
VERSION = os.environ["POSEBRIDGE_VERSION"]
EXE = os.path.join(WIN_DIR, "posebridge.exe")
ZIP = os.path.join(WIN_DIR, f"posebridge-{VERSION}-windows-x64.zip")
CHECKLIST_ZIP = os.path.join(WIN_DIR, f"posebridge-{VERSION}-windows-x64-checklist.zip")
LINK_MAP = os.path.join(WIN_DIR, "packaging", "windows", "posebridge.map")
ICON = os.path.join(SOURCE_DIR, "packaging", "windows", "posebridge.ico")
CHECKLIST = os.path.join(SOURCE_DIR, "packaging", "windows", "CHECKLIST.md")

# DLLs that are part of every Windows 10 and 11 installation. Anything else
# (libstdc++-6.dll, libwinpthread-1.dll, a redistributable CRT) would make
# the program fail to start on a plain machine.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "gdi32.dll",
    "iphlpapi.dll", "kernel32.dll", "msvcrt.dll", "mswsock.dll", "ntdll.dll", "ole32.dll",
    "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "userenv.dll", "version.dll",
    "winmm.dll", "ws2_32.dll",
}

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"
SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def version_numbers():
    parts = [int(p) for p in VERSION.split(".")]
    return tuple(parts + [0] * (4 - len(parts)))


def only(resources, kind):
    """The single resource of a type, as (name, bytes)."""
    matches = [(name, data) for (k, name, _), data in resources.items() if k == kind]
    if len(matches) != 1:
        raise AssertionError(f"{len(matches)} resources of type {kind}, expected one")
    return matches[0]


class ExecutableTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(EXE):
            raise AssertionError(f"{EXE} is missing: build the windows preset first")
        cls.pe = PeFile(read(EXE))
        cls.resources = cls.pe.resources()

    def test_is_a_64_bit_console_program(self):
        self.assertEqual(self.pe.machine, IMAGE_FILE_MACHINE_AMD64)
        self.assertEqual(self.pe.subsystem, 3, "IMAGE_SUBSYSTEM_WINDOWS_CUI")

    def test_imports_only_dlls_that_ship_with_windows(self):
        dlls = [name.lower() for name in self.pe.imported_dlls()]
        self.assertIn("kernel32.dll", dlls, "the import table was not read")
        self.assertEqual(sorted(set(dlls) - SYSTEM_DLLS), [])

    def test_manifest(self):
        name, data = only(self.resources, RT_MANIFEST)
        self.assertEqual(name, 1, "CREATEPROCESS_MANIFEST_RESOURCE_ID, the one Windows reads")
        root = ElementTree.fromstring(data)
        self.assertEqual(root.tag, f"{{{ASM_V1}}}assembly")
        self.assertEqual(root.get("manifestVersion"), "1.0")

        identity = root.find(f"{{{ASM_V1}}}assemblyIdentity")
        self.assertIsNotNone(identity)
        self.assertEqual(identity.get("type"), "win32")
        self.assertEqual(identity.get("version"), ".".join(map(str, version_numbers())))

        levels = root.findall(f"{{{ASM_V3}}}trustInfo/{{{ASM_V3}}}security/"
                              f"{{{ASM_V3}}}requestedPrivileges/{{{ASM_V3}}}requestedExecutionLevel")
        self.assertEqual([(e.get("level"), e.get("uiAccess")) for e in levels],
                         [("asInvoker", "false")])

        systems = root.findall(f"{{{COMPATIBILITY}}}compatibility/{{{COMPATIBILITY}}}application/"
                               f"{{{COMPATIBILITY}}}supportedOS")
        self.assertIn(WINDOWS_10, [e.get("Id") for e in systems])

        settings = root.findall(f"{{{ASM_V3}}}application/{{{ASM_V3}}}windowsSettings/*")
        values = {e.tag: e.text.strip() for e in settings}
        awareness = [v.strip() for v in values.get(f"{{{SETTINGS_2016}}}dpiAwareness", "").split(",")]
        self.assertEqual(awareness[0].lower(), "permonitorv2")
        self.assertEqual(values.get(f"{{{SETTINGS_2005}}}dpiAware", "").lower(), "true",
                         "system awareness where dpiAwareness is unknown")
        self.assertEqual(values.get(f"{{{SETTINGS_2016}}}longPathAware", "").lower(), "true")

    def test_version_information_carries_the_build_version(self):
        _, data = only(self.resources, RT_VERSION)
        fixed, strings = version_info(data)
        numbers = version_numbers()
        file_version = (fixed[2] >> 16, fixed[2] & 0xFFFF, fixed[3] >> 16, fixed[3] & 0xFFFF)
        product_version = (fixed[4] >> 16, fixed[4] & 0xFFFF, fixed[5] >> 16, fixed[5] & 0xFFFF)
        self.assertEqual(file_version, numbers)
        self.assertEqual(product_version, numbers)
        self.assertEqual(fixed[8], 0x40004, "VOS_NT_WINDOWS32")
        self.assertEqual(fixed[9], 1, "VFT_APP")
        self.assertEqual(strings.get("ProductName"), "Posebridge")
        self.assertEqual(strings.get("OriginalFilename"), "posebridge.exe")
        self.assertEqual(strings.get("ProductVersion"), VERSION)
        self.assertEqual(strings.get("FileVersion"), ".".join(map(str, numbers)))

    def test_icon_is_the_drawn_one(self):
        # An .ico file and a group icon list the same images; the file holds
        # the pictures themselves, the executable one RT_ICON each.
        icon_file = read(ICON)
        kind, count = struct.unpack_from("<HH", icon_file, 2)
        self.assertEqual(kind, 1, "an icon, not a cursor")
        drawn = []
        for i in range(count):
            entry = struct.unpack_from("<BBBBHHII", icon_file, 6 + 16 * i)
            size, offset = entry[6], entry[7]
            drawn.append((entry[:6], icon_file[offset:offset + size]))

        _, group = only(self.resources, RT_GROUP_ICON)
        reserved, kind, group_count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind), (0, 1))
        icons = {name: data for (k, name, _), data in self.resources.items() if k == RT_ICON}
        compiled = []
        for i in range(group_count):
            entry = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            compiled.append((entry[:6], icons[entry[7]]))
        self.assertEqual(compiled, drawn)


def open_zip(path):
    """{name: bytes} of a zip the windows preset made."""
    if not os.path.exists(path):
        raise AssertionError(f"{path} is missing: build the windows preset first")
    with zipfile.ZipFile(path) as archive:
        return {name: archive.read(name) for name in archive.namelist()}


def crlf_text(test, data):
    text = data.decode("utf-8")
    test.assertNotIn("\n", text.replace("\r\n", ""), "CRLF line ends for Notepad")
    return text.replace("\r\n", "\n")


def linked_libraries(map_text):
    """What the link of posebridge.exe took from outside the build: each
    archive a member was pulled from, each object file loaded, by name. The
    linker ran in the build folder, which relative paths start from."""
    build = os.path.abspath(WIN_DIR)
    names = set()
    for line in map_text.splitlines():
        member = re.match(r"(\S+\.a)\([^)]+\)", line)
        loaded = re.match(r"LOAD (\S+\.o)$", line)
        for match in (member, loaded):
            path = match and os.path.normpath(os.path.join(build, match.group(1)))
            if path and os.path.commonpath([path, build]) != build:
                names.add(os.path.basename(path))
    return names


class ZipTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = open_zip(ZIP)

    def test_holds_the_executable_readme_license_and_notices(self):
        self.assertEqual(sorted(self.files), ["LICENSE.txt", "README.txt", "THIRD-PARTY-NOTICES.txt",
                                              "posebridge.exe"])
        self.assertEqual(self.files["posebridge.exe"], read(EXE),
                         "the zip is older than the executable")

    def test_readme_tells_a_windows_user_what_to_do(self):
        text = crlf_text(self, self.files["README.txt"])
        text.encode("ascii")  # plain ASCII reads right in any editor
        self.assertNotIn("@", text, "a placeholder was left unfilled")
        self.assertTrue(text.startswith(f"Posebridge {VERSION} "))
        for needed in ("TrackIR 5", "opentrack", "http://localhost:8000/auth.html",
                       "Create config.cfg", r"%APPDATA%\Posebridge\config.cfg",
                       '"UDP over network"', "4242", "Never put these", "Always keep these",
                       "EXIT"):
            with self.subTest(needed=needed):
                self.assertIn(needed, text)

    def test_license_is_the_repository_license(self):
        text = crlf_text(self, self.files["LICENSE.txt"])
        self.assertEqual(text, read(os.path.join(SOURCE_DIR, "LICENSE")).decode("utf-8"))
        self.assertTrue(text.startswith("MIT License\n"))
        self.assertIn("Copyright (c) 2026 the Posebridge authors\n", text)

    def test_notices_carry_each_linked_library_with_its_terms(self):
        text = crlf_text(self, self.files["THIRD-PARTY-NOTICES.txt"])
        # Each library by name, with a passage of its license text.
        for library, terms in [
                ("winpthreads", "mingw-w64-libraries/winpthreads/*"),
                ("mingw-w64 runtime", "mingw-w64-crt/crt/*"),
                ("GCC runtime libraries", "GCC RUNTIME LIBRARY EXCEPTION"),
                ("GCC runtime libraries", "GNU GENERAL PUBLIC LICENSE"),
                ("Boost", "Boost Software License - Version 1.0")]:
            with self.subTest(library=library, terms=terms):
                self.assertRegex(text, rf"\n\d\. {re.escape(library)}")
                self.assertIn(terms, text)
        # Only what was linked: the compiler's other libraries and the
        # mingw-w64 tools stay out.
        for absent in ("libquadmath/", "libsanitizer", "mingw-w64-tools/", "tests_pthread"):
            with self.subTest(absent=absent):
                self.assertNotIn(absent, text)

    def test_notices_name_every_library_the_link_used(self):
        if not os.path.exists(LINK_MAP):
            raise AssertionError(f"{LINK_MAP} is missing: the link writes it")
        linked = linked_libraries(read(LINK_MAP).decode("utf-8", "replace"))
        # Whatever else the toolchain brings, these are always in a static link.
        self.assertTrue({"libstdc++.a", "libgcc.a", "libmingwex.a", "crt2.o"} <= linked, linked)
        named = set(re.findall(r"[\w+.-]+\.(?:a|o)\b", "\n".join(
            line for line in crlf_text(self, self.files["THIRD-PARTY-NOTICES.txt"]).splitlines()
            if line.startswith("Linked: "))))
        self.assertEqual(sorted(linked - named), [], "linked but not named in the notices")


# Each behaviour that only a Windows machine shows, by what its step's title
# must say.
CHECKLIST_BEHAVIOURS = [
    "SmartScreen", "UAC", "icon and version in Explorer", "client library's registration",
    "WSAECONNRESET", "full-screen game", "POSIX semantics", "125–200 % and across monitors",
    "Long paths", "Ctrl+C", "Ctrl+Break", "Closing the console window",
    "in front of the browser", "console of its own", "second start", "moved opentrack.exe",
    "second press", "starting folder", "paused", "folders with brackets",
    "closed and opened again",
]
# Programs the steps name that a Windows machine has anyway, that the
# release brings, or that a step makes itself (a file that is no program).
ON_THE_MACHINE = {"posebridge.exe", "TrackIR5.exe", "opentrack.exe", "regedit.exe", "fake.exe"}


class ChecklistTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = open_zip(CHECKLIST_ZIP)
        cls.text = read(CHECKLIST).decode("utf-8")
        cls.steps = re.findall(r"^### (\d+)\. (.*)\n((?:(?!### ).*\n)*)", cls.text, re.M)

    def test_steps_are_numbered_and_each_says_what_to_do_see_and_look_at(self):
        self.assertEqual([int(n) for n, _, _ in self.steps], list(range(1, len(self.steps) + 1)))
        for number, title, body in self.steps:
            with self.subTest(step=f"{number}. {title}"):
                for part in ("Do:", "Must see:", "Shown by:"):
                    self.assertIn("\n" + part, "\n" + body)
                shown_by = body.split("Shown by:")[1].split("\n\n")[0]
                # A command in backticks, or a tool of Windows by name.
                self.assertRegex(shown_by, r"`[^`]+`|Explorer|Task Manager|window|tab|page")

    def test_one_step_for_each_behaviour(self):
        titles = [title for _, title, _ in self.steps]
        self.assertEqual(len(titles), len(CHECKLIST_BEHAVIOURS))
        for behaviour in CHECKLIST_BEHAVIOURS:
            with self.subTest(behaviour=behaviour):
                self.assertEqual(len([t for t in titles if behaviour in t]), 1, titles)

    def test_zip_holds_the_checklist_and_every_tool_it_names(self):
        self.assertEqual(self.files["CHECKLIST.md"], read(CHECKLIST))
        named = set(re.findall(r"[\w-]+\.exe", self.text)) - ON_THE_MACHINE
        self.assertTrue(named, "the checklist names no tool")
        self.assertEqual(sorted(self.files), sorted(named | {"CHECKLIST.md"}))

    def test_tools_start_on_a_plain_windows(self):
        for name in [n for n in self.files if n.endswith(".exe")]:
            with self.subTest(tool=name):
                pe = PeFile(self.files[name])
                self.assertEqual(pe.machine, IMAGE_FILE_MACHINE_AMD64)
                self.assertEqual(pe.subsystem, 3, "a console program, as the steps run it")
                dlls = {dll.lower() for dll in pe.imported_dlls()}
                self.assertEqual(sorted(dlls - SYSTEM_DLLS), [])


class ChangelogTest(unittest.TestCase):
    def test_newest_entry_is_the_build_version(self):
        text = read(os.path.join(SOURCE_DIR, "CHANGELOG.md")).decode("utf-8")
        entries = re.findall(r"^## \[([^\]]+)\](?: - (\d{4}-\d{2}-\d{2}))?", text, re.M)
        # Changes not yet released gather above the newest version.
        entries = [entry for entry in entries if entry[0] != "Unreleased"]
        self.assertTrue(entries, "no version entry")
        self.assertEqual(entries[0][0], VERSION)
        self.assertTrue(entries[0][1], "the released version has its date")


if __name__ == "__main__":
    unittest.main()
