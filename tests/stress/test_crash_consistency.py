"""A rewrite of config.cfg killed with SIGKILL at random moments leaves the
whole old text or the whole new text, never a mix or a part. The rewriting
process runs the program's own editConfig, over and over."""

import os
import random
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import stress

TRIALS = 200
REWRITER = os.path.join(stress.BUILD, "tests", "stress", "config_rewriter")


def whole_texts(letter):
    """The lines editConfig writes for the rewriter's configuration of that
    letter; their order is the map's, so they are compared as a set."""
    return sorted(f"key{i}=" + letter * (3000 + 100 * i) for i in range(8))


class CrashConsistencyTest(unittest.TestCase):
    def test_killed_rewrites_leave_the_old_or_the_new_file_whole(self):
        tmp = tempfile.mkdtemp(prefix="posebridge-crash-")
        self.addCleanup(shutil.rmtree, tmp, True)
        path = os.path.join(tmp, "config.cfg")
        wholes = {"a": whole_texts("a"), "b": whole_texts("b")}
        seed = int(os.environ.get("POSEBRIDGE_CRASH_SEED", time.time_ns()))
        rng = random.Random(seed)
        damaged, seen = [], {"a": 0, "b": 0}
        for trial in range(TRIALS):
            proc = subprocess.Popen([REWRITER, path], stdout=subprocess.PIPE)
            self.assertEqual(proc.stdout.readline(), b"ready\n")
            # A random moment within the next few rewrites.
            time.sleep(rng.uniform(0, 0.02))
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            proc.stdout.close()
            with open(path) as f:
                text = f.read()
            lines = sorted(text.split("\n"))
            letter = text[5:6]
            if letter not in wholes or lines != wholes[letter] or text.endswith("\n"):
                damaged.append((trial, len(text)))
            else:
                seen[letter] += 1
        leftovers = [name for name in os.listdir(tmp) if name != "config.cfg"]
        stress.record_figures("crash", [
            f"crash: {TRIALS} rewrites killed with SIGKILL (seed {seed}): {len(damaged)} damaged, "
            f"{seen['a']} left the old text, {seen['b']} the new; "
            f"{len(leftovers)} unfinished temporary files left beside it",
        ])
        self.assertEqual(damaged, [], f"seed {seed}")
        self.assertGreater(min(seen.values()), 0, "the kills never fell on both sides")


if __name__ == "__main__":
    unittest.main()
