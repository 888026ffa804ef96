#!/usr/bin/env python3
"""Pose rate, timing, latency, CPU and memory of the bridge, measured with
the stand-in tracker against loops of its own shape.

    python3 bench/bench.py [--build-dir DIR] [--settle T] [--seconds S] [--rounds N]
                           [--cycles N] [--baseline-build DIR]

Builds what it needs (the linux preset into DIR, build/bench by default),
then runs six things in turn, each measured for S seconds once it has run
T seconds, N rounds (A 1 2 R B P A 1 2 R B P ...):
  A  the bare loop: one thread that sleeps the poll period the way the
     poller does, and nothing else; the machine's own cycle rate;
  1  the one-thread loop: the same thread also sends 48 bytes every cycle,
     the least any sender of poses can do;
  2  the two-thread loop: the least loop of the bridge's shape, a thread
     that sleeps to its deadline and hands each frame through a mutex and a
     condition variable to a second thread already waiting, which sends it;
  R  the program's own poller and sender on the stand-in library, alone in
     a process without the rest of the program: what our pose path adds to
     2, apart from what the program around it adds;
  B  the real program streaming poses from the stand-in library;
  P  the same with a client reading GET /pose 30 times a second over one
     kept-alive connection, as the page's pose view does: the sender
     publishing each pose for it must cost the pose path nothing that
     shows;
  B0 with --baseline-build, another version of the program (built in that
     folder, say from an earlier commit) in B's place: run in the same
     rounds as B, the two in turn first, so that a change to the program is
     held against what came before it under the same load.
The target for B and P is a rate of at least 99 % of A's, and P within
noise of B in rate, interval p99 and latency p99.

Last, bench_listeners times the lookup of who listens at the destination
(GET /diagnosis) with 500 sleeping processes more than the machine has, two
of them sharing the port; --listeners-only runs that alone.
Every row that sends sends to a receiver of its own, which waits in recvmsg
as opentrack's input does and takes each datagram's arrival from the
kernel's receive timestamp. The program's CPU time is held against the
two-thread loop's of the same round, by the means of the windows, by their
median seconds and by their quietest seconds (see Window). Each figure is given as the median of the rounds
with their minimum and maximum. The program's port-8000 runs hold the
machine-wide port lock, like the tests. Prints Markdown tables and keeps the
raw figures in bench/results/.
"""

import argparse
import http.client
import json
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LOOPS = ("bare", "one", "two", "bridge")
ROWS = LOOPS + ("program", "reader", "baseline")
TITLES = {"bare": "bare loop (A)", "one": "one thread (1)", "two": "two threads (2)",
          "bridge": "pose path alone (R)", "program": "posebridge (B)",
          "reader": "B with /pose read 30×/s (P)", "baseline": "baseline (B0)"}
SENDERS = ("one", "two", "bridge", "program", "reader", "baseline")
# The stand-in library in its benchmark mode, with nothing else of its own:
# no switches, and no minding of the stand-in TrackIR5.exe, which would put
# a look at its process into the poller's cycle. Its record is renewed at
# every call, the most work for the program's count of TrackIR's frames.
STAND_IN_ENV = {"NPSIM_RAW": None, "NPSIM_LOG": None, "NPSIM_FAIL": None, "NPSIM_FREEZE": None,
                "NPSIM_RATE": None, "NPSIM_CONTROL": None, "NPSIM_WATCH": "0"}
BRIDGE_SHAPED = ("two", "bridge", "program", "reader", "baseline")
PROGRAMS = ("bridge", "program", "reader", "baseline")
POSE_READS_PER_SECOND = 30


def build(build_dir):
    if not os.path.exists(os.path.join(build_dir, "build.ninja")):
        subprocess.run(["cmake", "--preset", "linux", "-B", build_dir], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "posebridge", "sim_npclient",
                    "sim_trackir5", "bench_loops", "bench_receiver", "bench_own_work",
                    "bench_listeners"],
                   cwd=ROOT, check=True, stdout=subprocess.DEVNULL)


def thread_stats(pid):
    """Per live thread of the process: (time on a CPU in ns, times it was
    put on a CPU, whether it is a precise sleeper), from the scheduler's
    statistics. Only a poller sets its timer slack to 1 ns, which tells it
    from the other threads."""
    stats = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                fields = f.read().split()
        except OSError:
            continue
        try:
            with open(f"/proc/{task}/timerslack_ns") as f:  # only under the thread id
                precise = int(f.read()) == 1
        except (OSError, ValueError):
            precise = False  # the slack can't be read here
        stats[task] = (int(fields[0]), int(fields[2]), precise)
    return stats


class Window:
    """CPU time and wake-ups of a process's threads over a stretch of time,
    sampled once a second. On a VM the cost of a wake-up comes in spells of
    several seconds at many times the usual (the host's doing, not the
    process's), so beside the mean over the whole window each figure also
    has the median of its seconds, which one such spell does not move, and
    its quietest second: the spells only ever add, so the least a second
    costs is the closest to what the loop itself costs. A spell can still
    fill a whole window, which the spread of the rounds then shows."""

    def watch(self, pid, seconds, every_10_s=None):
        self.samples = [(time.monotonic_ns(), thread_stats(pid))]
        end = time.monotonic() + seconds
        while (left := end - time.monotonic()) > 0.05:
            time.sleep(min(1.0, left))
            self.samples.append((time.monotonic_ns(), thread_stats(pid)))
            if every_10_s and len(self.samples) % 10 == 0:
                every_10_s()
        self.seconds = (self.samples[-1][0] - self.samples[0][0]) / 1e9

    def _roles(self, cycles):
        """Thread ids per role: the poller (the precise sleeper), the sender
        (the busiest other thread, when the loop has two) and every other
        thread together."""
        first, last = self.samples[0][1], self.samples[-1][1]

        def runs(task):
            return self._sum(first, last, [task], 1)

        tasks = sorted(last, key=runs, reverse=True)
        roles = {"poller": [t for t in tasks if last[t][2]], "sender": [], "other": []}
        rest = [t for t in tasks if not last[t][2]]
        if rest and roles["poller"] and runs(rest[0]) >= 0.5 * cycles:
            roles["sender"].append(rest.pop(0))
        roles["other"] = rest
        return roles

    @staticmethod
    def _sum(before, after, tasks, field):
        return sum(after[t][field] - before.get(t, (0, 0, False))[field]
                   for t in tasks if t in after)

    def figures(self, rate):
        """Whole-process figures and the same per role, per cycle at `rate`:
        the mean over the window, the median of its seconds and its quietest
        second."""
        roles = self._roles(rate * self.seconds)
        groups = {"": list(self.samples[-1][1]), **{f"{r}_": t for r, t in roles.items() if t}}
        spans = list(zip(self.samples, self.samples[1:]))
        figures = {}
        for prefix, tasks in groups.items():
            for field, key, scale in ((0, "cpu_us", 1e3), (1, "wakeups", 1)):
                def per_cycle(before, after, seconds):
                    return self._sum(before, after, tasks, field) / scale / (rate * seconds)
                figures[prefix + key] = per_cycle(self.samples[0][1], self.samples[-1][1],
                                                  self.seconds)
                seconds = [per_cycle(b, a, (ta - tb) / 1e9) for (tb, b), (ta, a) in spans]
                figures[prefix + key + "_median_s"] = statistics.median(seconds)
                figures[prefix + key + "_quiet_s"] = min(seconds)
        for kind in ("", "_median_s", "_quiet_s"):
            figures["cpu" + kind] = figures["cpu_us" + kind] * rate / 1e4
        return figures


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def counts(pid):
    return len(os.listdir(f"/proc/{pid}/task")), len(os.listdir(f"/proc/{pid}/fd"))


def steady_counts(pid):
    last, since = counts(pid), time.monotonic()
    deadline = since + 10
    while time.monotonic() - since < 1.0 and time.monotonic() < deadline:
        time.sleep(0.05)
        now = counts(pid)
        if now != last:
            last, since = now, time.monotonic()
    return last


def percentile(values, p):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    k = (len(ordered) - 1) * p / 100
    lo, hi = int(k), min(int(k) + 1, len(ordered) - 1)
    return ordered[lo] + (ordered[hi] - ordered[lo]) * (k - lo)


def interval_figures(times_ns):
    intervals = [(b - a) / 1e6 for a, b in zip(times_ns, times_ns[1:])]
    rate = (len(times_ns) - 1) / ((times_ns[-1] - times_ns[0]) / 1e9)
    return {"rate": rate, "p50": percentile(intervals, 50), "p99": percentile(intervals, 99),
            "max": max(intervals)}


def latency_figures(latencies_us):
    return {"latency_p50": percentile(latencies_us, 50),
            "latency_p99": percentile(latencies_us, 99)}


class Receiver:
    """The receiver, from start to the datagrams it got."""

    def __init__(self, build_dir, tmp):
        self.dump = os.path.join(tmp, "datagrams.bin")
        self.proc = subprocess.Popen([os.path.join(build_dir, "bench", "bench_receiver"),
                                      self.dump], stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline().split()[-1])  # "listening on port N"

    def datagrams(self):
        """Stops the receiver; (arrival in steady ns, payload) per datagram."""
        self.proc.send_signal(signal.SIGTERM)
        self.proc.communicate(timeout=10)
        with open(self.dump, "rb") as f:
            data = f.read()
        records, pos = [], 0
        while pos + 12 <= len(data):
            arrival, length = struct.unpack_from("<QI", data, pos)
            records.append((arrival, data[pos + 12:pos + 12 + length]))
            pos += 12 + length
        return records


def stamp_latencies(records, stamps):
    """Latency of the datagrams that carry poses of the stand-in library in
    its benchmark mode, from the time it returned each."""
    with open(stamps, "rb") as f:
        stamp_data = f.read()
    latencies = []
    for arrival, payload in records:
        # In this mode the stand-in's raw x is the number of the call.
        call = round(struct.unpack_from("<d", payload)[0] * 327.55)
        (stamp,) = struct.unpack_from("<Q", stamp_data, 8 * call)
        if stamp and arrival >= stamp:
            latencies.append((arrival - stamp) / 1e3)
    return latency_figures(latencies)


def fresh(path):
    if os.path.exists(path):
        os.unlink(path)
    return path


def run_loop(build_dir, mode, settle, seconds, tmp):
    out = os.path.join(tmp, "ends.bin")
    receiver = Receiver(build_dir, tmp) if mode != "bare" else None
    args = [os.path.join(build_dir, "bench", "bench_loops"), mode, str(settle + seconds + 0.5),
            out]
    if receiver:
        args.append(str(receiver.port))
    env = None
    if mode == "bridge":
        args.append(os.path.join(build_dir, "sim", "trackir"))
        stamps = fresh(os.path.join(tmp, "stamps.bin"))
        env = {k: v for k, v in os.environ.items() if k not in STAND_IN_ENV}
        env.update({k: v for k, v in STAND_IN_ENV.items() if v is not None})
        env["NPSIM_STAMPS"] = stamps
    proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL)
    time.sleep(settle)
    window = Window()
    window_start = time.monotonic_ns()
    window.watch(proc.pid, seconds)
    window_end = time.monotonic_ns()
    rss = status_kb(proc.pid, "VmHWM")
    proc.wait()
    with open(out, "rb") as f:
        data = f.read()
    times = [t for t in struct.unpack(f"<{len(data) // 8}Q", data)
             if window_start <= t <= window_end]
    figures = interval_figures(times)
    figures.update(window.figures(figures["rate"]), rss_mb=rss / 1024)
    if receiver:
        records = [r for r in receiver.datagrams() if window_start <= r[0] <= window_end]
        if mode == "bridge":
            figures.update(stamp_latencies(records, stamps))
        else:
            # Each datagram carries the time its cycle's sleep ended.
            figures.update(latency_figures([
                (arrival - struct.unpack_from("<Q", payload)[0]) / 1e3
                for arrival, payload in records]))
    return figures


class PoseReader:
    """Reads GET /pose at a steady 30 a second over one kept-alive
    connection, on a thread, until stopped; counts the good readings."""

    def __init__(self):
        self.reads = 0
        self.failures = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        connection = None
        period = 1 / POSE_READS_PER_SECOND
        due = time.monotonic()
        while not self._stop.is_set():
            try:
                if connection is None:
                    connection = http.client.HTTPConnection("127.0.0.1", 8000, timeout=5)
                connection.request("GET", "/pose")
                reply = connection.getresponse()
                body = reply.read()
                if reply.status == 200 and body.startswith(b'{"running": true'):
                    self.reads += 1
                else:
                    self.failures += 1
            except (OSError, http.client.HTTPException):
                self.failures += 1
                connection = None
            due += period
            self._stop.wait(max(0.0, due - time.monotonic()))
        if connection is not None:
            connection.close()

    def stop(self):
        self._stop.set()
        self._thread.join(10)


def route_suffix(program_dir):
    with open(os.path.join(program_dir, "generated", "routes", "route_suffix.h")) as f:
        return f.read().split('kRouteSuffix = "')[1][:10]


def run_program(harness, build_dir, settle, seconds, tmp, cycles, program_dir, read_pose=False):
    """The program built in `program_dir`, on the stand-ins and receiver of
    `build_dir`, so that two versions meet the same outside world; with
    `read_pose`, while a PoseReader reads it."""
    stamps = fresh(os.path.join(tmp, "stamps.bin"))
    receiver = Receiver(build_dir, tmp)
    sim = os.path.join(build_dir, "sim", "trackir")
    suffix = route_suffix(program_dir)
    # The harness starts the program that its BIN names.
    harness.BIN = os.path.join(program_dir, "posebridge")
    figures = {}
    with harness.Posebridge(env={**STAND_IN_ENV, "NPSIM_STAMPS": stamps}) as pb:
        pb.write_config(f"host=127.0.0.1\nport={receiver.port}\ntrackir_path={sim}\n")
        pid = pb.proc.pid
        # The stand-in TrackIR process runs only under the port lock, where
        # no test can mistake it for its own.
        trackir = subprocess.Popen([os.path.join(sim, "TrackIR5.exe")])
        try:
            assert pb.post("/run-application-" + suffix).status == 200
            reader = PoseReader() if read_pose else None
            time.sleep(settle)
            window = Window()
            window_start = time.monotonic_ns()
            reads_before = reader.reads if reader else 0
            # The program ends itself when its page goes quiet for long; the
            # keep-alive is the one request in the window, between samples
            # (and the reader's, when there is one).
            window.watch(pid, seconds, every_10_s=lambda: pb.get("/keep-alive"))
            window_end = time.monotonic_ns()
            if reader:
                figures["pose_reads_per_s"] = (reader.reads - reads_before) / (
                    (window_end - window_start) / 1e9)
                reader.stop()
                assert reader.failures == 0, f"{reader.failures} readings of /pose failed"
            assert pb.post("/stop-application-" + suffix).status == 200
            if cycles:
                before = steady_counts(pid)
                for _ in range(cycles):
                    assert pb.post("/run-application-" + suffix).status == 200
                    assert pb.post("/stop-application-" + suffix).status == 200
                after = steady_counts(pid)
                figures["counts"] = {"before": before, "after": after, "cycles": cycles}
            figures["rss_mb"] = status_kb(pid, "VmHWM") / 1024
        finally:
            trackir.kill()
            trackir.wait()
    records = [r for r in receiver.datagrams() if window_start <= r[0] <= window_end]
    figures.update(interval_figures([arrival for arrival, _ in records]))
    figures.update(window.figures(figures["rate"]))
    figures.update(stamp_latencies(records, stamps))
    return figures


def own_work(build_dir, runs=3):
    """Nanoseconds per cycle of the program's own code on the pose path, the
    median of a few runs of bench_own_work."""
    figures = {}
    for _ in range(runs):
        out = subprocess.run([os.path.join(build_dir, "bench", "bench_own_work")], check=True,
                             capture_output=True, text=True).stdout
        for line in out.splitlines():
            name, value = line.split()
            figures.setdefault(name, []).append(float(value))
    return {name: statistics.median(values) for name, values in figures.items()}


def listener_lookup(build_dir):
    """The line bench_listeners prints, as its figures."""
    out = subprocess.run([os.path.join(build_dir, "bench", "bench_listeners"), "500", "50"],
                         check=True, capture_output=True, text=True).stdout
    return dict(field.split("=") for field in out.split()[1:])


def lookup_text(lookup):
    return (f"The lookup of who listens at the destination (GET /diagnosis), with "
            f"{lookup['processes']} sleeping processes more than the machine had: median "
            f"{lookup['median_ms']} ms, p90 {lookup['p90_ms']} ms, max {lookup['max_ms']} ms of "
            f"{lookup['lookups']} lookups, {lookup['found']} listeners found. The page asks at "
            "most every 2 s, and never on the pose path; the Windows cost can't be measured here.")


def spread(values, form):
    values = [v for v in values if v is not None]
    if not values:
        return "—"
    low, mid, high = min(values), statistics.median(values), max(values)
    return f"{form.format(mid)} ({form.format(low)}–{form.format(high)})"


def tables(results, counts_figures, own, own_baseline, settle, seconds, rounds):
    columns = [k for k in ROWS if results[k]]
    bridge_shaped = [k for k in BRIDGE_SHAPED if results[k]]

    def row(name, key, form, target="", rows=ROWS):
        cells = [spread([r.get(key) for r in results[k]], form) if k in rows else "—"
                 for k in columns]
        return (name, *cells, target)

    def ratio(row_name, numerator, denominator, key, form, target):
        """Round by round: both were measured in the same round."""
        values = {k: [n[key] / d[key] for n, d in zip(results[k], results[denominator])]
                  for k in numerator}
        cells = [spread(values[k], form) if k in values else "—" for k in columns]
        return (row_name, *cells, target)

    rows = [
        ("figure (median of the rounds, min–max)", *(TITLES[k] for k in columns), "target"),
        ("---", *("---:" for _ in columns), "---"),
        row("cycles / datagrams per second", "rate", "{:.2f}", "ideal 165"),
        ratio("rate, share of the bare loop's", SENDERS, "bare", "rate", "{:.2%}", "B, P ≥ 99%"),
        row("interval p50 (ms)", "p50", "{:.3f}", "6.061"),
        row("interval p99 (ms)", "p99", "{:.3f}"),
        row("interval max (ms)", "max", "{:.2f}"),
        row("latency to the receiver's kernel, p50 (µs)", "latency_p50", "{:.1f}", rows=SENDERS),
        row("latency to the receiver's kernel, p99 (µs)", "latency_p99", "{:.1f}", "B < 200 µs",
            rows=SENDERS),
        row("CPU (% of one core), mean of the window", "cpu", "{:.2f}"),
        row("CPU (% of one core), median second", "cpu_median_s", "{:.2f}"),
        row("CPU (% of one core), quietest second", "cpu_quiet_s", "{:.2f}"),
        ratio("CPU ratio to 2, by the means", PROGRAMS, "two", "cpu", "{:.2f}×", ""),
        ratio("CPU ratio to 2, by the median seconds", PROGRAMS, "two", "cpu_median_s", "{:.2f}×",
              ""),
        ratio("CPU ratio to 2, by the quietest seconds", PROGRAMS, "two", "cpu_quiet_s",
              "{:.2f}×", "B ≤ 1.2×"),
        ratio("CPU ratio to 1, by the quietest seconds", BRIDGE_SHAPED, "one", "cpu_quiet_s",
              "{:.2f}×", ""),
        row("CPU per cycle (µs), quietest second", "cpu_us_quiet_s", "{:.1f}"),
        row("wake-ups per cycle", "wakeups", "{:.2f}"),
        row("peak RSS (MB)", "rss_mb", "{:.1f}", "≤ 10 MB"),
    ]
    if results["reader"]:
        rows += [
            row("/pose readings a second", "pose_reads_per_s", "{:.1f}", "30",
                rows=("reader",)),
            ratio("P against B: rate", ("reader",), "program", "rate", "{:.2%}", "within noise"),
            ratio("P against B: interval p99", ("reader",), "program", "p99", "{:.2f}×",
                  "within noise"),
            ratio("P against B: latency p99", ("reader",), "program", "latency_p99", "{:.2f}×",
                  "within noise"),
            ratio("P against B: CPU by the quietest seconds", ("reader",), "program",
                  "cpu_quiet_s", "{:.2f}×", ""),
        ]
    if results["baseline"]:
        rows += [
            ratio("B against B0: rate", ("program",), "baseline", "rate", "{:.2%}", ""),
            ratio("B against B0: latency p99", ("program",), "baseline", "latency_p99",
                  "{:.2f}×", ""),
            ratio("B against B0: CPU by the means", ("program",), "baseline", "cpu", "{:.2f}×",
                  ""),
            ratio("B against B0: CPU by the median seconds", ("program",), "baseline",
                  "cpu_median_s", "{:.2f}×", ""),
            ratio("B against B0: CPU by the quietest seconds", ("program",), "baseline",
                  "cpu_quiet_s", "{:.2f}×", ""),
        ]
    if counts_figures:
        before, after, cycles = (counts_figures["before"], counts_figures["after"],
                                 counts_figures["cycles"])

        def b_only(text):
            return tuple(text if k == "program" else "—" for k in columns)

        rows.append((f"threads before → after {cycles} start/stop cycles",
                     *b_only(f"{before[0]} → {after[0]}"), "equal"))
        rows.append((f"open descriptors before → after {cycles} cycles",
                     *b_only(f"{before[1]} → {after[1]}"), "equal"))
    lines = ["| " + " | ".join(r) + " |" for r in rows]

    lines += ["", "| per cycle, by thread | " + " | ".join(TITLES[k] for k in bridge_shaped) + " |",
              "| --- |" + " ---: |" * len(bridge_shaped)]
    for role in ("poller", "sender", "other"):
        for key, what, form in (("cpu_us", "CPU (µs), mean of the window", "{:.1f}"),
                                ("cpu_us_median_s", "CPU (µs), median second", "{:.1f}"),
                                ("cpu_us_quiet_s", "CPU (µs), quietest second", "{:.1f}"),
                                ("wakeups", "wake-ups", "{:.2f}")):
            if role == "other" and key not in ("cpu_us", "wakeups"):
                continue
            cells = [spread([r.get(f"{role}_{key}") for r in results[k]], form)
                     for k in bridge_shaped]
            if any(c != "—" for c in cells):
                lines.append(f"| {role}: {what} | " + " | ".join(cells) + " |")
    lines.append("")
    lines.append(f"The program's own code on the pose path, timed alone: poller "
                 f"{own['poller']:.0f} ns a cycle (of which {own['clock']:.0f} ns is its one clock "
                 f"read), sender "
                 f"{own['sender']:.0f} ns (of which {own['sender.seam']:.0f} ns is the socket's "
                 "lock and the call through its write).")
    if own_baseline:
        lines.append(f"The same of B0: poller {own_baseline['poller']:.0f} ns, sender "
                     f"{own_baseline['sender']:.0f} ns.")
    lines.append("")
    then = "B, P and B0, B0 in turn first," if results["baseline"] else "B, P,"
    lines.append(f"{rounds} rounds of A, 1, 2, R then {then} each measured for {seconds:g} s after "
                 f"{settle:g} s to settle; "
                 f"{os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f} at the end.")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--settle", type=float, default=3.0)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--rounds", type=int, default=6)
    parser.add_argument("--cycles", type=int, default=200)
    parser.add_argument("--baseline-build", metavar="DIR",
                        help="a linux build folder of another version of the program, run as B0")
    parser.add_argument("--listeners-only", action="store_true",
                        help="time only the lookup of who listens at the destination")
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build_dir)
    build(build_dir)
    if args.listeners_only:
        print(lookup_text(listener_lookup(build_dir)))
        return
    baseline_dir = args.baseline_build and os.path.abspath(args.baseline_build)
    if baseline_dir and not os.access(os.path.join(baseline_dir, "posebridge"), os.X_OK):
        sys.exit(f"bench: no program in {baseline_dir}; build it there first")

    os.environ["POSEBRIDGE_BIN"] = os.path.join(build_dir, "posebridge")
    os.environ["POSEBRIDGE_BUILD_DIR"] = build_dir
    sys.path.insert(0, os.path.join(ROOT, "tests", "integration"))
    import harness  # noqa: E402  (holds the port-8000 lock around each run)

    tmp = tempfile.mkdtemp(prefix="posebridge-bench-")
    results, counts_figures = {k: [] for k in ROWS}, None
    try:
        for round_ in range(args.rounds):
            for mode in LOOPS:
                results[mode].append(run_loop(build_dir, mode, args.settle, args.seconds, tmp))
            last = round_ == args.rounds - 1
            programs = [("program", build_dir), ("reader", build_dir)]
            if baseline_dir:
                # Each goes first in every other round, so that neither
                # always meets the machine as the other left it.
                programs.insert(round_ % 2, ("baseline", baseline_dir))
            for row, program_dir in programs:
                figures = run_program(harness, build_dir, args.settle, args.seconds, tmp,
                                      args.cycles if last and row == "program" else 0,
                                      program_dir, read_pose=row == "reader")
                counts_figures = figures.pop("counts", counts_figures)
                results[row].append(figures)
            print(f"round {round_ + 1}: CPU, mean (median second) " + ", ".join(
                f"{k} {results[k][-1]['cpu']:.2f}% ({results[k][-1]['cpu_median_s']:.2f}%)"
                for k in ROWS if results[k]), file=sys.stderr)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    own_work_ns = own_work(build_dir)
    baseline_own = os.path.join(baseline_dir or "", "bench", "bench_own_work")
    own_baseline_ns = own_work(baseline_dir) if baseline_dir and os.path.exists(baseline_own) \
        else None
    lookup = listener_lookup(build_dir)
    text = tables(results, counts_figures, own_work_ns, own_baseline_ns, args.settle,
                  args.seconds, args.rounds) + "\n\n" + lookup_text(lookup)
    print(text)
    out = os.path.join(ROOT, "bench", "results")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "latest.json"), "w") as f:
        json.dump({**results, "counts": counts_figures, "own_work_ns": own_work_ns,
                   "baseline_own_work_ns": own_baseline_ns, "listener_lookup": lookup}, f,
                  indent=1)
    with open(os.path.join(out, "latest.md"), "w") as f:
        f.write(text + "\n")


if __name__ == "__main__":
    main()
