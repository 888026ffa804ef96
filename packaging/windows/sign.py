"""Signs posebridge.exe with Authenticode, right after it is linked and so
before it is packed, when a maintainer gives a code-signing certificate:

  POSEBRIDGE_SIGN_PFX            the certificate and its key, a PFX (PKCS#12) file
  POSEBRIDGE_SIGN_PASSWORD       the PFX file's password
  POSEBRIDGE_SIGN_TIMESTAMP_URL  optional: an RFC 3161 timestamp server, so that
                                 the signature outlives the certificate

They are read from the environment of the build, never from CMake's cache,
and the password reaches osslsigncode on its standard input, so it shows in
no command line and no build log. Without a certificate the executable stays
unsigned, and the build says so in one line.

  python3 sign.py EXECUTABLE
"""

import os
import shutil
import subprocess
import sys


def main():
    exe = sys.argv[1]
    name = os.path.basename(exe)
    pfx = os.environ.get("POSEBRIDGE_SIGN_PFX", "")
    if not pfx:
        print(f"{name} is not signed: no certificate given (POSEBRIDGE_SIGN_PFX)")
        return 0
    tool = shutil.which("osslsigncode")
    if tool is None:
        print("cannot sign: osslsigncode is missing (apt-get install osslsigncode)", file=sys.stderr)
        return 1
    if not os.path.isfile(pfx):
        print(f"cannot sign: POSEBRIDGE_SIGN_PFX names no file: {pfx}", file=sys.stderr)
        return 1
    signed = exe + ".signed"
    command = [tool, "sign", "-pkcs12", pfx, "-readpass", "-", "-h", "sha256",
               "-n", "Posebridge", "-in", exe, "-out", signed]
    timestamp = os.environ.get("POSEBRIDGE_SIGN_TIMESTAMP_URL", "")
    if timestamp:
        command[2:2] = ["-ts", timestamp]
    if os.path.exists(signed):
        os.remove(signed)
    done = subprocess.run(command, input=os.environ.get("POSEBRIDGE_SIGN_PASSWORD", "").encode(),
                          capture_output=True)
    if done.returncode != 0:
        if os.path.exists(signed):
            os.remove(signed)
        # An unsigned release must not pass for a signed one: the build fails.
        print(f"cannot sign {name}:\n" + done.stderr.decode("utf-8", "replace")
              + done.stdout.decode("utf-8", "replace"), file=sys.stderr)
        return 1
    os.replace(signed, exe)
    print(f"{name} is signed with the certificate in {pfx}"
          + (f", timestamped by {timestamp}" if timestamp else ", without a timestamp"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
