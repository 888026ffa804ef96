"""The Windows build writes its configuration file into
%APPDATA%\\Posebridge, also when the folder's name is not ASCII."""

import json
import os
import unittest

from windows_host import WindowsPosebridge, windows_path, wine_only

DEFAULT_CONFIG = (
    b"host=localhost\n"
    b"port=4242\n"
    b"trackir_path=C:\\Program Files (x86)\\NaturalPoint\\TrackIR5\n"
    b"opentrack_path=c:\\program files (x86)\\opentrack\\opentrack.exe"
)


class WindowsConfig(unittest.TestCase):
    @staticmethod
    def program(appdata_name):
        # No display: under Wine the file dialog can't open, which reads as
        # a cancel.
        pb = WindowsPosebridge(env={"DISPLAY": None, "WAYLAND_DISPLAY": None})
        pb.appdata = os.path.join(pb.tmp, appdata_name, "AppData", "Roaming")
        os.makedirs(pb.appdata)
        return pb

    def create_in(self, appdata_name):
        with self.program(appdata_name) as pb:
            self.assertEqual(pb.get("/create-config").status, 405)
            self.assertFalse(os.path.exists(pb.config_file))

            reply = pb.post("/create-config")
            expected = windows_path(pb.config_file)
            self.assertEqual(reply.status, 200)
            self.assertEqual(reply.text, "Config file created: " + expected)
            with open(pb.config_file, "rb") as f:
                self.assertEqual(f.read(), DEFAULT_CONFIG)
            pb.stdout.wait_for("[OK] Created default config file: " + expected, timeout=30)

            # An existing file is left as it is.
            pb.write_config(b"host=example")
            self.assertEqual(pb.post("/create-config").text, reply.text)
            with open(pb.config_file, "rb") as f:
                self.assertEqual(f.read(), b"host=example")

    @wine_only("without a display the file dialog fails, which reads as a cancel; on a "
               "desktop it waits for the user")
    def test_a_dialog_that_gives_no_path_leaves_the_file_untouched(self):
        for appdata_name in ("User", "Пользователь Иван"):
            with self.subTest(appdata_name), self.program(appdata_name) as pb:
                pb.write_config(b"host=example")
                reply = pb.get("/select-file?type=trackir", timeout=60)
                self.assertEqual((reply.status, reply.text), (200, "No file selected"))
                with open(pb.config_file, "rb") as f:
                    self.assertEqual(f.read(), b"host=example")

    def test_settings_in_a_cyrillic_folder(self):
        pb = self.program("Пользователь Иван")
        form = {"Content-Type": "application/x-www-form-urlencoded"}
        with pb:
            self.assertEqual(pb.get("/settings").status, 404)
            self.assertEqual(pb.post("/settings", headers=form, body=b"port=4343").status, 404)
            self.assertFalse(os.path.exists(os.path.dirname(pb.config_file)))

            pb.write_config("host=pc\r\nport=4242\r\ntrackir_path=C:\\Игры\\TrackIR5\r\n"
                            "opentrack_path=C:\\Игры\\opentrack.exe\r\n")
            reply = pb.get("/settings")
            self.assertEqual(reply.status, 200)
            self.assertEqual(json.loads(reply.text), {
                "host": "pc", "port": "4242", "trackirPath": "C:\\Игры\\TrackIR5",
                "opentrackPath": "C:\\Игры\\opentrack.exe",
                "autostart": False, "keepRunning": False, "language": "ru",
                "configFile": windows_path(pb.config_file)})

            with open(pb.config_file, "rb") as f:
                before = f.read()
            # A host name outside plain ASCII is refused before anything is written.
            reply = pb.post("/settings", headers=form, body="host=игровой-пк&port=4343".encode())
            self.assertEqual(reply.status, 400, reply.text)
            with open(pb.config_file, "rb") as f:
                self.assertEqual(f.read(), before)

            reply = pb.post("/settings", headers=form, body=b"host=gaming-pc&port=4343")
            self.assertEqual(reply.status, 200, reply.text)
            self.assertEqual((json.loads(reply.text)["host"], json.loads(reply.text)["port"]), ("gaming-pc", "4343"))
            with open(pb.config_file, "rb") as f:
                self.assertEqual(sorted(f.read().decode("utf-8").split("\n")), [
                    "host=gaming-pc", "opentrack_path=C:\\Игры\\opentrack.exe", "port=4343",
                    "trackir_path=C:\\Игры\\TrackIR5"])

    def test_default_file_in_an_ascii_folder(self):
        self.create_in("User")

    def test_default_file_in_a_cyrillic_folder(self):
        self.create_in("Пользователь Иван")


if __name__ == "__main__":
    unittest.main()
