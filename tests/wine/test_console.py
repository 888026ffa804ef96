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
sends to the whole console."""

import http.client
import os
import pty
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from wine_harness import (EXE, WIN_DIR, ensure_prefix, kill_in_prefix, port_in_use, port_lock,
                          wine_env, windows_path, write_script)

STANDINS = os.path.join(WIN_DIR, "standins")
HOST = os.path.join(STANDINS, "console_host.exe")
REPORT = re.compile(r"^exit=0x([0-9A-F]{8}) before=(\d+)/(\d+) after=(\d+)/(\d+)\n$")


class ConsoleRun:
    """`program` run by the host in a console of its own. `event` is what
    the host sends once interrupt() is called: "c", "break" or "none"."""

    def __init__(self, tmp, event, program):
        self.tmp = tmp
        self.trigger = os.path.join(tmp, "interrupt-now")
        self.report_file = os.path.join(tmp, "report.txt")
        self.output = b""
        ensure_prefix()
        # The program opens the console page; no real browser may come up.
        bin_dir = os.path.join(tmp, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        write_script(bin_dir, "xdg-open", "exit 0\n")
        env = {"PATH": bin_dir + os.pathsep + os.environ.get("PATH", "")}
        self.master, terminal = pty.openpty()
        command = " ".join([windows_path(HOST), windows_path(self.trigger), event,
                            windows_path(self.report_file)] + program)
        self.proc = subprocess.Popen(["wine", "cmd", "/c", command], stdin=terminal,
                                     stdout=terminal, stderr=terminal, env=wine_env(env),
                                     cwd=tmp, start_new_session=True)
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

    def interrupt(self):
        open(self.trigger, "w").close()

    def type_enter(self):
        os.write(self.master, b"\r")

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

    def close(self):
        for program in ("posebridge.exe", "hold_open.exe", "console_host.exe"):
            kill_in_prefix(program)
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        os.close(self.master)


@unittest.skipUnless(os.path.exists(HOST), "the windows preset with its helpers is not built")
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


def post_exit(_run):
    conn = http.client.HTTPConnection("127.0.0.1", 8000, timeout=10)
    conn.request("POST", "/exit")
    assert conn.getresponse().status == 303
    conn.close()


if __name__ == "__main__":
    unittest.main()
