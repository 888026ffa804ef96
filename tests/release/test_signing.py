"""Signing the Windows release: a build given a certificate through the
environment signs posebridge.exe before packing it, and the zip's copy
verifies against that certificate; a build without one says in one line
that it is unsigned; the certificate's password shows in no log.

The certificate is a throw-away self-signed one made here with openssl. The
build is a windows-preset build of the program alone, in a folder of its
own, so the windows preset's build stays as it is.
"""

import os
import secrets
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.normpath(os.path.join(HERE, "..", ".."))
CMAKE = os.environ.get("POSEBRIDGE_CMAKE") or "cmake"
VERSION = os.environ["POSEBRIDGE_VERSION"]
SIGN_VARIABLES = ("POSEBRIDGE_SIGN_PFX", "POSEBRIDGE_SIGN_PASSWORD",
                  "POSEBRIDGE_SIGN_TIMESTAMP_URL")
UNSIGNED_LINE = "posebridge.exe is not signed: no certificate given (POSEBRIDGE_SIGN_PFX)"


def run(command, env=None, check=True):
    done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = done.stdout.decode("utf-8", "replace")
    if check and done.returncode != 0:
        raise AssertionError(f"{command[0]} failed:\n{output}")
    return done.returncode, output


def environment(**extra):
    env = {k: v for k, v in os.environ.items() if k not in SIGN_VARIABLES}
    env.update(extra)
    return env


class SigningTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("openssl", "osslsigncode", "ninja"):
            if shutil.which(tool) is None:
                raise AssertionError(f"{tool} is missing: scripts/install-deps.sh test")
        cls.scratch = tempfile.mkdtemp(prefix="posebridge-signing-")
        cls.password = "pw-" + secrets.token_hex(16)
        cls.cert = os.path.join(cls.scratch, "signer.pem")
        key = os.path.join(cls.scratch, "signer.key")
        cls.pfx = os.path.join(cls.scratch, "signer.pfx")
        secret = environment(SIGNER_PASSWORD=cls.password)
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
             "-subj", "/CN=Posebridge throw-away test signer", "-keyout", key, "-out", cls.cert,
             "-addext", "extendedKeyUsage=codeSigning"])
        run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cls.cert, "-out", cls.pfx,
             "-passout", "env:SIGNER_PASSWORD"], env=secret)

        cls.build = os.path.join(cls.scratch, "build")
        cls.exe = os.path.join(cls.build, "posebridge.exe")
        cls.zip = os.path.join(cls.build, f"posebridge-{VERSION}-windows-x64.zip")
        signing = environment(POSEBRIDGE_SIGN_PFX=cls.pfx, POSEBRIDGE_SIGN_PASSWORD=cls.password)
        _, cls.configure_log = run([
            CMAKE, "-S", SOURCE_DIR, "-B", cls.build, "-G", "Ninja",
            "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(SOURCE_DIR, "cmake", "mingw-w64-posix.cmake"),
            "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"], env=signing)
        # ninja -v shows every command as it runs it.
        _, cls.signed_log = run([CMAKE, "--build", cls.build, "--target", "windows_zip", "--",
                                 "-v"], env=signing)
        cls.signed_exe = cls.zipped_exe()

        # The same build without a certificate: the link runs again, and
        # with it the signing step.
        os.remove(cls.exe)
        _, cls.unsigned_log = run([CMAKE, "--build", cls.build, "--target", "windows_zip", "--",
                                   "-v"], env=environment())
        cls.unsigned_exe = cls.zipped_exe()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    @classmethod
    def zipped_exe(cls):
        with zipfile.ZipFile(cls.zip) as archive:
            return archive.read("posebridge.exe")

    def verify(self, exe_bytes):
        path = os.path.join(self.scratch, "verify-" + secrets.token_hex(4) + ".exe")
        with open(path, "wb") as f:
            f.write(exe_bytes)
        return run(["osslsigncode", "verify", "-CAfile", self.cert, "-in", path], check=False)

    def test_the_zips_exe_carries_a_signature_that_verifies(self):
        status, output = self.verify(self.signed_exe)
        self.assertEqual(status, 0, output)
        self.assertIn("Signature verification: ok", output)
        self.assertIn("Posebridge throw-away test signer", output)
        self.assertIn("posebridge.exe is signed with the certificate in " + self.pfx,
                      self.signed_log)
        self.assertNotIn(UNSIGNED_LINE, self.signed_log)

    def test_a_build_without_a_certificate_is_unsigned_and_says_so_once(self):
        self.assertEqual(self.unsigned_log.count(UNSIGNED_LINE), 1, self.unsigned_log)
        status, output = self.verify(self.unsigned_exe)
        self.assertNotEqual(status, 0, output)

    def test_the_password_shows_in_no_log_and_no_build_file(self):
        for name, text in [("configure output", self.configure_log),
                           ("signed build, ninja -v", self.signed_log),
                           ("unsigned build, ninja -v", self.unsigned_log)]:
            with self.subTest(log=name):
                self.assertNotIn(self.password, text)
        for folder, _, files in os.walk(self.build):
            for file in files:
                if file.endswith((".exe", ".zip", ".a", ".obj", ".o", ".map")):
                    continue
                with open(os.path.join(folder, file), "rb") as f:
                    self.assertNotIn(self.password.encode(), f.read(), file)

    def test_a_wrong_password_fails_the_signing_and_leaves_the_file(self):
        copy = os.path.join(self.scratch, "posebridge.exe")
        with open(copy, "wb") as f:
            f.write(self.unsigned_exe)
        status, output = run([sys.executable, os.path.join(SOURCE_DIR, "packaging", "windows",
                                                            "sign.py"), copy],
                             env=environment(POSEBRIDGE_SIGN_PFX=self.pfx,
                                             POSEBRIDGE_SIGN_PASSWORD="not-" + self.password),
                             check=False)
        self.assertNotEqual(status, 0, output)
        self.assertTrue(output.startswith("cannot sign posebridge.exe:"), output)
        with open(copy, "rb") as f:
            self.assertEqual(f.read(), self.unsigned_exe)
        self.assertFalse(os.path.exists(copy + ".signed"))


if __name__ == "__main__":
    unittest.main()
