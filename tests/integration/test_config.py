"""The configuration routes against the real binary: "/create-config" and
"/select-file" with a stand-in zenity as the file dialog."""

import os
import re
import shlex
import shutil
import tempfile
import time
import unittest

import harness
from harness import Posebridge, write_script

DEFAULT_CONFIG = (
    b"host=localhost\n"
    b"port=4242\n"
    b"trackir_path=C:\\Program Files (x86)\\NaturalPoint\\TrackIR5\n"
    b"opentrack_path=c:\\program files (x86)\\opentrack\\opentrack.exe"
)
LOG_LINE = r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d "


def parse(data):
    """The file as ReadConfig sees it: lines with exactly one "="."""
    pairs = {}
    for line in data.decode().split("\n"):
        if line.count("=") == 1:
            key, value = line.split("=")
            pairs[key] = value
    return pairs


class Zenity:
    """A stand-in zenity in a folder of its own: logs its arguments, one per
    line with a blank line after each run, then runs `body`."""

    def __init__(self, root, body):
        self.folder = os.path.join(root, "zenity-bin")
        os.makedirs(self.folder, exist_ok=True)
        self.log = os.path.join(root, "zenity.log")
        write_script(self.folder, "zenity",
                     f'for a in "$@"; do echo "$a" >> "{self.log}"; done\n'
                     f'echo >> "{self.log}"\n' + body)

    def runs(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [run.splitlines() for run in f.read().split("\n\n") if run]


def chooses(path):
    return f"printf '%s\\n' {shlex.quote(path)}\n"


class ConfigRoutes(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="posebridge-config-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_with(self, zenity_body, **kw):
        self.zenity = Zenity(self.tmp, zenity_body)
        return Posebridge(path_dirs=[self.zenity.folder], **kw)

    def read(self, pb):
        with open(pb.config_file, "rb") as f:
            return f.read()

    def test_create_config_only_on_post(self):
        with Posebridge() as pb:
            reply = pb.get("/create-config")
            self.assertEqual(reply.status, 405)
            self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")
            self.assertEqual(reply.header("X-Content-Type-Options"), "nosniff")
            self.assertEqual(reply.body, b"Only POST method is allowed\n")
            self.assertEqual(pb.request("post", "/create-config").status, 405)
            self.assertFalse(os.path.exists(os.path.dirname(pb.config_file)))

            reply = pb.post("/create-config")
            self.assertEqual(reply.status, 200)
            self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")
            self.assertEqual(reply.text, "Config file created: " + pb.config_file)
            self.assertEqual(self.read(pb), DEFAULT_CONFIG)
            pb.stdout.wait_for("[OK] Created default config file: " + pb.config_file)

            # A second POST answers the same and leaves the file alone.
            pb.write_config("host=example")
            self.assertEqual(pb.post("/create-config").text, reply.text)
            self.assertEqual(self.read(pb), b"host=example")
            created = [l for l in pb.stdout.lines if "Created default config file" in l]
            self.assertEqual(len(created), 1)

    def test_config_folder_falls_back_to_home(self):
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        with Posebridge(env={"XDG_CONFIG_HOME": None, "HOME": home}) as pb:
            expected = os.path.join(home, ".config", "Posebridge", "config.cfg")
            self.assertEqual(pb.post("/create-config").text, "Config file created: " + expected)
            with open(expected, "rb") as f:
                self.assertEqual(f.read(), DEFAULT_CONFIG)

    def test_no_config_folder_ends_the_program(self):
        with Posebridge(env={"XDG_CONFIG_HOME": None, "HOME": None}) as pb:
            # Not at its start: what it asks of the file by itself once the
            # browser is open (autostart) takes a missing folder as no file.
            self.assertEqual(pb.browser_urls(wait=10), ["http://localhost:8000/auth.html"])
            time.sleep(0.5)
            self.assertIsNone(pb.proc.poll(), pb.stderr.text())
            self.assertEqual(pb.get("/keep-alive").status, 200)
            # The first request that needs the folder ends it.
            with self.assertRaises(Exception):
                pb.post("/create-config", timeout=5)
            self.assertEqual(pb.wait(), 1)
            pb.stderr.wait_for(lambda line: re.match(
                LOG_LINE + r"Unable to find user config dir:neither \$XDG_CONFIG_HOME nor "
                r"\$HOME is defined$", line))

    def test_selections_store_their_keys(self):
        chosen = "/opt/NaturalPoint/TrackIR5/TrackIR5.exe"
        with self.run_with(chooses(chosen)) as pb:
            pb.write_config("host=h\n\nodd=a=b\r\nport=1\nport=2\n" + "trackir_path=old")
            reply = pb.get("/select-file?type=trackir")
            self.assertEqual(reply.status, 200)
            self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")
            self.assertEqual(reply.text, "Selected file: " + chosen)
            self.assertEqual(self.zenity.runs(), [[
                "--file-selection", "--title=Select TrackIR Executable", "--file-filter=*.exe"]])
            data = self.read(pb)
            self.assertEqual(parse(data), {"host": "h", "port": "2",
                                           "trackir_path": "/opt/NaturalPoint/TrackIR5"})
            self.assertEqual(sorted(data.split(b"\n")),
                             [b"host=h", b"port=2", b"trackir_path=/opt/NaturalPoint/TrackIR5"])

            # The first "type" counts; opentrack keeps the path whole.
            reply = pb.post("/select-file?type=opentrack&type=trackir", body="ignored")
            self.assertEqual(reply.text, "Selected file: " + chosen)
            self.assertEqual(self.zenity.runs()[1][1], "--title=Select Opentrack Executable")
            self.assertEqual(parse(self.read(pb))["opentrack_path"], chosen)

    def test_trackir_path_rule(self):
        cases = [
            ("/games/TIR/trackir5.exe", "/games/TIR/trackir5.exe"),  # case matters
            ("/games/TIR//TrackIR5.exe", "/games/TIR"),
            ("/games/Пример папки/TrackIR5.exe", "/games/Пример папки"),
        ]
        choice = os.path.join(self.tmp, "choice")
        with self.run_with(f'cat "{choice}"; echo\n') as pb:
            pb.write_config(DEFAULT_CONFIG)
            for path, stored in cases:
                with open(choice, "w") as f:
                    f.write(path)
                self.assertEqual(pb.get("/select-file?type=trackir").text, "Selected file: " + path)
                self.assertEqual(parse(self.read(pb))["trackir_path"], stored)

    def test_invalid_type_opens_no_dialog(self):
        with self.run_with(chooses("/x/TrackIR5.exe")) as pb:
            pb.write_config("host=h")
            for query in ["", "?type=", "?type=TrackIR", "?type=OPENTRACK", "?kind=trackir"]:
                reply = pb.get("/select-file" + query)
                self.assertEqual((reply.status, reply.text), (200, "Invalid file type specified"))
            self.assertEqual(self.zenity.runs(), [])
            self.assertEqual(self.read(pb), b"host=h")

    def test_cancel_and_failures_leave_the_file(self):
        before = b"host=h\r\n\r\nodd=a=b\nport=1\nport=2\n"
        outcome = os.path.join(self.tmp, "outcome")
        with self.run_with(f'. "{outcome}"\n') as pb:
            pb.write_config(before)
            for script, text in [
                ("exit 1\n", "No file selected"),
                ("printf '\\n'\n", "No file selected"),
                ("echo 'no display' >&2; exit 5\n",
                 "File selection cancelled or failed: zenity ended with status 5"),
            ]:
                with open(outcome, "w") as f:
                    f.write(script)
                reply = pb.get("/select-file?type=opentrack")
                self.assertEqual((reply.status, reply.text), (200, text))
                self.assertEqual(self.read(pb), before)
            self.assertEqual(len(self.zenity.runs()), 3)

    def test_missing_zenity_is_reported(self):
        pb = Posebridge()
        pb.extra_env["PATH"] = pb.bin_dir  # the xdg-open stand-in, and no zenity
        with pb:
            pb.write_config(DEFAULT_CONFIG)
            reply = pb.get("/select-file?type=trackir")
            self.assertEqual(reply.status, 200)
            self.assertTrue(reply.text.startswith("File selection cancelled or failed: "),
                            reply.text)
            self.assertIn("zenity", reply.text)
            self.assertEqual(self.read(pb), DEFAULT_CONFIG)

    def test_selection_without_a_file_ends_the_program(self):
        with self.run_with(chooses("/opt/opentrack")) as pb:
            with self.assertRaises(Exception):
                pb.get("/select-file?type=opentrack", timeout=5)
            self.assertEqual(pb.wait(), 1)
            pb.stderr.wait_for(lambda line: re.match(
                LOG_LINE + r"open .*/Posebridge/config\.cfg: No such file or directory$", line))

    def test_failed_rewrite_keeps_the_old_file(self):
        # The program runs with a cap of 512 bytes on the files it writes
        # (and SIGXFSZ ignored, as the shell passes it on), so a long path
        # can't be written.
        wrapper = write_script(self.tmp, "capped",
                               f"trap '' XFSZ\nulimit -f 1\nexec {shlex.quote(harness.BIN)}\n")
        long_path = "/opt/" + "o" * 1000 + "/opentrack"
        saved, harness.BIN = harness.BIN, wrapper
        try:
            with self.run_with(chooses(long_path)) as pb:
                pb.write_config(DEFAULT_CONFIG)
                reply = pb.get("/select-file?type=opentrack")
                self.assertEqual(reply.status, 200)
                self.assertTrue(reply.text.startswith("Failed to update config file: write "),
                                reply.text)
                self.assertEqual(self.read(pb), DEFAULT_CONFIG)
                self.assertEqual(os.listdir(os.path.dirname(pb.config_file)), ["config.cfg"])
        finally:
            harness.BIN = saved

    def test_overlapping_selections_keep_both(self):
        # Each dialog stays open until the other one is open too, then
        # answers by its title.
        marks = os.path.join(self.tmp, "marks")
        os.makedirs(marks)
        body = (f'touch "{marks}/$$"\n'
                'i=0\n'
                f'while [ "$(ls "{marks}" | wc -l)" -lt 2 ] && [ $i -lt 200 ]; do\n'
                '  sleep 0.05; i=$((i+1))\n'
                'done\n'
                'case "$2" in\n'
                '  *TrackIR*) echo /both/TrackIR5.exe ;;\n'
                '  *) echo /both/opentrack ;;\n'
                'esac\n')
        import threading
        with self.run_with(body) as pb:
            pb.write_config(DEFAULT_CONFIG)
            replies = {}

            def select(kind):
                replies[kind] = pb.get("/select-file?type=" + kind, timeout=20).text

            threads = [threading.Thread(target=select, args=(k,)) for k in ("trackir", "opentrack")]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            self.assertEqual(replies, {"trackir": "Selected file: /both/TrackIR5.exe",
                                       "opentrack": "Selected file: /both/opentrack"})
            config = parse(self.read(pb))
            self.assertEqual(config["trackir_path"], "/both")
            self.assertEqual(config["opentrack_path"], "/both/opentrack")
            self.assertEqual(config["host"], "localhost")


if __name__ == "__main__":
    unittest.main()
