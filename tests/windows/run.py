"""Runs the Windows build's tests on the build as it is copied to a machine:
first its unit test programs, then its program suites.

On Windows (the CI's Windows job) everything runs natively. On Linux, with
--wine, the unit test programs run under Wine through the same emulator that
ctest uses, so that the Windows job's own script is tried on every run of the
test command before a Windows machine ever sees it.

  python tests/windows/run.py [--build DIR] [--wine] [--unit-tests-only]

The build folder holds what the windows preset made: posebridge.exe and its
zips at the top, unit-tests/, sim/, standins/ and checks/ below.
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.normpath(os.path.join(HERE, "..", ".."))
EMULATOR = os.path.join(HERE, "wine_emulator.sh")
# A unit test program that hangs must not hold the job until its time limit.
PROGRAM_TIMEOUT = 600


def unit_test_programs(build):
    folder = os.path.join(build, "unit-tests")
    if not os.path.isdir(folder):
        raise SystemExit(f"{folder} is missing: build the windows preset first")
    programs = sorted(os.path.join(folder, name) for name in os.listdir(folder)
                      if name.endswith("_tests.exe"))
    if not programs:
        raise SystemExit(f"no unit test programs in {folder}")
    return programs


class Outcome:
    """What one test program's run came to, from its GoogleTest report."""

    def __init__(self, program, status, output, report):
        self.program = os.path.basename(program)
        self.status = status
        self.output = output
        self.ran = self.failed = 0
        self.skipped = []  # (test, reason)
        self.failures = []
        if report is None:
            return
        for case in report.iter("testcase"):
            name = f"{case.get('classname')}.{case.get('name')}"
            if case.get("result") == "skipped" or case.find("skipped") is not None:
                skipped = case.find("skipped")
                reason = skipped.get("message", "") if skipped is not None else ""
                self.skipped.append((name, reason.strip()))
            elif case.get("status") == "run":
                self.ran += 1
                if case.find("failure") is not None:
                    self.failed += 1
                    self.failures.append(name)

    @property
    def passed(self):
        # A program that crashed, or ended before its report was whole, has
        # failed whatever its report says.
        return self.status == 0 and self.failed == 0 and self.ran > 0


def run_program(program, wine_prefix, scratch):
    report_path = os.path.join(scratch, os.path.basename(program) + ".xml")
    if wine_prefix:
        # Wine shows the Linux file system as drive Z:.
        report_arg = "Z:" + os.path.abspath(report_path).replace("/", "\\")
        command = ["sh", EMULATOR, wine_prefix, program, f"--gtest_output=xml:{report_arg}"]
    else:
        command = [program, f"--gtest_output=xml:{report_path}"]
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=PROGRAM_TIMEOUT)
        status, output = done.returncode, done.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as timeout:
        status = -1
        output = (timeout.stdout or b"").decode("utf-8", "replace")
        output += f"\n{os.path.basename(program)}: no end after {PROGRAM_TIMEOUT} s\n"
    report = None
    if os.path.exists(report_path):
        try:
            report = ElementTree.parse(report_path).getroot()
        except ElementTree.ParseError:
            pass
    return Outcome(program, status, output, report)


def run_unit_tests(build, wine_prefix, jobs):
    """Every unit test program of the build, side by side; gives whether all
    passed. Prints how many tests ran and why any was skipped."""
    programs = unit_test_programs(build)
    with tempfile.TemporaryDirectory(prefix="posebridge-unit-reports-") as scratch:
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            outcomes = list(pool.map(lambda p: run_program(p, wine_prefix, scratch), programs))
    for outcome in outcomes:
        if not outcome.passed:
            print(outcome.output)
            print(f"FAILED: {outcome.program} (exit status {outcome.status}): "
                  + (", ".join(outcome.failures) or "no test failed, yet it did not pass"))
    for outcome in outcomes:
        for name, reason in outcome.skipped:
            print(f"skipped: {outcome.program} {name}: {reason or 'no reason given'}")
    ran = sum(o.ran for o in outcomes)
    failed = sum(o.failed for o in outcomes)
    skipped = sum(len(o.skipped) for o in outcomes)
    where = "under Wine" if wine_prefix else "natively"
    print(f"unit tests of the Windows build, {where}: {ran} ran in {len(outcomes)} programs, "
          f"{failed} failed, {skipped} skipped")
    return all(o.passed for o in outcomes)


def run_program_suites(build, suites, version):
    """The program suites on this Windows machine: the stand-ins first on
    PATH, since the program looks its helpers up there itself. The build
    folder stands for the Linux build too, whose generated route suffix the
    integration suites that they borrow from read: the same sources, the
    same suffix."""
    env = dict(os.environ)
    env.update({
        "POSEBRIDGE_WIN_DIR": os.path.abspath(build),
        "POSEBRIDGE_BUILD_DIR": os.path.abspath(build),
        "POSEBRIDGE_VERSION": version,
        "PYTHONDONTWRITEBYTECODE": "1",
    })
    # A hosted runner's TEMP is in the 8.3 form (RUNNER~1); a file dialog
    # answers with long names, which would differ from the tests' own paths.
    env["TEMP"] = env["TMP"] = os.path.realpath(tempfile.gettempdir())
    standins = os.path.join(os.path.abspath(build), "standins")
    env["PATH"] = standins + os.pathsep + env.get("PATH", "")
    done = subprocess.run([sys.executable, "-m", "unittest", "discover", "-v", "-s", suites,
                           "-p", "test_*.py", "-t", suites], cwd=suites, env=env)
    return done.returncode == 0


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("project(posebridge VERSION "):
                return line.split()[2]
    raise SystemExit("no version in CMakeLists.txt")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE_DIR, "build", "windows"),
                        help="the windows preset's build folder, as copied")
    parser.add_argument("--wine", action="store_true",
                        help="run the unit test programs under Wine (on Linux)")
    parser.add_argument("--wine-prefix", default=None,
                        help="the Wine prefix (default: WINEPREFIX, else the build's own)")
    parser.add_argument("--unit-tests-only", action="store_true",
                        help="leave the program suites out")
    parser.add_argument("--suites", default=os.path.join(SOURCE_DIR, "tests", "windows_programs"),
                        help="the folder of the Windows build's program suites")
    parser.add_argument("--jobs", type=int, default=max(2, os.cpu_count() or 2))
    args = parser.parse_args()

    wine_prefix = None
    if args.wine:
        wine_prefix = (args.wine_prefix or os.environ.get("WINEPREFIX")
                       or os.path.join(os.path.abspath(args.build), "wineprefix"))
    elif os.name != "nt":
        raise SystemExit("the Windows build runs natively only on Windows: add --wine")

    ok = run_unit_tests(args.build, wine_prefix, args.jobs)
    if not args.unit_tests_only:
        if wine_prefix:
            raise SystemExit("the program suites run under Wine through ctest "
                             "(tests/windows_programs)")
        # The suites run even after a unit test failed: the job shows both.
        ok = run_program_suites(args.build, os.path.abspath(args.suites), project_version()) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
