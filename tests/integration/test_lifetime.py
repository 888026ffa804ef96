"""How the program starts and every way it ends, against the real binary."""

import os
import re
import socket
import time
import unittest

from harness import ADDRESS_LINE, PROMPT, Posebridge, port_in_use, port_lock
from test_bridge import EXPECTED, RAW, RUN, SIM, STOP, Receiver, TrackIR5

HELD = "[Info] The page is closed: Posebridge keeps running until Enter is pressed here"
WATCHDOG = "No keep-alive signal received, exiting..."
LOG_LINE = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ")
URL = "http://localhost:8000/auth.html"


class StartUp(unittest.TestCase):
    def test_address_within_a_second_then_the_prompt_and_the_browser_gets_the_page(self):
        pb = Posebridge()
        try:
            pb.start(wait_ready=False)
            pb.stdout.wait_for(ADDRESS_LINE, timeout=1.0)
            self.assertLess(time.monotonic() - pb.started_at, 1.0)
            # Written once the listener listens: never a dead address.
            self.assertTrue(port_in_use())
            pb.stdout.wait_for(PROMPT)
            self.assertEqual(pb.stdout.lines[:2], [ADDRESS_LINE, PROMPT])
            # The browser is started, not waited for: give it a moment.
            deadline = time.monotonic() + 10
            while not os.path.exists(pb.browser_log) and time.monotonic() < deadline:
                time.sleep(0.05)
            with open(pb.browser_log) as f:
                self.assertEqual(f.read().strip(), URL)
            # Every route is registered before the browser opens.
            self.assertEqual(pb.get("/keep-alive").status, 200)
            self.assertEqual(pb.get("/auth.html").status, 200)
        finally:
            pb.stop()

    def test_a_browser_that_cannot_start_is_fatal(self):
        pb = Posebridge()
        os.remove(os.path.join(pb.bin_dir, "xdg-open"))
        pb.extra_env["PATH"] = pb.bin_dir  # nowhere else to find xdg-open
        try:
            pb.start(wait_ready=False)
            self.assertEqual(pb.wait(), 1)
            line = pb.stderr.wait_for("Failed to open browser: ")
            self.assertRegex(line, LOG_LINE)
            # The address came before the browser was tried: the one way to
            # the page when no browser opens.
            self.assertEqual(pb.stdout.lines, [ADDRESS_LINE])
        finally:
            pb.stop()


class Endings(unittest.TestCase):
    def test_console_line_end_of_input_and_typed_text_end_with_status_zero(self):
        for name, finish in [
            ("empty line", lambda pb: pb.send_line("")),
            ("typed text", lambda pb: pb.send_line("bye")),
            ("end of input", lambda pb: pb.close_stdin()),
        ]:
            with self.subTest(name), Posebridge() as pb:
                finish(pb)
                self.assertEqual(pb.wait(), 0)
                self.assertEqual(pb.stdout.lines, [ADDRESS_LINE, PROMPT])
                self.assertEqual(pb.stderr.lines, [])

    def test_input_already_at_its_end_ends_right_after_the_prompt(self):
        pb = Posebridge(stdin_open=False)
        try:
            pb.start(wait_ready=False)
            self.assertEqual(pb.wait(), 0)
            self.assertEqual(pb.stdout.lines, [ADDRESS_LINE, PROMPT])
        finally:
            pb.stop()

    def test_exit_route_redirects_serves_the_exit_page_then_ends(self):
        with Posebridge() as pb:
            reply = pb.post("/exit")
            posted = time.monotonic()
            self.assertEqual(reply.status, 303)
            self.assertEqual(reply.header("Location"), "/exit.html")
            self.assertEqual(reply.body, b"")
            self.assertIsNone(reply.header("Content-Type"))
            # A second exit within the second is accepted too.
            self.assertEqual(pb.post("/exit").status, 303)
            # The exit page and its style sheet still come within the second.
            self.assertEqual(pb.get("/exit.html").status, 200)
            self.assertEqual(pb.get("/style.css").status, 200)
            self.assertEqual(pb.wait(), 0)
            self.assertGreaterEqual(time.monotonic() - posted, 0.9)
            self.assertEqual(pb.stdout.lines.count("Exit command received"), 2)

    def test_options_and_wrong_methods_leave_the_process_running(self):
        with Posebridge() as pb:
            reply = pb.request("OPTIONS", "/exit")
            self.assertEqual(reply.status, 200)
            self.assertEqual(reply.header("Access-Control-Allow-Origin"), "*")
            self.assertEqual(reply.header("Access-Control-Allow-Methods"), "POST, OPTIONS")
            self.assertEqual(reply.header("Access-Control-Allow-Headers"), "Content-Type")
            self.assertEqual(reply.body, b"")
            for method in ["GET", "post", "PUT"]:
                reply = pb.request(method, "/exit")
                self.assertEqual(reply.status, 405, method)
                self.assertEqual(reply.body, b"Invalid request method\n")
                self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")
            head = pb.request("HEAD", "/exit")
            self.assertEqual((head.status, head.body), (405, b""))
            time.sleep(1.5)
            self.assertIsNone(pb.proc.poll())
            self.assertNotIn("Exit command received", pb.stdout.text())

    def test_port_already_taken_is_fatal(self):
        pb = Posebridge()
        with port_lock(), socket.socket() as taken:
            taken.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            taken.bind(("127.0.0.1", 8000))
            taken.listen()
            try:
                pb.start(wait_ready=False, lock=False)
                self.assertEqual(pb.wait(timeout=15), 1)
            finally:
                pb.stop()
        self.assertEqual(len(pb.stderr.lines), 1, pb.stderr.text())
        self.assertRegex(pb.stderr.lines[0], LOG_LINE.pattern +
                         r"Port 8000 is in use by another program\. .*listen tcp .*8000")
        # No address that leads nowhere, and on Linux no wait for a line.
        self.assertEqual(pb.stdout.lines, [])


class KeepAlive(unittest.TestCase):
    def test_watchdog_ends_the_process_thirty_seconds_after_the_last_ping(self):
        with Posebridge() as pb:
            time.sleep(20)
            self.assertEqual(pb.get("/keep-alive").status, 200)
            time.sleep(20)
            # 40 s after start: alive only because of the ping at 20 s.
            reply = pb.request("POST", "/keep-alive", body="x")
            last_ping = time.monotonic()
            self.assertEqual((reply.status, reply.body), (200, b""))
            self.assertIsNone(reply.header("Content-Type"))
            self.assertEqual(pb.wait(timeout=45), 0)
            self.assertGreaterEqual(time.monotonic() - last_ping, 29.5)
            self.assertEqual(pb.stdout.lines,
                             [ADDRESS_LINE, PROMPT, "No keep-alive signal received, exiting..."])


class KeepRunning(unittest.TestCase):
    """keep_running=1: a run holds the program up once its page has gone.
    Without the key, KeepAlive's test above stands as it always did."""

    def test_a_run_outlives_its_page_until_30_s_after_the_stop(self):
        receiver = Receiver()
        self.addCleanup(receiver.close)
        pb = Posebridge(env={"NPSIM_RAW": RAW, "NPSIM_LOG": None, "NPSIM_FAIL": None,
                             "NPSIM_STAMPS": None})
        pb.write_config(f"host=127.0.0.1\nport={receiver.port}\ntrackir_path={SIM}\n"
                        "opentrack_path=\nkeep_running=1")
        with pb, TrackIR5():
            self.assertEqual(pb.post(RUN, timeout=30).status, 200)
            self.assertEqual(pb.get("/keep-alive").status, 200)
            last_ping = time.monotonic()

            # The line comes once the 30 s of quiet are over, and once only.
            pb.stdout.wait_for(HELD, timeout=45)
            self.assertGreaterEqual(time.monotonic() - last_ping, 29.5)
            time.sleep(max(0.0, last_ping + 60 - time.monotonic()))
            self.assertIsNone(pb.proc.poll(), "ended although the run holds it:\n" + pb.stdout.text())
            # What waited in the socket's buffer is read first; two seconds of
            # reading empty it, and what comes then is sent now.
            read_until = time.monotonic() + 2
            while time.monotonic() < read_until:
                self.assertIsNotNone(receiver.receive(), "no poses 60 s after the last ping")
            self.assertEqual(receiver.receive(), EXPECTED)
            self.assertEqual(pb.stdout.lines.count(HELD), 1, pb.stdout.text())
            self.assertNotIn(WATCHDOG, pb.stdout.text())

            # A page opened again pings and stops the run: the 30 s count
            # from the stop, the later of the two.
            self.assertEqual(pb.get("/keep-alive").status, 200)
            time.sleep(5)
            self.assertEqual(pb.post(STOP).status, 200)
            stopped = time.monotonic()
            self.assertEqual(pb.wait(timeout=45), 0)
            self.assertGreaterEqual(time.monotonic() - stopped, 29.5)
            self.assertEqual(pb.stdout.lines[-1], WATCHDOG)
            self.assertEqual(pb.stdout.lines.count(HELD), 1, pb.stdout.text())


if __name__ == "__main__":
    unittest.main()
