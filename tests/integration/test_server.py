"""The control server over real HTTP, against the real binary."""

import http.client
import os
import re
import subprocess
import time
import unittest

from harness import Posebridge, write_script

OWN_HOST = "localhost:8000"


def connect():
    return http.client.HTTPConnection("127.0.0.1", 8000, timeout=10)


def exchange(conn, method, path, headers=None):
    conn.request(method, path, headers={"Host": OWN_HOST, **(headers or {})})
    resp = conn.getresponse()
    return resp, resp.read()


class Serving(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pb = Posebridge().start()

    @classmethod
    def tearDownClass(cls):
        cls.pb.stop()

    def test_auth_page_comes_with_its_headers(self):
        r = self.pb.get("/auth.html")
        self.assertEqual(r.status, 200)
        self.assertEqual(r.header("Content-Type"), "text/html; charset=utf-8")
        self.assertEqual(int(r.header("Content-Length")), len(r.body))
        self.assertEqual(r.header("Accept-Ranges"), "bytes")
        self.assertEqual(r.header("X-Frame-Options"), "SAMEORIGIN")
        self.assertEqual(r.header("Content-Security-Policy"), "frame-ancestors 'self'")
        self.assertRegex(r.header("Date"), r"^\w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d GMT$")
        self.assertIsNone(r.header("Last-Modified"))
        self.assertIsNone(r.header("ETag"))
        self.assertIn(b"<html", r.body.lower())

    def test_unclean_path_is_redirected(self):
        r = self.pb.get("//auth.html?x=1")
        self.assertEqual(r.status, 301)
        self.assertEqual(r.header("Location"), "/auth.html?x=1")
        self.assertEqual(r.header("Content-Type"), "text/html; charset=utf-8")
        self.assertEqual(r.text, '<a href="/auth.html?x=1">Moved Permanently</a>.\n\n')

    def test_head_gets_the_headers_of_get_without_the_body(self):
        full = self.pb.get("/style.css")
        head = self.pb.request("HEAD", "/style.css")
        self.assertEqual(head.status, 200)
        self.assertEqual(head.body, b"")
        self.assertEqual(int(head.header("Content-Length")), len(full.body))
        self.assertEqual(head.header("Content-Type"), "text/css; charset=utf-8")

    def test_ranges(self):
        full = self.pb.get("/logo.png").body
        part = self.pb.get("/logo.png", headers={"Range": "bytes=1-3"})
        self.assertEqual(part.status, 206)
        self.assertEqual(part.body, full[1:4])
        self.assertEqual(part.header("Content-Range"), f"bytes 1-3/{len(full)}")

        multi = self.pb.get("/logo.png", headers={"Range": "bytes=0-1,4-5"})
        self.assertEqual(multi.status, 206)
        boundary = re.fullmatch(r"multipart/byteranges; boundary=(\S+)",
                                multi.header("Content-Type")).group(1)
        self.assertEqual(multi.body.count(b"--" + boundary.encode()), 3)

        past = self.pb.get("/logo.png", headers={"Range": f"bytes={len(full)}-"})
        self.assertEqual(past.status, 416)
        self.assertEqual(past.header("Content-Range"), f"bytes */{len(full)}")

        ignored = self.pb.get("/logo.png", headers={"Range": "bytes=oops"})
        self.assertEqual(ignored.status, 200)
        self.assertEqual(ignored.body, full)

    def test_http_1_0_is_served(self):
        r = self.pb.get("/style.css", version11=False)
        self.assertEqual(r.status, 200)
        self.assertGreater(len(r.body), 0)

    def test_several_requests_share_one_connection(self):
        conn = connect()
        try:
            for path in ["/auth.html", "/style.css", "/keep-alive", "/missing", "/auth.js"]:
                resp, body = exchange(conn, "GET", path)
                self.assertIn(resp.status, (200, 404), path)
                self.assertFalse(resp.will_close, path)
            # Still the first socket: http.client would have reconnected otherwise.
            self.assertIsNotNone(conn.sock)
        finally:
            conn.close()

    def test_listens_on_the_loopback_addresses_only(self):
        out = subprocess.run(["ss", "-ltnH"], capture_output=True, text=True, check=True).stdout
        local = sorted(line.split()[3] for line in out.splitlines()
                       if line.split()[3].endswith(":8000"))
        self.assertIn("127.0.0.1:8000", local)
        self.assertTrue(set(local) <= {"127.0.0.1:8000", "[::1]:8000"}, local)


class Refusals(unittest.TestCase):
    def test_foreign_host_and_cross_site_requests_are_refused_and_do_nothing(self):
        with Posebridge() as pb:
            for host in ["evil.example:8000", "attacker.test", "192.168.0.1:8000"]:
                r = pb.get("/auth.html", host=host)
                self.assertEqual(r.status, 403, host)
                r = pb.post("/exit", host=host)
                self.assertEqual(r.status, 403, host)
            for headers in [{"Origin": "http://evil.example"},
                            {"Sec-Fetch-Site": "cross-site", "Origin": "http://evil.example"},
                            {"Sec-Fetch-Site": "same-site", "Origin": "http://localhost:3000"}]:
                r = pb.post("/exit", headers=headers)
                self.assertEqual(r.status, 403, headers)
                self.assertEqual(r.text, "403 Forbidden\n")
            time.sleep(1.5)  # an accepted exit would have ended the process by now
            self.assertIsNone(pb.proc.poll())
            self.assertNotIn("Exit command received", pb.stdout.text())

            # The page's own request, as the browser sends it, still acts.
            r = pb.post("/exit", headers={"Sec-Fetch-Site": "same-origin",
                                           "Origin": "http://localhost:8000"})
            self.assertEqual(r.status, 303)
            self.assertEqual(pb.wait(), 0)


class Restarts(unittest.TestCase):
    def test_a_new_run_listens_right_after_the_last_one_ended(self):
        with Posebridge() as first:
            # Connections the server closed linger in TIME_WAIT on port 8000.
            for _ in range(3):
                self.assertEqual(first.get("/style.css", version11=False).status, 200)
            first.send_line()
            self.assertEqual(first.wait(), 0)
        with Posebridge() as second:
            self.assertEqual(second.get("/auth.html").status, 200)
            self.assertEqual(second.stderr.lines, [])

    def test_child_programs_do_not_inherit_the_servers_sockets(self):
        pb = Posebridge()
        fd_list = os.path.join(pb.tmp, "browser-fds.txt")
        write_script(pb.bin_dir, "xdg-open", f'ls -l /proc/$$/fd > "{fd_list}"\n')
        with pb:
            deadline = time.monotonic() + 10
            while not os.path.exists(fd_list) and time.monotonic() < deadline:
                time.sleep(0.05)
            time.sleep(0.2)
            with open(fd_list) as f:
                fds = f.read()
            self.assertNotIn("socket:", fds)


if __name__ == "__main__":
    unittest.main()
