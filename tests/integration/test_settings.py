"""/settings over the wire: the access rules it shares with every route, the
form's size, and saves that overlap an open file dialog. Also where the
stand-in dialog is told to start."""

import json
import os
import shutil
import tempfile
import threading
import unittest
from urllib.parse import urlencode

from harness import Posebridge
from test_config import Zenity, chooses

FORM = {"Content-Type": "application/x-www-form-urlencoded"}
# Lines that any rewrite would drop: a refusal that wrote anything shows.
BY_HAND = b"host=pc\r\n\r\n# note\nodd=a=b\nport=4242\nextra=1\n"


class SettingsOverTheWire(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="posebridge-settings-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def read(self, pb):
        with open(pb.config_file, "rb") as f:
            return f.read()

    def test_refusals_leave_the_file(self):
        with Posebridge() as pb:
            pb.write_config(BY_HAND)
            refused = [
                ("a foreign Host", {"host": "evil.example:8000"}, {}, b"port=4343", 403),
                ("another site's page", {}, {**FORM, "Sec-Fetch-Site": "cross-site"}, b"port=4343", 403),
                ("another origin", {}, {**FORM, "Origin": "http://evil.example"}, b"port=4343", 403),
                ("no form", {}, {"Content-Type": "text/plain"}, b"port=4343", 415),
                ("an over-long form", {}, FORM, b"port=4343&x=" + b"x" * 5000, 413),
                ("a refused port", {}, FORM, b"port=65536", 400),
                ("a line of its own", {}, FORM, b"host=pc%0Aport%3D1", 400),
            ]
            for what, kw, headers, body, status in refused:
                reply = pb.post("/settings", headers=headers, body=body, **kw)
                self.assertEqual(reply.status, status, what)
                self.assertEqual(self.read(pb), BY_HAND, what)
            self.assertEqual(sorted(os.listdir(os.path.dirname(pb.config_file))), ["config.cfg"])

            reply = pb.request("HEAD", "/settings")
            self.assertEqual((reply.status, reply.body), (200, b""))
            self.assertEqual(reply.header("Cache-Control"), "no-store")
            self.assertEqual(reply.header("Content-Type"), "application/json")
            reply = pb.request("DELETE", "/settings")
            self.assertEqual((reply.status, reply.header("Allow")), (405, "GET, HEAD, POST"))

    def test_hosts_that_no_start_could_use_are_refused_with_what_to_do(self):
        other = "Invalid host: use plain letters, digits, hyphens and dots, or an IP address"
        invisible = "Invalid host: it holds an invisible character"
        refused = [
            ("pc:4242", "Invalid host: put the port in the Port field"),
            ("http://pc", "Invalid host: type the PC's name or IP address, without http://"),
            ("pc\u200b", invisible),
            ("\ufeffpc", invisible),
            ("игра.рф", other),
            ("1234", other),
            ("127.1", other),
            ("-pc", other),
        ]
        with Posebridge() as pb:
            pb.write_config(BY_HAND)
            for host, text in refused:
                reply = pb.post("/settings", headers=FORM, body=urlencode({"host": host}))
                self.assertEqual((reply.status, reply.text), (400, text + "\n"), ascii(host))
                self.assertEqual(self.read(pb), BY_HAND, ascii(host))
            # Stored as written: the start brackets a bare IPv6 address.
            for host in ("fe80::1%12", "my_pc", "::1", "[::1]"):
                reply = pb.post("/settings", headers=FORM, body=urlencode({"host": host}))
                self.assertEqual(reply.status, 200, host)
                self.assertEqual(json.loads(reply.text)["host"], host)
                with open(pb.config_file) as f:
                    self.assertIn(f"host={host}\n", f.read() + "\n")

    def test_switches_and_language_set_and_removed_give_the_default_file_back(self):
        with Posebridge() as pb:
            self.assertEqual(pb.post("/create-config").status, 200)
            default = self.read(pb)
            self.assertEqual(len(default), 144)
            settings = json.loads(pb.get("/settings").text)
            self.assertEqual([settings[k] for k in ("autostart", "keepRunning", "language")],
                             [False, False, "ru"])

            reply = pb.post("/settings", headers=FORM, body="keep_running=1&language=en&autostart=1")
            self.assertEqual(reply.status, 200, reply.body)
            settings = json.loads(reply.text)
            self.assertEqual([settings[k] for k in ("autostart", "keepRunning", "language")],
                             [True, True, "en"])
            self.assertEqual(self.read(pb), default + b"\nautostart=1\nkeep_running=1\nlanguage=en")
            for body, text in [("autostart=yes", "Invalid autostart: it must be 1 or 0\n"),
                               ("keep_running=", "Invalid keep_running: it must be 1 or 0\n"),
                               ("language=de", "Invalid language: it must be ru or en\n")]:
                reply = pb.post("/settings", headers=FORM, body=body)
                self.assertEqual((reply.status, reply.text), (400, text), body)
                self.assertEqual(self.read(pb), default + b"\nautostart=1\nkeep_running=1\nlanguage=en")

            for body in ("autostart=0", "keep_running=0", "language=ru"):
                self.assertEqual(pb.post("/settings", headers=FORM, body=body).status, 200, body)
            self.assertEqual(self.read(pb), default)
            settings = json.loads(pb.get("/settings").text)
            self.assertEqual([settings[k] for k in ("autostart", "keepRunning", "language")],
                             [False, False, "ru"])

    def test_saves_while_a_dialog_is_open_lose_nothing(self):
        # The dialog answers only once both saves are through: a save must
        # not wait for it, and its rewrite must not undo them.
        saved = os.path.join(self.tmp, "saved")
        body = (f'i=0; while [ ! -e "{saved}" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n'
                + chooses("/new/opentrack"))
        zenity = Zenity(self.tmp, body)
        with Posebridge(path_dirs=[zenity.folder]) as pb:
            pb.write_config(BY_HAND)
            selected = {}
            thread = threading.Thread(target=lambda: selected.update(
                reply=pb.get("/select-file?type=opentrack", timeout=20).text))
            thread.start()
            replies = []
            savers = [threading.Thread(target=lambda b=b: replies.append(
                pb.post("/settings", headers=FORM, body=b, timeout=5).status))
                for b in (b"host=other-pc", b"port=4343")]
            for t in savers:
                t.start()
            for t in savers:
                t.join()
            open(saved, "w").close()
            thread.join()
            self.assertEqual(replies, [200, 200])
            self.assertEqual(selected["reply"], "Selected file: /new/opentrack")
            settings = json.loads(pb.get("/settings").text)
            self.assertEqual(
                [settings[k] for k in ("host", "port", "opentrackPath", "trackirPath")],
                ["other-pc", "4343", "/new/opentrack", ""])
            self.assertIn(b"extra=1", self.read(pb))

    def test_the_dialog_starts_in_the_stored_folder_as_one_argument(self):
        # A folder name that reads like options stays inside --filename.
        folder = os.path.join(self.tmp, "-x --save --title Evil")
        os.makedirs(folder)
        zenity = Zenity(self.tmp, "exit 1\n")
        with Posebridge(path_dirs=[zenity.folder]) as pb:
            pb.write_config(f"opentrack_path={folder}/opentrack.exe\ntrackir_path={self.tmp}/gone")
            self.assertEqual(pb.get("/select-file?type=opentrack").text, "No file selected")
            self.assertEqual(pb.get("/select-file?type=trackir").text, "No file selected")
        with open(zenity.log) as f:
            args = f.read().split("\n\n")
        self.assertEqual(args[0].splitlines(), [
            "--file-selection", "--title=Select Opentrack Executable", "--file-filter=*.exe",
            f"--filename={folder}/"])
        self.assertEqual(args[1].splitlines(), [
            "--file-selection", "--title=Select TrackIR Executable", "--file-filter=*.exe"])


if __name__ == "__main__":
    unittest.main()
