#!/usr/bin/env python3
"""Pose rate, timing, latency, CPU and memory of the bridge, measured with
the stand-in tracker against a bare loop and a reference sender.

    python3 bench/bench.py [--build-dir DIR] [--seconds S] [--rounds N] [--cycles N]

Builds what it needs (the linux preset into DIR, build/bench by default),
then alternates, N rounds of S seconds each (A R B A R B ...):
  A  the bare loop: one thread that sleeps the poll period the way the
     poller does, and nothing else; the machine's own cycle rate;
  R  the reference: the same thread also sends 48 bytes to a receiver every
     cycle, the least a bridge can do (one thread, one wake-up a cycle);
  B  the real program streaming poses from the stand-in library to the same
     receiver.
The program's CPU time is also given as a ratio to R's of the same run. The
program's port-8000 runs hold the machine-wide port lock, like the tests.
Prints a Markdown table and keeps the raw figures in bench/results/.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PERIOD_NS = 6_060_606


def build(build_dir):
    if not os.path.exists(os.path.join(build_dir, "build.ninja")):
        subprocess.run(["cmake", "--preset", "linux", "-B", build_dir], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "posebridge", "sim_npclient",
                    "sim_trackir5", "pose_receiver", "bench_bare_loop"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)


def thread_stats(pid):
    """Per live thread of the process: (time on a CPU in ns, times it was
    put on a CPU, whether it is a precise sleeper), from the scheduler's
    statistics. Only the poller (and the bare loop) sets its timer slack to
    1 ns, which tells it from the sender."""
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
            precise = None  # the slack can't be read here
        stats[task] = (int(fields[0]), int(fields[2]), precise)
    return stats


class Window:
    """CPU time and wake-ups of a process between start() and stop()."""

    def start(self, pid):
        self.pid, self.before, self.t0 = pid, thread_stats(pid), time.monotonic_ns()

    def stop(self):
        after, t1 = thread_stats(self.pid), time.monotonic_ns()
        self.seconds = (t1 - self.t0) / 1e9
        self.threads = []
        for task, (cpu, runs, precise) in after.items():
            cpu0, runs0, _ = self.before.get(task, (0, 0, False))
            self.threads.append({"cpu_ns": cpu - cpu0, "runs": runs - runs0, "precise": precise})
        self.threads.sort(key=lambda t: -t["cpu_ns"])

    def figures(self, rate):
        cpu = sum(t["cpu_ns"] for t in self.threads)
        runs = sum(t["runs"] for t in self.threads)
        cycles = rate * self.seconds
        return {"cpu": 100.0 * cpu / (self.seconds * 1e9),
                "wakeups": runs / cycles if cycles else float("nan"),
                "cpu_per_cycle_us": cpu / 1e3 / cycles if cycles else float("nan"),
                "threads": [{"cpu_per_cycle_us": t["cpu_ns"] / 1e3 / cycles,
                             "wakeups": t["runs"] / cycles, "precise": t["precise"]}
                            for t in self.threads if t["runs"]]}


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


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_receiver(build_dir, dump=None):
    port = free_udp_port()
    args = [os.path.join(build_dir, "pose_receiver"), "--port", str(port), "--quiet", "--summary"]
    if dump:
        args += ["--dump", dump]
    receiver = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
    receiver.stdout.readline()  # "listening on port ..."
    return receiver, port


def stop_receiver(receiver):
    receiver.send_signal(signal.SIGTERM)
    receiver.communicate(timeout=10)


def run_bare(build_dir, seconds, tmp, send=False):
    """The bare loop (A), or with `send` the reference sender (R)."""
    out = os.path.join(tmp, "bare.bin")
    receiver, port = start_receiver(build_dir) if send else (None, None)
    args = [os.path.join(build_dir, "bench", "bench_bare_loop"), str(seconds), out]
    if send:
        args.append(str(port))
    proc = subprocess.Popen(args)
    time.sleep(0.5)
    window = Window()
    window.start(proc.pid)
    time.sleep(seconds - 1.0)
    window.stop()
    rss = status_kb(proc.pid, "VmHWM")
    proc.wait()
    if receiver:
        stop_receiver(receiver)
    with open(out, "rb") as f:
        data = f.read()
    times = list(struct.unpack(f"<{len(data) // 8}Q", data))
    times = times[int(len(times) * 0.05):]  # the first half second settles
    figures = interval_figures(times)
    figures.update(window.figures(figures["rate"]), rss_mb=rss / 1024)
    return figures


def read_dump(path):
    with open(path, "rb") as f:
        data = f.read()
    records, pos = [], 0
    while pos + 12 <= len(data):
        arrival, length = struct.unpack_from("<QI", data, pos)
        records.append((arrival, data[pos + 12:pos + 12 + length]))
        pos += 12 + length
    return records


def run_program(harness, build_dir, seconds, tmp, cycles):
    stamps = os.path.join(tmp, "stamps.bin")
    dump = os.path.join(tmp, "datagrams.bin")
    if os.path.exists(stamps):
        os.unlink(stamps)
    receiver, port = start_receiver(build_dir, dump)
    sim = os.path.join(build_dir, "sim", "trackir")
    suffix = open(os.path.join(build_dir, "generated", "routes", "route_suffix.h")).read()
    suffix = suffix.split('kRouteSuffix = "')[1][:10]
    figures = {}
    with harness.Posebridge(env={"NPSIM_STAMPS": stamps, "NPSIM_RAW": None,
                                 "NPSIM_LOG": None, "NPSIM_FAIL": None}) as pb:
        pb.write_config(f"host=127.0.0.1\nport={port}\ntrackir_path={sim}\n")
        pid = pb.proc.pid
        # The stand-in TrackIR process runs only under the port lock, where
        # no test can mistake it for its own.
        trackir = subprocess.Popen([os.path.join(sim, "TrackIR5.exe")])
        try:
            assert pb.post("/run-application-" + suffix).status == 200
            time.sleep(0.5)
            window = Window()
            window.start(pid)
            window_start = time.monotonic_ns()
            time.sleep(seconds - 1.0)
            window.stop()
            window_end = time.monotonic_ns()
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
    stop_receiver(receiver)

    with open(stamps, "rb") as f:
        stamp_data = f.read()
    records = [r for r in read_dump(dump) if window_start <= r[0] <= window_end]
    times = [arrival for arrival, _ in records]
    figures.update(interval_figures(times))
    figures.update(window.figures(figures["rate"]))
    latencies = []
    for arrival, payload in records:
        x = struct.unpack_from("<d", payload)[0]
        call = round(x * 327.55)
        (stamp,) = struct.unpack_from("<Q", stamp_data, 8 * call)
        if stamp and arrival >= stamp:
            latencies.append((arrival - stamp) / 1e3)
    figures["latency_p50"] = percentile(latencies, 50)
    figures["latency_p99"] = percentile(latencies, 99)
    figures["datagrams"] = len(records)
    return figures


def mean(results, key):
    return statistics.fmean(r[key] for r in results)


def table(bare, ref, prog, counts_figures, seconds, rounds):
    b_rate, r_rate, p_rate = mean(bare, "rate"), mean(ref, "rate"), mean(prog, "rate")
    ratio = statistics.fmean(p["cpu"] / r["cpu"] for p, r in zip(prog, ref))
    rows = [
        ("figure", "bare loop (A)", "reference (R)", "posebridge (B)", "target"),
        ("---", "---:", "---:", "---:", "---"),
        ("cycles / datagrams per second", f"{b_rate:.3f}", f"{r_rate:.3f}", f"{p_rate:.3f}",
         "ideal 165.000"),
        ("ratio to the bare loop's cycles", "100.00%", f"{100 * r_rate / b_rate:.2f}%",
         f"{100 * p_rate / b_rate:.2f}%", "≥ 99%"),
        ("interval p50 (ms)", f"{mean(bare, 'p50'):.3f}", f"{mean(ref, 'p50'):.3f}",
         f"{mean(prog, 'p50'):.3f}", "6.061"),
        ("interval p99 (ms)", f"{mean(bare, 'p99'):.3f}", f"{mean(ref, 'p99'):.3f}",
         f"{mean(prog, 'p99'):.3f}", ""),
        ("interval max (ms)", f"{max(r['max'] for r in bare):.3f}",
         f"{max(r['max'] for r in ref):.3f}", f"{max(r['max'] for r in prog):.3f}", ""),
        ("latency NP_GetData → arrival p50 (µs)", "—", "—", f"{mean(prog, 'latency_p50'):.1f}",
         ""),
        ("latency NP_GetData → arrival p99 (µs)", "—", "—", f"{mean(prog, 'latency_p99'):.1f}",
         ""),
        ("CPU while streaming (% of one core)", f"{mean(bare, 'cpu'):.3f}",
         f"{mean(ref, 'cpu'):.3f}", f"{mean(prog, 'cpu'):.3f}", "≤ 0.5%"),
        ("CPU ratio to the reference, same round", "—", "1.00×", f"{ratio:.2f}×", "≤ 1.5×"),
        ("CPU per cycle (µs)", f"{mean(bare, 'cpu_per_cycle_us'):.1f}",
         f"{mean(ref, 'cpu_per_cycle_us'):.1f}", f"{mean(prog, 'cpu_per_cycle_us'):.1f}", ""),
        ("wake-ups per cycle (all threads)", f"{mean(bare, 'wakeups'):.2f}",
         f"{mean(ref, 'wakeups'):.2f}", f"{mean(prog, 'wakeups'):.2f}", "B: 2"),
        ("peak RSS (MB)", f"{max(r['rss_mb'] for r in bare):.1f}",
         f"{max(r['rss_mb'] for r in ref):.1f}", f"{max(r['rss_mb'] for r in prog):.1f}",
         "≤ 10 MB"),
    ]
    if counts_figures:
        before, after, cycles = (counts_figures["before"], counts_figures["after"],
                                 counts_figures["cycles"])
        rows.append((f"threads before → after {cycles} start/stop cycles", "—", "—",
                     f"{before[0]} → {after[0]}", "equal"))
        rows.append((f"open descriptors before → after {cycles} cycles", "—", "—",
                     f"{before[1]} → {after[1]}", "equal"))
    lines = ["| " + " | ".join(row) + " |" for row in rows]
    lines.append("")
    busy = [t for t in prog[-1]["threads"] if t["wakeups"] >= 0.01]
    lines.append("posebridge's busy threads in the last round, per cycle: " + "; ".join(
        f"{ {True: 'poller', False: 'sender'}.get(t['precise'], 'thread')} "
        f"{t['cpu_per_cycle_us']:.1f} µs over "
        f"{t['wakeups']:.2f} wake-ups" for t in busy) + ".")
    lines.append("")
    lines.append(f"{rounds} rounds of A, R then B, {seconds} s each "
                 f"({rounds * seconds} s of streaming); {os.cpu_count()} cores, "
                 f"load average {os.getloadavg()[0]:.2f} at the end.")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--seconds", type=float, default=12.0)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--cycles", type=int, default=200)
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build_dir)
    build(build_dir)

    os.environ["POSEBRIDGE_BIN"] = os.path.join(build_dir, "posebridge")
    os.environ["POSEBRIDGE_BUILD_DIR"] = build_dir
    sys.path.insert(0, os.path.join(ROOT, "tests", "integration"))
    import harness  # noqa: E402  (holds the port-8000 lock around each run)

    tmp = tempfile.mkdtemp(prefix="posebridge-bench-")
    bare, ref, prog, counts_figures = [], [], [], None
    try:
        for round_ in range(args.rounds):
            bare.append(run_bare(build_dir, args.seconds, tmp))
            ref.append(run_bare(build_dir, args.seconds, tmp, send=True))
            last = round_ == args.rounds - 1
            figures = run_program(harness, build_dir, args.seconds, tmp,
                                  args.cycles if last else 0)
            counts_figures = figures.pop("counts", counts_figures)
            prog.append(figures)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    text = table(bare, ref, prog, counts_figures, args.seconds, args.rounds)
    print(text)
    results = os.path.join(ROOT, "bench", "results")
    os.makedirs(results, exist_ok=True)
    with open(os.path.join(results, "latest.json"), "w") as f:
        json.dump({"bare": bare, "reference": ref, "posebridge": prog, "counts": counts_figures},
                  f, indent=1)
    with open(os.path.join(results, "latest.md"), "w") as f:
        f.write(text + "\n")


if __name__ == "__main__":
    main()
