#!/usr/bin/python3
"""Runs Posebridge on a Linux machine that has no TrackIR, with stand-ins for
everything around it:

  - the stand-in TrackIR 5 process (TrackIR5.exe) and client library
    (NPClient64.dll) from sim/, copied into build/demo/programs/trackir;
    the library renews its pose 120 times a second, as TrackIR's camera
    does, so the page shows how many of the poses sent are new;
  - a stand-in opentrack.exe for the "Launch Opentrack" button;
  - the pose receiver in opentrack's place, showing the live rate and pose;
  - a configuration of the demo's own: XDG_CONFIG_HOME=build/demo/config,
    never the user's real one.

With a display, Posebridge opens the console page in the default browser and
the demo runs until Posebridge ends (EXIT on the page, Enter here, or 30 s
after the page was closed). Without one, the page is driven in headless
chromium: the bridge runs for a few seconds, then EXIT, and the demo prints
what the receiver saw.

Run it through scripts/run.sh, which builds everything first.
"""

import contextlib
import fcntl
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
# scripts/run.sh builds with the linux preset; another build folder may be named.
BUILD = Path(os.environ.get("POSEBRIDGE_BUILD_DIR", ROOT / "build" / "linux")).resolve()
DEMO = ROOT / "build" / "demo"
PROGRAMS = DEMO / "programs"
LOCK_PATH = Path(tempfile.gettempdir()) / "posebridge-port-8000.lock"
DRIVER = ROOT / "scripts" / "demo_page.mjs"
PLAYWRIGHT = ROOT / "tests" / "browser" / "node_modules" / "playwright-core"
SECONDS = float(os.environ.get("POSEBRIDGE_DEMO_SECONDS", "10"))


def say(text):
    print(f"demo: {text}", flush=True)


def need(path, what):
    if not path.exists():
        sys.exit(f"demo: {what} is missing ({path}); build first: scripts/run.sh")
    return path


def executable(path, text):
    path.write_text(text)
    path.chmod(path.stat().st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    return path


def udp_port_free(port):
    with socket.socket(socket.AF_INET6, socket.SOCK_DGRAM) as s:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        try:
            s.bind(("::", port))
            return True
        except OSError:
            return False


def pick_receiver_port():
    if udp_port_free(4242):
        return 4242
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def prepare(receiver_port):
    """Lays out build/demo afresh and gives the stand-ins' paths."""
    shutil.rmtree(DEMO, ignore_errors=True)
    trackir = PROGRAMS / "trackir"
    opentrack = PROGRAMS / "opentrack"
    bin_dir = DEMO / "bin"
    for folder in (trackir, opentrack, bin_dir, DEMO / "config" / "Posebridge"):
        folder.mkdir(parents=True)
    sim = BUILD / "sim" / "trackir"
    for name in ("TrackIR5.exe", "NPClient64.dll"):
        shutil.copy2(need(sim / name, f"the stand-in {name}"), trackir / name)
    opentrack_exe = executable(
        opentrack / "opentrack.exe",
        "#!/usr/bin/python3\n# Stands in for opentrack in the process list until it is ended.\n"
        "import signal\nsignal.pause()\n")
    config = "\n".join([
        "host=localhost",
        f"port={receiver_port}",
        f"trackir_path={trackir}",
        f"opentrack_path={opentrack_exe}",
    ])
    (DEMO / "config" / "Posebridge" / "config.cfg").write_text(config)
    return trackir / "TrackIR5.exe", bin_dir


def stand_in_processes():
    """Processes started from the demo's own folders (by us or by the page)."""
    found = []
    prefix = str(PROGRAMS) + os.sep
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        exe = ""
        with contextlib.suppress(OSError):
            exe = os.readlink(f"/proc/{entry}/exe")
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                args = f.read().decode("utf-8", "replace").split("\0")
        except OSError:
            continue  # it ended meanwhile
        if any(a.startswith(prefix) for a in [exe, *args]):
            found.append(int(entry))
    return found


def end_stand_ins():
    for pid in stand_in_processes():
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, signal.SIGTERM)


@contextlib.contextmanager
def port_lock():
    """Port 8000 is fixed; tests that start the program take this lock too."""
    with open(LOCK_PATH, "w") as lock:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            say("waiting for port 8000 (a test run holds it)...")
            fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def pump(stream, prefix, sink=None):
    """Copies a child's lines to our output with a prefix, on a thread."""
    def run():
        for raw in iter(stream.readline, b""):
            line = raw.decode("utf-8", "replace").rstrip("\n")
            if sink is not None:
                sink.append(line)
            print(f"{prefix}{line}", flush=True)
    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread


class ReceiverView:
    """Reads the receiver's live line (rewritten with carriage returns) and
    keeps the newest one, so that it can be shown as plain lines."""

    def __init__(self, stream):
        self.latest = ""
        self.lines = []
        self.rates = []  # datagrams per second, one figure per live line
        self._thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self._thread.start()

    def _read(self, stream):
        buffer = b""
        while chunk := stream.read1(4096):
            buffer += chunk
            *done, buffer = buffer.replace(b"\r", b"\n").split(b"\n")
            for raw in done:
                line = raw.decode("utf-8", "replace").strip()
                if not line:
                    continue
                if "/s" in line and "yaw" in line:
                    self.latest = line
                    with contextlib.suppress(ValueError):
                        self.rates.append(float(line.split("/s", 1)[0]))
                else:
                    self.lines.append(line)
                    print(f"receiver: {line}", flush=True)

    def join(self, timeout):
        self._thread.join(timeout)


def environment(extra_path=None):
    env = dict(os.environ)
    env["XDG_CONFIG_HOME"] = str(DEMO / "config")
    env["NPSIM_RATE"] = "120"
    if extra_path:
        env["PATH"] = os.pathsep.join([str(extra_path), env.get("PATH", "")])
    return env


def run_with_display(binary, receiver_cmd, trackir_exe):
    say(f"configuration: {DEMO / 'config' / 'Posebridge' / 'config.cfg'}")
    status = None
    with port_lock():
        say("starting the stand-in TrackIR 5 and the pose receiver (opentrack's place)")
        tracker = subprocess.Popen([str(trackir_exe)], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        receiver = subprocess.Popen(receiver_cmd, stdin=subprocess.DEVNULL)
        say("Posebridge opens http://localhost:8000/auth.html in your browser.")
        say("Press Launch PBR to start the poses, Launch Opentrack for the status picture,")
        say("EXIT (or Enter here) to end. Delete the configuration file to walk the set-up")
        say("(its file dialog is zenity's).")
        try:
            # Its console lines go through us, so that each one first clears
            # the receiver's live line instead of landing at its end.
            posebridge = subprocess.Popen([str(binary)], env=environment(),
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            clear = "\r\x1b[K" if sys.stdout.isatty() else "\n"
            outputs = [pump(posebridge.stdout, clear), pump(posebridge.stderr, clear)]
            status = posebridge.wait()
            for thread in outputs:
                thread.join(2)
        except KeyboardInterrupt:
            pass
        finally:
            receiver.send_signal(signal.SIGINT)
            with contextlib.suppress(subprocess.TimeoutExpired):
                receiver.wait(5)
            tracker.terminate()
            end_stand_ins()
    say(f"Posebridge ended with status {status}")
    return 0 if status == 0 else 1


def run_headless(binary, receiver_cmd, trackir_exe, bin_dir):
    if not PLAYWRIGHT.exists():
        sys.exit("demo: playwright-core is missing; run scripts/install-deps.sh demo")
    # No display: nothing to open the page in, so the program's browser
    # command only records the address.
    executable(bin_dir / "xdg-open", f'#!/bin/sh\necho "$@" >> "{DEMO / "xdg-open.log"}"\n')

    say("no display: the page is driven in headless chromium")
    say(f"configuration: {DEMO / 'config' / 'Posebridge' / 'config.cfg'}")
    ok = False
    status = None
    with port_lock():
        tracker = subprocess.Popen([str(trackir_exe)], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        receiver = subprocess.Popen(receiver_cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        view = ReceiverView(receiver.stdout)
        try:
            posebridge = subprocess.Popen(
                [str(binary)], env=environment(bin_dir), stdin=subprocess.PIPE,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            pump(posebridge.stdout, "posebridge: ")
            pump(posebridge.stderr, "posebridge (log): ")
            driver = subprocess.Popen(
                ["node", str(DRIVER)], cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                env=dict(os.environ, POSEBRIDGE_DEMO_SECONDS=str(SECONDS),
                         POSEBRIDGE_DEMO_DIR=str(DEMO)))
            driver_out = pump(driver.stdout, "page: ")
            shown = ""
            while driver.poll() is None:
                if view.latest and view.latest != shown:
                    shown = view.latest
                    print(f"receiver: {shown}", flush=True)
                time.sleep(1)
            driver_out.join(5)
            try:
                status = posebridge.wait(10)
            except subprocess.TimeoutExpired:
                say("Posebridge did not end after EXIT; ending it")
                posebridge.kill()
                posebridge.wait()
            ok = driver.returncode == 0 and status == 0
        finally:
            receiver.send_signal(signal.SIGINT)
            with contextlib.suppress(subprocess.TimeoutExpired):
                receiver.wait(5)
            view.join(2)
            tracker.terminate()
            end_stand_ins()

    say(f"Posebridge ended with status {status}")
    summary = next((line for line in view.lines if line.startswith("summary ")), None)
    if summary:
        figures = dict(item.split("=", 1) for item in summary.split()[1:])
        say(f"the receiver saw {figures['datagrams']} datagrams of 48 bytes "
            f"({figures['poses']} kept as poses, {figures['invalid']} invalid)")
        running = sorted(rate for rate in view.rates if rate > 0)
        if running:
            say(f"rate while the bridge ran: about {running[len(running) // 2]:.0f} poses a second "
                f"(highest {running[-1]:.0f})")
        if view.latest:
            pose = view.latest.split("/s", 1)[1].split("(")[0].split()
            say("last pose: " + " ".join(pose))
        ok = ok and int(figures["datagrams"]) > 0
    else:
        ok = False
    say(f"screenshots: {DEMO}/page-*.png")
    say("done" if ok else "FAILED")
    return 0 if ok else 1


def main():
    binary = need(BUILD / "posebridge", "build/linux/posebridge")
    receiver_bin = need(BUILD / "pose_receiver", "the pose receiver")
    port = pick_receiver_port()
    trackir_exe, bin_dir = prepare(port)
    receiver_cmd = [str(receiver_bin), "--port", str(port), "--summary"]
    headless = not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY")
    if headless:
        return run_headless(binary, receiver_cmd, trackir_exe, bin_dir)
    return run_with_display(binary, receiver_cmd, trackir_exe)


if __name__ == "__main__":
    sys.exit(main())
