"""The Windows build in a real console under Wine. A pseudo-terminal gives
Wine a console; a host program in that console starts the program, sends it
Ctrl+C or Ctrl+Break when asked and reports its exit code and the console's
code pages before and after it ran.

What Wine can't show: Wine 8 doesn't cut a pending console read short on
Ctrl+C, so the aborted read of Windows (ERROR_OPERATION_ABORTED) is covered
by the console wait's unit test; Wine's default handling ends an interrupted
program with status 0, not STATUS_CONTROL_C_EXIT, so the program's status is
compared with that of a program without any handler of its own, interrupted
the same way; and Wine delivers no Ctrl+Break that GenerateConsoleCtrlEvent
sends to the whole console.

The pseudo-terminal is Linux's side of Wine's console: on a real Windows
these run not at all, and the checklist covers the console there."""

import http.client
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from windows_host import (EXE, HOST, WIN_DIR, port_in_use, port_lock, windows_path, wine_only,
                          write_script)

STANDINS = os.path.join(WIN_DIR, "standins")
CONSOLE_HOST = os.path.join(STANDINS, "console_host.exe")
REPORT = re.compile(r"^exit=0x([0-9A-F]{8}) before=(\d+)/(\d+) after=(\d+)/(\d+)\n$")


class PtyRun:
    """`program` run with `args` by Wine with a pseudo-terminal as its console."""

    def __init__(self, tmp, program, args=()):
        import pty
        self.tmp = tmp
        self.output = b""
        # The program opens the console page; no real browser may come up.
        bin_dir = os.path.join(tmp, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        write_script(bin_dir, "xdg-open", "exit 0\n")
        env = {"PATH": bin_dir + os.pathsep + os.environ.get("PATH", "")}
        self.master, terminal = pty.openpty()
        self.proc = HOST.start(program, args, env=env, cwd=tmp, stdin=terminal, stdout=terminal,
                               stderr=terminal, start_new_session=True)
        os.close(terminal)
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        # What the console shows, cursor movements and all.
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            if not data:
                return
            self.output += data

    def wait_for_output(self, text, timeout=60):
        deadline = time.monotonic() + timeout
        while text not in self.output:
            if time.monotonic() > deadline:
                raise AssertionError(f"{text!r} never shown; got {self.output[-2000:]!r}")
            time.sleep(0.05)

    def type_enter(self):
        os.write(self.master, b"\r")

    def close(self):
        HOST.end_all("posebridge.exe", "hold_open.exe", "console_host.exe")
        HOST.end(self.proc)
        os.close(self.master)


class ConsoleRun(PtyRun):
    """`program` run by the host in a console that it shares with the host
    and cmd. `event` is what the host sends once interrupt() is called: "c",
    "break" or "none"."""

    def __init__(self, tmp, event, program):
        self.trigger = os.path.join(tmp, "interrupt-now")
        self.report_file = os.path.join(tmp, "report.txt")
        command = " ".join([windows_path(CONSOLE_HOST), windows_path(self.trigger), event,
                            windows_path(self.report_file)] + program)
        super().__init__(tmp, "cmd", ["/c", command])

    def interrupt(self):
        open(self.trigger, "w").close()

    def report(self, timeout=60):
        """(exit code, code pages before, code pages after)"""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(self.report_file):
                with open(self.report_file) as f:
                    match = REPORT.match(f.read())
                if match:
                    code, *pages = match.groups()
                    return int(code, 16), (pages[0], pages[1]), (pages[2], pages[3])
            time.sleep(0.1)
        raise AssertionError(f"no report; the console showed {self.output[-2000:]!r}")


@wine_only("a pseudo-terminal is its console")
@unittest.skipUnless(os.path.exists(CONSOLE_HOST),
                     "the windows preset with its helpers is not built")
class ConsoleEndings(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="posebridge-wine-console-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def run_posebridge(self, event, end):
        with port_lock():
            run = ConsoleRun(self.tmp, event, [windows_path(EXE)])
            try:
                deadline = time.monotonic() + 60
                while not port_in_use():
                    self.assertLess(time.monotonic(), deadline, "port 8000 never opened")
                    time.sleep(0.05)
                end(run)
                return run.report()
            finally:
                run.close()
                while port_in_use() and time.monotonic() < deadline + 10:
                    time.sleep(0.05)

    def system_default(self, event):
        """The status the system gives a program with no handler of its own."""
        release = os.path.join(self.tmp, "never")
        held = os.path.join(self.tmp, "held.txt")
        open(held, "w").close()
        run = ConsoleRun(self.tmp, event, [windows_path(os.path.join(STANDINS, "hold_open.exe")),
                                           windows_path(held), windows_path(release)])
        try:
            run.wait_for_output(b"held")
            run.interrupt()
            code, _, _ = run.report()
        finally:
            run.close()
        os.remove(run.report_file)
        os.remove(run.trigger)
        return code

    def assert_pages_restored(self, before, after):
        # The console goes on serving whoever started the program (a cmd
        # window): its code pages must be as they were, not UTF-8.
        self.assertEqual(after, before)
        self.assertNotEqual(before, ("65001", "65001"))

    def test_ctrl_c_ends_it_as_the_system_does(self):
        expected = self.system_default("c")
        code, before, after = self.run_posebridge("c", ConsoleRun.interrupt)
        self.assertEqual(code, expected, f"{code:#x}, the system's is {expected:#x}")
        self.assert_pages_restored(before, after)

    def test_enter_and_the_exit_route_end_it_with_status_0(self):
        endings = [ConsoleRun.type_enter, post_exit]
        for end in endings:
            code, before, after = self.run_posebridge("none", end)
            self.assertEqual(code, 0)
            self.assert_pages_restored(before, after)
            os.remove(os.path.join(self.tmp, "report.txt"))


FATAL_PROMPT = b"Press [Enter] to close this window"


@wine_only("a pseudo-terminal is its console")
@unittest.skipUnless(os.path.exists(CONSOLE_HOST),
                     "the windows preset with its helpers is not built")
class FatalWait(unittest.TestCase):
    """A taken port 8000 is fatal. Wine shows both counts of
    GetConsoleProcessList: 1 for a program that it starts on a terminal by
    itself, a console of its own, as Explorer gives one; 3 when cmd and the
    host share the console with it, as in a Command Prompt.

    What Wine can't show: the console's end. Closing the terminal doesn't
    end a pending console read in Wine 8, and the program waits on; the
    shared line's unit test covers the end of input."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="posebridge-wine-fatal-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def run_with_port_taken(self, program, args, act):
        with port_lock(), socket.socket() as taken:
            taken.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            taken.bind(("127.0.0.1", 8000))
            taken.listen()
            run = PtyRun(self.tmp, program, args)
            try:
                run.wait_for_output(b"listen tcp")
                act(run)
                return run, run.proc.wait(timeout=60)
            finally:
                run.close()

    def test_a_console_of_its_own_stays_until_enter_then_ends_with_1(self):
        def read_then_enter(run):
            run.wait_for_output(FATAL_PROMPT)
            # Past the watchdog's 30 seconds: nothing may close the window
            # but the player.
            time.sleep(35)
            self.assertIsNone(run.proc.poll(), run.output[-2000:])
            run.type_enter()

        run, status = self.run_with_port_taken(EXE, [], read_then_enter)
        self.assertEqual(status, 1, run.output[-2000:])
        self.assertNotIn(b"Console page:", run.output)
        # The held line stays the last: the watchdog's 30 seconds passed
        # without a word.
        self.assertNotIn(b"No keep-alive signal received", run.output)
        self.assertIn(b"Port 8000 is in use by another program.", run.output)

    def test_a_shared_console_ends_at_once_with_1(self):
        host = [windows_path(CONSOLE_HOST), windows_path(os.path.join(self.tmp, "never")), "none",
                windows_path(os.path.join(self.tmp, "report.txt")), windows_path(EXE)]
        run, status = self.run_with_port_taken("cmd", ["/c", " ".join(host)], lambda run: None)
        self.assertEqual(status, 0, "the host's own status")
        with open(os.path.join(self.tmp, "report.txt")) as f:
            self.assertTrue(f.read().startswith("exit=0x00000001 "))
        self.assertNotIn(FATAL_PROMPT, run.output)


def post_exit(_run):
    conn = http.client.HTTPConnection("127.0.0.1", 8000, timeout=10)
    conn.request("POST", "/exit")
    assert conn.getresponse().status == 303
    conn.close()


if __name__ == "__main__":
    unittest.main()
