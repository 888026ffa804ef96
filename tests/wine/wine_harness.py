"""Runs the Windows build of posebridge under Wine for tests.

The program is started through `cmd /c "set APPDATA=...&& posebridge.exe"`,
because Wine sets APPDATA itself and ignores the Linux environment's value.
Folders to put in front of the Windows PATH go through WINEPATH. Runs share
the machine-wide port-8000 lock with the Linux tests.
"""

import fcntl
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "integration"))
import harness  # noqa: E402
from harness import Lines, Reply, port_in_use, port_lock, write_script  # noqa: E402,F401

WIN_DIR = os.environ.get("POSEBRIDGE_WIN_DIR", "")
EXE = os.path.join(WIN_DIR, "posebridge.exe")
PREFIX = os.environ.get("WINEPREFIX") or os.path.join(
    os.environ.get("POSEBRIDGE_BUILD_DIR", "/tmp"), "wineprefix")


def windows_path(path):
    """The Wine (drive Z:) form of a Linux path."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_env(extra=None):
    env = dict(os.environ)
    env["WINEPREFIX"] = PREFIX
    env["WINEDEBUG"] = "-all"
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d"
    env.update(extra or {})
    return env


def ensure_prefix():
    """Creates the Wine prefix once; the first start of Wine takes a while."""
    os.makedirs(PREFIX, exist_ok=True)
    with open(os.path.join(PREFIX, ".posebridge-init.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(os.path.join(PREFIX, "system.reg")):
            subprocess.run(["wineboot", "-i"], env=wine_env(), check=True, timeout=300,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=wine_env(), timeout=300)


def end_wine_session():
    subprocess.run(["wineserver", "-k"], env=wine_env(), check=False)
    subprocess.run(["wineserver", "-w"], env=wine_env(), check=False, timeout=60)


class VirtualDisplay:
    """An Xvfb server on a free display number."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp"], pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            self.display = ":" + numbers.readline().strip()
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait()


def run_wine(args, timeout=60, **kw):
    ensure_prefix()
    return subprocess.run(["wine"] + args, env=wine_env(kw.pop("env", None)), timeout=timeout,
                          capture_output=True, **kw)


def kill_in_prefix(program):
    """Kills the runs of `program` that belong to this Wine prefix only, so
    that runs in other prefixes on the same machine are left alone."""
    own = ("WINEPREFIX=" + PREFIX).encode()
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if program.encode() not in f.read():
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if own not in f.read().split(b"\0"):
                    continue
            os.kill(int(pid), 9)
        except (OSError, ProcessLookupError):
            pass


class WinePosebridge(harness.Posebridge):
    """One run of posebridge.exe under Wine, with APPDATA set inside Windows."""

    def __init__(self, appdata=None, winepath=(), exe=EXE, windows_env=None, **kw):
        """`exe` is the program to run: a copy elsewhere, for a folder of
        its own (with no blanks, which the cmd line below can't hold).
        `windows_env`: more variables set inside Windows, as APPDATA is."""
        super().__init__(**kw)
        self.appdata = appdata or os.path.join(self.tmp, "AppData")
        os.makedirs(self.appdata, exist_ok=True)
        self.winepath = list(winepath)
        self.exe = exe
        self.windows_env = dict(windows_env or {})

    @property
    def config_file(self):
        return os.path.join(self.appdata, "Posebridge", "config.cfg")

    def environment(self):
        env = wine_env(super().environment())
        if self.winepath:
            env["WINEPATH"] = ";".join(windows_path(p) for p in self.winepath)
        return env

    def start(self, wait_ready=True, lock=True):
        ensure_prefix()
        if lock:
            self._lock = port_lock()
            self._lock.__enter__()
            deadline = time.monotonic() + 10
            while port_in_use() and time.monotonic() < deadline:
                time.sleep(0.1)
        more = "".join(f"set {name}={value}&& " for name, value in self.windows_env.items())
        command = f'{more}set APPDATA={windows_path(self.appdata)}&& {windows_path(self.exe)}'
        self.started_at = time.monotonic()
        self.proc = subprocess.Popen(
            ["wine", "cmd", "/c", command], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env=self.environment(), cwd=self.cwd)
        self.stdout = Lines(self.proc.stdout)
        self.stderr = Lines(self.proc.stderr)
        if wait_ready:
            self.wait_ready(timeout=60)
        return self

    def stop(self):
        if self.proc and self.proc.poll() is None:
            # Killing the wine launcher leaves the Windows process running.
            kill_in_prefix("posebridge.exe")
            self.proc.kill()
            self.proc.wait()
        super().stop()
