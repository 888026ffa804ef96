"""Where the Windows build's program tests run it: under Wine on Linux, where
the test command runs, or natively on a real Windows, where the CI's Windows
job runs the same suites. Everything that differs between the two lives
here, and nowhere in the suites:

- how a Windows program is started, with its environment (APPDATA, more
  folders in front of the Windows PATH, other variables) and current folder;
- the form of its paths (`Z:\\...` under Wine, the native path on Windows);
- the registry;
- how a process is ended;
- Wine's prefix and its session (nothing to do on Windows).

Under Wine every program starts through `setarch -R`, without address-space
randomization: with it, now and then a new Wine process dies while it starts,
and its parent's CreateProcess fails (the unit tests' emulator does the same).
Wine sets APPDATA itself, ignoring the Linux environment's value, so a
program that needs its own is started as `cmd /c "set APPDATA=...&& program"`.
Folders in front of the Windows PATH go through WINEPATH.

On Windows a program starts directly, with APPDATA and PATH in its own
environment, and the browser's opening is played by a stand-in cmd.exe that
each run puts in front of PATH (the program opens its page with
`cmd /c start URL` and looks cmd up on PATH itself). The port-8000 lock is
a msvcrt lock on the same file as on Linux: the Windows job runs its suites
one after another in one process, so it never waits, but the lock still
keeps two runs by hand apart. The native side can't run here: its first
real run on the Windows job is the judge.
"""

import contextlib
import ctypes
import ntpath
import os
import platform
import posixpath
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

INTEGRATION = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                            "integration"))
# After this folder on the path: suites of the same name here come first.
if INTEGRATION not in sys.path:
    sys.path.append(INTEGRATION)
import harness  # noqa: E402
from harness import Lines, Reply, port_in_use, port_lock, write_script  # noqa: E402,F401

UNDER_WINE = os.name != "nt"
WIN_DIR = os.environ.get("POSEBRIDGE_WIN_DIR", "")
EXE = os.path.join(WIN_DIR, "posebridge.exe")
BROWSER_STANDIN = os.path.join(WIN_DIR, "standins", "browser_cmd.exe")
# Wine's variables for every run: no Wine noise on the streams, no Mono or
# Gecko installer, no menu entries.
WINE_QUIET = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"}


def wine_only(reason):
    """For a test that only makes sense under Wine (its Linux side, Xvfb,
    a pseudo-terminal as its console); skipped on Windows with its reason."""
    return unittest.skipUnless(UNDER_WINE, "only under Wine: " + reason)


def windows_only(reason):
    """For a test that only a real Windows can answer; skipped under Wine
    with its reason."""
    return unittest.skipIf(UNDER_WINE, "only on a real Windows: " + reason)


class Host:
    """Wine (`wine=True`, in `prefix`) or the Windows this runs on."""

    def __init__(self, wine, prefix=None):
        self.wine = wine
        self.prefix = prefix

    # The form of paths.

    def windows_path(self, path):
        """The form in which a Windows program names `path`, a path of the
        machine the tests run on: under Wine the Linux file system is drive Z:."""
        if self.wine:
            return "Z:" + posixpath.abspath(path).replace("/", "\\")
        return ntpath.abspath(path)

    def local_path(self, windows_path):
        """The path on this machine of a file that a Windows program names
        `windows_path` ("C:\\...", say): under Wine, drive C: is the prefix's."""
        if not self.wine:
            return ntpath.normpath(windows_path)
        drive, rest = ntpath.splitdrive(ntpath.normpath(windows_path))
        parts = [part for part in rest.split("\\") if part]
        if drive.upper() == "Z:":
            return posixpath.join("/", *parts)
        if drive.upper() == "C:":
            return posixpath.join(self.prefix, "drive_c", *parts)
        raise ValueError(f"{windows_path}: no drive of Wine's that this machine has")

    # Starting a program.

    def environment(self, extra=None, path_front=""):
        """The environment of a run: this process's, then `extra` (a None
        value removes a variable), and `path_front` in front of the Windows
        PATH, in Windows' own form (folders joined by ";")."""
        env = dict(os.environ)
        if self.wine:
            env["WINEPREFIX"] = self.prefix
            env.update(WINE_QUIET)
        env.update(extra or {})
        if path_front:
            if self.wine:
                env["WINEPATH"] = path_front
            else:
                env["PATH"] = path_front + ";" + env.get("PATH", "")
        return {name: value for name, value in env.items() if value is not None}

    def search_path(self, folders):
        """`folders` as the front of the Windows PATH."""
        return ";".join(self.windows_path(folder) for folder in folders)

    def program_name(self, program):
        """A program named by its path on this machine in Windows' form; a
        bare name ("cmd", "reg") as it is, for Windows to look up."""
        if os.sep in program or "/" in program or os.path.isabs(program):
            return self.windows_path(program)
        return program

    def command(self, program, args=(), windows_env=None):
        """The command line that starts `program` with `args`. Variables of
        `windows_env` are ones that Wine sets itself (APPDATA, USERPROFILE,
        USERNAME): under Wine cmd sets them in front of the program, and
        that line can hold no blank in the program's path or its arguments
        (Wine would quote them for cmd with backslashes, which cmd can't read)."""
        args = [str(arg) for arg in args]
        if not self.wine:
            return [program, *args]
        start = ["setarch", platform.machine(), "-R", "wine"]
        if not windows_env:
            return [*start, self.program_name(program), *args]
        words = [self.program_name(program), *args]
        for word in words:
            if not word or any(c.isspace() for c in word):
                raise ValueError(f"{word!r}: cmd's line under Wine can't hold a blank or an "
                                 "empty word")
        sets = "".join(f"set {name}={value}&& " for name, value in windows_env.items())
        return [*start, "cmd", "/c", sets + " ".join(words)]

    def start(self, program, args=(), env=None, windows_env=None, path_front="", cwd=None,
              **popen):
        """Starts `program` (its path on this machine, or a bare Windows
        name); gives its Popen. On Windows `windows_env` is merely more
        environment. Other keywords go to Popen (the streams, say)."""
        self.prepare()
        environment = dict(env or {})
        if not self.wine:
            environment.update(windows_env or {})
        return subprocess.Popen(self.command(program, args, windows_env if self.wine else None),
                                env=self.environment(environment, path_front), cwd=cwd, **popen)

    def run(self, program, args=(), timeout=60, check=False, **kw):
        """Runs `program` to its end; gives its CompletedProcess, both
        streams captured."""
        proc = self.start(program, args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, **kw)
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.end(proc, ntpath.basename(self.program_name(program)))
            raise
        done = subprocess.CompletedProcess(proc.args, proc.returncode, out, err)
        if check:
            done.check_returncode()
        return done

    # Ending a program.

    def end(self, proc, *images):
        """Ends `proc` and what it started. Under Wine the process that
        Popen knows is Wine's launcher, and killing it leaves the Windows
        process running: the programs named `images` are ended too, in this
        prefix only, so that runs in other prefixes on the machine are left
        alone. On Windows the process tree of `proc` goes."""
        if proc.poll() is None:
            if self.wine:
                for image in images:
                    self._kill_in_prefix(image)
            else:
                subprocess.run(["taskkill", "/F", "/T", "/PID", str(proc.pid)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            with contextlib.suppress(OSError):
                proc.kill()
        proc.wait()

    def end_all(self, *images):
        """Ends every run of the programs named `images`, also those whose
        Popen is gone: under Wine those of this prefix, on Windows every
        one on the machine (a real Posebridge run by hand goes too)."""
        if self.wine:
            for image in images:
                self._kill_in_prefix(image)
        else:
            for image in images:
                subprocess.run(["taskkill", "/F", "/T", "/IM", image], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, check=False)

    def _wine_pids(self, image):
        own = ("WINEPREFIX=" + self.prefix).encode()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if image.encode() not in f.read():
                        continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if own not in f.read().split(b"\0"):
                        continue
                yield int(pid)
            except OSError:
                pass

    def _kill_in_prefix(self, image):
        for pid in self._wine_pids(image):
            with contextlib.suppress(OSError):
                os.kill(pid, 9)

    # Wine's prefix and session.

    def prepare(self):
        """Creates the Wine prefix once; the first start of Wine takes a
        while. The lock is taken even once system.reg is there: Wine writes
        that file before its first start has ended, and a run started then
        would meet a prefix half made. Nothing to do on Windows."""
        if not self.wine:
            return
        import fcntl
        os.makedirs(self.prefix, exist_ok=True)
        with open(os.path.join(self.prefix, ".posebridge-init.lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if not os.path.exists(os.path.join(self.prefix, "system.reg")):
                env = self.environment()
                subprocess.run(["wineboot", "-i"], env=env, check=True, timeout=300,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                subprocess.run(["wineserver", "-w"], env=env, timeout=300)

    def end_session(self):
        """Ends this prefix's Wine server and waits for it; the next Wine
        program starts another. Nothing to do on Windows."""
        if not self.wine:
            return
        env = self.environment()
        subprocess.run(["wineserver", "-k"], env=env, check=False)
        subprocess.run(["wineserver", "-w"], env=env, check=False, timeout=60)

    def display_missing(self):
        """Why no window can be shown here, or None: under Wine the windows
        go to a virtual display."""
        if self.wine and not shutil.which("Xvfb"):
            return "needs Xvfb for Wine's windows"
        return None

    @contextlib.contextmanager
    def display(self):
        """A display for programs that show windows; gives the environment
        that shows them there. Under Wine a virtual one, in a Wine session of
        its own (a session keeps the display it was started with); on
        Windows the desktop."""
        if not self.wine:
            yield {}
            return
        self.prepare()
        self.end_session()
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp"], pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        try:
            with os.fdopen(read_end) as numbers:
                shown = ":" + numbers.readline().strip()
            yield {"DISPLAY": shown, "WAYLAND_DISPLAY": None}
        finally:
            self.end_session()
            xvfb.terminate()
            xvfb.wait()

    # The registry.

    def set_registry_value(self, key, name, value):
        """Sets the REG_SZ `name` of `key` ("HKCU\\Software\\...")."""
        done = self.run("reg", ["add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f"])
        assert done.returncode == 0, done.stderr.decode("utf-8", "replace")

    def delete_registry_key(self, key):
        """Deletes `key`, if there is one."""
        self.run("reg", ["delete", key, "/f"])

    # What Windows says of a program.

    def default_appdata(self):
        """The APPDATA folder that a program started on its own gets, as a
        path on this machine."""
        if not self.wine:
            return os.environ["APPDATA"]
        shown = self.run("cmd", ["/c", "echo", "%APPDATA%"]).stdout.decode().strip()
        return subprocess.run(["winepath", "-u", shown], env=self.environment(),
                              capture_output=True, text=True, check=True).stdout.strip()

    def process_counts(self, proc, image):
        """(threads, descriptors) of the Windows program `image` that `proc`
        started: under Wine its Linux process's threads and descriptors,
        Wine's own among them; on Windows its threads and handles."""
        if self.wine:
            for pid in self._wine_pids(image):
                try:
                    with open(f"/proc/{pid}/comm") as f:
                        if f.read().strip() != image:
                            continue
                    return len(os.listdir(f"/proc/{pid}/task")), len(os.listdir(f"/proc/{pid}/fd"))
                except OSError:
                    pass
            raise AssertionError(f"no {image} of this Wine prefix runs")
        return _native_counts(proc.pid)

    def power_throttling(self, proc):
        """(control mask, state mask) of `proc`'s power throttling, as
        GetProcessInformation gives it; None where the system can't tell."""
        if self.wine:
            raise AssertionError("Wine keeps no power throttling policy")
        return _native_power_throttling(proc.pid)

    @contextlib.contextmanager
    def reserved_port(self, port):
        """Windows keeps `port` (TCP) for itself meanwhile, as it does for
        Hyper-V, WSL or Docker; needs an administrator, as the Windows job
        is."""
        if self.wine:
            raise AssertionError("Wine reserves no ports")
        args = ["interface", "ipv4", "{}", "excludedportrange", "protocol=tcp",
                f"startport={port}", "numberofports=1"]
        done = subprocess.run(["netsh", *[a.format("add") for a in args]], capture_output=True)
        if done.returncode != 0:
            raise unittest.SkipTest(f"port {port} can't be reserved here: "
                                    + done.stdout.decode("utf-8", "replace").strip())
        try:
            yield
        finally:
            subprocess.run(["netsh", *[a.format("delete") for a in args]], capture_output=True)


# The Windows API side of the native answers, through ctypes.

class _ProcessEntry(ctypes.Structure):
    _fields_ = [("dwSize", ctypes.c_uint32), ("cntUsage", ctypes.c_uint32),
                ("th32ProcessID", ctypes.c_uint32), ("th32DefaultHeapID", ctypes.c_size_t),
                ("th32ModuleID", ctypes.c_uint32), ("cntThreads", ctypes.c_uint32),
                ("th32ParentProcessID", ctypes.c_uint32), ("pcPriClassBase", ctypes.c_long),
                ("dwFlags", ctypes.c_uint32), ("szExeFile", ctypes.c_wchar * 260)]


_PROCESS_QUERY_INFORMATION = 0x0400
_PROCESS_QUERY_LIMITED_INFORMATION = 0x1000
_TH32CS_SNAPPROCESS = 0x2
_PROCESS_POWER_THROTTLING = 4  # ProcessPowerThrottling of PROCESS_INFORMATION_CLASS


def _kernel32():
    kernel = ctypes.WinDLL("kernel32", use_last_error=True)
    kernel.OpenProcess.restype = ctypes.c_void_p
    kernel.OpenProcess.argtypes = [ctypes.c_uint32, ctypes.c_int, ctypes.c_uint32]
    kernel.CloseHandle.argtypes = [ctypes.c_void_p]
    kernel.CreateToolhelp32Snapshot.restype = ctypes.c_void_p
    kernel.CreateToolhelp32Snapshot.argtypes = [ctypes.c_uint32, ctypes.c_uint32]
    kernel.Process32FirstW.argtypes = [ctypes.c_void_p, ctypes.POINTER(_ProcessEntry)]
    kernel.Process32NextW.argtypes = [ctypes.c_void_p, ctypes.POINTER(_ProcessEntry)]
    kernel.GetProcessHandleCount.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint32)]
    kernel.GetProcessInformation.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p,
                                             ctypes.c_uint32]
    return kernel


def _native_counts(pid):
    kernel = _kernel32()
    threads = None
    snapshot = kernel.CreateToolhelp32Snapshot(_TH32CS_SNAPPROCESS, 0)
    if snapshot in (None, ctypes.c_void_p(-1).value):
        raise ctypes.WinError(ctypes.get_last_error())
    try:
        entry = _ProcessEntry()
        entry.dwSize = ctypes.sizeof(entry)
        more = kernel.Process32FirstW(snapshot, ctypes.byref(entry))
        while more:
            if entry.th32ProcessID == pid:
                threads = entry.cntThreads
                break
            more = kernel.Process32NextW(snapshot, ctypes.byref(entry))
    finally:
        kernel.CloseHandle(snapshot)
    if threads is None:
        raise AssertionError(f"no process {pid} runs")
    handle = kernel.OpenProcess(_PROCESS_QUERY_LIMITED_INFORMATION, False, pid)
    if not handle:
        raise ctypes.WinError(ctypes.get_last_error())
    try:
        count = ctypes.c_uint32()
        if not kernel.GetProcessHandleCount(handle, ctypes.byref(count)):
            raise ctypes.WinError(ctypes.get_last_error())
        return threads, count.value
    finally:
        kernel.CloseHandle(handle)


class _PowerThrottlingState(ctypes.Structure):
    _fields_ = [("Version", ctypes.c_uint32), ("ControlMask", ctypes.c_uint32),
                ("StateMask", ctypes.c_uint32)]


def _native_power_throttling(pid):
    kernel = _kernel32()
    handle = kernel.OpenProcess(_PROCESS_QUERY_INFORMATION, False, pid)
    if not handle:
        raise ctypes.WinError(ctypes.get_last_error())
    try:
        state = _PowerThrottlingState(Version=1)
        if not kernel.GetProcessInformation(handle, _PROCESS_POWER_THROTTLING,
                                            ctypes.byref(state), ctypes.sizeof(state)):
            return None
        return state.ControlMask, state.StateMask
    finally:
        kernel.CloseHandle(handle)


def _wine_prefix():
    return os.environ.get("WINEPREFIX") or os.path.join(
        os.environ.get("POSEBRIDGE_BUILD_DIR") or tempfile.gettempdir(), "wineprefix")


HOST = Host(wine=True, prefix=_wine_prefix()) if UNDER_WINE else Host(wine=False)
windows_path = HOST.windows_path


def integration_suite(name):
    """A suite of the Linux integration tests, for its texts and helpers.
    Some of them share their names with suites of this folder, so it is
    loaded by its path, and the suites that it imports in turn are the
    integration ones too, for that time only."""
    import importlib.util

    def integration_suites():
        return {entry[:-3] for entry in os.listdir(INTEGRATION)
                if entry.startswith("test_") and entry.endswith(".py")}

    clashing = integration_suites()
    saved = {mod: sys.modules.pop(mod) for mod in clashing if mod in sys.modules}
    sys.path.insert(0, INTEGRATION)
    try:
        found = importlib.util.spec_from_file_location(
            "integration_" + name, os.path.join(INTEGRATION, name + ".py"))
        module = importlib.util.module_from_spec(found)
        found.loader.exec_module(module)
        return module
    finally:
        sys.path.remove(INTEGRATION)
        for mod in clashing:
            sys.modules.pop(mod, None)
        sys.modules.update(saved)


class WindowsPosebridge(harness.Posebridge):
    """One run of posebridge.exe, with an APPDATA of its own."""

    def __init__(self, appdata=None, path_dirs=(), path_front=None, exe=EXE, windows_env=None,
                 host=HOST, **kw):
        """`path_dirs`: folders in front of the Windows PATH, or
        `path_front`: that front as Windows reads it, whole. `exe`: the
        program to run, a copy elsewhere, for a folder of its own.
        `windows_env`: more variables that Wine sets itself, as APPDATA."""
        super().__init__(**kw)
        self.host = host
        self.appdata = appdata or os.path.join(self.tmp, "AppData")
        os.makedirs(self.appdata, exist_ok=True)
        self.path_dirs_windows = list(path_dirs)
        self.path_front = path_front
        self.exe = exe
        self.windows_env = dict(windows_env or {})
        if not host.wine:
            # The page opens through `cmd /c start`: a stand-in in front
            # of PATH writes the address where the Linux stand-in does.
            shutil.copy(BROWSER_STANDIN, os.path.join(self.bin_dir, "cmd.exe"))
            self.browser_log = os.path.join(self.bin_dir, "browser.log")

    @property
    def config_file(self):
        return os.path.join(self.appdata, "Posebridge", "config.cfg")

    def front_of_path(self):
        if self.path_front is not None:
            front = self.path_front
        else:
            front = self.host.search_path(self.path_dirs_windows)
        if not self.host.wine:
            # The browser's stand-in first; the rest of the Linux harness's
            # PATH is this machine's own.
            front = ";".join(part for part in (self.bin_dir, front) if part)
        return front

    def start(self, wait_ready=True, lock=True):
        if lock:
            self.take_port()
        windows_env = {**self.windows_env, "APPDATA": self.host.windows_path(self.appdata)}
        self.started_at = time.monotonic()
        self.proc = self.host.start(self.exe, env=self.environment(), windows_env=windows_env,
                                    path_front=self.front_of_path(), cwd=self.cwd,
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
        self.stdout = Lines(self.proc.stdout)
        self.stderr = Lines(self.proc.stderr)
        if wait_ready:
            self.wait_ready(timeout=60)
        return self

    def stop(self):
        if self.proc:
            self.host.end(self.proc, "posebridge.exe")
        super().stop()
