"""Launching TrackIR and opentrack, their running state and the
configuration check, against the real binary."""

import os
import re
import shutil
import signal
import tempfile
import time
import unittest

from harness import Posebridge, write_script

LOG_LINE = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ")


def wait_for_lines(path, count, timeout=10):
    """Waits until the file holds `count` lines; gives them."""
    deadline = time.monotonic() + timeout
    while True:
        lines = []
        if os.path.exists(path):
            with open(path) as f:
                lines = f.read().splitlines()
        if len(lines) >= count or time.monotonic() > deadline:
            return lines
        time.sleep(0.05)


class StandIns:
    """A folder of stand-in programs that each append a line to one log when
    they start."""

    def __init__(self, root):
        self.root = root
        self.log = os.path.join(root, "started.log")

    def program(self, folder, name):
        os.makedirs(folder, exist_ok=True)
        # The script names itself through $0: its file name may hold anything.
        return write_script(folder, name, f'echo "${{0##*/}} $#" >> "{self.log}"\n')


class Launch(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="posebridge-launch-")
        self.stand_ins = StandIns(self.tmp)
        # The program's working folder: a command slipped in through a path
        # would leave its files here.
        self.cwd = os.path.join(self.tmp, "cwd")
        os.makedirs(self.cwd)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_get_and_post_start_the_configured_programs(self):
        trackir = os.path.join(self.tmp, "TrackIR 5")
        self.stand_ins.program(trackir, "TrackIR5.exe")
        opentrack = self.stand_ins.program(os.path.join(self.tmp, "ot"), "opentrack")
        with Posebridge(cwd=self.cwd) as pb:
            # The first of two lines for a key counts.
            pb.write_config(f"host=localhost\nport=4242\ntrackir_path={trackir}\n"
                            f"trackir_path=/nowhere\nopentrack_path={opentrack}")
            for method in ("GET", "POST"):
                reply = pb.request(method, "/launch-TrackIR")
                self.assertEqual((reply.status, reply.body), (200, b""), method)
                self.assertIsNone(reply.header("Content-Type"))
            reply = pb.post("/launch-opentrack", body="ignored")
            self.assertEqual((reply.status, reply.body), (200, b""))
            started = wait_for_lines(self.stand_ins.log, 3)
            self.assertEqual(sorted(started),
                             ["TrackIR5.exe 0", "TrackIR5.exe 0", "opentrack 0"])
            self.assertEqual(os.listdir(self.cwd), [])

    def test_an_empty_or_absent_key_is_a_500_and_a_log_line(self):
        with Posebridge() as pb:
            pb.write_config("host=localhost\nport=4242\ntrackir_path=\n")
            for route, message in (("/launch-TrackIR", "TrackIR path is not set in config"),
                                   ("/launch-opentrack", "Opentrack path is not set in config")):
                reply = pb.post(route)
                self.assertEqual((reply.status, reply.body), (500, b""), route)
                self.assertIsNone(reply.header("Content-Type"))
                line = pb.stderr.wait_for(message)
                self.assertRegex(line, LOG_LINE)
                self.assertEqual(line[20:], message)

    def test_a_program_that_cannot_start_is_a_500_and_a_log_line(self):
        empty = os.path.join(self.tmp, "no-trackir-here")
        os.makedirs(empty)
        not_executable = os.path.join(self.tmp, "opentrack")
        with open(not_executable, "w") as f:
            f.write("#!/bin/sh\n")
        with Posebridge() as pb:
            pb.write_config(f"trackir_path={empty}\nopentrack_path={not_executable}\n")
            for route, prefix in (
                    ("/launch-TrackIR", "Error launching TrackIR through PowerShell: "),
                    ("/launch-opentrack", "Error launching Opentrack through PowerShell: ")):
                reply = pb.post(route)
                self.assertEqual((reply.status, reply.body), (500, b""), route)
                line = pb.stderr.wait_for(prefix)
                self.assertRegex(line, LOG_LINE)
                self.assertGreater(len(line), 20 + len(prefix))  # the error's text follows
            # The program goes on.
            self.assertEqual(pb.get("/keep-alive").status, 200)

    def test_a_hostile_path_starts_only_that_path(self):
        names = [
            "quote'd",
            'double"quote',
            "$(touch injected-subst)",
            "`touch injected-backtick`",
            "x; touch injected-semicolon;",
            "y & touch injected-amp &",
            "z | touch injected-pipe",
            "‘smart’ $(touch injected-smart)",
            " lead and trail ",
        ]
        with Posebridge(cwd=self.cwd) as pb:
            for count, name in enumerate(names, start=1):
                folder = os.path.join(self.tmp, name)
                self.stand_ins.program(folder, "TrackIR5.exe")
                opentrack = self.stand_ins.program(folder, name + " opentrack")
                pb.write_config(f"trackir_path={folder}\nopentrack_path={opentrack}")
                self.assertEqual(pb.post("/launch-TrackIR").status, 200, name)
                self.assertEqual(pb.post("/launch-opentrack").status, 200, name)
                started = wait_for_lines(self.stand_ins.log, 2 * count)
                self.assertEqual(sorted(started[-2:]),
                                 sorted([f"{name} opentrack 0", "TrackIR5.exe 0"]), name)
            time.sleep(0.5)  # anything slipped in would have run by now
            self.assertEqual(os.listdir(self.cwd), [])
            self.assertEqual(len(wait_for_lines(self.stand_ins.log, 0)), 2 * len(names))

    def test_a_missing_config_file_is_a_500_that_says_so_and_the_program_goes_on(self):
        with Posebridge() as pb:
            self.assertFalse(os.path.exists(pb.config_file))
            for route in ("/launch-TrackIR", "/launch-opentrack"):
                reply = pb.post(route)
                self.assertEqual((reply.status, reply.body), (500, b"config.cfg does not exist\n"))
                self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")
                line = pb.stderr.wait_for("Error opening config file: ")
                self.assertRegex(line, LOG_LINE)
                self.assertTrue(line.endswith("/Posebridge/config.cfg: No such file or directory"),
                                line)
            self.assertEqual(pb.get("/keep-alive").status, 200)
            self.assertIsNone(pb.proc.poll())
            self.assertEqual(len(pb.stderr.lines), 2)

    def test_a_config_file_that_cannot_be_opened_still_ends_the_program(self):
        with Posebridge() as pb:
            # A file where the Posebridge folder should be: not a missing file.
            os.makedirs(os.path.dirname(os.path.dirname(pb.config_file)), exist_ok=True)
            with open(os.path.dirname(pb.config_file), "w"):
                pass
            with self.assertRaises(Exception):
                pb.post("/launch-TrackIR", timeout=10)
            self.assertEqual(pb.wait(), 1)
            line = pb.stderr.wait_for("Error opening config file: ")
            self.assertRegex(line, LOG_LINE)
            self.assertTrue(line.endswith(": Not a directory"), line)


class ProcessStatus(unittest.TestCase):
    """/check-processes reads the process table; a stand-in named like the
    real program counts as that program."""

    def start_stand_in(self, folder, name):
        pid_file = os.path.join(folder, name + ".pid")
        write_script(folder, name, f'echo $$ > "{pid_file}"\nsleep 20\n')
        os.spawnv(os.P_NOWAIT, os.path.join(folder, name), [name])
        deadline = time.monotonic() + 10
        while True:
            if os.path.exists(pid_file):
                with open(pid_file) as f:
                    text = f.read().strip()
                if text:
                    break
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)
        pid = int(text)
        self.addCleanup(self.end, pid)
        return pid

    @staticmethod
    def end(pid):
        try:
            os.kill(pid, signal.SIGTERM)
            os.waitpid(pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass

    @staticmethod
    def others_named(name):
        """Processes of that name that are not ours (another test's, say)."""
        found = []
        for entry in os.listdir("/proc"):
            try:
                with open(f"/proc/{entry}/comm") as f:
                    if f.read().strip() == name:
                        found.append(int(entry))
            except (OSError, ValueError):
                pass
        return found

    def test_reports_stand_ins_by_their_file_names(self):
        with tempfile.TemporaryDirectory() as folder, Posebridge() as pb:
            trackir = self.start_stand_in(folder, "TrackIR5.exe")
            reply = pb.get("/check-processes")
            self.assertEqual(reply.status, 200)
            self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")
            if not self.others_named("opentrack.exe"):
                self.assertEqual(reply.body,
                                 b'{"trackIRRunning": true, "openTrackRunning": false}')
                self.assertEqual(len(reply.body), 51)

            self.start_stand_in(folder, "opentrack.exe")
            reply = pb.post("/check-processes")
            self.assertEqual(reply.body, b'{"trackIRRunning": true, "openTrackRunning": true}')

            self.end(trackir)
            reply = pb.get("/check-processes")
            if not self.others_named("TrackIR5.exe"):
                self.assertEqual(reply.body,
                                 b'{"trackIRRunning": false, "openTrackRunning": true}')

    def test_a_longer_name_or_other_case_does_not_count(self):
        with tempfile.TemporaryDirectory() as folder, Posebridge() as pb:
            self.start_stand_in(folder, "TrackIR5.exe.bak")
            self.start_stand_in(folder, "OpenTrack.exe")
            if self.others_named("TrackIR5.exe") or self.others_named("opentrack.exe"):
                self.skipTest("another TrackIR or opentrack runs on this machine")
            reply = pb.get("/check-processes")
            self.assertEqual(reply.body, b'{"trackIRRunning": false, "openTrackRunning": false}')


class ConfigExists(unittest.TestCase):
    def test_200_while_the_file_exists_404_after_it_is_deleted(self):
        with Posebridge() as pb:
            pb.write_config("host=localhost\n")
            reply = pb.get("/check-config-exists")
            self.assertEqual((reply.status, reply.body), (200, b""))
            self.assertIsNone(reply.header("Content-Type"))
            os.remove(pb.config_file)
            for method in ("GET", "POST"):
                reply = pb.request(method, "/check-config-exists")
                self.assertEqual((reply.status, reply.body), (404, b""), method)
                self.assertIsNone(reply.header("Content-Type"))

    def test_a_query_that_fails_otherwise_is_200(self):
        # A file where the configuration folder should be: the status query
        # fails with ENOTDIR, which does not say that the file is missing.
        with Posebridge() as pb:
            with open(os.path.join(pb.config_home, "Posebridge"), "w") as f:
                f.write("not a folder\n")
            reply = pb.get("/check-config-exists")
            self.assertEqual((reply.status, reply.body), (200, b""))


if __name__ == "__main__":
    unittest.main()
