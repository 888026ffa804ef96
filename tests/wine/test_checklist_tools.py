"""The tools of the release checklist, taken from the checklist zip as a
maintainer unpacks it, run under Wine against the Windows program:
pose_receiver.exe shows and sums up the poses of a bridge that started
before it listened (opentrack starting late), and hold_open.exe holds a file
until it is let go."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from test_bridge import (SIM, TASKLIST, TASKLIST_TEXT, bare_loop_rate, free_udp_port,
                         route_suffix)
from wine_harness import WIN_DIR, WinePosebridge, ensure_prefix, kill_in_prefix, wine_env, \
    windows_path

VERSION = os.environ.get("POSEBRIDGE_VERSION", "")
CHECKLIST_ZIP = os.path.join(WIN_DIR, f"posebridge-{VERSION}-windows-x64-checklist.zip")
SUMMARY = re.compile(r"^summary datagrams=(\d+) poses=(\d+) invalid=(\d+) seconds=([\d.]+) "
                     r"rate=([\d.]+)$", re.M)
LIVE = re.compile(r"\r\s*([\d.]+)/s  x ")


@unittest.skipUnless(os.path.exists(CHECKLIST_ZIP) and os.path.exists(TASKLIST),
                     "the windows preset with its checklist zip is not built")
class ChecklistToolsUnderWine(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="posebridge-wine-checklist-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.tools = os.path.join(self.tmp, "tools")
        with zipfile.ZipFile(CHECKLIST_ZIP) as archive:
            archive.extractall(self.tools)
        ensure_prefix()

    def wine(self, program, *args, **kw):
        self.addCleanup(kill_in_prefix, program)
        return subprocess.Popen(["wine", os.path.join(self.tools, program), *args],
                                env=wine_env(), cwd=self.tmp, **kw)

    def test_pose_receiver_counts_the_poses_of_a_bridge_that_started_first(self):
        floor = 0.6 * bare_loop_rate()
        stand_ins = os.path.join(self.tmp, "stand-ins")
        os.makedirs(stand_ins)
        shutil.copy(TASKLIST, stand_ins)
        with open(os.path.join(stand_ins, "tasklist.txt"), "w", newline="") as f:
            f.write(TASKLIST_TEXT)
        port = free_udp_port()
        with WinePosebridge(appdata=os.path.join(self.tmp, "AppData"), winepath=[stand_ins],
                            env={"NPSIM_RAW": None, "NPSIM_LOG": None, "NPSIM_FAIL": None}) as pb:
            pb.write_config(f"host=127.0.0.1\r\nport={port}\r\n"
                            f"trackir_path={windows_path(SIM)}\r\nopentrack_path=")
            reply = pb.post("/run-application-" + route_suffix(), timeout=60)
            self.assertEqual(reply.status, 200, pb.stdout.text() + pb.stderr.text())
            # As in the checklist: nothing listens at first, and every
            # datagram is refused; then the receiver comes.
            pb.stdout.wait_for(f"[OK] Opened connection on 127.0.0.1:{port} for OpenTrack",
                               timeout=30)
            receiver = self.wine("pose_receiver.exe", "--port", str(port), "--duration", "4",
                                 "--summary", stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            out, err = receiver.communicate(timeout=120)
            out = out.decode("utf-8", "replace")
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
            self.assertNotIn("[Info] Unable to send data over UDP", pb.stdout.lines)

    def test_hold_open_holds_a_file_until_let_go(self):
        held = os.path.join(self.tmp, "config.cfg")
        release = os.path.join(self.tmp, "let-go")
        with open(held, "w") as f:
            f.write("host=localhost\n")
        holder = self.wine("hold_open.exe", windows_path(held), windows_path(release),
                           stdout=subprocess.PIPE)
        self.addCleanup(holder.stdout.close)
        self.assertEqual(holder.stdout.readline(), b"held\n")
        self.assertIsNone(holder.poll(), "let go before it was told to")
        open(release, "w").close()
        self.assertEqual(holder.wait(timeout=30), 0)


if __name__ == "__main__":
    unittest.main()
