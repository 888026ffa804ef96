"""The tools of the release checklist, taken from the checklist zip as a
maintainer unpacks it, run against the Windows program:
pose_receiver.exe shows and sums up the poses of a bridge that started
before it listened (opentrack starting late), and hold_open.exe holds a file
until it is let go. The console lines that the checklist quotes are the
program's own, and the program makes its configuration in the checklist's
long folder (Wine has no MAX_PATH limit: under Wine this shows the program
has none of its own)."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from test_bridge import (SIM, TASKLIST, TASKLIST_TEXT, bare_loop_rate, free_udp_port,
                         route_suffix)
from windows_host import HOST, WIN_DIR, WindowsPosebridge, windows_path

VERSION = os.environ.get("POSEBRIDGE_VERSION", "")
CHECKLIST_ZIP = os.path.join(WIN_DIR, f"posebridge-{VERSION}-windows-x64-checklist.zip")
SUMMARY = re.compile(r"^summary datagrams=(\d+) poses=(\d+) invalid=(\d+) seconds=([\d.]+) "
                     r"rate=([\d.]+)$", re.M)
LIVE = re.compile(r"\r\s*([\d.]+)/s  x ")


def quoted_console(checklist, step):
    """The blocks of console lines that a step of the checklist quotes."""
    body = re.search(rf"^### {step}\. .*?(?=^### )", checklist, re.M | re.S).group(0)
    blocks = re.findall(r"((?:^    \S.*\n)+)", body, re.M)
    return [[line[4:] for line in block.splitlines()] for block in blocks]


@unittest.skipUnless(os.path.exists(CHECKLIST_ZIP) and os.path.exists(TASKLIST),
                     "the windows preset with its checklist zip is not built")
class ChecklistTools(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="posebridge-windows-checklist-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.tools = os.path.join(self.tmp, "tools")
        with zipfile.ZipFile(CHECKLIST_ZIP) as archive:
            archive.extractall(self.tools)

    def start_tool(self, program, *args, **kw):
        proc = HOST.start(os.path.join(self.tools, program), args, cwd=self.tmp, **kw)
        self.addCleanup(HOST.end, proc, program)
        return proc

    def test_pose_receiver_counts_the_poses_of_a_bridge_that_started_first(self):
        floor = 0.6 * bare_loop_rate()
        stand_ins = os.path.join(self.tmp, "stand-ins")
        os.makedirs(stand_ins)
        shutil.copy(TASKLIST, stand_ins)
        with open(os.path.join(stand_ins, "tasklist.txt"), "w", newline="") as f:
            f.write(TASKLIST_TEXT)
        port = free_udp_port()
        with WindowsPosebridge(appdata=os.path.join(self.tmp, "AppData"), path_dirs=[stand_ins],
                            env={"NPSIM_RAW": None, "NPSIM_LOG": None, "NPSIM_FAIL": None}) as pb:
            pb.write_config(f"host=127.0.0.1\r\nport={port}\r\n"
                            f"trackir_path={windows_path(SIM)}\r\nopentrack_path=")
            with open(os.path.join(self.tools, "CHECKLIST.md"), encoding="utf-8") as f:
                started, stopped = quoted_console(f.read(), 4)
            at_start = len(pb.stdout.lines)
            reply = pb.post("/run-application-" + route_suffix(), timeout=60)
            self.assertEqual(reply.status, 200, pb.stdout.text() + pb.stderr.text())
            # As in the checklist: nothing listens at first, and every
            # datagram is refused; then the receiver comes.
            receiver = self.start_tool("pose_receiver.exe", "--port", str(port), "--duration", "4",
                                 "--summary", stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            out, err = receiver.communicate(timeout=120)
            # Text mode: each line ends in CRLF; the live line only returns.
            out = out.decode("utf-8", "replace").replace("\r\n", "\n")
            self.assertEqual(receiver.returncode, 0, out + err.decode("utf-8", "replace"))
            self.assertIn(f"listening on port {port}", out)

            live = [float(rate) for rate in LIVE.findall(out)]
            self.assertTrue(live, f"no live line in {out!r}")
            self.assertGreater(max(live), floor, out)

            summary = SUMMARY.search(out)
            self.assertIsNotNone(summary, out)
            datagrams, poses, invalid, seconds, rate = summary.groups()
            self.assertEqual(int(invalid), 0)
            self.assertGreater(int(poses), 0)
            self.assertGreater(float(rate), floor, out)

            at_stop = len(pb.stdout.lines)
            self.assertEqual(pb.post("/stop-application-" + route_suffix(), timeout=30).status, 200)
            pb.stdout.wait_for(stopped[-1], timeout=30)
            self.assertEqual(pb.stdout.lines[at_start:at_stop],
                             [line.replace("localhost:4242", f"127.0.0.1:{port}")
                              for line in started])
            self.assertEqual(pb.stdout.lines[at_stop:], stopped)

    def test_creates_its_configuration_in_the_long_folder_of_the_checklist(self):
        with open(os.path.join(self.tools, "CHECKLIST.md"), encoding="utf-8") as f:
            (command,), = quoted_console(f.read(), 9)
        folder = command.removeprefix("set APPDATA=")
        self.assertGreater(len(folder + r"\Posebridge\config.cfg"), 260, "not a long path")
        # The same folder below this test's own.
        appdata = os.path.join(self.tmp, *folder.split("\\")[1:])
        with WindowsPosebridge(appdata=appdata) as pb:
            self.assertEqual(pb.post("/create-config", timeout=60).status, 200,
                             pb.stdout.text() + pb.stderr.text())
            path = windows_path(os.path.join(appdata, "Posebridge", "config.cfg"))
            pb.stdout.wait_for("[OK] Created default config file: " + path, timeout=30)
            self.assertEqual(pb.get("/check-config-exists", timeout=30).status, 200)
        self.assertTrue(os.path.isfile(os.path.join(appdata, "Posebridge", "config.cfg")))

    def test_hold_open_holds_a_file_until_let_go(self):
        held = os.path.join(self.tmp, "config.cfg")
        release = os.path.join(self.tmp, "let-go")
        with open(held, "w") as f:
            f.write("host=localhost\n")
        holder = self.start_tool("hold_open.exe", windows_path(held), windows_path(release),
                           stdout=subprocess.PIPE)
        self.addCleanup(holder.stdout.close)
        self.assertEqual(holder.stdout.readline(), b"held\n")
        self.assertIsNone(holder.poll(), "let go before it was told to")
        open(release, "w").close()
        self.assertEqual(holder.wait(timeout=30), 0)


if __name__ == "__main__":
    unittest.main()
