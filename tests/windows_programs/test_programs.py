"""The launch, process status and configuration check routes of the Windows
build, with stand-ins for tasklist and PowerShell on the Windows PATH (Wine's
own tasklist prints nothing, and it has no PowerShell; Windows' own would
start programs)."""

import json
import ntpath
import os
import re
import shutil
import tempfile
import threading
import time
import unittest

from windows_host import HOST, WIN_DIR, WindowsPosebridge, windows_path, wine_only

STANDINS = os.path.join(WIN_DIR, "standins")
LOG_LINE = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ")
RUNNING = ("TrackIR5.exe                  4242 Console                    1     20,000 K\r\n"
           "opentrack.exe                 4243 Console                    1      1,000 K\r\n")
# The end of a process status while no launch is under way.
NOT_STARTING = b'"trackIRStarting": false, "openTrackStarting": false}'
TASKLIST_HEADER = (
    "\r\nImage Name                     PID Session Name        Session#    Mem Usage\r\n"
    "========================= ======== ================ =========== ============\r\n"
    "System Idle Process              0 Services                   0          8 K\r\n")




def ps_literal(text):
    """A PowerShell single-quoted literal: every kind of single quote doubled."""
    return "'" + re.sub("(['‘’‚‛])", r"\1\1", text) + "'"


CATCH = " -ErrorAction Stop } catch { "


def start_process_command(target):
    """The start of the command that launches `target` in its own folder:
    the file as it is, the folder as a wildcard pattern that matches only
    itself."""
    folder = ntpath.dirname(target)
    if folder.endswith(":"):
        folder += "\\"
    pattern = re.sub(r"([*?\[\]`])", r"`\1", folder)
    return (f"try {{ Start-Process -FilePath {ps_literal(target)} "
            f"-WorkingDirectory {ps_literal(pattern)}{CATCH}")


class StandInFolder:
    """A folder holding copies of the stand-ins and the files that steer
    them."""

    def __init__(self, root):
        self.path = os.path.join(root, "stand-ins")
        os.makedirs(self.path)
        for name in ("tasklist.exe", "powershell.exe"):
            shutil.copy(os.path.join(STANDINS, name), self.path)

    def set_tasklist(self, text, status=0):
        with open(os.path.join(self.path, "tasklist.txt"), "wb") as f:
            f.write(text.encode())
        with open(os.path.join(self.path, "tasklist.status"), "w") as f:
            f.write(str(status))

    def steer(self, name, text=None):
        """Writes a file that steers the stand-ins, or removes it (None)."""
        path = os.path.join(self.path, name)
        if text is None:
            os.remove(path)
        else:
            with open(path, "wb") as f:
                f.write(text.encode() if isinstance(text, str) else text)

    def powershell_folders(self):
        """The current folder of each PowerShell call so far."""
        path = os.path.join(self.path, "powershell.cwd")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()

    def powershell_calls(self, count, timeout=30):
        """Waits for `count` calls; gives each call's argument list."""
        log = os.path.join(self.path, "powershell.log")
        deadline = time.monotonic() + timeout
        while True:
            calls = []
            if os.path.exists(log):
                with open(log, "rb") as f:
                    records = f.read().split(b"\x1e\n")[:-1]
                calls = [[arg.decode() for arg in record.split(b"\0")[:-1]] for record in records]
            if len(calls) >= count or time.monotonic() > deadline:
                return calls
            time.sleep(0.1)


@unittest.skipUnless(os.path.exists(os.path.join(STANDINS, "tasklist.exe")),
                     "the windows preset with its stand-ins is not built")
class Programs(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="posebridge-windows-programs-")
        self.stand_ins = StandInFolder(self.tmp)
        # A user folder with a non-ASCII name, as on many real machines.
        self.appdata = os.path.join(self.tmp, "Пример", "AppData")
        os.makedirs(self.appdata)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_program(self):
        return WindowsPosebridge(appdata=self.appdata, path_dirs=[self.stand_ins.path])

    def make_file(self, windows_file):
        """Makes a file at a "C:\\..." path (under Wine, the prefix's), for a
        launch to find; what it made goes when the test ends."""
        parts = windows_file.split("\\")
        self.assertEqual(parts[0], "C:")
        folder = HOST.local_path("C:\\")
        for part in parts[1:-1]:
            folder = os.path.join(folder, part)
            if not os.path.exists(folder):
                os.makedirs(folder)
                self.addCleanup(shutil.rmtree, folder, True)
        with open(os.path.join(folder, parts[-1]), "w") as f:
            f.write("stand-in\n")

    def test_config_check_and_process_status(self):
        with self.run_program() as pb:
            pb.write_config("host=localhost\r\nport=4242")
            reply = pb.get("/check-config-exists")
            self.assertEqual((reply.status, reply.body), (200, b""))
            os.remove(pb.config_file)
            reply = pb.get("/check-config-exists")
            self.assertEqual((reply.status, reply.body), (404, b""))

            # The stand-in on PATH answers, not the tasklist of the system
            # folder (which would list nothing).
            self.stand_ins.set_tasklist(
                TASKLIST_HEADER +
                "TrackIR5.exe                  4242 Console                    1     20,000 K\r\n"
                "svchost.exe  opentrack.exe    4243 Console                    1      1,000 K\r\n")
            reply = pb.get("/check-processes")
            self.assertEqual(reply.status, 200)
            self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")
            self.assertEqual(reply.body, b'{"trackIRRunning": true, "openTrackRunning": false, '
                                         b'"openTrackCount": 0, ' + NOT_STARTING)

            self.stand_ins.set_tasklist(TASKLIST_HEADER +
                                        "opentrack_exe                 4243 Console    1  1 K\r\n")
            reply = pb.get("/check-processes")
            self.assertEqual(reply.body, b'{"trackIRRunning": false, "openTrackRunning": true, '
                                         b'"openTrackCount": 1, ' + NOT_STARTING)

            # A second copy, one of them in the tray, say.
            self.stand_ins.set_tasklist(TASKLIST_HEADER + RUNNING +
                                        "opentrack.exe                 5120 Console    1  1 K\r\n"
                                        "opentrack.exe.bak             5121 Console    1  1 K\r\n")
            reply = pb.get("/check-processes")
            self.assertEqual(reply.body, b'{"trackIRRunning": true, "openTrackRunning": true, '
                                         b'"openTrackCount": 2, ' + NOT_STARTING)

            self.stand_ins.set_tasklist("INFO: something went wrong\r\n", status=1)
            reply = pb.get("/check-processes")
            self.assertEqual(reply.status, 500)
            self.assertEqual(reply.body, b"Failed to get process list\n")
            self.assertEqual(reply.header("X-Content-Type-Options"), "nosniff")

    @wine_only("a folder with \"*\" in its name, which Linux holds and Windows refuses")
    def test_a_status_query_that_fails_otherwise_is_not_a_missing_file(self):
        # Windows refuses a name with "*" (ERROR_INVALID_NAME), even where the
        # file exists: that says nothing about the file being missing.
        self.appdata = os.path.join(self.tmp, "odd*name", "AppData")
        os.makedirs(self.appdata)
        with self.run_program() as pb:
            pb.write_config("host=localhost")
            reply = pb.get("/check-config-exists")
            self.assertEqual((reply.status, reply.body), (200, b""))

    def test_an_empty_path_entry_is_not_the_current_folder(self):
        # Programs planted in the folder the program runs in, saying that both
        # TrackIR and opentrack run; PATH starts with an empty entry and then
        # names the real stand-ins in quotes.
        planted = StandInFolder(os.path.join(self.tmp, "current"))
        planted.set_tasklist(TASKLIST_HEADER +
                             "TrackIR5.exe                  4242 Console    1  1 K\r\n"
                             "opentrack.exe                 4243 Console    1  1 K\r\n")
        self.stand_ins.set_tasklist(TASKLIST_HEADER +
                                    "opentrack.exe                 4243 Console    1  1 K\r\n")
        program = WindowsPosebridge(appdata=self.appdata, cwd=planted.path,
                                    path_front=';"' + windows_path(self.stand_ins.path) + '";')
        self.make_file("C:\\TrackIR5\\TrackIR5.exe")
        with program as pb:
            pb.write_config("trackir_path=C:\\TrackIR5")
            reply = pb.get("/check-processes")
            self.assertEqual(reply.body, b'{"trackIRRunning": false, "openTrackRunning": true, '
                                         b'"openTrackCount": 1, ' + NOT_STARTING)
            # The planted list would say that TrackIR runs, and start nothing.
            self.assertEqual(pb.post("/launch-TrackIR").status, 200)
            self.assertEqual(len(self.stand_ins.powershell_calls(1)), 1)
        self.assertEqual(planted.powershell_calls(0, timeout=0), [])

    def test_a_path_that_is_not_utf8_is_refused_not_replaced(self):
        # A replacement character would hand PowerShell another file: no
        # file has this name.
        with self.run_program() as pb:
            pb.write_config(b"opentrack_path=C:\\ot\\op\xffentrack.exe")
            reply = pb.post("/launch-opentrack")
            self.assertEqual((reply.status, reply.body),
                             (500, b"op\xffentrack.exe not found: C:\\ot\\op\xffentrack.exe\n"))
        self.assertEqual(self.stand_ins.powershell_calls(0, timeout=0), [])

    def test_launch_routes_hand_powershell_one_start_process_literal(self):
        # Every character that a Windows file name may hold and PowerShell
        # would read: a '"' or a '|' can be in no file's name.
        folders = [
            "C:\\Program Files (x86)\\NaturalPoint\\TrackIR5",
            "C:\\Пример\\it's $(calc) `n ; & %PATH%\\",
            "C:\\a‘b’c",
        ]
        for folder in folders:
            self.make_file(folder.rstrip("\\") + "\\TrackIR5.exe")
            self.make_file(folder + "\\opentrack.exe")
        with self.run_program() as pb:
            for folder in folders:
                pb.write_config(f"trackir_path={folder}\nopentrack_path={folder}\\opentrack.exe")
                self.assertEqual(pb.post("/launch-TrackIR").status, 200, folder)
                self.assertEqual(pb.get("/launch-opentrack").status, 200, folder)
            calls = self.stand_ins.powershell_calls(2 * len(folders))
        # The file as Windows reads it (one separator where the folder's
        # own trailing one met the file's).
        targets = [ntpath.normpath(folder + "\\" + name) for folder in folders
                   for name in ("TrackIR5.exe", "opentrack.exe")]
        self.assert_launches(calls, targets)
        self.assertEqual(start_process_command(targets[0]),
                         "try { Start-Process -FilePath "
                         "'C:\\Program Files (x86)\\NaturalPoint\\TrackIR5\\TrackIR5.exe' "
                         "-WorkingDirectory 'C:\\Program Files (x86)\\NaturalPoint\\TrackIR5' "
                         "-ErrorAction Stop } catch { ")

    def assert_launches(self, calls, targets):
        """Each call ran PowerShell without the user's profile and without
        asking anything, on the command that launches one of `targets`;
        each call is its own process, so they may log in any order."""
        commands = []
        for call in calls:
            self.assertEqual(call[:3], ["-NoProfile", "-NonInteractive", "-Command"])
            self.assertEqual(len(call), 4, call)
            head = call[3].index(CATCH) + len(CATCH)
            commands.append(call[3][:head])
        self.assertEqual(sorted(commands), sorted(start_process_command(t) for t in targets))

    def test_a_missing_config_file_is_a_500_that_says_so_and_the_program_goes_on(self):
        with self.run_program() as pb:
            # No Posebridge folder (a missing path), then no file in it.
            for make_folder in (False, True):
                if make_folder:
                    os.makedirs(os.path.dirname(pb.config_file))
                for route in ("/launch-TrackIR", "/launch-opentrack"):
                    reply = pb.post(route)
                    self.assertEqual((reply.status, reply.body),
                                     (500, b"config.cfg does not exist\n"), (make_folder, route))
            # Each line was written before its reply, but may reach the
            # reader after it.
            deadline = time.monotonic() + 10
            while True:
                lines = [line for line in pb.stderr.lines if "Error opening config file: " in line]
                if len(lines) >= 4 or time.monotonic() > deadline:
                    break
                time.sleep(0.05)
            self.assertEqual(len(lines), 4, pb.stderr.lines)
            self.assertEqual(pb.get("/keep-alive").status, 200)
            self.assertIsNone(pb.proc.poll())
        self.assertEqual(self.stand_ins.powershell_calls(0, timeout=0), [])

    def test_launch_failures_are_500_with_a_log_line(self):
        # Wine has a PowerShell of its own on PATH; a file that is no program
        # comes first and can't be started.
        with open(os.path.join(self.stand_ins.path, "powershell.exe"), "w") as f:
            f.write("not a program\n")
        self.make_file("C:\\ot\\opentrack.exe")
        with self.run_program() as pb:
            pb.write_config("trackir_path=\nopentrack_path=C:\\ot\\opentrack.exe")
            reply = pb.post("/launch-TrackIR")
            self.assertEqual((reply.status, reply.body), (500, b""))
            self.assertRegex(pb.stderr.wait_for("TrackIR path is not set in config"), LOG_LINE)
            reply = pb.post("/launch-opentrack")
            self.assertEqual((reply.status, reply.body), (500, b""))
            line = pb.stderr.wait_for("Error launching Opentrack through PowerShell: ")
            self.assertRegex(line, LOG_LINE)
            self.assertIn("powershell.exe", line)

    def test_a_file_that_is_not_there_is_a_500_that_names_it_and_a_fail_line(self):
        # Start-Process would give up on these only after PowerShell was
        # started, with nobody watching.
        moved = os.path.join(self.tmp, "moved")
        os.makedirs(os.path.join(moved, "opentrack.exe"))  # a folder of that name
        folder = windows_path(moved)
        cases = [
            ("/launch-TrackIR", f"trackir_path={folder}",
             f"TrackIR5.exe not found: {folder}\\TrackIR5.exe"),
            ("/launch-TrackIR", "trackir_path=C:\\Program Files (x86)\\NaturalPoint\\TrackIR5",
             "TrackIR5.exe not found: "
             "C:\\Program Files (x86)\\NaturalPoint\\TrackIR5\\TrackIR5.exe"),
            ("/launch-opentrack", "opentrack_path=C:\\Program Files\\opentrack\\opentrack.exe",
             "opentrack.exe not found: C:\\Program Files\\opentrack\\opentrack.exe"),
            ("/launch-opentrack", f"opentrack_path={folder}\\opentrack.exe",
             f"opentrack.exe not found: {folder}\\opentrack.exe"),
            ("/launch-opentrack", "opentrack_path=C:/Игры/ot/opentrack-2023.exe",
             "opentrack-2023.exe not found: C:/Игры/ot/opentrack-2023.exe"),
        ]
        with self.run_program() as pb:
            for route, config, message in cases:
                pb.write_config(config)
                reply = pb.post(route)
                self.assertEqual((reply.status, reply.text), (500, message + "\n"), config)
                self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")
                self.assertEqual(pb.stdout.wait_for(lambda line: line.endswith(message)),
                                 "[FAIL] " + message)
            fails = [line for line in pb.stdout.lines if line.startswith("[FAIL] ")]
            self.assertEqual(len(fails), len(cases), pb.stdout.lines)
            self.assertEqual(pb.get("/keep-alive").status, 200)
        self.assertEqual(self.stand_ins.powershell_calls(0, timeout=0), [])

    def test_a_running_program_is_not_started_again(self):
        self.make_file("C:\\TrackIR5\\TrackIR5.exe")
        self.make_file("C:\\ot\\opentrack.exe")
        installed = "trackir_path=C:\\TrackIR5\r\nopentrack_path=C:\\ot\\opentrack.exe"
        with self.run_program() as pb:
            self.stand_ins.set_tasklist(TASKLIST_HEADER + RUNNING)
            # As set up, and with both files moved since the programs started.
            for config in (installed, "trackir_path=C:\\gone\r\nopentrack_path=C:\\gone\\ot.exe"):
                pb.write_config(config)
                for route, message in (("/launch-TrackIR", "TrackIR 5 is already running"),
                                       ("/launch-opentrack", "opentrack is already running")):
                    reply = pb.post(route)
                    self.assertEqual((reply.status, reply.text), (409, message + "\n"),
                                     (route, config))
                    self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")
            self.assertFalse([line for line in pb.stdout.lines if line.startswith("[FAIL]")])
            self.assertEqual(self.stand_ins.powershell_calls(0, timeout=1), [])

            # Once opentrack has been closed, its button starts it again.
            pb.write_config(installed)
            self.stand_ins.set_tasklist(TASKLIST_HEADER + RUNNING.splitlines(True)[0])
            self.assertEqual(pb.post("/launch-opentrack").status, 200)
            self.assert_launches(self.stand_ins.powershell_calls(1), ["C:\\ot\\opentrack.exe"])
            self.assertEqual(pb.post("/launch-TrackIR").status, 409)

            # Presses at once (a double-click, or two tabs): PowerShell takes
            # a while before opentrack shows in the list, and a press
            # meanwhile is told that it is starting.
            self.stand_ins.set_tasklist(TASKLIST_HEADER)
            with open(os.path.join(self.stand_ins.path, "powershell.starts"), "w") as f:
                f.write(RUNNING.splitlines(True)[1])
            start = threading.Barrier(3)
            replies = []

            def press():
                start.wait()
                replies.append(pb.post("/launch-opentrack", timeout=30))

            presses = [threading.Thread(target=press) for _ in range(3)]
            for thread in presses:
                thread.start()
            for thread in presses:
                thread.join()
            self.assertEqual(sorted(r.status for r in replies), [200, 409, 409])
            for reply in replies:
                if reply.status == 409:
                    self.assertIn(reply.body, (b"opentrack is starting\n",
                                               b"opentrack is already running\n"))
            self.assertEqual(len(self.stand_ins.powershell_calls(2, timeout=1)), 2)
            os.remove(os.path.join(self.stand_ins.path, "powershell.starts"))

            # A list that can't be had doesn't stop the launch.
            self.stand_ins.set_tasklist("INFO: something went wrong\r\n", status=1)
            self.assertEqual(pb.post("/launch-TrackIR").status, 200)
            self.assertEqual(len(self.stand_ins.powershell_calls(3)), 3)
            self.assertRegex(pb.stderr.wait_for("Failed to get process list"), LOG_LINE)

    def processes_status(self, pb):
        reply = pb.get("/check-processes")
        self.assertEqual(reply.status, 200)
        return json.loads(reply.body)

    def test_a_launch_that_fails_is_a_500_with_powershells_reason(self):
        self.make_file("C:\\TrackIR5\\TrackIR5.exe")
        self.make_file("C:\\ot\\opentrack.exe")
        cases = [
            ("/launch-opentrack", "opentrack",
             "Это не программа: C:\\[ot]\\opentrack.exe\r\n".encode(),
             "Это не программа: C:\\[ot]\\opentrack.exe"),
            ("/launch-TrackIR", "TrackIR 5",
             b"This command cannot be run due to the error: The operation was canceled by "
             b"the user.\r\n",
             "This command cannot be run due to the error: The operation was canceled by the "
             "user."),
            # Only the first 4 KB come back.
            ("/launch-opentrack", "opentrack", b"x" * 10000, "x" * 4096),
        ]
        with self.run_program() as pb:
            pb.write_config("trackir_path=C:\\TrackIR5\r\nopentrack_path=C:\\ot\\opentrack.exe")
            for route, name, said, reason in cases:
                self.stand_ins.steer("powershell.fails", said)
                reply = pb.post(route, timeout=30)
                message = f"Could not launch {name}: {reason}"
                self.assertEqual((reply.status, reply.text), (500, message + "\n"), route)
                self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")
                self.assertEqual(pb.stdout.wait_for(lambda line: line.endswith(message)),
                                 "[FAIL] " + message)
                status = self.processes_status(pb)
                self.assertEqual((status["trackIRStarting"], status["openTrackStarting"]),
                                 (False, False))
            self.stand_ins.steer("powershell.fails", None)
            self.assertEqual(pb.post("/launch-opentrack", timeout=30).status, 200)
        self.assertEqual(len(self.stand_ins.powershell_calls(len(cases) + 1)), len(cases) + 1)

    def test_a_launch_that_outlasts_its_patience_is_202_and_holds_the_button(self):
        # As behind an elevation prompt that nobody has answered yet.
        self.make_file("C:\\ot\\opentrack.exe")
        self.stand_ins.steer("powershell.holds", "")
        with self.run_program() as pb:
            pb.write_config("opentrack_path=C:\\ot\\opentrack.exe")
            reply = pb.post("/launch-opentrack", timeout=60)
            self.assertEqual((reply.status, reply.text), (202, "opentrack is still starting\n"))
            self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")
            status = self.processes_status(pb)
            self.assertEqual((status["trackIRStarting"], status["openTrackStarting"]),
                             (False, True))
            # Answered at once: a press that queued behind PowerShell would
            # wait as long as the stand-in holds, minutes.
            reply = pb.post("/launch-opentrack", timeout=10)
            self.assertEqual((reply.status, reply.text), (409, "opentrack is starting\n"))
            self.assertEqual(len(self.stand_ins.powershell_calls(2, timeout=1)), 1)

            # Once PowerShell has ended, the button is free again.
            self.stand_ins.steer("powershell.holds", None)
            deadline = time.monotonic() + 30
            while self.processes_status(pb)["openTrackStarting"]:
                self.assertLess(time.monotonic(), deadline, "the launch never ended")
                time.sleep(0.2)
            self.assertEqual(pb.post("/launch-opentrack", timeout=30).status, 200)
            self.assertEqual(len(self.stand_ins.powershell_calls(2)), 2)

    def test_folders_with_brackets_quotes_dollars_and_cyrillic_launch(self):
        # Posebridge itself runs from such a folder, as a double-click
        # starts it there, and both programs live in one.
        home = os.path.join(self.tmp, "Пб[1]'$x")
        os.makedirs(home)
        exe = os.path.join(home, "posebridge.exe")
        shutil.copy(os.path.join(WIN_DIR, "posebridge.exe"), exe)
        targets = ["C:\\Игры [2]'$y`\\TrackIR\\TrackIR5.exe", "C:\\Игры [2]'$y`\\ot]\\opentrack.exe"]
        for target in targets:
            self.make_file(target)
        program = WindowsPosebridge(appdata=self.appdata, path_dirs=[self.stand_ins.path], exe=exe,
                                    cwd=home)
        with program as pb:
            pb.write_config(f"trackir_path={ntpath.dirname(targets[0])}\r\n"
                            f"opentrack_path={targets[1]}")
            self.assertEqual(pb.post("/launch-TrackIR", timeout=30).status, 200)
            self.assertEqual(pb.post("/launch-opentrack", timeout=30).status, 200)
            calls = self.stand_ins.powershell_calls(2)
        self.assert_launches(calls, targets)
        self.assertIn("-WorkingDirectory 'C:\\Игры `[2`]''$y``\\ot`]'", calls[1][3] + calls[0][3])
        # PowerShell ran in a folder that it can't mistake for a pattern.
        folders = self.stand_ins.powershell_folders()
        self.assertEqual(len(folders), 2)
        for folder in folders:
            self.assertEqual(folder.lower(), "c:\\windows\\system32")


if __name__ == "__main__":
    unittest.main()
