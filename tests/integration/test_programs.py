"""Launching TrackIR and opentrack, their running state and the
configuration check, against the real binary."""

import json
import os
import re
import shutil
import signal
import tempfile
import threading
import time
import unittest

from harness import Posebridge, write_script

LOG_LINE = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ")
# The end of a process status while no launch is under way.
NOT_STARTING = b'"trackIRStarting": false, "openTrackStarting": false}'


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


def processes_under(folder):
    """The pids of processes whose command line names a file in `folder`."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                args = f.read().decode(errors="replace").split("\0")
            with open(f"/proc/{entry}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue
        except (OSError, ValueError, IndexError):
            continue
        if any(arg.startswith(folder + os.sep) for arg in args):
            found.append(int(entry))
    return found


def wait_ended(folder, timeout=10):
    """Waits until nothing started from `folder` runs: a launch while its
    program still runs starts nothing."""
    deadline = time.monotonic() + timeout
    while processes_under(folder):
        if time.monotonic() > deadline:
            raise AssertionError(f"processes from {folder} still run")
        time.sleep(0.02)


def others_named(name):
    """Processes of that name on this machine (another test's, say)."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/comm") as f:
                if f.read().strip() == name:
                    found.append(int(entry))
        except (OSError, ValueError):
            pass
    return found


def start_running(folder, name):
    """Starts a stand-in called `name` that runs until it is ended; gives its
    pid once it runs."""
    pid_file = os.path.join(folder, name + ".pid")
    write_script(folder, name, f'echo $$ > "{pid_file}"\nsleep 30\n')
    os.spawnv(os.P_NOWAIT, os.path.join(folder, name), [name])
    deadline = time.monotonic() + 10
    while True:
        if os.path.exists(pid_file):
            with open(pid_file) as f:
                text = f.read().strip()
            if text:
                return int(text)
        if time.monotonic() > deadline:
            raise AssertionError(f"{name} did not start")
        time.sleep(0.05)


def end_process(pid):
    try:
        os.kill(pid, signal.SIGTERM)
        os.waitpid(pid, 0)
    except (ProcessLookupError, ChildProcessError):
        pass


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
            for count, method in enumerate(("GET", "POST"), start=1):
                reply = pb.request(method, "/launch-TrackIR")
                self.assertEqual((reply.status, reply.body), (200, b""), method)
                self.assertIsNone(reply.header("Content-Type"))
                wait_for_lines(self.stand_ins.log, count)
                wait_ended(trackir)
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

    def test_a_program_that_cannot_start_is_a_500_that_says_why(self):
        # Files that are there but can't be run.
        trackir = os.path.join(self.tmp, "trackir")
        os.makedirs(trackir)
        not_executable = os.path.join(self.tmp, "opentrack")
        for path in (os.path.join(trackir, "TrackIR5.exe"), not_executable):
            with open(path, "w") as f:
                f.write("#!/bin/sh\n")
        with Posebridge() as pb:
            pb.write_config(f"trackir_path={trackir}\nopentrack_path={not_executable}\n")
            for route, name, path in (
                    ("/launch-TrackIR", "TrackIR 5", os.path.join(trackir, "TrackIR5.exe")),
                    ("/launch-opentrack", "opentrack", not_executable)):
                reply = pb.post(route)
                message = f"Could not launch {name}: fork/exec {path}: Permission denied"
                self.assertEqual((reply.status, reply.text), (500, message + "\n"), route)
                self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")
                self.assertEqual(pb.stdout.wait_for(lambda line: line.endswith(message)),
                                 "[FAIL] " + message)
                status = json.loads(pb.get("/check-processes").body)
                self.assertEqual((status["trackIRStarting"], status["openTrackStarting"]),
                                 (False, False))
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
                wait_ended(folder)
            time.sleep(0.5)  # anything slipped in would have run by now
            self.assertEqual(os.listdir(self.cwd), [])
            self.assertEqual(len(wait_for_lines(self.stand_ins.log, 0)), 2 * len(names))

    def test_a_file_that_is_not_there_is_a_500_that_names_it_and_a_fail_line(self):
        folder = os.path.join(self.tmp, "Игры", "trackir")
        os.makedirs(os.path.join(folder, "TrackIR5.exe"))  # a folder of that name
        moved = os.path.join(self.tmp, "moved")
        os.makedirs(moved)
        cases = [
            ("/launch-TrackIR", f"trackir_path={moved}",
             f"TrackIR5.exe not found: {moved}/TrackIR5.exe"),
            ("/launch-TrackIR", f"trackir_path={self.tmp}/gone/",
             f"TrackIR5.exe not found: {self.tmp}/gone//TrackIR5.exe"),
            ("/launch-TrackIR", f"trackir_path={folder}",
             f"TrackIR5.exe not found: {folder}/TrackIR5.exe"),
            ("/launch-opentrack", f"opentrack_path={moved}/opentrack.exe",
             f"opentrack.exe not found: {moved}/opentrack.exe"),
            ("/launch-opentrack", f"opentrack_path={folder}",
             f"trackir not found: {folder}"),
            ("/launch-opentrack", f"opentrack_path={moved}/",
             f"{moved}/ not found: {moved}/"),
        ]
        with Posebridge() as pb:
            for route, config, message in cases:
                pb.write_config(config + "\n")
                reply = pb.post(route)
                self.assertEqual((reply.status, reply.text), (500, message + "\n"), config)
                self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")
                self.assertEqual(reply.header("X-Content-Type-Options"), "nosniff")
                self.assertEqual(pb.stdout.wait_for(lambda line: line.endswith(message)),
                                 "[FAIL] " + message)
            # The console line stands alone, and nothing else was said.
            fails = [line for line in pb.stdout.lines if line.startswith("[FAIL] ")]
            self.assertEqual(len(fails), len(cases))
            self.assertEqual(pb.stderr.lines, [])
            self.assertEqual(pb.get("/keep-alive").status, 200)
            self.assertIsNone(pb.proc.poll())

    def test_a_running_program_is_not_started_again(self):
        running = os.path.join(self.tmp, "running")
        os.makedirs(running)
        trackir = os.path.join(self.tmp, "TrackIR 5")
        self.stand_ins.program(trackir, "TrackIR5.exe")
        opentrack = self.stand_ins.program(os.path.join(self.tmp, "ot"), "opentrack.exe")
        gone = os.path.join(self.tmp, "gone")
        configs = [
            # as set up
            f"trackir_path={trackir}\nopentrack_path={opentrack}\n",
            # the files moved since the programs were started: nothing needs them
            f"trackir_path={gone}\nopentrack_path={gone}/opentrack.exe\n",
            # not configured at all
            "host=localhost\n",
            None,  # no config.cfg
        ]
        with Posebridge() as pb:
            pids = {name: start_running(running, name) for name in ("TrackIR5.exe", "opentrack.exe")}
            for pid in pids.values():
                self.addCleanup(end_process, pid)
            for config in configs:
                if config is None:
                    os.remove(pb.config_file)
                else:
                    pb.write_config(config)
                for route, message in (("/launch-TrackIR", "TrackIR 5 is already running"),
                                       ("/launch-opentrack", "opentrack is already running")):
                    reply = pb.post(route)
                    self.assertEqual((reply.status, reply.text), (409, message + "\n"),
                                     (route, config))
                    self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")
            # A press while it runs is no fault: nothing on the console.
            self.assertEqual(pb.stderr.lines, [])
            self.assertFalse([line for line in pb.stdout.lines if line.startswith("[FAIL]")])
            time.sleep(0.3)  # anything started would have logged by now
            self.assertEqual(wait_for_lines(self.stand_ins.log, 0, timeout=0), [])

            # Once it has ended, the next press starts it.
            pb.write_config(configs[0])
            end_process(pids["opentrack.exe"])
            if others_named("opentrack.exe"):
                self.skipTest("another opentrack.exe runs on this machine")
            reply = pb.post("/launch-opentrack")
            self.assertEqual((reply.status, reply.body), (200, b""))
            self.assertEqual(wait_for_lines(self.stand_ins.log, 1), ["opentrack.exe 0"])
            self.assertEqual(pb.post("/launch-TrackIR").status, 409)

    def test_presses_at_once_start_one_copy(self):
        # A double-click, or the button pressed in two tabs.
        folder = os.path.join(self.tmp, "ot")
        os.makedirs(folder)
        opentrack = write_script(folder, "opentrack.exe",
                                 f'echo started >> "{self.stand_ins.log}"\nsleep 30\n')
        self.addCleanup(lambda: [end_process(pid) for pid in processes_under(folder)])
        with Posebridge() as pb:
            if others_named("opentrack.exe"):
                self.skipTest("another opentrack.exe runs on this machine")
            pb.write_config(f"opentrack_path={opentrack}\n")
            # The presses meet in a short window: a few rounds.
            for round in range(1, 6):
                start = threading.Barrier(6)
                replies = []

                def press():
                    start.wait()
                    replies.append(pb.post("/launch-opentrack"))

                presses = [threading.Thread(target=press) for _ in range(6)]
                for thread in presses:
                    thread.start()
                for thread in presses:
                    thread.join()
                # A press while the first is under way is told so; one after
                # it finds opentrack in the list.
                self.assertEqual(sorted(r.status for r in replies), [200] + [409] * 5)
                for reply in replies:
                    if reply.status == 409:
                        self.assertIn(reply.body, (b"opentrack is starting\n",
                                                   b"opentrack is already running\n"))
                time.sleep(0.2)  # a second copy would have logged by now
                self.assertEqual(wait_for_lines(self.stand_ins.log, 0, timeout=0),
                                 ["started"] * round)
                for pid in processes_under(folder):
                    end_process(pid)
                wait_ended(folder)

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
        pid = start_running(folder, name)
        self.addCleanup(end_process, pid)
        return pid

    end = staticmethod(end_process)
    others_named = staticmethod(others_named)

    def test_reports_stand_ins_by_their_file_names(self):
        with tempfile.TemporaryDirectory() as folder, Posebridge() as pb:
            trackir = self.start_stand_in(folder, "TrackIR5.exe")
            reply = pb.get("/check-processes")
            self.assertEqual(reply.status, 200)
            self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")
            if not self.others_named("opentrack.exe"):
                self.assertEqual(reply.body,
                                 b'{"trackIRRunning": true, "openTrackRunning": false, '
                                 b'"openTrackCount": 0, ' + NOT_STARTING)

            self.start_stand_in(folder, "opentrack.exe")
            reply = pb.post("/check-processes")
            self.assertEqual(reply.body, b'{"trackIRRunning": true, "openTrackRunning": true, '
                                         b'"openTrackCount": 1, ' + NOT_STARTING)

            self.end(trackir)
            reply = pb.get("/check-processes")
            if not self.others_named("TrackIR5.exe"):
                self.assertEqual(reply.body, b'{"trackIRRunning": false, "openTrackRunning": true, '
                                             b'"openTrackCount": 1, ' + NOT_STARTING)

    def test_a_longer_name_or_other_case_does_not_count(self):
        with tempfile.TemporaryDirectory() as folder, Posebridge() as pb:
            self.start_stand_in(folder, "TrackIR5.exe.bak")
            self.start_stand_in(folder, "OpenTrack.exe")
            if self.others_named("TrackIR5.exe") or self.others_named("opentrack.exe"):
                self.skipTest("another TrackIR or opentrack runs on this machine")
            reply = pb.get("/check-processes")
            self.assertEqual(reply.body, b'{"trackIRRunning": false, "openTrackRunning": false, '
                                         b'"openTrackCount": 0, ' + NOT_STARTING)


    def test_counts_the_opentrack_copies(self):
        with tempfile.TemporaryDirectory() as folder, Posebridge() as pb:
            if self.others_named("opentrack.exe"):
                self.skipTest("another opentrack.exe runs on this machine")
            pids = []
            for copy in range(3):
                os.makedirs(os.path.join(folder, str(copy)))
                pids.append(self.start_stand_in(os.path.join(folder, str(copy)), "opentrack.exe"))
            for expected in (3, 2, 1, 0):
                status = json.loads(pb.get("/check-processes").body)
                self.assertEqual(status["openTrackCount"], expected)
                self.assertEqual(status["openTrackRunning"], expected > 0)
                if pids:
                    self.end(pids.pop())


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
