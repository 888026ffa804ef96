"""What the load, soak and crash suites share: the real program with the
stand-in TrackIR and a UDP receiver, process figures from /proc, and the
figures file that scripts/test.sh prints at the end."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))

import harness  # noqa: E402
import test_bridge  # noqa: E402
from test_bridge import RUN, STOP, Receiver, TrackIR5, RAW  # noqa: E402,F401

BUILD = harness.BUILD_DIR
SIM = os.path.join(BUILD, "sim", "trackir")


def bridge_program(receiver, env=None):
    """The program set up to stream to `receiver`; not yet started."""
    pb = harness.Posebridge(env=dict({"NPSIM_RAW": RAW, "NPSIM_LOG": None, "NPSIM_FAIL": None,
                                      "NPSIM_STAMPS": None}, **(env or {})))
    pb.write_config(f"host=127.0.0.1\nport={receiver.port}\ntrackir_path={SIM}\nopentrack_path=\n")
    return pb


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def stack_size(pid):
    """The size glibc gives each new thread's stack: the soft stack limit."""
    with open(f"/proc/{pid}/limits") as f:
        for line in f:
            if line.startswith("Max stack size"):
                soft = line.split()[3]
                return 8 << 20 if soft == "unlimited" else int(soft)
    return 8 << 20


def thread_stacks(pid):
    """Thread stacks mapped in the process: a read-write anonymous mapping of
    the stack size right above a guard mapping. A thread that has ended
    but was never joined keeps its stack, so this sees it where
    /proc/PID/task no longer does. Joined threads' stacks go back to the
    system only when glibc keeps no cache of them
    (GLIBC_TUNABLES=glibc.pthread.stack_cache_size=0)."""
    size = stack_size(pid)
    stacks, guard_end = 0, None
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            fields = line.split()
            start, end = (int(x, 16) for x in fields[0].split("-"))
            anonymous = len(fields) < 6
            if fields[1] == "---p" and anonymous:
                guard_end = end
                continue
            if fields[1] == "rw-p" and anonymous and guard_end == start and end - start == size:
                stacks += 1
            guard_end = None
    return stacks


def counts(pid):
    """Live threads, thread stacks, open descriptors."""
    return (len(os.listdir(f"/proc/{pid}/task")), thread_stacks(pid),
            len(os.listdir(f"/proc/{pid}/fd")))


def steady_counts(pid):
    """The counts above once they have not changed for a second."""
    return test_bridge.steady_counts(pid, counts, quiet=1.0, limit=20)


def record_figures(name, lines):
    """Prints the figures and keeps them where the test command shows them."""
    text = "\n".join(lines) + "\n"
    print(text, end="", flush=True)
    folder = os.path.join(BUILD, "stress")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".txt"), "w") as f:
        f.write(text)
