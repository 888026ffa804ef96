"""The Windows build started a second time: it hands over to the program
that runs already, a port held by another program is fatal with the way
out, without the browser, as is a port that Windows keeps for itself, and
a first program that only waits for Enter under its fatal message is no
running program."""

import http.client
import os
import re
import shutil
import tempfile
import time
import unittest

from test_console import FATAL_PROMPT, PtyRun
from windows_host import (EXE, HOST, WindowsPosebridge, integration_suite, port_in_use, port_lock,
                          windows_only, wine_only)

# The Linux suite of the same name: its texts and its stand-in for another
# program's server.
_linux = integration_suite("test_second_start")
IN_USE, RUNNING, URL, Stranger = _linux.IN_USE, _linux.RUNNING, _linux.URL, _linux.Stranger
# The way out that the program gives for a port that Windows keeps.
RESERVED = ("Windows reserves port 8000 (for Hyper-V, WSL or Docker), so Posebridge cannot "
            "listen on it. To see the reserved ranges, run in a Command Prompt: netsh interface "
            "ipv4 show excludedportrange protocol=tcp")


@unittest.skipUnless(os.path.exists(EXE), "the windows preset is not built")
class SecondStart(unittest.TestCase):
    def test_hands_over_to_the_running_program_and_ends_with_0(self):
        with WindowsPosebridge() as first:
            second = WindowsPosebridge()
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
            pb = WindowsPosebridge()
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

    @windows_only("the excludedportrange message needs a port that Windows really keeps")
    def test_a_port_that_windows_keeps_is_fatal_with_the_way_to_see_the_ranges(self):
        with port_lock(), HOST.reserved_port(8000):
            pb = WindowsPosebridge()
            try:
                pb.start(wait_ready=False, lock=False)
                self.assertEqual(pb.wait(timeout=60), 1)
            finally:
                pb.stop()
        self.assertEqual(len(pb.stderr.lines), 1, pb.stderr.text())
        self.assertRegex(pb.stderr.lines[0],
                         r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d " + re.escape(RESERVED) +
                         r" listen tcp 127\.0\.0\.1:8000: bind: .+")
        self.assertEqual(pb.stdout.lines, [])
        self.assertEqual(pb.browser_urls(), [])


@wine_only("a pseudo-terminal is the console of its own that a double-click gives")
@unittest.skipUnless(os.path.exists(EXE), "the windows preset is not built")
class AfterAFatalMessageThatHoldsItsWindow(unittest.TestCase):
    """A double-clicked program has a console of its own, and its fatal
    message waits there for Enter. Meanwhile it must not pass for a running
    Posebridge: a second start would open its page, whose buttons do
    nothing, and the pages already open would never learn that it is gone.

    The program is started by Wine on a terminal of its own, so it gets
    Wine's own APPDATA; its config.cfg there is a folder, which no request
    can read: the fatal message of a request that reads it."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="posebridge-wine-held-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        folder = os.path.join(HOST.default_appdata(), "Posebridge")
        if os.path.exists(folder):
            self.skipTest(f"{folder} belongs to another run")
        os.makedirs(os.path.join(folder, "config.cfg"))
        self.addCleanup(shutil.rmtree, folder, True)

    def test_it_frees_port_8000_and_drops_the_pages_connections_and_a_second_start_serves(self):
        with port_lock():
            first = PtyRun(self.tmp, EXE)
            self.addCleanup(first.close)
            first.wait_for_output(b"Press 'Enter' to Exit application...")
            # The page's connection: kept alive between its pings.
            page = http.client.HTTPConnection("127.0.0.1", 8000, timeout=30)
            self.addCleanup(page.close)
            page.request("GET", "/keep-alive")
            self.assertEqual(page.getresponse().read(), b"")
            reader = http.client.HTTPConnection("127.0.0.1", 8000, timeout=30)
            self.addCleanup(reader.close)
            reader.request("POST", "/launch-opentrack")
            with self.assertRaises((ConnectionError, http.client.HTTPException)):
                reader.getresponse()
            first.wait_for_output(FATAL_PROMPT)
            self.assertIn(b"Error opening config file: ", first.output)

            # Once the prompt shows, the port is free and the page's
            # connection is gone.
            self.assertFalse(port_in_use())
            with self.assertRaises((ConnectionError, http.client.HTTPException)):
                page.request("GET", "/keep-alive")
                page.getresponse()

            second = WindowsPosebridge()
            try:
                second.start(wait_ready=False, lock=False)
                second.wait_ready(timeout=60)
                self.assertEqual(second.get("/keep-alive").status, 200)
                self.assertNotIn(RUNNING, second.stdout.lines)
                self.assertIsNone(first.proc.poll(), "the first program no longer waits")
                # Ends by its own console line: stopping it would end every
                # posebridge.exe of the prefix, the first one too.
                second.send_line("")
                self.assertEqual(second.wait(timeout=60), 0)
            finally:
                second.stop()
                shutil.rmtree(second.tmp, ignore_errors=True)
            self.assertIsNone(first.proc.poll())
            first.type_enter()
            self.assertEqual(first.proc.wait(timeout=60), 1)


if __name__ == "__main__":
    unittest.main()
