"""windows_host, the one place that knows Wine from a real Windows: the
paths, command lines and environments it makes for both, a few real starts
under Wine, and a scan that no suite of this folder does any of that itself."""

import ast
import os
import platform
import re
import shutil
import subprocess
import tempfile
import unittest

from windows_host import HOST, UNDER_WINE, WIN_DIR, Host

HERE = os.path.dirname(os.path.abspath(__file__))
STANDINS = os.path.join(WIN_DIR, "standins")
WINE = Host(wine=True, prefix="/home/Пользователь Иван/prefix")
NATIVE = Host(wine=False)
START = ["setarch", platform.machine(), "-R", "wine"]


class Paths(unittest.TestCase):
    def test_windows_form_of_a_path_under_wine_and_natively(self):
        cases = [
            (WINE, "/tmp/Пользователь Иван/AppData", "Z:\\tmp\\Пользователь Иван\\AppData"),
            (WINE, "/tmp/a/../b c/", "Z:\\tmp\\b c"),
            (NATIVE, "C:\\Users\\Пользователь Иван\\AppData",
             "C:\\Users\\Пользователь Иван\\AppData"),
            (NATIVE, "C:/Users/x/../Иван/", "C:\\Users\\Иван"),
        ]
        for host, path, form in cases:
            with self.subTest(path=path, wine=host.wine):
                self.assertEqual(host.windows_path(path), form)

    def test_a_relative_path_is_taken_from_the_current_folder(self):
        self.assertEqual(WINE.windows_path("x"),
                         "Z:" + os.path.join(os.getcwd(), "x").replace("/", "\\"))

    def test_the_local_file_that_a_windows_path_names(self):
        cases = [
            (WINE, "C:\\TrackIR5\\TrackIR5.exe",
             "/home/Пользователь Иван/prefix/drive_c/TrackIR5/TrackIR5.exe"),
            (WINE, "c:\\", "/home/Пользователь Иван/prefix/drive_c"),
            (WINE, "Z:\\tmp\\Игры [2]\\x.exe", "/tmp/Игры [2]/x.exe"),
            (NATIVE, "C:\\TrackIR5\\TrackIR5.exe", "C:\\TrackIR5\\TrackIR5.exe"),
        ]
        for host, windows_file, local in cases:
            with self.subTest(windows_file, wine=host.wine):
                self.assertEqual(host.local_path(windows_file), local)
        for path in ("/tmp/Пользователь Иван/a b.txt", "/x"):
            self.assertEqual(WINE.local_path(WINE.windows_path(path)), path)
        with self.assertRaises(ValueError):
            WINE.local_path("D:\\Games")

    def test_the_front_of_the_windows_path(self):
        self.assertEqual(WINE.search_path(["/tmp/stand-ins", "/tmp/Папка с пробелом"]),
                         "Z:\\tmp\\stand-ins;Z:\\tmp\\Папка с пробелом")
        self.assertEqual(NATIVE.search_path(["C:\\a", "C:\\b c"]), "C:\\a;C:\\b c")


class Commands(unittest.TestCase):
    def test_command_lines_under_wine_and_natively(self):
        exe = "/tmp/Пример/posebridge.exe"
        appdata = WINE.windows_path("/tmp/Пользователь Иван/AppData")
        cases = [
            ("a program with its own arguments, blanks and all",
             WINE, exe, ["--port", 4242, "a b"], None,
             [*START, "Z:\\tmp\\Пример\\posebridge.exe", "--port", "4242", "a b"]),
            ("a bare Windows name is looked up by Windows",
             WINE, "reg", ["delete", "HKCU\\Software\\X", "/f"], None,
             [*START, "reg", "delete", "HKCU\\Software\\X", "/f"]),
            # Wine sets APPDATA itself: cmd sets it, in order, before the program.
            ("variables that Wine sets itself",
             WINE, exe, ["Z:\\tmp\\x"], {"USERNAME": "Пользователь Иван", "APPDATA": appdata},
             [*START, "cmd", "/c", "set USERNAME=Пользователь Иван&& "
              "set APPDATA=Z:\\tmp\\Пользователь Иван\\AppData&& "
              "Z:\\tmp\\Пример\\posebridge.exe Z:\\tmp\\x"]),
            ("natively the program itself, whatever its variables",
             NATIVE, "C:\\Пример\\posebridge.exe", ["a b", 1], {"APPDATA": "C:\\x"},
             ["C:\\Пример\\posebridge.exe", "a b", "1"]),
        ]
        for what, host, program, args, windows_env, command in cases:
            with self.subTest(what):
                self.assertEqual(host.command(program, args, windows_env), command)

    def test_cmds_line_under_wine_refuses_what_it_would_split(self):
        env = {"APPDATA": "Z:\\tmp\\a b"}  # a blank in a value is fine
        WINE.command("/tmp/x/posebridge.exe", [], env)
        for program, args in (("/tmp/Папка с пробелом/posebridge.exe", []),
                              ("/tmp/x/posebridge.exe", ["a b"]),
                              ("/tmp/x/posebridge.exe", [""])):
            with self.subTest(program=program, args=args), self.assertRaises(ValueError):
                WINE.command(program, args, env)

    def test_environments_under_wine_and_natively(self):
        wine = WINE.environment({"NPSIM_RAW": "1", "DISPLAY": None},
                                path_front="Z:\\tmp\\stand-ins")
        self.assertEqual(wine["WINEPREFIX"], "/home/Пользователь Иван/prefix")
        self.assertEqual((wine["WINEDEBUG"], wine["NPSIM_RAW"]), ("-all", "1"))
        self.assertEqual(wine["WINEPATH"], "Z:\\tmp\\stand-ins")
        self.assertNotIn("DISPLAY", wine)
        self.assertEqual(wine["PATH"], os.environ["PATH"], "Linux's PATH is not Windows'")

        native = NATIVE.environment({"PATH": "C:\\Windows", "APPDATA": "C:\\Иван"},
                                    path_front="C:\\stand-ins;C:\\b c")
        self.assertEqual(native["PATH"], "C:\\stand-ins;C:\\b c;C:\\Windows")
        self.assertEqual(native["APPDATA"], "C:\\Иван")
        self.assertFalse([name for name in native if name.startswith("WINE")
                          and name not in os.environ])

    def test_natively_wines_own_variables_become_the_programs_environment(self):
        seen = {}

        class Recorder(Host):
            def prepare(self):
                pass

        host = Recorder(wine=False)
        original = subprocess.Popen
        subprocess.Popen = lambda command, env, cwd, **kw: seen.update(
            command=command, env=env, cwd=cwd, kw=kw)
        try:
            host.start("C:\\p.exe", ["x"], env={"NPSIM_RAW": "1"},
                       windows_env={"APPDATA": "C:\\Иван"}, path_front="C:\\s", cwd="C:\\w",
                       stdin=subprocess.PIPE)
        finally:
            subprocess.Popen = original
        self.assertEqual(seen["command"], ["C:\\p.exe", "x"])
        self.assertEqual((seen["env"]["APPDATA"], seen["env"]["NPSIM_RAW"]), ("C:\\Иван", "1"))
        self.assertTrue(seen["env"]["PATH"].startswith("C:\\s;"))
        self.assertEqual((seen["cwd"], seen["kw"]), ("C:\\w", {"stdin": subprocess.PIPE}))


# What a suite must leave to windows_host, and how a scan knows it.
WINE_PROGRAMS = {"wine", "wine64", "wineserver", "wineboot", "winepath"}
FORBIDDEN = [
    ("starts Wine", lambda text: text.strip() in WINE_PROGRAMS
     or re.match(r"(wine|wine64|wineserver|wineboot|winepath)\s", text)),
    ("sets Wine's variables", lambda text: "WINEPREFIX" in text or "WINEPATH" in text),
    ("builds a Z: path", lambda text: re.search(r"(^|[^A-Za-z])[Zz]:(\\|$)", text)),
]


def findings(source, name):
    """(line, what) for each string of `source` that does what only
    windows_host may do; docstrings and comments say what they like."""
    tree = ast.parse(source, name)
    docstrings = set()
    for node in ast.walk(tree):
        if isinstance(node, (ast.Module, ast.ClassDef, ast.FunctionDef, ast.AsyncFunctionDef)):
            body = node.body
            if body and isinstance(body[0], ast.Expr) and isinstance(body[0].value, ast.Constant):
                docstrings.add(id(body[0].value))
    found = []
    for node in ast.walk(tree):
        if (isinstance(node, ast.Constant) and isinstance(node.value, str)
                and id(node) not in docstrings):
            found += [(node.lineno, what) for what, test in FORBIDDEN if test(node.value)]
    return sorted(found)


class SuitesLeaveWineToTheHost(unittest.TestCase):
    def test_the_scan_finds_each_way_and_passes_what_only_talks_of_wine(self):
        source = '''"""Runs under Wine: "wine" and Z:\\\\ in a docstring are words."""
import subprocess
subprocess.run(["wine", "cmd"])  # "wine" in a comment
subprocess.run(["wineserver", "-k"])
env = {"WINEPREFIX": "/p"}
env["WINEPATH"] = x
path = "Z:" + x.replace("/", "\\\\")
shown = f"Z:\\\\{x}"
fine = ("C:\\\\Program Files", "under Wine ", "winecfg is not run", "XYZ:1")
run = subprocess.run("wineboot -i", shell=True)
'''
        self.assertEqual(findings(source, "sample.py"), [
            (3, "starts Wine"), (4, "starts Wine"), (5, "sets Wine's variables"),
            (6, "sets Wine's variables"), (7, "builds a Z: path"), (8, "builds a Z: path"),
            (10, "starts Wine")])

    def test_no_suite_starts_wine_sets_its_variables_or_builds_a_z_path(self):
        # This file names them to find them; windows_host is where they belong.
        mine = {"windows_host.py", os.path.basename(__file__)}
        faults = []
        for name in sorted(os.listdir(HERE)):
            if name.endswith(".py") and name not in mine:
                with open(os.path.join(HERE, name), encoding="utf-8") as f:
                    faults += [f"{name}:{line}: {what}" for line, what in findings(f.read(), name)]
        self.assertEqual(faults, [], "leave these to windows_host:\n" + "\n".join(faults))


@unittest.skipUnless(UNDER_WINE, "real starts under Wine; natively the suites are the starts")
@unittest.skipUnless(os.path.exists(os.path.join(STANDINS, "hold_open.exe")),
                     "the windows preset with its stand-ins is not built")
class StartsUnderWine(unittest.TestCase):
    """A stand-in in a Cyrillic folder, started both ways, and ended."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="posebridge-windows-host-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def folder(self, name):
        path = os.path.join(self.tmp, name)
        os.makedirs(path)
        return path

    def test_a_program_gets_its_cyrillic_arguments_both_ways_and_is_ended(self):
        plain = self.folder("Пример")
        held = os.path.join(plain, "файл.txt")
        open(held, "w").close()
        args = [HOST.windows_path(held), HOST.windows_path(os.path.join(self.tmp, "never"))]
        cases = [
            # Started by Wine itself, which quotes the path for Windows.
            ("a folder with blanks", self.folder("Папка с пробелом"), None),
            ("through cmd, which sets APPDATA", plain, {"APPDATA": HOST.windows_path(plain)}),
        ]
        for what, folder, windows_env in cases:
            with self.subTest(what):
                holder = shutil.copy(os.path.join(STANDINS, "hold_open.exe"), folder)
                proc = HOST.start(holder, args, windows_env=windows_env, cwd=self.tmp,
                                  stdout=subprocess.PIPE)
                try:
                    self.assertEqual(proc.stdout.readline(), b"held\n")
                    self.assertIsNone(proc.poll())
                finally:
                    HOST.end(proc, "hold_open.exe")
                    proc.stdout.close()
                self.assertEqual(list(HOST._wine_pids("hold_open.exe")), [],
                                 "the Windows process outlived its end")

    def test_the_browser_stand_in_writes_the_address_it_was_given(self):
        stand_in = os.path.join(STANDINS, "browser_cmd.exe")
        if not os.path.exists(stand_in):
            self.skipTest("the windows preset with its browser stand-in is not built")
        folder = self.folder("bin")
        cmd = shutil.copy(stand_in, os.path.join(folder, "cmd.exe"))
        done = HOST.run(cmd, ["/c", "start", "http://localhost:8000/auth.html"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(HOST.run(cmd, ["/c", "dir"]).returncode, 2)
        with open(os.path.join(folder, "browser.log")) as f:
            self.assertEqual(f.read(), "http://localhost:8000/auth.html\n")


if __name__ == "__main__":
    unittest.main()
