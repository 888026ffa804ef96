"""GET /diagnosis from the Windows build: which head tracker a game started
now will load, read from the keys that opentrack and TrackIR 5 write, set
here with `reg`; and the listeners at the destination, whose owners Wine
never names, and Windows does."""

import json
import os
import socket
import sys
import unittest

from windows_host import HOST, UNDER_WINE, WindowsPosebridge, windows_path

NPCLIENT = r"HKCU\Software\NaturalPoint\NATURALPOINT\NPClient Location"
FREETRACK = r"HKCU\Software\Freetrack\FreetrackClient"


def set_key(key, folder):
    HOST.set_registry_value(key, "Path", folder)


def delete_key(key):
    HOST.delete_registry_key(key)


def touch(folder, *names):
    os.makedirs(folder, exist_ok=True)
    for name in names:
        open(os.path.join(folder, name), "wb").close()


class GamesHeadTracker(unittest.TestCase):
    def setUp(self):
        for key in (NPCLIENT, FREETRACK):
            delete_key(key)
            self.addCleanup(delete_key, key)

    def test_the_keys_three_states_under_a_cyrillic_appdata(self):
        pb = WindowsPosebridge(env={"DISPLAY": None, "WAYLAND_DISPLAY": None})
        pb.appdata = os.path.join(pb.tmp, "Пользователь Иван", "AppData", "Roaming")
        os.makedirs(pb.appdata)
        opentrack = os.path.join(pb.tmp, "opentrack")
        modules = os.path.join(opentrack, "modules")
        trackir = os.path.join(pb.tmp, "TrackIR5")
        touch(modules, "NPClient64.dll", "NPClient.dll", "freetrackclient64.dll")
        touch(trackir, "NPClient64.dll")
        touch(opentrack, "opentrack.exe")
        pb.write_config(f"host=localhost\r\nport=4242\r\ntrackir_path={windows_path(trackir)}\r\n"
                        f"opentrack_path={windows_path(os.path.join(opentrack, 'opentrack.exe'))}"
                        "\r\n")
        # As opentrack writes its folder: forward slashes, a trailing "/".
        opentracks_form = windows_path(modules).replace("\\", "/") + "/"
        with pb:
            def games():
                reply = pb.get("/diagnosis", timeout=60)
                self.assertEqual(reply.status, 200, reply.body)
                return json.loads(reply.body)["games"]

            self.assertEqual(games(), {
                "npclient": {"path": None, "owner": "none", "files": None, "error": None},
                "freetrack": {"path": None, "owner": "none", "files": None, "error": None}})

            set_key(NPCLIENT, opentracks_form)
            set_key(FREETRACK, opentracks_form)
            self.assertEqual(games(), {
                "npclient": {"path": opentracks_form, "owner": "opentrack",
                             "files": {"NPClient64.dll": True, "NPClient.dll": True},
                             "error": None},
                "freetrack": {"path": opentracks_form, "owner": "opentrack",
                              "files": {"freetrackclient64.dll": True,
                                        "freetrackclient.dll": False},
                              "error": None}})

            # TrackIR 5 takes the key back when it starts; the FreeTrack key
            # opentrack blanked when its protocol was switched off.
            set_key(NPCLIENT, windows_path(trackir))
            set_key(FREETRACK, "")
            self.assertEqual(games(), {
                "npclient": {"path": windows_path(trackir), "owner": "trackir",
                             "files": {"NPClient64.dll": True, "NPClient.dll": False},
                             "error": None},
                "freetrack": {"path": "", "owner": "none", "files": None, "error": None}})

            delete_key(NPCLIENT)
            self.assertEqual(games()["npclient"],
                             {"path": None, "owner": "none", "files": None, "error": None})


class Report(unittest.TestCase):
    def setUp(self):
        delete_key(NPCLIENT)
        self.addCleanup(delete_key, NPCLIENT)

    def test_the_windows_parts_and_no_user_or_pc_name(self):
        pb = WindowsPosebridge(env={"DISPLAY": None, "WAYLAND_DISPLAY": None})
        profile = os.path.join(pb.tmp, "Пользователь Иван")
        pb.windows_env = {"USERPROFILE": windows_path(profile), "USERNAME": "Пользователь Иван"}
        pb.appdata = os.path.join(profile, "AppData", "Roaming")
        os.makedirs(pb.appdata)
        modules = os.path.join(profile, "opentrack", "modules")
        touch(modules, "NPClient64.dll")
        pb.write_config("host=localhost\r\nport=4242\r\n"
                        f"opentrack_path={windows_path(profile)}\\opentrack\\opentrack.exe\r\n")
        set_key(NPCLIENT, windows_path(modules).replace("\\", "/").lower() + "/")
        with pb:
            reply = pb.get("/report", timeout=60)
        self.assertEqual(reply.status, 200, reply.body)
        report = reply.text
        parts = [
            "Posebridge report\nPosebridge ",
            "System: Windows ",
            *([" under Wine "] if UNDER_WINE else []),
            "File: C:\\Users\\[username]\\AppData\\Roaming\\Posebridge\\config.cfg\n",
            "opentrack_path=C:\\Users\\[username]\\opentrack\\opentrack.exe\n",
            "Games' head tracker, NPClient Location: C:\\Users\\[username]/opentrack/modules/ "
            "(opentrack's), NPClient64.dll present, NPClient.dll missing\n",
            "FreeTrack games' head tracker, FreetrackClient: missing\n",
            "== Log, the last 200 lines ==\n",
        ]
        at = 0
        for part in parts:
            found = report.find(part, at)
            self.assertGreaterEqual(found, 0, f"missing or out of order: {part!r}\n{report}")
            at = found + 1
        if not UNDER_WINE:
            self.assertNotIn(" under Wine ", report)
        folded = report.casefold()
        for hidden in ("Иван", "Пользователь", os.environ.get("USER", "root"),
                       socket.gethostname()):
            self.assertNotIn(hidden.casefold(), folded, report)


class Listeners(unittest.TestCase):
    def test_a_listener_is_seen_and_never_named(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.1", 0))
        port = listener.getsockname()[1]
        with WindowsPosebridge(env={"DISPLAY": None, "WAYLAND_DISPLAY": None}) as pb:
            pb.write_config(f"host=127.0.0.1\r\nport={port}\r\n")
            reply = pb.get("/diagnosis", timeout=60)
            self.assertEqual(reply.status, 200, reply.body)
            diagnosis = json.loads(reply.body)
            self.assertEqual((diagnosis["thisPC"], diagnosis["port"], diagnosis["listenersError"]),
                             (True, port, None))
            if UNDER_WINE:
                # Wine reports every owner as 0, which is never named.
                self.assertEqual(diagnosis["listeners"], [{"pid": 0, "name": None}])
            else:
                self.assertEqual(diagnosis["listeners"],
                                 [{"pid": os.getpid(), "name": os.path.basename(sys.executable)}])


if __name__ == "__main__":
    unittest.main()
