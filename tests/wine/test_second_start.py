"""The Windows build started a second time under Wine: it hands over to the
program that runs already, and a port held by another program is fatal
with the way out, without the browser."""

import importlib.util
import os
import re
import time
import unittest

from wine_harness import EXE, WinePosebridge, port_lock

# The Linux suite of the same name: its texts and its stand-in for another
# program's server.
_spec = importlib.util.spec_from_file_location(
    "linux_second_start",
    os.path.join(os.path.dirname(__file__), "..", "integration", "test_second_start.py"))
_linux = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_linux)
IN_USE, RUNNING, URL, Stranger = _linux.IN_USE, _linux.RUNNING, _linux.URL, _linux.Stranger


@unittest.skipUnless(os.path.exists(EXE), "the windows preset is not built")
class SecondStartUnderWine(unittest.TestCase):
    def test_hands_over_to_the_running_program_and_ends_with_0(self):
        with WinePosebridge() as first:
            second = WinePosebridge()
            try:
                second.start(wait_ready=False, lock=False)
                self.assertEqual(second.wait(timeout=60), 0, second.stderr.text())
                self.assertEqual(second.stdout.lines, [RUNNING])
                self.assertEqual(second.browser_urls(wait=30), [URL])
            finally:
                second.stop()
            self.assertIsNone(first.proc.poll())
            self.assertEqual(first.get("/keep-alive", timeout=30).status, 200)
            self.assertNotIn(RUNNING, first.stdout.text())

    def test_a_port_held_by_another_program_is_fatal_without_the_browser(self):
        with port_lock():
            stranger = Stranger(b"HTTP/1.1 200 OK\r\nServer: nginx\r\nContent-Length: 0\r\n\r\n")
            pb = WinePosebridge()
            try:
                pb.start(wait_ready=False, lock=False)
                self.assertEqual(pb.wait(timeout=60), 1)
            finally:
                pb.stop()
                stranger.close()
            self.assertEqual(len(pb.stderr.lines), 1, pb.stderr.text())
            self.assertRegex(pb.stderr.lines[0],
                             r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d " + re.escape(IN_USE) +
                             r"listen tcp 127\.0\.0\.1:8000: bind: .+")
            self.assertEqual(pb.stdout.lines, [])
            time.sleep(1)
            self.assertEqual(pb.browser_urls(), [])
            self.assertGreater(stranger.requests, 0)


if __name__ == "__main__":
    unittest.main()
