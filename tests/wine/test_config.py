"""The Windows build under Wine writes its configuration file into
%APPDATA%\\Posebridge, also when the folder's name is not ASCII."""

import os
import unittest

from wine_harness import WinePosebridge, windows_path

DEFAULT_CONFIG = (
    b"host=localhost\n"
    b"port=4242\n"
    b"trackir_path=C:\\Program Files (x86)\\NaturalPoint\\TrackIR5\n"
    b"opentrack_path=c:\\program files (x86)\\opentrack\\opentrack.exe"
)


class WindowsConfig(unittest.TestCase):
    def create_in(self, appdata_name):
        # No display: the file dialog can't open, which reads as a cancel.
        pb = WinePosebridge(env={"DISPLAY": None, "WAYLAND_DISPLAY": None})
        pb.appdata = os.path.join(pb.tmp, appdata_name, "AppData", "Roaming")
        os.makedirs(pb.appdata)
        with pb:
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

            # A dialog that gives no path leaves the file untouched.
            reply = pb.get("/select-file?type=trackir", timeout=60)
            self.assertEqual((reply.status, reply.text), (200, "No file selected"))
            with open(pb.config_file, "rb") as f:
                self.assertEqual(f.read(), b"host=example")

    def test_default_file_in_an_ascii_folder(self):
        self.create_in("User")

    def test_default_file_in_a_cyrillic_folder(self):
        self.create_in("Пользователь Иван")


if __name__ == "__main__":
    unittest.main()
