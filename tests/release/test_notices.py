"""notices.py, which the windows preset runs after the link: it gives the
notices that the zip holds, and it fails, naming the cause, rather than
write notices that lack something."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.normpath(os.path.join(HERE, "..", ".."))
WIN_DIR = os.environ.get("POSEBRIDGE_WIN_DIR") or os.path.join(SOURCE_DIR, "build", "windows")
VERSION = os.environ["POSEBRIDGE_VERSION"]
SCRIPT = os.path.join(SOURCE_DIR, "packaging", "windows", "notices.py")
LINK_MAP = os.path.join(WIN_DIR, "packaging", "windows", "posebridge.map")
ZIP = os.path.join(WIN_DIR, f"posebridge-{VERSION}-windows-x64.zip")
GCC_LIBRARIES = "/usr/lib/gcc/x86_64-w64-mingw32"


class NoticesScriptTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for path in (LINK_MAP, ZIP):
            if not os.path.exists(path):
                raise AssertionError(f"{path} is missing: build the windows preset first")
        with open(LINK_MAP) as f:
            cls.map_text = f.read()
        with zipfile.ZipFile(ZIP) as archive:
            cls.shipped = archive.read("THIRD-PARTY-NOTICES.txt")

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="posebridge-notices-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def run_script(self, map_text=None, root="/"):
        link_map = LINK_MAP
        if map_text is not None:
            link_map = os.path.join(self.tmp, "posebridge.map")
            with open(link_map, "w") as f:
                f.write(map_text)
        out = os.path.join(self.tmp, "notices.txt")
        result = subprocess.run(
            [sys.executable, SCRIPT, "--map", link_map, "--build-dir", WIN_DIR,
             "--sources", os.path.join(SOURCE_DIR, "src"), "--out", out, "--root", root],
            capture_output=True, text=True, timeout=120)
        written = None
        if os.path.exists(out):
            with open(out, "rb") as f:
                written = f.read()
        return result, written

    def test_gives_the_notices_in_the_zip(self):
        result, written = self.run_script()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(written, self.shipped)

    def test_fails_naming_a_missing_source_file(self):
        # The files that the notices of this link come from: each package's
        # copyright file and the GPL that GCC's terms name.
        text = self.shipped.decode("utf-8")
        packages = {p.split()[0] for line in re.findall(r"^Debian packages: (.*)\r$", text, re.M)
                    for p in line.split(", ")}
        sources = [f"usr/share/doc/{p}/copyright" for p in sorted(packages)]
        sources.append("usr/share/common-licenses/GPL-3")
        self.assertGreaterEqual(len(sources), 5, sources)
        for left_out in sources:
            with self.subTest(left_out=left_out):
                root = tempfile.mkdtemp(dir=self.tmp)
                for source in sources:
                    if source != left_out:
                        os.makedirs(os.path.dirname(os.path.join(root, source)), exist_ok=True)
                        os.symlink(os.path.join("/", source), os.path.join(root, source))
                result, written = self.run_script(root=root)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(os.path.join(root, left_out) + " is missing", result.stderr)
                self.assertIsNone(written, "notices were written all the same")

    def test_fails_on_a_linked_file_that_no_part_covers(self):
        # Member lines of an archive as the linker writes them.
        member = "{}(member.o)\n                              main.cpp.obj (symbol)\n"
        quadmath = os.path.join(GCC_LIBRARIES, "12-posix", "libquadmath.a")
        stray = os.path.join(self.tmp, "libstray.a")
        open(stray, "w").close()
        for path, why in [
                # Same package as libgcc, but under the LGPL, not the exception.
                (quadmath, "no part of the notices covers that package"),
                (stray, "no Debian package installed " + stray)]:
            with self.subTest(path=path):
                if not os.path.exists(path):
                    self.skipTest(f"{path} is not installed")
                text = self.map_text.replace(
                    "Archive member included to satisfy reference by file (symbol)\n\n",
                    "Archive member included to satisfy reference by file (symbol)\n\n"
                    + member.format(path), 1)
                self.assertNotEqual(text, self.map_text, "the map has no archive section")
                result, written = self.run_script(map_text=text)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(why, result.stderr)
                self.assertIsNone(written)

    def test_fails_on_a_map_without_libraries(self):
        result, written = self.run_script(map_text="Memory Configuration\n")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("names no library", result.stderr)
        self.assertIsNone(written)


if __name__ == "__main__":
    unittest.main()
